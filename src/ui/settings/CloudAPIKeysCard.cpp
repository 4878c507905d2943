/*
 * Shows one provider's key at a time and keeps the menu, field, link and live switch in step with
 * m_provider. A change of provider first finishes the pending edit under the old one, then refills
 * the field. A finished edit travels through keyEdited to setKey() and into the settings; key
 * changes in the settings come back through showStoredKey(), which spares an edit in progress. The
 * storage warning follows its own signal, apart from the provider.
 */
#include "ui/settings/CloudAPIKeysCard.h"

#include "platform/UrlOpener.h"
#include "services/settings/AppSettings.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/APIKeyField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPickerMaximumWidth = 320;
const QString kTitle = QStringLiteral("Cloud API Keys");
const QString kSubtitle = QStringLiteral(
    "Stored securely in your desktop keyring. Enables cloud-based Whisper execution and AI enhancement.");
const QString kStorageWarning = QStringLiteral(
    "No keyring is answering, so keys cannot be stored: a key entered now is used only until Sayloren quits. "
    "Start your desktop's keyring (a Secret Service such as GNOME Keyring or KWallet) and enter it again.");
const QString kLiveNote = QStringLiteral("Shows interim words while speaking. Streaming is billable and defaults off; "
                                         "batch transcription remains unchanged when disabled.");
} // namespace

CloudAPIKeysCard::CloudAPIKeysCard(AppSettings& settings, UrlOpener& urls, QWidget* parent)
    : SettingsCard(parent, 0.02, 0.06, 14)
    , m_settings(settings)
    , m_urls(urls)
{
    QVBoxLayout* layout = contentLayout();
    layout->setSpacing(14);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    m_title = plainLabel(kTitle, this);
    m_subtitle = SettingsForm::caption(kSubtitle, this);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    layout->addLayout(header);

    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    m_storageWarning = plainLabel(kStorageWarning, this);
    m_storageWarning->setWordWrap(true);
    column->addWidget(m_storageWarning);

    auto* pickerLine = new QWidget(this);
    pickerLine->setMaximumWidth(kPickerMaximumWidth);
    auto* pickerRow = new QHBoxLayout(pickerLine);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    QLabel* pickerLabel = plainLabel(QStringLiteral("Provider"), pickerLine);
    m_picker = new QComboBox(pickerLine);
    // The raw value travels as item data, so finding an entry depends neither on its shown name
    // nor on its row.
    for (CloudAPIKeyProvider provider : CloudAPIKeyProviders::allCases())
        m_picker->addItem(CloudAPIKeyProviders::displayName(provider), CloudAPIKeyProviders::rawValue(provider));
    SettingsForm::scrollPastUnlessFocused(m_picker);
    pickerLabel->setBuddy(m_picker);
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(m_picker, 1);
    column->addWidget(pickerLine, 0, Qt::AlignLeft);

    m_field = new APIKeyField(this);
    column->addWidget(m_field);

    m_link = new QPushButton(this);
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_link, 0, Qt::AlignLeft);

    m_liveSwitch = new QCheckBox(QStringLiteral("Deepgram Live Streaming"), this);
    // Set before toggled is connected, so showing the stored value does not write it back.
    m_liveSwitch->setChecked(settings.deepgramLiveEnabled());
    m_liveNote = SettingsForm::caption(kLiveNote, this);
    column->addWidget(m_liveSwitch);
    column->addWidget(m_liveNote);
    layout->addLayout(column);

    // Any change of the menu, by mouse, keys or the wheel of a focused menu.
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto provider = CloudAPIKeyProviders::fromRawValue(m_picker->itemData(index).toString());
        // showProvider() may set the menu's index itself and so arrive here again; the comparison
        // ends that round. For example, setSelectedProvider(gemini) sets m_provider first, so the
        // handler finds gemini equal to gemini and does nothing. An index of -1 has no data and
        // gives no provider.
        if (provider && *provider != m_provider)
            setSelectedProvider(*provider);
    });
    // m_provider is read when the signal arrives, so the key is stored under the provider selected
    // at that moment. setSelectedProvider() relies on this.
    connect(m_field, &APIKeyField::keyEdited, this,
        [this](const QString& key) { CloudAPIKeyProviders::setKey(m_settings, m_provider, key); });
    connect(
        m_link, &QPushButton::clicked, this, [this] { m_urls.openUrl(CloudAPIKeyProviders::keyPageURL(m_provider)); });
    connect(m_liveSwitch, &QCheckBox::toggled, &settings, &AppSettings::setDeepgramLiveEnabled);
    connect(&settings, &AppSettings::deepgramLiveEnabledChanged, m_liveSwitch, [this] {
        // Without the blocker, setChecked() would emit toggled and send the value straight back to
        // the settings.
        const QSignalBlocker blocker(m_liveSwitch);
        m_liveSwitch->setChecked(m_settings.deepgramLiveEnabled());
    });
    // One slot serves all four signals: it reads the selected provider's key again, whichever key
    // changed. The list compiles only while the four signals share one signature.
    for (auto changed : { &AppSettings::groqAPIKeyChanged, &AppSettings::openaiAPIKeyChanged,
             &AppSettings::deepgramAPIKeyChanged, &AppSettings::geminiAPIKeyChanged })
        connect(&settings, changed, this, &CloudAPIKeysCard::showStoredKey);
    connect(&settings, &AppSettings::canStoreAPIKeysChanged, this, &CloudAPIKeysCard::showStorage);

    applyStyle();
    showStorage();
    showProvider();
}

CloudAPIKeysCard::~CloudAPIKeysCard()
{
    // Has to run here, while the card is whole. The child field is deleted later, by the base
    // class destructor, when the keyEdited handler could no longer use the card's members. The
    // settings must therefore outlive the card.
    m_field->finishEditing();
}

QList<QWidget*> CloudAPIKeysCard::focusChain() const
{
    // The live switch is listed even while it is hidden; Qt passes over hidden widgets when Tab
    // moves the focus.
    return { m_picker, m_field->lineEdit(), m_field->eyeButton(), m_link, m_liveSwitch };
}

void CloudAPIKeysCard::setSelectedProvider(CloudAPIKeyProvider provider)
{
    // What was typed belongs to the provider it was typed for.
    m_field->finishEditing();
    // Must follow finishEditing(), whose keyEdited handler stores under m_provider. Assigned
    // earlier, a key typed for Groq would be stored as OpenAI's.
    m_provider = provider;
    showProvider();
}

// Refills what depends on m_provider. APIKeyField::setText() drops an unfinished edit, so a caller
// has to finish it first, as setSelectedProvider() does; in the constructor there is none yet.
void CloudAPIKeysCard::showProvider()
{
    const int index = m_picker->findData(CloudAPIKeyProviders::rawValue(m_provider));
    // When the user picked from the menu, the index already matches. It differs when code selected
    // the provider, and the menu then has to follow.
    if (m_picker->currentIndex() != index)
        m_picker->setCurrentIndex(index);
    m_field->setTitle(CloudAPIKeyProviders::fieldTitle(m_provider));
    m_field->setPlaceholder(CloudAPIKeyProviders::placeholder(m_provider));
    m_field->setText(CloudAPIKeyProviders::key(m_settings, m_provider));
    m_link->setText(CloudAPIKeyProviders::linkText(m_provider));
    // Hiding the switch leaves the streaming setting as it is; only the controls go.
    const bool deepgram = m_provider == CloudAPIKeyProvider::deepgram;
    m_liveSwitch->setVisible(deepgram);
    m_liveNote->setVisible(deepgram);
}

// An edit spared here replaces the outside change once it is finished with a different text.
void CloudAPIKeysCard::showStoredKey()
{
    // A key changed elsewhere shows unless the user is in the middle of typing one.
    if (!m_field->isEdited())
        m_field->setText(CloudAPIKeyProviders::key(m_settings, m_provider));
}

void CloudAPIKeysCard::showStorage()
{
    // Asked again on each canStoreAPIKeysChanged, so the warning can come and go while the card is
    // open.
    m_storageWarning->setVisible(!m_settings.canStoreAPIKeys());
}

void CloudAPIKeysCard::changeEvent(QEvent* event)
{
    SettingsCard::changeEvent(event);
    // The children carry fonts and a link colour set explicitly, which do not fully follow the
    // card's, so they are derived again. applyStyle() changes only children, so it does not set
    // off this event for the card again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

void CloudAPIKeysCard::applyStyle()
{
    // Starts from the card's font, not from the label's already adjusted one, so repeated calls
    // give the same result.
    m_title->setFont(ViewStyle::scaledFont(font(), 15, QFont::DemiBold));
    m_link->setFont(ViewStyle::scaledFont(font(), 11));
    // Works on a copy and replaces one role, leaving the button's other colours alone.
    QPalette link = m_link->palette();
    link.setColor(QPalette::ButtonText, ViewStyle::accent(palette()));
    m_link->setPalette(link);
}
