#pragma once

#include "ui/settings/CloudAPIKeyProvider.h"
#include "ui/settings/SettingsForm.h"

class APIKeyField;
class AppSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class UrlOpener;

// The API keys of the cloud providers, one provider at a time: a menu picks the provider, one key
// field edits its key in the desktop keyring, a link opens the page where such keys are made, and
// for Deepgram a switch turns live streaming on. A key is stored when its editing finishes; when no
// keyring answers, the card says keys cannot be stored.
class CloudAPIKeysCard : public SettingsCard
{
    Q_OBJECT
public:
    CloudAPIKeysCard(AppSettings& settings, UrlOpener& urls, QWidget* parent = nullptr);
    // An edit still in the field is stored as the tab goes.
    ~CloudAPIKeysCard() override;

    CloudAPIKeyProvider selectedProvider() const { return m_provider; }
    void setSelectedProvider(CloudAPIKeyProvider provider);

    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* storageWarning() const { return m_storageWarning; }
    QComboBox* providerPicker() const { return m_picker; }
    APIKeyField* keyField() const { return m_field; }
    QPushButton* keyPageLink() const { return m_link; }
    QCheckBox* deepgramLiveSwitch() const { return m_liveSwitch; }
    QLabel* deepgramLiveNote() const { return m_liveNote; }
    // The card's controls in the order Tab visits them.
    QList<QWidget*> focusChain() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showProvider();
    void showStoredKey();
    void showStorage();
    void applyStyle();

    AppSettings& m_settings;
    UrlOpener& m_urls;
    CloudAPIKeyProvider m_provider = CloudAPIKeyProvider::groq;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_storageWarning = nullptr;
    QComboBox* m_picker = nullptr;
    APIKeyField* m_field = nullptr;
    QPushButton* m_link = nullptr;
    QCheckBox* m_liveSwitch = nullptr;
    QLabel* m_liveNote = nullptr;
};
