#pragma once

#include <QWidget>

class NotificationCenter;

// The settings as a page of the main window: a settings view of its own, starting on General.
class SettingsContentView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsContentView(NotificationCenter& notifications, QWidget* parent = nullptr);
};
