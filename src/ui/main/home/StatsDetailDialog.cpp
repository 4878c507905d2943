/*
 * Builds the whole sheet once, in the constructor: a header with the close button, the days-of-use
 * card and a two-column grid of figure cards, all inside a scroll area. The figures come from the
 * model, which is made first with the clock's time at that moment, and the widgets take their
 * texts while being built, so an open sheet does not follow later changes. Cards and badges paint
 * their own backgrounds, mostly under ordinary labels. Secondary labels carry a property by which
 * changeEvent finds them again to recolour them.
 */
#include "ui/main/home/StatsDetailDialog.h"

#include "core/Clock.h"
#include "ui/common/PageScrollArea.h"
#include "ui/common/PaintedButton.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>

namespace {

const QColor kSheetOrange(255, 149, 0);
const QColor kSheetRed(255, 59, 48);

// A label in the primary colour keeps the theme's text colour; one in the secondary colour is marked so
// that the sheet can give it the new shade after a theme change.
enum class Tone
{
    primary,
    secondary
};
// Name of the dynamic property that sheetLabel sets and changeEvent looks for. A label without it
// returns an invalid value, which reads as false.
constexpr char kSecondaryTone[] = "secondaryTone";

// The shade is worked out from the palette passed in and not from the label's own, whose text
// colour may already be the shade set by an earlier call. Only the text role is replaced.
void setSecondaryColour(QLabel* label, const QPalette& theme)
{
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(theme));
    label->setPalette(colours);
}

// A secondary label takes its first shade from the parent's palette, so the parent must not be
// null.
QLabel* sheetLabel(const QString& text, const QFont& font, Tone tone, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(font);
    if (tone == Tone::secondary) {
        label->setProperty(kSecondaryTone, true);
        setSecondaryColour(label, parent->palette());
    }
    return label;
}

// The round grey close button with its cross.
class SheetCloseButton final : public PaintedButton
{
public:
    explicit SheetCloseButton(QWidget* parent)
        : PaintedButton(parent)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setToolTip(StatsDetailDialog::tr("Close"));
        setAccessibleName(StatsDetailDialog::tr("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(showsFocusRing() ? QPen(ViewStyle::accent(palette()), 2) : Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemGray(), 0.2));
        // Drawn one pixel in on each side, because half of the 2-pixel focus pen lies outside the
        // outline and would be cut off at the widget's edge.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        constexpr int side = 14;
        // Centres the cross: (32 - 14) / 2 puts it 9 pixels from the left and the top.
        painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2),
            ViewStyle::symbolPixmap(this, QStringLiteral("xmark"), side, ViewStyle::primary(palette())));
    }
};

// The orange disc with the flame over the day count.
class DaysBadge final : public QWidget
{
public:
    DaysBadge(qint64 days, QWidget* parent)
        : QWidget(parent)
        , m_days(QString::number(days))
    {
        setFixedSize(80, 80);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Runs from the top left corner to the bottom right, so the colours blend along the
        // diagonal.
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, kSheetOrange);
        gradient.setColorAt(1, kSheetRed);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(rect());
        constexpr int symbolSide = 28;
        const QFont number = ViewStyle::scaledFont(font(), 20, QFont::Bold);
        const int numberHeight = QFontMetrics(number).height();
        // The symbol, a gap of 2 and the number are centred as one block: with a number 24 high,
        // (80 - 54) / 2 puts the symbol's top at 13.
        const int top = (height() - (symbolSide + 2 + numberHeight)) / 2;
        painter.drawPixmap(QPoint((width() - symbolSide) / 2, top),
            ViewStyle::symbolPixmap(this, QStringLiteral("flame.fill"), symbolSide, Qt::white));
        painter.setFont(number);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, top + symbolSide + 2, width(), numberHeight), Qt::AlignCenter, m_days);
    }

private:
    QString m_days;
};

// The days-of-use card on its warm gradient.
class DaysOfUseCard final : public QWidget
{
public:
    // The model is read only while the card is built; no reference to it is kept.
    DaysOfUseCard(const StatsDetailModel& model, QWidget* parent)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(16);
        row->addWidget(new DaysBadge(model.daysOfUse(), this));
        auto* text = new QVBoxLayout;
        text->setSpacing(8);
        // Together with the stretch after the sentence, this keeps the two lines centred in height
        // beside the 80-pixel badge.
        text->addStretch(1);
        text->addWidget(
            sheetLabel(model.daysOfUseTitle(), ViewStyle::scaledFont(font(), 17, QFont::Bold), Tone::primary, this));
        QLabel* sentence
            = sheetLabel(model.daysOfUseSentence(), ViewStyle::scaledFont(font(), 11), Tone::secondary, this);
        sentence->setWordWrap(true);
        text->addWidget(sentence);
        text->addStretch(1);
        // The factor of 1 gives the text all the width that the fixed badge leaves.
        row->addLayout(text, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, width(), height());
        // The weak tints let the sheet's background through, so the labels can keep the theme's
        // text colours.
        gradient.setColorAt(0, ViewStyle::withAlpha(kSheetOrange, 0.15));
        gradient.setColorAt(1, ViewStyle::withAlpha(kSheetRed, 0.10));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// One figure: its symbol on a tinted disc and the badge, the value, then the title.
class StatCardView final : public QWidget
{
public:
    // Pixels kept free left, right and below the painted card for its shadow, since a widget
    // cannot paint outside its own rectangle.
    static constexpr int shadowRoom = 4;

    StatCardView(const StatDetailCard& card, QWidget* parent)
        : QWidget(parent)
        , m_card(card)
    {
        auto* column = new QVBoxLayout(this);
        // The painted card ends shadowRoom above the widget's bottom; the larger margin leaves 18
        // pixels inside the card there.
        column->setContentsMargins(18, 18, 18, 18 + shadowRoom);
        column->setSpacing(12);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        auto* symbol = new QLabel(this);
        // The label stays empty and only holds a 36-pixel place in the layout; paintEvent draws
        // the disc and the symbol at its geometry.
        symbol->setFixedSize(36, 36);
        m_symbol = symbol;
        top->addWidget(symbol);
        top->addStretch(1);
        m_badge = sheetLabel(card.trend, ViewStyle::scaledFont(font(), 10, QFont::Medium), Tone::secondary, this);
        // The margins are part of the label's geometry, so the plate painted there extends past
        // the text by 8 pixels at the sides and 4 above and below.
        m_badge->setContentsMargins(8, 4, 8, 4);
        top->addWidget(m_badge, 0, Qt::AlignVCenter);
        column->addLayout(top);
        column->addWidget(sheetLabel(card.value, ViewStyle::scaledFont(font(), 26, QFont::Bold), Tone::primary, this));
        column->addWidget(
            sheetLabel(card.title, ViewStyle::scaledFont(font(), 11, QFont::Medium), Tone::secondary, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(shadowRoom, 0, -shadowRoom, -shadowRoom);
        painter.setPen(Qt::NoPen);
        // A soft shadow two points down: a few faint widening plates under the card.
        for (int spread = 4; spread >= 1; --spread) {
            // Each plate is almost transparent, but they overlap: next to the card all four add
            // up, and further out fewer do, which makes the edge fade. At spread 4 a plate reaches
            // 4 pixels past each side, while its top is level with the card's, 2 down and 2 up.
            painter.setBrush(QColor(0, 0, 0, 4));
            painter.drawRoundedRect(
                card.translated(0, 2).adjusted(-spread, -spread / 2.0, spread, spread), 14 + spread, 14 + spread);
        }
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(card, 14, 14);
        // The labels are direct children, so their geometry is already in this widget's
        // coordinates.
        const QRectF disc(m_symbol->geometry());
        painter.setBrush(ViewStyle::withAlpha(m_card.color, 0.2));
        painter.drawEllipse(disc);
        constexpr int side = 16;
        painter.drawPixmap(QPointF(disc.center().x() - side / 2.0, disc.center().y() - side / 2.0),
            ViewStyle::symbolPixmap(this, m_card.icon, side, m_card.color));
        // A parent paints before its children, so this plate ends up under the badge's text.
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemGray(), 0.15));
        painter.drawRoundedRect(QRectF(m_badge->geometry()), 6, 6);
    }

private:
    StatDetailCard m_card;
    QWidget* m_symbol = nullptr;
    QLabel* m_badge = nullptr;
};

} // namespace

// The time and the zone are read from the clock once, for the model; the clock itself is not kept.
StatsDetailDialog::StatsDetailDialog(
    const UsageStatistics& stats, const QDateTime& firstLaunchDate, const Clock& clock, QWidget* parent)
    : QDialog(parent)
    , m_model(stats, firstLaunchDate, clock.now(), clock.timeZone())
{
    setWindowTitle(tr("Your Stats"));
    // Over the window that opened it, which waits for it, as a sheet does.
    setWindowModality(Qt::WindowModal);
    setFixedSize(650, 600);

    QScrollArea* scroll = pageScrollArea(this);
    // Always shown, so the content's width does not depend on whether its height overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    content->setBackgroundRole(QPalette::Window);
    scroll->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(28);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        sheetLabel(tr("Your Stats"), ViewStyle::scaledFont(font(), 32, QFont::Bold), Tone::primary, content));
    titles->addWidget(
        sheetLabel(tr("Keep up the great work!"), ViewStyle::scaledFont(font(), 11), Tone::secondary, content));
    header->addLayout(titles);
    header->addStretch(1);
    m_closeButton = new SheetCloseButton(content);
    // Accepting hides the sheet; it is deleted with that only if the opener has set it to delete
    // on close.
    connect(m_closeButton, &QAbstractButton::clicked, this, &QDialog::accept);
    header->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addWidget(new DaysOfUseCard(m_model, content));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    const QList<StatDetailCard> cards = m_model.cards();
    // Fills the grid row by row: card 3 goes to row 1, column 1, and card 4 to row 2, column 0.
    for (qsizetype i = 0; i < cards.size(); ++i)
        grid->addWidget(new StatCardView(cards[i], content), int(i / 2), int(i % 2));
    // Equal factors share the spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addSpacing(20);
    // Spare height gathers below the grid instead of spreading the cards apart.
    column->addStretch(1);

    // The scroll area takes ownership here. The content's layout has to be in place by now, as Qt
    // requires it before the widget is set.
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

void StatsDetailDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The recolouring below changes only the labels' own palettes, so it does not bring this event
    // back to the sheet.
    if (event->type() != QEvent::PaletteChange)
        return;
    // The children take the new palette only after this event: the shade comes from the sheet's own.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->property(kSecondaryTone).toBool())
            setSecondaryColour(label, palette());
}
