/*
 * Fills a top-level window, edge to edge, with a single tasks page, then sizes and centres it.
 */
#include "ui/memory/CommitmentsWindowController.h"

#include "ui/ApplicationWindows.h"

#include <QVBoxLayout>

CommitmentsWindowController::CommitmentsWindowController(CommitmentsView::Dependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)
{
    m_page = new CommitmentsView(dependencies, true, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    setWindowTitle(kTitle);
    resize(kContentSize);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Comes after resize, so the window is centred at its opening size.
    ApplicationWindows::centreWindow(this);
}
