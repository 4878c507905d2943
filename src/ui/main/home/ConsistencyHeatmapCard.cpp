/*
 * Paints a calendar heatmap as one widget inside a scroll area, under a summary and a line of
 * figures for a single picked day. The card holds the weeks, the totals and the picked day; the
 * grid holds only a pointer to the card and reads them back when it paints. Pointer and keyboard
 * both end in setHovered, which updates the description, the line of figures and the painting. New
 * inputs rebuild the weeks and look the picked day up again by date. The labels and the grid must
 * exist before the first setInputs, which writes to them.
 */
#include "ui/main/home/ConsistencyHeatmapCard.h"

#include "ui/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

// The 26 week columns of day cells; the pointer over a cell makes it the hovered day.
class HeatmapGrid : public QWidget
{
public:
    explicit HeatmapGrid(ConsistencyHeatmapCard* card)
        : QWidget(card)
        , m_card(card)
    {
        // Without tracking, Qt sends move events only while a mouse button is held, and hovering
        // would pick no day.
        setMouseTracking(true);
        // The scroll area takes its height and its greatest width from this size, so it is set
        // before the grid is handed over.
        setFixedSize(InsightsModel::gridSize().toSize());
        setAccessibleName(QStringLiteral("Consistency"));
        // Reached with Tab; the arrow keys then walk the days, each read out through the description.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // Tooltips are worked out per cell, since the cells are painted and are no widgets of their
    // own. The cell's rectangle goes along with the text, so Qt hides the tip once the pointer
    // leaves that cell.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (const auto cell = InsightsModel::cellAt(help->pos(), m_card->weeks())) {
                const HeatmapDay& day = m_card->weeks()[cell->first][cell->second];
                QToolTip::showText(help->globalPos(), InsightsModel::accessibilityText(day), this,
                    InsightsModel::cellRect(cell->first, cell->second).toAlignedRect());
            } else {
                QToolTip::hideText();
            }
            // Handled even over a gap, so that the base class does not go on to show a tooltip of
            // its own.
            return true;
        }
        return QWidget::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Left and right go a week, up and down a day, as the columns and rows run.
        int columns = 0;
        int rows = 0;
        switch (event->key()) {
        case Qt::Key_Left:
            columns = -1;
            break;
        case Qt::Key_Right:
            columns = 1;
            break;
        case Qt::Key_Up:
            rows = -1;
            break;
        case Qt::Key_Down:
            rows = 1;
            break;
        default:
            // The base class ignores the key, which lets it travel on to the parent widgets.
            QWidget::keyPressEvent(event);
            return;
        }
        m_keyboardDay = true;
        m_card->moveFocusedDay(columns, rows);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // Only the keyboard's arrival picks a day: focus given back with the window leaves the line as it was.
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
            m_keyboardDay = true;
            // A move by nothing settles on the day already hovered, or on today when there is
            // none.
            m_card->moveFocusedDay(0, 0);
        }
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        m_keyboardDay = false;
        // The picked day goes with the focus, whether the keyboard or the pointer chose it; the
        // next pointer move over a cell picks one again.
        m_card->setHovered(std::nullopt);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& weeks = m_card->weeks();
        // The busiest day in the grid sets the scale, so a new maximum can change the shade of
        // other days as well.
        const qint64 maxWords = m_card->totals().maxWords;
        const QColor hoverOutline = ViewStyle::withAlpha(ViewStyle::primary(palette()), 0.55);
        for (int column = 0; column < weeks.size(); ++column) {
            for (int row = 0; row < weeks[column].size(); ++row) {
                const HeatmapDay& day = weeks[column][row];
                QPainterPath cell;
                cell.addRoundedRect(InsightsModel::cellRect(column, row), InsightsModel::kCellCornerRadius,
                    InsightsModel::kCellCornerRadius);
                painter.fillPath(
                    cell, InsightsModel::levelColor(InsightsModel::intensityLevel(day, maxWords), palette()));
                // An empty optional equals no day, so nothing is outlined while no day is picked.
                if (m_card->hovered() == day)
                    painter.strokePath(
                        cell, m_keyboardDay ? QPen(ViewStyle::accent(palette()), 2.0) : QPen(hoverOutline, 1.0));
            }
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Over a gap the pointer has left every cell.
        const auto cell = InsightsModel::cellAt(event->position(), m_card->weeks());
        // A pointer move takes over from the keyboard: the outline changes its style and the day
        // becomes the one under the pointer.
        m_keyboardDay = false;
        m_card->setHovered(cell ? std::optional(m_card->weeks()[cell->first][cell->second]) : std::nullopt);
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        m_keyboardDay = false;
        m_card->setHovered(std::nullopt);
        QWidget::leaveEvent(event);
    }

private:
    // Kept as a pointer of its own because the scroll area reparents the grid to its viewport,
    // after which parentWidget() is no longer the card.
    ConsistencyHeatmapCard* m_card;
    // The hovered day was picked with the keyboard: it shows the focus ring, not the pointer's outline.
    bool m_keyboardDay = false;
};

namespace {

// The level swatches between "Less" and "More".
class HeatmapLegendSwatches : public QWidget
{
public:
    using QWidget::QWidget;

    // Five swatches of 9 with four gaps of 4: 45 + 16 = 61 wide. The painting below steps by 13,
    // one swatch and one gap, so the last one starts at 52 and ends at 61.
    QSize sizeHint() const override { return QSize(5 * 9 + 4 * 4, 9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double top = (height() - 9) / 2.0;
        for (int level = 0; level <= 4; ++level) {
            QPainterPath swatch;
            swatch.addRoundedRect(QRectF(level * 13.0, top, 9, 9), 2, 2);
            painter.fillPath(swatch, InsightsModel::levelColor(level, palette()));
        }
    }
};

} // namespace

ConsistencyHeatmapCard::ConsistencyHeatmapCard(const QMap<QString, DailyStats>& dailyStats,
    const QList<QDateTime>& historyDates, const QDateTime& today, const QTimeZone& zone, QWidget* parent)
    : InsightsCardFrame(parent)
{
    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(cardLabel(QStringLiteral("Consistency"), 15, QFont::DemiBold), 0, Qt::AlignBaseline);
    header->addStretch(1);
    m_summary = cardLabel({}, 10, QFont::Normal, true);
    header->addWidget(m_summary, 0, Qt::AlignBaseline);
    content->addLayout(header);

    auto* hoverLine = new QWidget(this);
    // A fixed height keeps the grid below from shifting when the line changes between figures and
    // message.
    hoverLine->setFixedHeight(14);
    auto* hoverRow = new QHBoxLayout(hoverLine);
    hoverRow->setContentsMargins(0, 0, 0, 0);
    hoverRow->setSpacing(6);
    m_hoverDate = cardLabel({}, 10, QFont::Medium);
    m_hoverFirstDot = cardLabel(QStringLiteral("\u00b7"), 10, QFont::Normal, true);
    m_hoverWords = cardLabel({}, 10);
    m_hoverSecondDot = cardLabel(QStringLiteral("\u00b7"), 10, QFont::Normal, true);
    m_hoverSessions = cardLabel({}, 10);
    m_hoverMessage = cardLabel({}, 10, QFont::Normal, true);
    for (QLabel* label :
        { m_hoverDate, m_hoverFirstDot, m_hoverWords, m_hoverSecondDot, m_hoverSessions, m_hoverMessage })
        hoverRow->addWidget(label, 0, Qt::AlignVCenter);
    hoverRow->addStretch(1);
    content->addWidget(hoverLine);

    auto* gridRow = new QHBoxLayout;
    gridRow->setSpacing(6);
    auto* weekdays = new QVBoxLayout;
    // The names take the cells' height and spacing, so that each stands level with its row of the
    // grid.
    weekdays->setSpacing(int(InsightsModel::kCellSpacing));
    for (const QString& name : InsightsModel::weekdayLabels()) {
        QLabel* label = cardLabel(name, 8, QFont::Normal, true);
        label->setFixedHeight(int(InsightsModel::kCellSize));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        weekdays->addWidget(label);
    }
    gridRow->addLayout(weekdays);
    auto* grid = new HeatmapGrid(this);
    m_grid = grid;
    m_scrollArea = new QScrollArea(this);
    // The grid itself is the Tab stop; the view around it would be one that shows nothing.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // No bars are shown in a narrow window; moveFocusedDay still scrolls the picked cell into
    // view.
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidget(grid);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->setFixedHeight(grid->height());
    // The view may shrink to one cell's width and grow to the whole grid, but no further, which
    // would leave empty space beside the last week.
    m_scrollArea->setMaximumWidth(grid->width());
    m_scrollArea->setMinimumWidth(int(InsightsModel::kCellSize));
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    gridRow->addWidget(m_scrollArea, 1, Qt::AlignTop | Qt::AlignLeft);
    content->addLayout(gridRow);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(4);
    legend->addWidget(cardLabel(QStringLiteral("Less"), 9, QFont::Normal, true), 0, Qt::AlignVCenter);
    legend->addWidget(new HeatmapLegendSwatches(this), 0, Qt::AlignVCenter);
    legend->addWidget(cardLabel(QStringLiteral("More"), 9, QFont::Normal, true), 0, Qt::AlignVCenter);
    legend->addStretch(1);
    content->addLayout(legend);

    // Comes after the widgets are built, as it writes to the summary and the grid.
    setInputs(dailyStats, historyDates, today, zone);
    // Needed on its own: no day is hovered yet, so the setHovered call within setInputs sees no
    // change and returns before it fills the line.
    showHoverLine();
}

void ConsistencyHeatmapCard::setInputs(const QMap<QString, DailyStats>& dailyStats,
    const QList<QDateTime>& historyDates, const QDateTime& today, const QTimeZone& zone)
{
    m_weeks = InsightsModel::heatmapWeeks(dailyStats, historyDates, today, zone);
    m_totals = InsightsModel::heatmapTotals(m_weeks);
    m_today = today.toTimeZone(zone);
    m_summary->setText(InsightsModel::headerSummary(m_totals));
    // Matched by date alone, because the day's figures may have changed and the old value would
    // then equal none of the new days. A date that is no longer in the grid leaves this empty,
    // which clears the hover.
    std::optional<HeatmapDay> hovered;
    if (m_hovered) {
        for (const QList<HeatmapDay>& week : std::as_const(m_weeks))
            for (const HeatmapDay& day : week)
                if (day.date == m_hovered->date)
                    hovered = day;
    }
    setHovered(hovered);
    // Repaints even when the hovered day is unchanged, since the shades of the other cells may
    // differ.
    m_grid->update();
}

void ConsistencyHeatmapCard::setHovered(const std::optional<HeatmapDay>& day)
{
    // Pointer moves within one cell arrive here again and again; they end here without a repaint
    // or a new description.
    if (day == m_hovered)
        return;
    m_hovered = day;
    m_grid->setAccessibleDescription(day ? InsightsModel::accessibilityText(*day) : QString());
    showHoverLine();
    m_grid->update();
}

// Finds the starting cell, moves it by the given steps and hovers the result. With neither a
// hovered day nor today in the grid, it starts from the first day of the last week.
void ConsistencyHeatmapCard::moveFocusedDay(int columns, int rows)
{
    if (m_weeks.isEmpty())
        return;
    // From the hovered day, else from today.
    int column = int(m_weeks.size()) - 1;
    int row = 0;
    const auto today = m_today.date();
    for (int c = 0; c < m_weeks.size(); ++c)
        for (int r = 0; r < m_weeks[c].size(); ++r)
            if (m_hovered ? m_weeks[c][r] == *m_hovered : m_weeks[c][r].date.date() == today) {
                column = c;
                row = r;
            }
    // Held at the edges: with 26 weeks, a step right from column 25 gives 26 and is cut back to
    // 25.
    column = std::clamp(column + columns, 0, int(m_weeks.size()) - 1);
    if (m_weeks[column].isEmpty())
        return;
    // Clamped to the length of the week arrived at, which may be shorter than the one left. Up
    // from the first row stays there and does not run on into the week before.
    row = std::clamp(row + rows, 0, int(m_weeks[column].size()) - 1);
    setHovered(m_weeks[column][row]);
    const QPoint centre = InsightsModel::cellRect(column, row).center().toPoint();
    // The sideways margin of one cell keeps the neighbouring week in sight as the keyboard moves
    // along.
    m_scrollArea->ensureVisible(centre.x(), centre.y(), int(InsightsModel::kCellSize), 0);
}

void ConsistencyHeatmapCard::showHoverLine()
{
    const HeatmapHoverLine line = InsightsModel::hoverLine(m_hovered);
    // The line shows either the figures with their dots or the message, never both; an empty
    // message stands for figures.
    const bool figures = line.message.isEmpty();
    m_hoverDate->setText(line.date);
    m_hoverWords->setText(line.words);
    m_hoverSessions->setText(line.sessions);
    m_hoverMessage->setText(line.message);
    for (QLabel* label : { m_hoverDate, m_hoverFirstDot, m_hoverWords, m_hoverSecondDot, m_hoverSessions })
        label->setVisible(figures);
    m_hoverMessage->setVisible(!figures);
}
