#pragma once

#include <QObject>
#include <functional>

class QLayout;
class QScrollArea;

// Makes the rows of a long list a batch at a time: the first batch at once, the next ones as the
// list's scroll area comes within a screenful of their end, so a list of hundreds opens and changes
// without a widget for each. The keyboard reaches every row all the same: the area scrolls to the row
// the focus moves to, and at the last rows made that brings the next batch.
class RowBatches : public QObject
{
public:
    // `batch` rows are made at first and at each step; `appendRows` makes the rows after those made,
    // up to budget() in all, and returns about how much taller the list became.
    RowBatches(QScrollArea* scroll, qsizetype batch, std::function<int()> appendRows);

    // How many rows the list holds at most for now.
    qsizetype budget() const { return m_budget; }
    // Another list, shown from its top: one batch again.
    void restart() { m_budget = m_batch; }
    // How many rows there are to make in all.
    void setTotal(qsizetype total) { m_total = total; }
    // While the area shows and less than a screenful is left below what it shows, another batch.
    void loadMoreNearTheEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Once the events in hand are done, and at most once for them.
    void loadMoreLater();

    QScrollArea* m_scroll;
    const qsizetype m_batch;
    std::function<int()> m_appendRows;
    qsizetype m_total = 0;
    qsizetype m_budget;
    bool m_checkPending = false;
};

// Keeps `layout` from laying out its widgets while it lives, then lays them out once. Each widget
// shown in a laid-out parent lays the whole parent out again, which for a batch of rows costs a pass
// over all of them per widget.
class LayoutHeld
{
public:
    explicit LayoutHeld(QLayout* layout);
    ~LayoutHeld();
    LayoutHeld(const LayoutHeld&) = delete;
    LayoutHeld& operator=(const LayoutHeld&) = delete;

private:
    QLayout* m_layout;
};
