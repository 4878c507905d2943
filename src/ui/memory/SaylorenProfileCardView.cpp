/*
 * Draws the profile card, for the preview widget and the exported image alike, from one set of
 * inputs. paintProfileCard places the sections from top to bottom with a running y, while
 * columnHeight adds up the same heights and gaps beforehand, so a change to a section's size has
 * to be made in both. naturalHeight turns that sum into the card height the widget asks for. The
 * rules for chips, coach lines and figures sit in ProfileCardLayout and ProfileStatBox. Fonts and
 * heights are worked out afresh from the base font, so measuring and painting agree when both get
 * the same base.
 */
#include "ui/memory/SaylorenProfileCardView.h"

#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/share/GradientOption.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>
#include <cmath>

namespace {

constexpr double kProfileCornerRadius = 20;
// The panel inset lies between the card's edge and the dark panel, the content inset between the
// panel's edge and the text. Both count twice in each direction when a card size is turned into a
// column size.
constexpr double kProfilePanelInset = 24;
constexpr double kProfileContentInset = 28;
constexpr double kProfileSectionSpacing = 22;
constexpr double kProfileHeaderSpacing = 8;
constexpr double kProfileGridSpacing = 8;
constexpr double kProfileTitleLineSpacing = 2;
constexpr double kProfileStackSpacing = 8;
constexpr double kProfileChipSpacing = 6;
constexpr double kProfileChipPaddingX = 10;
constexpr double kProfileChipPaddingY = 4;
constexpr double kProfileCoachSpacing = 6;
constexpr double kProfileBadgePaddingX = 8;
constexpr double kProfileBadgePaddingY = 4;
constexpr double kProfileBadgeRadius = 6;
constexpr double kProfileStatSpacing = 4;
// The shadow: black at 15 %, blurred over 15 points, 10 points down.
constexpr double kProfileShadowBlur = 15;
constexpr double kProfileShadowOffset = 10;
constexpr double kProfileShadowOpacity = 0.15;

// The tracking is a fixed distance added between letters, not a share of the font size, so it
// stays the same if the base font scales the letters up.
QFont trackedFont(const QFont& base, double points, QFont::Weight weight, double tracking)
{
    QFont font = ViewStyle::scaledFont(base, points, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// The fonts of every section except the stat boxes, which derive their own. columnHeight and
// paintProfileCard each build a set, and the heights match the drawing because both start from the
// same base font.
struct ProfileCardFonts
{
    explicit ProfileCardFonts(const QFont& base)
        : symbol(ViewStyle::scaledFont(base, 22))
        , brand(ViewStyle::scaledFont(base, 15, QFont::Bold))
        , badge(ViewStyle::scaledFont(base, 9, QFont::ExtraBold))
        , kicker(trackedFont(base, 11, QFont::ExtraBold, 2))
        , subtitle(ViewStyle::scaledFont(base, 15, QFont::DemiBold))
        , sectionTitle(trackedFont(base, 10, QFont::Bold, 1.5))
        , chip(ViewStyle::scaledFont(base, 10, QFont::DemiBold))
        , coach(ViewStyle::scaledFont(base, 12, QFont::Medium))
        , footer(ViewStyle::scaledFont(base, 10, QFont::DemiBold))
        , emoji(ViewStyle::scaledFont(base, 14))
    { }
    QFont symbol;
    QFont brand;
    QFont badge;
    QFont kicker;
    QFont subtitle;
    QFont sectionTitle;
    QFont chip;
    QFont coach;
    QFont footer;
    QFont emoji;
};

// Ascent plus descent, without the leading between lines. Measuring and painting both step by this
// value, so rows stay aligned between the two.
double lineHeight(const QFont& font)
{
    return QFontMetricsF(font).height();
}

double badgeHeight(const ProfileCardFonts& fonts)
{
    return lineHeight(fonts.badge) + 2 * kProfileBadgePaddingY;
}

double headerHeight(const ProfileCardFonts& fonts)
{
    // The tallest of the symbol, the name and the badge sets the row; painting then centres each
    // of them in it.
    return std::max({ lineHeight(fonts.symbol), lineHeight(fonts.brand), badgeHeight(fonts) });
}

double titleBlockHeight(const ProfileCardFonts& fonts)
{
    return lineHeight(fonts.kicker) + kProfileTitleLineSpacing + lineHeight(fonts.subtitle);
}

double chipHeight(const ProfileCardFonts& fonts)
{
    return lineHeight(fonts.chip) + 2 * kProfileChipPaddingY;
}

// Counts a single row of chips, as painting never wraps them to a second one.
double topicsHeight(const ProfileCardFonts& fonts)
{
    return lineHeight(fonts.sectionTitle) + kProfileStackSpacing + chipHeight(fonts);
}

double coachHeight(const ProfileCardFonts& fonts, qsizetype lines)
{
    return lineHeight(fonts.sectionTitle) + kProfileCoachSpacing + double(lines) * lineHeight(fonts.coach);
}

double footerHeight(const ProfileCardFonts& fonts)
{
    return std::max(lineHeight(fonts.footer), lineHeight(fonts.emoji));
}

// The height of everything inside the panel's content inset for a column `width` wide. The width
// matters through the coach text, which takes one or two lines depending on where it wraps.
double columnHeight(const ProfileCardInputs& inputs, const QFont& base, double width)
{
    const ProfileCardFonts fonts(base);
    double height = headerHeight(fonts) + kProfileSectionSpacing + titleBlockHeight(fonts) + kProfileSectionSpacing
        + ProfileStatBox::height(base);
    if (!inputs.topics.isEmpty())
        height += kProfileSectionSpacing + topicsHeight(fonts);
    // Testing showsCoach first also guards the dereference of the optional message below.
    if (ProfileCardLayout::showsCoach(inputs))
        height += kProfileSectionSpacing
            + coachHeight(fonts, ProfileCardLayout::coachLines(*inputs.coach, fonts.coach, width).size());
    // The 1 is the thickness of the dividing line above the footer, with a section gap on either
    // side of it.
    return height + kProfileSectionSpacing + 1 + kProfileSectionSpacing + footerHeight(fonts);
}

QPainterPath profileRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Three box blurs in a row come close to a Gaussian; only the alpha matters, as the shadow is black.
void blurShadowAlpha(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int width = image.width();
    const int height = image.height();
    // The alpha values are copied out into whole numbers so that the passes can work on rows and
    // columns alike without touching the image; the result goes back after the last pass.
    std::vector<int> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * width + x] = qAlpha(line[x]);
    }
    std::vector<int> buffer(alpha.size());
    const int window = 2 * radius + 1;
    // One box blur along rows or columns. A running sum makes the cost of a pixel independent of
    // the radius: each step adds the value entering the window and takes off the one leaving it.
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> int& {
                const int clamped = std::clamp(i, 0, length - 1);
                return horizontal ? alpha[size_t(l) * width + clamped] : alpha[size_t(clamped) * width + l];
            };
            int sum = 0;
            // Primes the window around pixel 0. Positions outside the image count as transparent,
            // so the shadow fades out towards the border instead of smearing its edge values.
            for (int i = -radius; i <= radius; ++i)
                sum += (i < 0 || i >= length) ? 0 : at(i);
            for (int i = 0; i < length; ++i) {
                // The division is by the full window even at the borders, where part of it lies
                // outside. With radius 4 the window is 9, so a lone alpha of 90 becomes 10 on each
                // of the nine pixels around it.
                buffer[horizontal ? size_t(l) * width + i : size_t(i) * width + l] = sum / window;
                const int leaving = i - radius;
                const int entering = i + radius + 1;
                sum += (entering < length ? at(entering) : 0) - (leaving >= 0 ? at(leaving) : 0);
            }
        }
        // The pass has filled every entry of the buffer, so after the swap the next pass reads
        // this result and may overwrite the old values.
        alpha.swap(buffer);
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, alpha[size_t(y) * width + x]);
    }
}

// The card's shape in black, blurred, drawn beneath it and a little lower.
void paintProfileCardShadow(QPainter& painter, const QRectF& rect)
{
    // Blurring at half the point size is as soft and four times cheaper.
    constexpr double scale = 0.5;
    // The margin gives the blur room to fade out. It is 30 points, or 15 pixels at half scale,
    // while three passes of radius 4 reach 12 pixels, so the shadow ends before the image does.
    const double margin = 2 * kProfileShadowBlur;
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin);
    const QSize pixels = (area.size() * scale).toSize();
    if (pixels.isEmpty())
        return;
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    if (shadow.isNull())
        return;
    shadow.fill(Qt::transparent);
    {
        // The inner block ends this painter before the blur reads and writes the image's pixels
        // directly.
        QPainter shape(&shadow);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.scale(scale, scale);
        // The image's origin is the corner of the enlarged area, so the shape starts one margin in
        // from it. The painter's scale lets these coordinates stay in points.
        shape.fillPath(profileRoundedRect(QRectF(QPointF(margin, margin), rect.size()), kProfileCornerRadius),
            QColor(0, 0, 0, qRound(255 * kProfileShadowOpacity)));
    }
    // Three box passes of radius r spread about as far as a blur of 1.7 r.
    blurShadowAlpha(shadow, qRound(kProfileShadowBlur * scale / 1.7));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the area in points, so the half-size image is stretched back to full size
    // here; smooth scaling keeps its pixels from showing as blocks.
    painter.drawImage(area.translated(0, kProfileShadowOffset), shadow);
    painter.restore();
}

// Draws the lock and its label inside a badge whose size the caller has worked out. The lock font
// is used for measuring: its ascent gives the side of the square symbol.
void paintPrivacyBadge(QPainter& painter, const QRectF& badge, const ProfileCardFonts& fonts, const QFont& lockFont)
{
    painter.fillPath(profileRoundedRect(badge, kProfileBadgeRadius), Qt::white);
    const QRectF inner
        = badge.adjusted(kProfileBadgePaddingX, kProfileBadgePaddingY, -kProfileBadgePaddingX, -kProfileBadgePaddingY);
    const int lockSide = qRound(QFontMetricsF(lockFont).ascent());
    painter.drawPixmap(QPointF(inner.left(), inner.center().y() - lockSide / 2.0),
        SymbolIcon::tinted(
            QStringLiteral("lock.fill"), QSize(lockSide, lockSide), Qt::black, painter.device()->devicePixelRatioF()));
    painter.setFont(fonts.badge);
    painter.setPen(Qt::black);
    // The 4 is the gap between lock and label. The caller's badge width includes the same 4, so
    // the two have to change together.
    painter.drawText(QRectF(inner.left() + lockSide + 4, inner.top(), inner.width() - lockSide - 4, inner.height()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("100% PRIVATE"));
}

} // namespace

ProfileStatBox::ProfileStatBox(QString title, QString value)
    : m_title(std::move(title))
    , m_value(std::move(value))
{ }

QFont ProfileStatBox::titleFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 9, QFont::DemiBold);
}

QFont ProfileStatBox::valueFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 15, QFont::Bold);
}

// Uses the unshrunk value font, so all boxes share one height whatever their values are.
double ProfileStatBox::height(const QFont& base)
{
    return lineHeight(titleFont(base)) + kProfileStatSpacing + lineHeight(valueFont(base));
}

QFont ProfileStatBox::valueFontFor(const QFont& base, double width) const
{
    QFont font = valueFont(base);
    const double natural = QFontMetricsF(font).horizontalAdvance(m_value);
    // A value that fits keeps its full size. The second test covers an empty value, whose width of
    // 0 must not become a divisor below.
    if (natural <= width || natural <= 0)
        return font;
    // A value 100 wide in a cell of 80 is scaled to 0.8. In a cell of 50 the ratio would be 0.5,
    // so the minimum of 0.7 applies and paint cuts the rest with an ellipsis.
    const double scale = std::max(kMinimumValueScale, width / natural);
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

void ProfileStatBox::paint(QPainter& painter, const QRectF& rect, const QFont& base) const
{
    const QFont small = titleFont(base);
    const QFontMetricsF smallMetrics(small);
    painter.save();
    painter.setFont(small);
    painter.setPen(ViewStyle::withAlpha(Qt::white, 0.7));
    // Both texts are cut to the cell's width, so a long title or value can't run into the next
    // column. The title is put in capitals before it is measured, since capitals are usually
    // wider.
    const QRectF titleRect(rect.left(), rect.top(), rect.width(), smallMetrics.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(m_title.toUpper(), Qt::ElideRight, rect.width()));

    // The value's line keeps its full height, so a shrunk value stays in its row.
    const QFont large = valueFontFor(base, rect.width());
    const QFontMetricsF largeMetrics(large);
    painter.setFont(large);
    painter.setPen(Qt::white);
    const QRectF valueRect(
        rect.left(), titleRect.bottom() + kProfileStatSpacing, rect.width(), lineHeight(valueFont(base)));
    painter.drawText(
        valueRect, Qt::AlignLeft | Qt::AlignVCenter, largeMetrics.elidedText(m_value, Qt::ElideRight, rect.width()));
    painter.restore();
}

// The painter splits its column into thirds with two gaps, so adding or removing a box here means
// changing that division too.
QList<ProfileStatBox> ProfileCardLayout::statBoxes(const ProfileCardInputs& inputs)
{
    return {
        ProfileStatBox(QStringLiteral("Dictations"), QString::number(inputs.totalTranscriptions)),
        ProfileStatBox(QStringLiteral("Speaking Time"), inputs.speakingTime),
        ProfileStatBox(QStringLiteral("Words Learned"), QString::number(inputs.learnedWords)),
    };
}

QStringList ProfileCardLayout::chipTexts(const QStringList& topics)
{
    QStringList chips;
    for (const QString& topic : topics.mid(0, kMaxTopics)) {
        // Lowering everything first means capitals inside a word are lost: "machine LEARNING"
        // becomes "Machine Learning". Only white space starts a new word, so "e-mail" becomes
        // "E-mail".
        QString chip = topic.toLower();
        bool wordStart = true;
        for (QChar& c : chip) {
            if (c.isSpace()) {
                wordStart = true;
            } else if (wordStart) {
                c = c.toUpper();
                wordStart = false;
            }
        }
        chips << chip;
    }
    return chips;
}

bool ProfileCardLayout::showsCoach(const ProfileCardInputs& inputs)
{
    return inputs.coach && !inputs.coach->isEmpty();
}

QString ProfileCardLayout::footerText()
{
    return ProductLinks::siteDomain() + QStringLiteral(" \u00B7 On-device dictation that remembers");
}

QString ProfileCardLayout::accessibleText(const ProfileCardInputs& inputs)
{
    return QStringLiteral("Sayloren profile card: %1 dictations, %2 speaking time, %3 words learned")
        .arg(inputs.totalTranscriptions)
        .arg(inputs.speakingTime)
        .arg(inputs.learnedWords);
}

// Both columnHeight and the painter call this, and the number of lines has to come out the same.
// That holds as long as they pass the same font and column width.
QStringList ProfileCardLayout::coachLines(const QString& coach, const QFont& font, double width)
{
    QStringList lines;
    if (coach.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(coach, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Reached at the last line allowed. Its start is kept because the cut text is rebuilt from
        // there, and any text beyond its end means the message did not fit.
        if (lines.size() == kMaxCoachLines - 1) {
            lastStart = line.textStart();
            more = line.textStart() + line.textLength() < coach.size();
            lines << coach.mid(line.textStart(), line.textLength()).trimmed();
            break;
        }
        lines << coach.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The second line is made anew from all the remaining text. The added ellipsis shows that
    // something was cut even if the rest, once its white space is simplified, fits the width;
    // otherwise elidedText places its own. `more` is set only after a line was found, so last()
    // has an entry.
    if (more)
        lines.last()
            = QFontMetricsF(font).elidedText(coach.mid(lastStart).simplified() + QChar(0x2026), Qt::ElideRight, width);
    return lines;
}

double ProfileCardLayout::naturalHeight(const ProfileCardInputs& inputs, const QFont& base, double width)
{
    // The inverse of the insets used in painting: a card 440 wide leaves 440 - 2 * (24 + 28) = 336
    // for the column, and the column's height gets the same 104 back. The floor of 0 covers cards
    // narrower than their insets.
    const double columnWidth = std::max(0.0, width - 2 * (kProfilePanelInset + kProfileContentInset));
    return columnHeight(inputs, base, columnWidth) + 2 * (kProfileContentInset + kProfilePanelInset);
}

void paintProfileCard(QPainter& painter, const QRectF& rect, const ProfileCardInputs& inputs, const QFont& base)
{
    // Paired with the restore at the end, which gives the caller back its pen, font, hints and
    // clip.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Shadow, gradient and panel go down in this order because each lies on top of the one before
    // it, and all come before the clip to the panel is set.
    paintProfileCardShadow(painter, rect);
    const GradientOption theme { QString(), inputs.gradientColors };
    painter.fillPath(
        profileRoundedRect(rect, kProfileCornerRadius), theme.gradient(rect.topLeft(), rect.bottomRight()));

    // The dark panel keeps its inset from the sides and sits in the middle of a taller card.
    const double panelWidth = std::max(0.0, rect.width() - 2 * kProfilePanelInset);
    const double columnWidth = std::max(0.0, panelWidth - 2 * kProfileContentInset);
    const double contentHeight = columnHeight(inputs, base, columnWidth);
    // The panel fits its content but never grows past the card less its insets. On an 880 by 680
    // card it can be at most 632 high, and its outer margins share what is left equally.
    const double panelHeight
        = std::min(contentHeight + 2 * kProfileContentInset, std::max(0.0, rect.height() - 2 * kProfilePanelInset));
    const QRectF panel(
        rect.left() + kProfilePanelInset, rect.top() + (rect.height() - panelHeight) / 2, panelWidth, panelHeight);
    const QPainterPath panelPath = profileRoundedRect(panel, kProfileCornerRadius);
    painter.fillPath(panelPath, QColor(0, 0, 0, qRound(255 * 0.25)));
    painter.setPen(QPen(ViewStyle::withAlpha(Qt::white, 0.15), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide straddles its path, so moving the path in by half a unit keeps the whole
    // outline inside the panel.
    painter.drawPath(profileRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kProfileCornerRadius));
    // From here on, content that is taller than a capped panel is cut at the panel's rounded edge
    // instead of spilling onto the gradient.
    painter.setClipPath(panelPath);

    const ProfileCardFonts fonts(base);
    // The bottom is left without an inset because sections are placed by `y`; just the column's
    // top, sides and width are used.
    const QRectF column = panel.adjusted(kProfileContentInset, kProfileContentInset, -kProfileContentInset, 0);
    // The symbols are requested at the device's pixel ratio, so they are made for the resolution
    // being painted to.
    const qreal ratio = painter.device()->devicePixelRatioF();
    double y = column.top();

    // Header: the waveform, the product's name and, at the trailing edge, the privacy badge.
    const double header = headerHeight(fonts);
    const int symbolSide = qRound(QFontMetricsF(fonts.symbol).ascent());
    painter.drawPixmap(QPointF(column.left(), y + (header - symbolSide) / 2),
        SymbolIcon::tinted(QStringLiteral("waveform"), QSize(symbolSide, symbolSide), Qt::white, ratio));
    painter.setFont(fonts.brand);
    painter.setPen(Qt::white);
    const double brandLeft = column.left() + symbolSide + kProfileHeaderSpacing;
    painter.drawText(QRectF(brandLeft, y, column.right() - brandLeft, header), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Sayloren"));
    const QFont lockFont = ViewStyle::scaledFont(base, 9, QFont::Bold);
    // Side paddings, lock, gap and label added up. The width is needed beforehand because the
    // badge is placed from the column's right edge.
    const double badgeWidth = 2 * kProfileBadgePaddingX + QFontMetricsF(lockFont).ascent() + 4
        + QFontMetricsF(fonts.badge).horizontalAdvance(QStringLiteral("100% PRIVATE"));
    paintPrivacyBadge(painter,
        QRectF(column.right() - badgeWidth, y + (header - badgeHeight(fonts)) / 2, badgeWidth, badgeHeight(fonts)),
        fonts, lockFont);
    y += header + kProfileSectionSpacing;

    // Title block, centred.
    painter.setPen(ViewStyle::withAlpha(Qt::white, 0.75));
    painter.setFont(fonts.kicker);
    painter.drawText(QRectF(column.left(), y, column.width(), lineHeight(fonts.kicker)), Qt::AlignCenter,
        QStringLiteral("MY SAYLOREN PROFILE"));
    y += lineHeight(fonts.kicker) + kProfileTitleLineSpacing;
    painter.setPen(Qt::white);
    painter.setFont(fonts.subtitle);
    painter.drawText(QRectF(column.left(), y, column.width(), lineHeight(fonts.subtitle)), Qt::AlignCenter,
        QStringLiteral("What my AI knows about me"));
    y += lineHeight(fonts.subtitle) + kProfileSectionSpacing;

    // The three figures in equal columns.
    const double cellWidth = std::max(10.0, (column.width() - 2 * kProfileGridSpacing) / 3);
    // Each cell gets a third of the column less two gaps: a column of 336 gives (336 - 16) / 3,
    // about 106.7. The minimum of 10 keeps the width positive on very narrow cards.
    const QList<ProfileStatBox> boxes = ProfileCardLayout::statBoxes(inputs);
    for (qsizetype i = 0; i < boxes.size(); ++i)
        boxes[i].paint(painter,
            QRectF(column.left() + double(i) * (cellWidth + kProfileGridSpacing), y, cellWidth,
                ProfileStatBox::height(base)),
            base);
    y += ProfileStatBox::height(base);

    if (!inputs.topics.isEmpty()) {
        y += kProfileSectionSpacing;
        painter.setFont(fonts.sectionTitle);
        painter.setPen(ViewStyle::withAlpha(Qt::white, 0.7));
        painter.drawText(QRectF(column.left(), y, column.width(), lineHeight(fonts.sectionTitle)),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FREQUENT TOPICS"));
        y += lineHeight(fonts.sectionTitle) + kProfileStackSpacing;
        const QFontMetricsF chipMetrics(fonts.chip);
        const double chip = chipHeight(fonts);
        double x = column.left();
        painter.setFont(fonts.chip);
        for (const QString& text : ProfileCardLayout::chipTexts(inputs.topics)) {
            // A topic is one word of any length: a chip that would leave the panel is cut short, and
            // one without room for more than an ellipsis is left out.
            const double room = column.right() - x - 2 * kProfileChipPaddingX;
            const QString shown = chipMetrics.elidedText(text, Qt::ElideRight, room);
            // Stopping here, rather than skipping to a shorter topic, keeps the chips an unbroken
            // run from the start of the list.
            if (room <= 0 || shown.isEmpty() || shown == QString(QChar(0x2026)))
                break;
            const QRectF bounds(x, y, chipMetrics.horizontalAdvance(shown) + 2 * kProfileChipPaddingX, chip);
            // A radius of half the height turns the chip's ends into half circles.
            painter.fillPath(profileRoundedRect(bounds, chip / 2), ViewStyle::withAlpha(Qt::white, 0.18));
            painter.setPen(Qt::white);
            painter.drawText(bounds, Qt::AlignCenter, shown);
            x = bounds.right() + kProfileChipSpacing;
        }
        // The row's height is added even if no chip found room, as topicsHeight has counted it.
        y += chip;
    }

    if (ProfileCardLayout::showsCoach(inputs)) {
        y += kProfileSectionSpacing;
        const double titleLine = lineHeight(fonts.sectionTitle);
        const int bulbSide = qRound(QFontMetricsF(ViewStyle::scaledFont(base, 10)).ascent());
        painter.drawPixmap(QPointF(column.left(), y + (titleLine - bulbSide) / 2),
            SymbolIcon::tinted(
                QStringLiteral("lightbulb.fill"), QSize(bulbSide, bulbSide), QColor(255, 204, 0), ratio));
        painter.setFont(fonts.sectionTitle);
        painter.setPen(ViewStyle::withAlpha(Qt::white, 0.7));
        // The title begins 5 past the bulb, and its width is reduced by the same amount so that it
        // still ends at the column's edge.
        painter.drawText(QRectF(column.left() + bulbSide + 5, y, column.width() - bulbSide - 5, titleLine),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SAYLOREN COACH"));
        y += titleLine + kProfileCoachSpacing;
        painter.setFont(fonts.coach);
        painter.setPen(ViewStyle::withAlpha(Qt::white, 0.95));
        for (const QString& line : ProfileCardLayout::coachLines(*inputs.coach, fonts.coach, column.width())) {
            painter.drawText(QRectF(column.left(), y, column.width(), lineHeight(fonts.coach)),
                Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight(fonts.coach);
        }
    }

    y += kProfileSectionSpacing;
    painter.fillRect(QRectF(column.left(), y, column.width(), 1), ViewStyle::withAlpha(Qt::white, 0.2));
    y += 1 + kProfileSectionSpacing;

    const double footer = footerHeight(fonts);
    const double emojiWidth = QFontMetricsF(fonts.emoji).horizontalAdvance(QStringLiteral("\U0001F9E0"));
    painter.setFont(fonts.emoji);
    painter.drawText(QRectF(column.right() - emojiWidth, y, emojiWidth, footer), Qt::AlignRight | Qt::AlignVCenter,
        QStringLiteral("\U0001F9E0"));
    painter.setFont(fonts.footer);
    painter.setPen(Qt::white);
    // The footer text gives way to the emoji: it gets what is left after the emoji and a gap of 8,
    // and is cut with an ellipsis if it needs more.
    const double textWidth = std::max(0.0, column.width() - emojiWidth - kProfileHeaderSpacing);
    painter.drawText(QRectF(column.left(), y, textWidth, footer), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(fonts.footer).elidedText(ProfileCardLayout::footerText(), Qt::ElideRight, textWidth));

    painter.restore();
}

SaylorenProfileCardView::SaylorenProfileCardView(ProfileCardInputs inputs, QWidget* parent)
    : CardPreview(kPreviewMaxWidth, parent)
    , m_inputs(std::move(inputs))
{
    setAccessibleName(ProfileCardLayout::accessibleText(m_inputs));
}

void SaylorenProfileCardView::setInputs(ProfileCardInputs inputs)
{
    m_inputs = std::move(inputs);
    setAccessibleName(ProfileCardLayout::accessibleText(m_inputs));
    // New topics or another coach message can change the height for the same width, so the layout
    // has to ask again; a repaint alone would keep the old size.
    updateGeometry();
    update();
}

// Being static, it has no widget font to fall back on, so the caller supplies the base font.
QImage SaylorenProfileCardView::renderImage(const ProfileCardInputs& inputs, const QFont& base)
{
    return renderCardImage(kExportSize, kExportScale,
        [&](QPainter& painter, const QRectF& rect) { paintProfileCard(painter, rect, inputs, base); });
}

int SaylorenProfileCardView::heightForWidth(int width) const
{
    // The side margins for the shadow come off before the card's width is capped at 440, so a
    // wider widget doesn't get a different height.
    const double cardWidth = std::min(std::max(0.0, width - 2 * kShadowMarginSide), kPreviewMaxWidth);
    return heightAround(std::max(kPreviewMinHeight, ProfileCardLayout::naturalHeight(m_inputs, font(), cardWidth)));
}

QSize SaylorenProfileCardView::minimumSizeHint() const
{
    // Leaves a text column at least 200 wide once the panel's insets and the shadow margins are
    // taken off both sides.
    const int width = qCeil(2 * (kProfilePanelInset + kProfileContentInset + kShadowMarginSide) + 200);
    return QSize(width, heightForWidth(width));
}

void SaylorenProfileCardView::drawCard(QPainter& painter, const QRectF& rect) const
{
    paintProfileCard(painter, rect, m_inputs, font());
}
