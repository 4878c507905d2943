#include "ui/menubar/SaylorenActivityBarStrip.h"

#include "ui/common/ViewStyle.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr double kStripBarCornerRadius = 2.5;
constexpr double kStripLabelPoints = 9.5;

} // namespace

SaylorenActivityBarStrip::SaylorenActivityBarStrip(SaylorenMenuPresentationState& presentation, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_caption(new QLabel(this))
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(ViewStyle::scaledFont(font(), 11.0));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addSpacing(kRowHeight);
    layout->addWidget(m_caption);
    connect(&m_presentation, &SaylorenMenuPresentationState::hoveredDayIDChanged, this, [this] {
        updateCaption();
        update();
    });
    applyCaptionColour();
}

void SaylorenActivityBarStrip::setBuckets(const QList<SaylorenDayBucket>& buckets)
{
    m_buckets = buckets;
    updateCaption();
    update();
}

void SaylorenActivityBarStrip::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void SaylorenActivityBarStrip::setShortcut(RecordingMode mode, const QString& displayString)
{
    m_recordingMode = mode;
    m_shortcutDisplayString = displayString;
    updateCaption();
}

void SaylorenActivityBarStrip::updateCaption()
{
    m_caption->setText(MenuCardOverviewModel::stripCaption(
        m_buckets, m_presentation.hoveredDayID(), m_recordingMode, m_shortcutDisplayString));
}

void SaylorenActivityBarStrip::applyCaptionColour()
{
    QPalette captionPalette = m_caption->palette();
    captionPalette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
    m_caption->setPalette(captionPalette);
}

void SaylorenActivityBarStrip::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyCaptionColour();
    QWidget::changeEvent(event);
}

QFont SaylorenActivityBarStrip::labelFont(bool isToday) const
{
    return ViewStyle::scaledFont(font(), kStripLabelPoints, isToday ? QFont::DemiBold : QFont::Normal);
}

QRect SaylorenActivityBarStrip::columnRect(int index) const
{
    const int count = int(m_buckets.size());
    if (index < 0 || index >= count)
        return {};
    const double columnWidth = double(width() - kSpacing * (count - 1)) / count;
    const int left = int(std::lround(index * (columnWidth + kSpacing)));
    const int right = int(std::lround(index * (columnWidth + kSpacing) + columnWidth));
    return QRect(left, 0, right - left, kRowHeight);
}

int SaylorenActivityBarStrip::columnAt(const QPoint& position) const
{
    for (int i = 0; i < m_buckets.size(); ++i)
        if (columnRect(i).contains(position))
            return i;
    return -1;
}

void SaylorenActivityBarStrip::pointerMovedTo(int column)
{
    if (column == m_pointerColumn)
        return;
    const int left = m_pointerColumn;
    m_pointerColumn = column;
    if (left >= 0 && left < m_buckets.size())
        m_presentation.setHoveredDayID(
            MenuCardOverviewModel::hoverAfterLeaving(m_presentation.hoveredDayID(), m_buckets[left].id));
    if (column >= 0)
        m_presentation.setHoveredDayID(m_buckets[column].id);
}

void SaylorenActivityBarStrip::mouseMoveEvent(QMouseEvent* event)
{
    pointerMovedTo(columnAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void SaylorenActivityBarStrip::leaveEvent(QEvent* event)
{
    pointerMovedTo(-1);
    QWidget::leaveEvent(event);
}

void SaylorenActivityBarStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qint64 scale = MenuCardOverviewModel::scaleMaximum(m_buckets);
    const std::optional<QString>& hovered = m_presentation.hoveredDayID();
    const QColor tertiary = ViewStyle::tertiaryLabel(palette());
    for (int i = 0; i < m_buckets.size(); ++i) {
        const SaylorenDayBucket& bucket = m_buckets[i];
        const QRect column = columnRect(i);
        const QFont font = labelFont(bucket.isToday);
        const int labelHeight = QFontMetrics(font).height();
        // The row is aligned to its bottom: the label at the foot, the bar area above it.
        const QRectF labelRect(column.left(), column.bottom() + 1 - labelHeight, column.width(), labelHeight);
        const double areaBottom = labelRect.top() - kColumnSpacing;
        const QRectF track(column.left(), areaBottom - MenuCardOverviewModel::kStripBarAreaHeight, column.width(),
            MenuCardOverviewModel::kStripBarAreaHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(tertiary, 0.13));
        painter.drawRoundedRect(track, kStripBarCornerRadius, kStripBarCornerRadius);

        const MenuCardOverviewModel::DayBar bar = MenuCardOverviewModel::dayBar(bucket, scale, hovered == bucket.id);
        const QRectF barRect(column.left(), areaBottom - bar.height, column.width(), bar.height);
        painter.setBrush(ViewStyle::withAlpha(
            bar.fill == MenuCardOverviewModel::DayBar::Fill::tint ? m_tint : tertiary, bar.opacity));
        painter.drawRoundedRect(barRect, kStripBarCornerRadius, kStripBarCornerRadius);
        if (bar.outline != MenuCardOverviewModel::DayBar::Outline::none) {
            const QColor outline = bar.outline == MenuCardOverviewModel::DayBar::Outline::primary
                ? ViewStyle::primary(palette())
                : m_tint;
            painter.setPen(QPen(ViewStyle::withAlpha(outline, 0.55), 1.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(
                barRect.adjusted(0.5, 0.5, -0.5, -0.5), kStripBarCornerRadius, kStripBarCornerRadius);
        }

        painter.setFont(font);
        painter.setPen(
            bucket.isToday ? ViewStyle::primary(palette()) : ViewStyle::secondaryLabel(palette()));
        painter.drawText(labelRect, Qt::AlignCenter, bucket.shortLabel);
    }
}
