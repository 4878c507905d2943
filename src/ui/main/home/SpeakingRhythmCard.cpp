/*
 * Turns a list of dictation times into a 24-bar histogram and a row of chips naming the peak
 * hours. Each call of setHistoryDates recounts the buckets, picks the peaks from them and hands
 * both to the histogram, which paints from its own copies. Either the bars or the sentence for an
 * empty history is set visible, depending on whether there are dates. The widgets made in the
 * constructor stay for the card's life; only the number of chips changes.
 */
#include "ui/main/home/SpeakingRhythmCard.h"

#include "ui/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

// The 24 hour columns, each an equal share of the width; the pointer over one shows its count.
class RhythmHistogram : public QWidget
{
public:
    explicit RhythmHistogram(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(int(InsightsModel::kHistogramHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // One pixel for each of the 24 bars plus the 23 gaps between them, the spacing cut to a
        // whole number first.
        setMinimumWidth(24 + 23 * int(InsightsModel::kBarSpacing));
    }

    // Ten pixels a bar plus the 23 gaps; the height is the fixed one from the constructor.
    QSize sizeHint() const override { return QSize(24 * 10 + 23 * int(InsightsModel::kBarSpacing), height()); }

    void setBuckets(const std::array<qint64, 24>& buckets, const QList<PeakHour>& peaks)
    {
        m_buckets = buckets;
        m_peaks = peaks;
        update();
    }

protected:
    // The tip is made here because its text depends on the column under the pointer, not on the
    // widget as a whole.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            // The hour indexes the buckets unchecked, so hourAt must give 0 to 23 or nothing. On
            // nothing, a tip left from another column is taken away.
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
        // The bars are laid out afresh from the current size at each paint, so a resize leaves no
        // stale geometry. Their position in the list is the hour.
        const QList<RhythmBar> bars = InsightsModel::rhythmBars(m_buckets, size());
        for (int hour = 0; hour < bars.size(); ++hour) {
            QPainterPath bar;
            bar.addRoundedRect(bars[hour].bar, 1.5, 1.5);
            painter.fillPath(bar, InsightsModel::barColor(hour, m_peaks, palette()));
            const QString label = InsightsModel::axisLabel(hour);
            if (!label.isEmpty()) {
                // The label may be wider than its bar; it stays centred under it.
                const QRectF& under = bars[hour].label;
                // The box reaches 20 pixels to each side of the label's centre: a centre at 100
                // gives 80 to 120. A still longer text runs past it unclipped.
                painter.drawText(QRectF(under.center().x() - 20, under.top(), 40, under.height()),
                    Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, label);
            }
        }
    }

private:
    std::array<qint64, 24> m_buckets {};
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
        // Room of 7 pixels at each side and 2 above and below: a text 30 wide and 12 high gives a
        // chip of 44 by 16.
        return QSize(metrics.horizontalAdvance(m_text) + 14, metrics.height() + 4);
    }

    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        // The size policy is fixed, so the chip's width comes from sizeHint; the layout must be
        // told to ask for it again.
        updateGeometry();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule(rect());
        QPainterPath path;
        // A radius of half the height makes both ends half circles.
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, ViewStyle::withAlpha(ViewStyle::accent(palette()), 0.15));
        painter.setPen(ViewStyle::primary(palette()));
        painter.drawText(capsule, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

SpeakingRhythmCard::SpeakingRhythmCard(const QList<QDateTime>& historyDates, const QTimeZone& zone, QWidget* parent)
    : InsightsCardFrame(parent)
{
    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(cardLabel(QStringLiteral("When you dictate"), 15, QFont::DemiBold), 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(cardLabel(QStringLiteral("Last 24-hour rhythm"), 10, QFont::Normal, true), 0, Qt::AlignBaseline);
    content->addLayout(header);

    m_empty = cardLabel(
        QStringLiteral("Dictate a few times and your peak hours will appear here."), 10, QFont::Normal, true);
    m_empty->setFixedHeight(70);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content->addWidget(m_empty);
    m_histogram = new RhythmHistogram(this);
    content->addWidget(m_histogram);

    m_peakRow = new QWidget(this);
    auto* peakRow = new QHBoxLayout(m_peakRow);
    peakRow->setContentsMargins(0, 0, 0, 0);
    peakRow->setSpacing(8);
    peakRow->addWidget(cardLabel(QStringLiteral("Peak:"), 10, QFont::Normal, true), 0, Qt::AlignVCenter);
    // This stretch must stay the last item of the row: setHistoryDates inserts new chips just
    // before it.
    peakRow->addStretch(1);
    content->addWidget(m_peakRow);
    content->addStretch(1);

    // Comes last because it uses the histogram, the empty label and the peak row made above.
    setHistoryDates(historyDates, zone);
}

void SpeakingRhythmCard::setHistoryDates(const QList<QDateTime>& historyDates, const QTimeZone& zone)
{
    m_buckets = InsightsModel::hourBuckets(historyDates, zone);
    m_peaks = InsightsModel::peakHours(m_buckets);
    // Taken from the list and not from the counts, so the bars show as soon as there is a date at
    // all.
    m_hasDates = !historyDates.isEmpty();
    m_empty->setVisible(!m_hasDates);
    m_histogram->setVisible(m_hasDates);
    m_histogram->setBuckets(m_buckets, m_peaks);

    // The chips there are take the new hours; only a change in their number makes or removes one.
    while (m_peakChips.size() > m_peaks.size())
        delete m_peakChips.takeLast();
    // The constructor gave the row a QHBoxLayout, so the unchecked cast holds. A deleted chip
    // leaves its layout by itself, which keeps the item count used below right.
    auto* peakRow = static_cast<QHBoxLayout*>(m_peakRow->layout());
    const QFont chipFont = ViewStyle::scaledFont(font(), 10, QFont::Medium);
    // With two chips and three peaks, the first two chips are renamed and the third is made.
    for (qsizetype i = 0; i < m_peaks.size(); ++i) {
        const QString text = InsightsModel::hourLabel(m_peaks[i].hour);
        if (i < m_peakChips.size()) {
            m_peakChips[i]->setText(text);
            continue;
        }
        auto* chip = new PeakChip(text, chipFont, m_peakRow);
        // Before the stretch that closes the row.
        peakRow->insertWidget(peakRow->count() - 1, chip, 0, Qt::AlignVCenter);
        // A widget created under a parent already on screen starts out hidden.
        chip->show();
        m_peakChips << chip;
    }
    // Without peaks the whole row goes, so that "Peak:" does not stand alone.
    m_peakRow->setVisible(!m_peaks.isEmpty());
}

// The widget exists from the constructor on; without dates it is merely hidden and the caller gets
// null.
QWidget* SpeakingRhythmCard::histogram() const
{
    return m_hasDates ? m_histogram : nullptr;
}
