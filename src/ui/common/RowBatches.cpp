#include "ui/common/RowBatches.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

RowBatches::RowBatches(QScrollArea* scroll, qsizetype batch, std::function<int()> appendRows)
    : QObject(scroll)
    , m_scroll(scroll)
    , m_batch(batch)
    , m_appendRows(std::move(appendRows))
    , m_budget(batch)
{
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowBatches::loadMoreNearTheEnd);
    // Shown, or made taller, the area may see the end of what is made without any scrolling; so it
    // may when the list grows shorter, a row folded or gone, once that is laid out.
    scroll->viewport()->installEventFilter(this);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RowBatches::loadMoreLater);
}

void RowBatches::loadMoreNearTheEnd()
{
    if (!m_scroll->isVisible() || !m_scroll->widget() || m_budget >= m_total)
        return;
    // Measured once: each batch's own rows tell how much it adds.
    const int viewport = m_scroll->viewport()->height();
    int below = m_scroll->widget()->sizeHint().height() - m_scroll->verticalScrollBar()->value() - viewport;
    const qsizetype before = m_budget;
    while (m_budget < m_total && below <= viewport) {
        m_budget += m_batch;
        below += m_appendRows();
    }
    // The batches' heights were foreseen; once laid out, the list looks again.
    if (m_budget > before)
        loadMoreLater();
}

void RowBatches::loadMoreLater()
{
    if (m_budget >= m_total || std::exchange(m_checkPending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkPending = false;
            loadMoreNearTheEnd();
        },
        Qt::QueuedConnection);
}

bool RowBatches::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
        loadMoreNearTheEnd();
    return QObject::eventFilter(watched, event);
}

LayoutHeld::LayoutHeld(QLayout* layout)
    : m_layout(layout)
{
    m_layout->setEnabled(false);
}

LayoutHeld::~LayoutHeld()
{
    m_layout->setEnabled(true);
    m_layout->activate();
}
