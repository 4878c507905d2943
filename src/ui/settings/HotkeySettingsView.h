#pragma once

#include <QWidget>

class QLabel;
class ShortcutManager;

// The Hotkeys tab: the one dictation shortcut and how it is used, for display only (the shortcut is
// chosen during the first-run setup). The shortcut is read when the tab is made.
class HotkeySettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit HotkeySettingsView(const ShortcutManager& shortcuts, QWidget* parent = nullptr);

    QLabel* shortcutBadge() const { return m_badge; }

private:
    QLabel* m_badge = nullptr;
};
