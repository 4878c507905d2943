#include "ui/settings/SettingsContentView.h"

#include "ui/settings/SettingsView.h"

#include <QVBoxLayout>

SettingsContentView::SettingsContentView(NotificationCenter& notifications, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* settings = new SettingsView(SettingsTab::general, notifications, this);
    // Beside the main window's sidebar the page area of the smallest main window is narrower than
    // the settings window's smallest width: the view takes the page's width, so its right edge and
    // scroll bar stay inside the window.
    settings->setMinimumWidth(0);
    layout->addWidget(settings);
}
