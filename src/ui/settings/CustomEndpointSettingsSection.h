#pragma once

#include "services/enhancement/JsonPost.h"

#include <QList>
#include <QWidget>

class AppSettings;
class CustomEndpointConnectionTest;
class QCheckBox;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class SymbolTextLine;

// The part of the Automation tab that points the app at a server speaking the OpenAI chat wire format
// (a local model server or a hosted gateway): presets, the address with where requests go, the model
// names, a key for servers that are not local, and a test that sends one short chat request and shows
// its outcome. Every field writes its setting as it is edited, except the key, which is saved once
// when the field is left, so the keyring is not rewritten at every keystroke.
class CustomEndpointSettingsSection : public QWidget
{
    Q_OBJECT
public:
    // Ten seconds of silence end a test, as they would any request to a server that does not answer;
    // a server that trickles its answer is stopped after thirty.
    static constexpr RequestTimeouts defaultTestTimeouts { 10'000, 30'000 };

    // The test's requests go through `network`, which outlives the section: a test still under way
    // when the section closes ends without it.
    CustomEndpointSettingsSection(AppSettings& settings, QNetworkAccessManager& network,
        RequestTimeouts testTimeouts = defaultTestTimeouts, QWidget* parent = nullptr);
    ~CustomEndpointSettingsSection() override;

    QCheckBox* enabledToggle() const { return m_enabled; }
    // Everything under the toggle and its description, shown while the endpoint is in use.
    QWidget* details() const { return m_details; }
    QList<QPushButton*> presetButtons() const { return m_presets; }
    QLineEdit* baseURLField() const { return m_baseURL; }
    SymbolTextLine* addressLine() const { return m_addressLine; }
    QLineEdit* speechModelField() const { return m_speechModel; }
    QLineEdit* chatModelField() const { return m_chatModel; }
    QLineEdit* apiKeyField() const { return m_apiKey; }
    // The local endpoint's line in place of the field, or the warning under the field.
    SymbolTextLine* keyLine() const { return m_keyLine; }
    // Under the local endpoint's line while a saved key crosses the local network unencrypted.
    SymbolTextLine* plainHttpKeyLine() const { return m_plainHttpKeyLine; }
    QPushButton* testButton() const { return m_testButton; }
    QProgressBar* testProgress() const { return m_progress; }
    SymbolTextLine* testStatusLine() const { return m_statusLine; }
    const CustomEndpointConnectionTest& connectionTest() const { return *m_test; }

    // The action of the test button; does nothing while a test runs.
    void testConnection();

private:
    void commitKey();
    void showAddress();
    void showKeyBlock();
    void showTest();

    AppSettings& m_settings;
    CustomEndpointConnectionTest* m_test = nullptr;

    QCheckBox* m_enabled = nullptr;
    QWidget* m_details = nullptr;
    QList<QPushButton*> m_presets;
    QLineEdit* m_baseURL = nullptr;
    SymbolTextLine* m_addressLine = nullptr;
    QLineEdit* m_speechModel = nullptr;
    QLineEdit* m_chatModel = nullptr;
    QWidget* m_keyFieldBlock = nullptr;
    QLineEdit* m_apiKey = nullptr;
    SymbolTextLine* m_keyLine = nullptr;
    SymbolTextLine* m_plainHttpKeyLine = nullptr;
    QPushButton* m_testButton = nullptr;
    QProgressBar* m_progress = nullptr;
    SymbolTextLine* m_statusLine = nullptr;
};
