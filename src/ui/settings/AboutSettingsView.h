#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class UpdateManager;

// The About tab: the application's name and version, how it treats the user's audio, and the
// updater's switch, its "Check for Updates…" button and the time of the last check. Everything it
// shows lives in the update manager, so it follows that manager's changes.
class AboutSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit AboutSettingsView(UpdateManager& updates, QWidget* parent = nullptr);

    QCheckBox* automaticUpdatesToggle() const { return m_automaticUpdates; }
    QPushButton* checkForUpdatesButton() const { return m_checkForUpdates; }
    QLabel* lastCheckedLabel() const { return m_lastChecked; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void showSymbol();

    UpdateManager& m_updates;
    QLabel* m_symbol = nullptr;
    QCheckBox* m_automaticUpdates = nullptr;
    QPushButton* m_checkForUpdates = nullptr;
    QLabel* m_lastChecked = nullptr;
};
