/*
 * Draws one model as a rounded card with a name, badges, a description, a line of facts, and
 * either a button or a progress bar at the right. The row decides nothing itself: `setState` keeps
 * a copy of the whole state and pushes it into child widgets made once in the constructor, except
 * the badges, which are made anew. Clicks leave as signals carrying the model from the state last
 * set, one for the main button, one for Delete and one for the card itself. Colours and fonts are
 * set apart from the state, by `applyStyle`, which runs at construction and again when the palette
 * or font changes.
 */
#include "ui/settings/AIModelRow.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kInset = 14;
constexpr int kCornerRadius = 12;
constexpr int kLineSpacing = 6;
constexpr int kBadgeSpacing = 6;
constexpr int kProgressWidth = 80;
constexpr int kSparklesSide = 10;

using AIModelsSettingsModel::BadgeColor;

QColor badgeColor(BadgeColor color, const QPalette& palette)
{
    // There is no `default`, so a compiler that checks switches can point out an enumerator added
    // without a colour. The return after the switch covers a value outside the enumeration.
    switch (color) {
    case BadgeColor::secondary:
        return ViewStyle::secondaryLabel(palette);
    case BadgeColor::green:
        return ViewStyle::copiedGreen();
    case BadgeColor::red:
        return ViewStyle::recordingRed();
    case BadgeColor::accent:
        return ViewStyle::accent(palette);
    case BadgeColor::orange:
        return QColor(255, 149, 0);
    }
    return ViewStyle::secondaryLabel(palette);
}

// A badge: bold small text in its colour on a capsule of the same colour, faint.
class Badge : public QLabel
{
public:
    Badge(const AIModelsSettingsModel::Badge& badge, QWidget* parent)
        : QLabel(parent)
        , m_color(badge.color)
    {
        // Without this, QLabel would guess the format and could render a text that looks like
        // markup as rich text.
        setTextFormat(Qt::PlainText);
        setText(badge.text);
        setContentsMargins(5, 1, 5, 1);
        applyStyle();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner scope ends this painter before QLabel paints, since a widget can have only
            // one active painter at a time. The capsule goes first so that the text lands on top
            // of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = rect();
            // Half the height as radius makes both ends full semicircles: a badge 16 high gets a
            // radius of 8.
            const qreal radius = box.height() / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(ViewStyle::withAlpha(badgeColor(m_color, palette()), 0.14));
            painter.drawRoundedRect(box, radius, radius);
        }
        QLabel::paintEvent(event);
    }

private:
    // Runs once, from the constructor, and fixes the font and text colour. A badge doesn't follow
    // a later theme or font change by itself; the row replaces it instead.
    void applyStyle()
    {
        if (parentWidget())
            setFont(ViewStyle::scaledFont(parentWidget()->font(), 9, QFont::Bold));
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, badgeColor(m_color, colours));
        setPalette(colours);
    }

    BadgeColor m_color;
};

QLabel* secondaryText(double points, QFont::Weight weight, QWidget* parent)
{
    QLabel* label = plainLabel({}, parent);
    label->setFont(ViewStyle::scaledFont(parent->font(), points, weight));
    // Naming a palette role rather than a colour lets the label follow a new theme without being
    // restyled.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QProgressBar* smallBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // A thousand steps let the bar move by tenths of a percent.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedWidth(kProgressWidth);
    bar->setMaximumHeight(6);
    return bar;
}

// Turns a fraction into bar steps, rounding first and then clamping: 0.4567 gives 457, 1.2 gives
// 1000 and -0.1 gives 0. The clamp matters because QProgressBar ignores a value outside its range
// and would keep showing the old one.
int barValue(double fraction)
{
    return qBound(0, qRound(fraction * 1000), 1000);
}
} // namespace

AIModelRow::AIModelRow(const State& state, QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->setSpacing(12);

    auto* info = new QVBoxLayout;
    info->setSpacing(kLineSpacing);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(kBadgeSpacing);
    // A long name takes a second line rather than widen the row past a narrow window.
    m_name = new ElidedLabel({}, 2, this);
    titleLine->addWidget(m_name);
    m_badgeLayout = new QHBoxLayout;
    m_badgeLayout->setSpacing(kBadgeSpacing);
    titleLine->addLayout(m_badgeLayout);
    // Takes up the spare width, so the badges stay beside the name instead of drifting to the
    // right edge.
    titleLine->addStretch(1);
    info->addLayout(titleLine);

    auto* descriptionLine = new QHBoxLayout;
    descriptionLine->setSpacing(4);
    m_sparkles = new QLabel(this);
    m_sparkles->setContentsMargins(0, 1, 0, 0);
    m_description = new ElidedLabel({}, 2, this);
    descriptionLine->addWidget(m_sparkles, 0, Qt::AlignTop);
    descriptionLine->addWidget(m_description, 1);
    info->addLayout(descriptionLine);

    m_facts = secondaryText(11, QFont::Normal, this);
    info->addWidget(m_facts);
    layout->addLayout(info, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_action = new QPushButton(this);
    // Child widgets inherit the row's pointing hand unless they set a cursor of their own.
    m_action->setCursor(Qt::ArrowCursor);
    // The model is read from `m_state` at the time of the click, so the connection stays right
    // after later calls to `setState`.
    connect(m_action, &QPushButton::clicked, this, [this] { emit actionRequested(m_state.model); });

    // The bar and its caption share a container so that one `setVisible` shows or hides both, and
    // the layout gives a hidden container no room.
    m_load = new QWidget(this);
    auto* load = new QVBoxLayout(m_load);
    load->setContentsMargins(0, 0, 0, 0);
    load->setSpacing(4);
    m_loadBar = smallBar(m_load);
    m_loadStage = secondaryText(9, QFont::Normal, m_load);
    load->addWidget(m_loadBar, 0, Qt::AlignRight);
    load->addWidget(m_loadStage, 0, Qt::AlignRight);

    m_download = new QWidget(this);
    auto* download = new QVBoxLayout(m_download);
    download->setContentsMargins(0, 0, 0, 0);
    download->setSpacing(4);
    m_downloadBar = smallBar(m_download);
    m_downloadPercent = secondaryText(9, QFont::Normal, m_download);
    m_downloadStatus = secondaryText(9, QFont::Medium, m_download);
    download->addWidget(m_downloadBar, 0, Qt::AlignRight);
    download->addWidget(m_downloadPercent, 0, Qt::AlignRight);
    download->addWidget(m_downloadStatus, 0, Qt::AlignRight);

    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_delete->setFlat(true);
    m_delete->setCursor(Qt::ArrowCursor);
    connect(m_delete, &QPushButton::clicked, this, [this] { emit deleteRequested(m_state.model); });

    actions->addWidget(m_load, 0, Qt::AlignTop);
    actions->addWidget(m_download, 0, Qt::AlignTop);
    actions->addWidget(m_action, 0, Qt::AlignTop);
    actions->addWidget(m_delete, 0, Qt::AlignTop);
    layout->addLayout(actions);

    // Styling comes before the state so that the first badges are built once, by `setState`, and
    // not built and then replaced.
    applyStyle();
    setState(state);
}

void AIModelRow::setState(const State& state)
{
    using Kind = AIModelsSettingsModel::ActionArea::Kind;
    // Both comparisons need the old state, so they must come before the assignment to `m_state`.
    // The size check also rebuilds the badges when the labels on screen don't match the list in
    // number, even if the two states are equal.
    const bool badgesChanged = state.badges != m_state.badges || m_badges.size() != state.badges.size();
    const bool highlightChanged = state.facts.highlighted() != m_state.facts.highlighted();
    m_state = state;
    m_name->setText(state.model.name);
    m_description->setText(state.model.displayDescription());
    m_facts->setText(AIModelsSettingsModel::factsLine(state.model));
    if (badgesChanged)
        showBadges();

    const AIModelsSettingsModel::ActionArea& action = state.action;
    m_action->setVisible(!action.buttonTitle.isEmpty());
    // "Download & Use" names no shortcut key.
    m_action->setText(QString(action.buttonTitle).replace(u'&', QLatin1String("&&")));
    m_action->setEnabled(action.buttonEnabled);
    m_action->setFlat(false);
    // Prominent buttons are the row's default; the bordered one of a built-in model is not.
    m_action->setDefault(action.prominent);
    // Uses the unescaped title, as doubled ampersands are meant only for the button's text. Adding
    // the model's name tells apart the same button in different rows.
    m_action->setAccessibleName(action.buttonTitle + QLatin1Char(' ') + state.model.name);
    m_delete->setVisible(action.showsDelete);
    m_delete->setAccessibleName(QStringLiteral("Delete ") + state.model.name);

    // The values below are set even while their container is hidden, so it shows current progress
    // as soon as it appears.
    m_download->setVisible(action.kind == Kind::downloadProgress);
    m_downloadBar->setValue(barValue(state.downloadProgress));
    m_downloadPercent->setText(AIModelsSettingsModel::percentText(state.downloadProgress));
    m_downloadStatus->setText(state.downloadStatus);

    m_load->setVisible(action.kind == Kind::loadProgress);
    m_loadBar->setValue(barValue(state.loadingProgress));
    m_loadStage->setText(state.loadingStage);
    if (highlightChanged)
        update();
}

QStringList AIModelRow::badgeTexts() const
{
    // Read from the labels rather than from `m_state`, so the result is what the row displays.
    QStringList texts;
    for (const QLabel* badge : m_badges)
        texts.append(badge->text());
    return texts;
}

void AIModelRow::showBadges()
{
    // Deleting a widget also takes it out of its layout and its parent. The list must be cleared
    // at once, as `badgeTexts` and the next rebuild go through its pointers.
    qDeleteAll(m_badges);
    m_badges.clear();
    for (const AIModelsSettingsModel::Badge& badge : m_state.badges) {
        auto* label = new Badge(badge, this);
        m_badgeLayout->addWidget(label, 0, Qt::AlignVCenter);
        m_badges.append(label);
    }
}

void AIModelRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool highlighted = m_state.facts.highlighted();
    const qreal stroke = highlighted ? 1.5 : 1.0;
    // A pen is centred on its path, so the box is drawn in by half the stroke to keep the outline
    // inside the widget. At 1.5 the inset is 0.75 on each side; without it the outer half of the
    // line would be cut off.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPainterPath path;
    path.addRoundedRect(box, kCornerRadius, kCornerRadius);
    const QColor accent = ViewStyle::accent(palette());
    painter.fillPath(path, highlighted ? ViewStyle::withAlpha(accent, 0.08) : ViewStyle::fill(palette(), 0.03));
    painter.setPen(QPen(highlighted ? ViewStyle::withAlpha(accent, 0.55) : ViewStyle::fill(palette(), 0.05), stroke));
    painter.drawPath(path);
}

void AIModelRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    // Accepting the press keeps it from going on to the parent and makes the row receive the
    // matching release.
    event->accept();
}

void AIModelRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press on the row and a left release within it, so dragging off the card
    // before letting go selects nothing. Releasing another button in between clears `m_pressed`
    // too, which cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    emit selectRequested(m_state.model);
}

void AIModelRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // `applyStyle` changes fonts and palettes of the children only, so it doesn't bring the row
    // back here in a loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

// Derives the children's fonts from the row's own. Fonts set explicitly no longer follow the
// parent, and the sparkles pixmap has its colour drawn in, so both must be set again after a
// change.
void AIModelRow::applyStyle()
{
    m_name->setFont(ViewStyle::scaledFont(font(), 14, QFont::DemiBold));
    m_description->setFont(ViewStyle::scaledFont(font(), 12));
    m_description->setColor(ViewStyle::secondaryLabel(palette()));
    m_sparkles->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("sparkles"), kSparklesSide, ViewStyle::accent(palette())));
    m_facts->setFont(ViewStyle::scaledFont(font(), 11));
    m_action->setFont(ViewStyle::scaledFont(font(), 11));
    m_delete->setFont(ViewStyle::scaledFont(font(), 11));
    // Starts from the button's present palette so that only the text colour is replaced.
    QPalette red = m_delete->palette();
    red.setColor(QPalette::ButtonText, ViewStyle::recordingRed());
    m_delete->setPalette(red);
    // The badges took their colours from the palette they were made with.
    showBadges();
}
