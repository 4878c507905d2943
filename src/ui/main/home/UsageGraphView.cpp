/*
 * Draws a card with a picker of periods, a bar chart of words per day and two summary figures. The
 * view keeps a copy of the statistics and a model built from it. A new period, new statistics or
 * being shown all lead to refresh(), which rebuilds the model, sets the figures and hands the
 * chart a pointer to it. The chart takes its height from that model and paints either the bars or
 * an empty state, so the two must be updated together.
 */
#include "ui/main/home/UsageGraphView.h"

#include "core/Clock.h"
#include "ui/common/Divider.h"
#include "ui/common/PaintedButton.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

using namespace UsageGraph;

namespace {

// The least height of the chart and the exact height of its backdrop: taller content makes the
// widget grow, not the backdrop.
constexpr double kGraphChartHeight = 200.0;
constexpr double kGraphRowPaddingX = 20.0;
constexpr double kGraphRowPaddingY = 16.0;
constexpr double kGraphCaptionGap = 8.0;

QFont graphCaptionFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 10);
}

QColor graphCardBackground(const QPalette& palette)
{
    return ViewStyle::withAlpha(palette.color(QPalette::Base), 0.5);
}

// One period of the picker: its title on a small rounded plate, blue with white text when chosen.
class GraphPeriodButton final : public PaintedButton
{
public:
    GraphPeriodButton(TimePeriod period, QWidget* parent)
        : PaintedButton(parent)
    {
        setText(periodTitle(period));
        setCheckable(true);
        // The buttons share the card as parent, so checking one unchecks the others, and a click
        // on the chosen one cannot leave the picker without a choice.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
    }

    QSize sizeHint() const override
    {
        // Measured in the heavier weight even when unchecked, so a button keeps its size when it
        // is chosen. A text 18 wide and 13 high gives 42 by 25.
        QFont bold = graphCaptionFont(font());
        bold.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(bold);
        return { metrics.horizontalAdvance(text()) + 24, metrics.height() + 12 };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? ViewStyle::systemBlue() : ViewStyle::withAlpha(ViewStyle::systemGray(), 0.2));
        painter.drawRoundedRect(plate, 6, 6);
        QFont font = graphCaptionFont(this->font());
        font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(isChecked() ? QColor(Qt::white) : ViewStyle::primary(palette()));
        painter.drawText(rect(), Qt::AlignCenter, text());
        paintFocusRing(painter, plate.adjusted(0.5, 0.5, -0.5, -0.5), 6);
    }
};

} // namespace

// The chart under the picker: the bars on a faint backdrop, or the empty state when the period has
// no words.
class UsageChartArea final : public QWidget
{
public:
    explicit UsageChartArea(QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The model is borrowed and must outlive its use here. Call this again whenever its contents
    // change, even at the same address, because the height and the repaint are settled only here.
    // With null, just the backdrop is painted.
    void setModel(const UsageGraphModel* model)
    {
        m_model = model;
        setFixedHeight(qCeil(std::max(kGraphChartHeight, contentHeight())));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemGray(), 0.05));
        // Centred on the widget rather than filling it: in a chart 210 high the backdrop runs from
        // 5 to 205.
        painter.drawRoundedRect(
            QRectF(area.left(), area.center().y() - kGraphChartHeight / 2, area.width(), kGraphChartHeight), 12, 12);
        if (!m_model)
            return;
        if (m_model->hasData())
            paintBars(painter, area);
        else
            paintEmptyState(painter, area);
    }

private:
    QFont labelFont() const { return graphCaptionFont(font()); }
    QFont footnoteFont() const { return graphCaptionFont(font()); }
    double labelHeight() const { return QFontMetricsF(labelFont()).height(); }
    double footnoteHeight() const { return QFontMetricsF(footnoteFont()).height(); }

    // The tallest column of the bar row: a bar and, below it, its label.
    double columnHeight() const
    {
        // The tallest bar need not make the tallest column. With labels 13 high, a labelled bar of
        // 130 needs 130 + 13 + 4 = 147, more than an unlabelled one of 140.
        double tallest = 0;
        const QList<Bucket>& buckets = m_model->buckets();
        for (qsizetype i = 0; i < buckets.size(); ++i) {
            double height = m_model->barHeight(buckets[i].wordCount);
            if (!m_model->barLabel(int(i)).isEmpty())
                height += labelHeight() + 4;
            tallest = std::max(tallest, height);
        }
        return tallest;
    }

    double contentHeight() const
    {
        // Zero lets setModel() fall back to the minimum height, and keeps columnHeight() from
        // reading a null model.
        if (!m_model || !m_model->hasData())
            return 0;
        // The sum must match the positions in paintBars(). A column of 157 and a footnote of 13
        // give 32 + 157 + 8 + 13 = 210, so the chart becomes 210 high instead of 200.
        return kGraphRowPaddingY * 2 + columnHeight() + kGraphCaptionGap + footnoteHeight();
    }

    void paintBars(QPainter& painter, const QRectF& area)
    {
        // Content lower than the widget is centred: 150 in a chart of 200 starts at 25.
        const double top = area.center().y() - contentHeight() / 2;
        const QRectF row(area.left() + kGraphRowPaddingX, top + kGraphRowPaddingY, area.width() - 2 * kGraphRowPaddingX,
            columnHeight());
        const QColor blue = ViewStyle::systemBlue();
        const QColor gray = ViewStyle::systemGray();
        const QColor secondary = ViewStyle::secondaryLabel(palette());
        painter.setFont(labelFont());
        // The row is exactly as high as the tallest column, so bars standing on its bottom edge
        // reach its top at most.
        for (const BarShape& shape : layoutBars(*m_model, row, labelHeight())) {
            QLinearGradient gradient(shape.bar.topLeft(), shape.bar.bottomLeft());
            gradient.setColorAt(0, shape.hasWords ? blue : ViewStyle::withAlpha(gray, 0.2));
            gradient.setColorAt(1, ViewStyle::withAlpha(shape.hasWords ? blue : gray, shape.hasWords ? 0.6 : 0.1));
            painter.setPen(Qt::NoPen);
            painter.setBrush(gradient);
            painter.drawRoundedRect(shape.bar, 3, 3);
            if (!shape.labelText.isEmpty()) {
                painter.setPen(secondary);
                // A bar may be narrower than its label, so the text may run past the label's
                // rectangle.
                painter.drawText(shape.label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, shape.labelText);
            }
        }
        painter.setFont(footnoteFont());
        painter.setPen(secondary);
        // Below the row come its lower padding and then the caption gap, the same terms
        // contentHeight() adds up. The text uses the view's translation context, as this class has
        // no Q_OBJECT of its own.
        const QRectF footnote(
            area.left(), row.bottom() + kGraphRowPaddingY + kGraphCaptionGap, area.width(), footnoteHeight());
        painter.drawText(footnote, Qt::AlignHCenter | Qt::AlignTop, UsageGraphView::tr("Words transcribed per day"));
    }

    void paintEmptyState(QPainter& painter, const QRectF& area)
    {
        constexpr int symbolSide = 48;
        const QFont title = ViewStyle::scaledFont(font(), 15);
        const QFont caption = graphCaptionFont(font());
        const double titleHeight = QFontMetricsF(title).height();
        const double captionHeight = QFontMetricsF(caption).height();
        // The full height of symbol, title and caption with two gaps of 12. It is needed first to
        // centre the block; y then walks down by the same amounts.
        const double height = symbolSide + 12 + titleHeight + 12 + captionHeight;
        double y = area.center().y() - height / 2;
        const QColor secondary = ViewStyle::secondaryLabel(palette());
        const QPixmap symbol = ViewStyle::symbolPixmap(
            this, QStringLiteral("chart.bar"), symbolSide, ViewStyle::withAlpha(secondary, 0.5));
        painter.drawPixmap(QPointF(area.center().x() - symbolSide / 2.0, y), symbol);
        y += symbolSide + 12;
        painter.setPen(secondary);
        painter.setFont(title);
        painter.drawText(QRectF(area.left(), y, area.width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
            UsageGraphView::tr("No data yet"));
        y += titleHeight + 12;
        painter.setFont(caption);
        painter.drawText(QRectF(area.left(), y, area.width(), captionHeight), Qt::AlignHCenter | Qt::AlignTop,
            UsageGraphView::tr("Start using Sayloren to see your usage statistics"));
    }

    const UsageGraphModel* m_model = nullptr;
};

UsageGraphView::UsageGraphView(const UsageStatistics& stats, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_stats(stats)
    , m_clock(clock)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = plainLabel(tr("Usage Over Time"), this);
    m_title->setFont(ViewStyle::scaledFont(font(), 17, QFont::DemiBold));
    titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    for (TimePeriod period : allPeriods) {
        auto* button = new GraphPeriodButton(period, this);
        button->setChecked(period == m_period);
        // Listens to clicked, which setChecked() does not emit, so setSelectedPeriod() can set the
        // buttons without calling itself again.
        connect(button, &QAbstractButton::clicked, this, [this, period] { setSelectedPeriod(period); });
        m_periodButtons.append(button);
        titleRow->addWidget(button, 0, Qt::AlignVCenter);
    }
    layout->addLayout(titleRow);

    m_chart = new UsageChartArea(this);
    layout->addWidget(m_chart);

    auto* summary = new QHBoxLayout;
    summary->setContentsMargins(0, 8, 0, 0);
    summary->setSpacing(24);
    // Adds a caption above a value and stores both labels through the reference parameters, so the
    // members are set only once this has run for each figure.
    const auto figure = [this, summary](const QString& caption, QLabel*& captionLabel, QLabel*& valueLabel) {
        auto* pair = new QVBoxLayout;
        pair->setSpacing(4);
        captionLabel = plainLabel(caption, this);
        captionLabel->setFont(graphCaptionFont(font()));
        valueLabel = plainLabel(QString(), this);
        valueLabel->setFont(ViewStyle::scaledFont(font(), 15, QFont::DemiBold));
        pair->addWidget(captionLabel);
        pair->addWidget(valueLabel);
        summary->addLayout(pair);
    };
    figure(tr("Total Words"), m_totalCaption, m_totalValue);
    QFrame* divider = makeDivider(Qt::Vertical, this);
    divider->setFixedHeight(30);
    summary->addWidget(divider, 0, Qt::AlignVCenter);
    figure(tr("Avg per Day"), m_averageCaption, m_averageValue);
    summary->addStretch(1);
    layout->addLayout(summary);

    // Both calls use the labels and the chart made above, so they come last. The refresh also
    // fills the optional that model() dereferences.
    applyColours();
    refresh();
}

void UsageGraphView::setStatistics(const UsageStatistics& stats)
{
    m_stats = stats;
    refresh();
}

void UsageGraphView::setSelectedPeriod(TimePeriod period)
{
    m_period = period;
    // Buttons were appended in the order of allPeriods, so the index links the two. Unchecking the
    // current button of an exclusive set has no effect; it gives way when the new one is checked.
    for (qsizetype i = 0; i < m_periodButtons.size(); ++i)
        m_periodButtons[i]->setChecked(allPeriods[size_t(i)] == period);
    refresh();
}

// Finds the button by its place in allPeriods; null when no button stands for the period.
QAbstractButton* UsageGraphView::periodButton(TimePeriod period) const
{
    for (qsizetype i = 0; i < m_periodButtons.size(); ++i)
        if (allPeriods[size_t(i)] == period)
            return m_periodButtons[i];
    return nullptr;
}

void UsageGraphView::refresh()
{
    // The days are those of now: a card shown again after midnight moves on to the new day.
    m_model.emplace(m_stats, m_period, m_clock.now(), m_clock.timeZone());
    m_totalValue->setText(m_model->totalWordsText());
    m_averageValue->setText(m_model->averagePerDayText());
    // Rebuilding destroyed the old model in place, so the chart must get the pointer again before
    // it next measures or paints.
    m_chart->setModel(&*m_model);
}

void UsageGraphView::applyColours()
{
    // A colour set on a label no longer follows the card's palette, which is why changeEvent()
    // calls this again. Changing a child's palette sends no PaletteChange to the card, so this
    // does not loop.
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    for (QLabel* label : { m_totalCaption, m_averageCaption }) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
    }
    const auto tint = [](QLabel* label, const QColor& colour) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, colour);
        label->setPalette(colours);
    };
    tint(m_totalValue, ViewStyle::systemBlue());
    tint(m_averageValue, ViewStyle::copiedGreen());
}

void UsageGraphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(graphCardBackground(palette()));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

void UsageGraphView::showEvent(QShowEvent* event)
{
    // Brings the day and figures up to date before the card is painted, since no timer here does
    // it at midnight.
    refresh();
    QWidget::showEvent(event);
}

void UsageGraphView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}
