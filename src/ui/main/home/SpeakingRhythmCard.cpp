#include "ui/main/home/SpeakingRhythmCard.h"

#include "ui/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The 24 hour columns, each an equal share of the width; the pointer over one shows its count.
class RhythmHistogram : public QWidget
{
public:
    RhythmHistogram(const std::array<qint64, 24>& buckets, const QList<PeakHour>& peaks, QWidget* parent)
        : QWidget(parent)
        , m_buckets(buckets)
        , m_peaks(peaks)
    {
        setFixedHeight(int(InsightsModel::kHistogramHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(24 + 23 * int(InsightsModel::kBarSpacing));
    }

    QSize sizeHint() const override { return QSize(24 * 10 + 23 * int(InsightsModel::kBarSpacing), height()); }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (const auto hour = InsightsModel::hourAt(help->pos().x(), width()))
                QToolTip::showText(help->globalPos(), InsightsModel::hourHelpText(*hour, m_buckets[*hour]), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(ViewStyle::scaledFont(font(), 8));
        painter.setPen(ViewStyle::secondaryLabel(palette()));
        const QList<RhythmBar> bars = InsightsModel::rhythmBars(m_buckets, size());
        for (int hour = 0; hour < bars.size(); ++hour) {
            QPainterPath bar;
            bar.addRoundedRect(bars[hour].bar, 1.5, 1.5);
            painter.fillPath(bar, InsightsModel::barColor(hour, m_peaks, palette()));
            const QString label = InsightsModel::axisLabel(hour);
            if (!label.isEmpty()) {
                // The label may be wider than its bar; it stays centred under it.
                const QRectF& under = bars[hour].label;
                painter.drawText(QRectF(under.center().x() - 20, under.top(), 40, under.height()),
                    Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, label);
            }
        }
    }

private:
    std::array<qint64, 24> m_buckets;
    QList<PeakHour> m_peaks;
};

// A peak hour's label on a faint accent capsule.
class PeakChip : public QWidget
{
public:
    PeakChip(const QString& text, const QFont& font, QWidget* parent)
        : QWidget(parent)
        , m_text(text)
    {
        setFont(font);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(m_text) + 14, metrics.height() + 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule(rect());
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, ViewStyle::withAlpha(ViewStyle::accent(palette()), 0.15));
        painter.setPen(ViewStyle::primary(palette()));
        painter.drawText(capsule, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

SpeakingRhythmCard::SpeakingRhythmCard(const QList<QDateTime>& historyDates, const QTimeZone& zone, QWidget* parent)
    : InsightsCardFrame(parent)
    , m_buckets(InsightsModel::hourBuckets(historyDates, zone))
    , m_peaks(InsightsModel::peakHours(m_buckets))
{
    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(cardLabel(QStringLiteral("When you dictate"), 15, QFont::DemiBold), 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(cardLabel(QStringLiteral("Last 24-hour rhythm"), 10, QFont::Normal, true), 0, Qt::AlignBaseline);
    content->addLayout(header);

    if (historyDates.isEmpty()) {
        QLabel* empty = cardLabel(
            QStringLiteral("Dictate a few times and your peak hours will appear here."), 10, QFont::Normal, true);
        empty->setFixedHeight(70);
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        content->addWidget(empty);
    } else {
        m_histogram = new RhythmHistogram(m_buckets, m_peaks, this);
        content->addWidget(m_histogram);
    }

    if (!m_peaks.isEmpty()) {
        auto* peakRow = new QHBoxLayout;
        peakRow->setSpacing(8);
        peakRow->addWidget(cardLabel(QStringLiteral("Peak:"), 10, QFont::Normal, true), 0, Qt::AlignVCenter);
        const QFont chipFont = ViewStyle::scaledFont(font(), 10, QFont::Medium);
        for (const PeakHour& peak : m_peaks)
            peakRow->addWidget(new PeakChip(InsightsModel::hourLabel(peak.hour), chipFont, this), 0, Qt::AlignVCenter);
        peakRow->addStretch(1);
        content->addLayout(peakRow);
    }
    content->addStretch(1);
}
