/*
 * Builds a plain top-level window around one profile page. The window is owned by the unique
 * pointer, not by the QObject parent, and the page is deleted with it as its child.
 */
#include "ui/memory/SaylorenProfileWindowController.h"

#include "ui/ApplicationWindows.h"
#include "ui/memory/SaylorenProfileView.h"

#include <QVBoxLayout>

SaylorenProfileWindowController::SaylorenProfileWindowController(
    SaylorenProfileShareView::Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_window(std::make_unique<QWidget>())
{
    m_window->setWindowTitle(kWindowTitle);
    m_window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new SaylorenProfileView(dependencies, m_window.get());
    layout->addWidget(m_page);
    // The size is set before centring, so that the window is placed by its final size.
    m_window->resize(SaylorenProfileView::kPageSize);
    ApplicationWindows::centreWindow(m_window.get());
}

SaylorenProfileWindowController::~SaylorenProfileWindowController() = default;
