#include "ui/settings/SettingsContentView.h"

#include "ui/settings/SettingsView.h"

#include <QVBoxLayout>

SettingsContentView::SettingsContentView(NotificationCenter& notifications, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsView(SettingsTab::general, notifications, this));
}
