#pragma once

#include "app/delegate/NavigationTargets.h"

class QWidget;

// The view of a settings tab, made afresh each time the tab is selected, on the process's shared
// services.
QWidget* makeSettingsTabContent(SettingsTab tab, QWidget* parent = nullptr);
