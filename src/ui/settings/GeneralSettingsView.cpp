/*
 * Builds the general settings as a column of sections and binds each control to the object that
 * holds its value: AppSettings, LaunchAtLoginManager or DictionaryManager. A user's choice is
 * written to that object, and its change signal brings the control up to date, so changes made
 * elsewhere show in the same way. Switches are bound entirely by boundToggle, while the pickers
 * are refreshed by showStyle, showSpeed and showLanguage. Refreshes block the control's signals,
 * which keeps them from being written back as choices.
 */
#include "ui/settings/GeneralSettingsView.h"

#include "services/settings/AppSettings.h"
#include "services/settings/LaunchAtLoginManager.h"
#include "services/text/DictionaryManager.h"
#include "ui/settings/GeneralSettingsModel.h"
#include "ui/settings/SettingsForm.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// A switch bound to one Bool of `owner`: it starts at the current value, writes only when the user
// flips it, and follows the owner's change signal.
template <typename Owner, typename Changed>
QCheckBox* boundToggle(SettingsSection* section, const QString& text, const QString& help, Owner* owner,
    bool (Owner::*get)() const, void (Owner::*set)(bool), Changed changed)
{
    // `changed` has a type of its own because the owners' signals need not have the same
    // parameters. The handler ignores any argument and reads the value again through `get`, so the
    // box shows what the owner holds rather than what was asked for.
    auto* toggle = new QCheckBox(text);
    toggle->setToolTip(help);
    // Set before toggled is connected, so building the switch writes nothing.
    toggle->setChecked((owner->*get)());
    section->addWidget(toggle);
    QObject::connect(toggle, &QCheckBox::toggled, owner, [owner, set](bool on) { (owner->*set)(on); });
    QObject::connect(owner, changed, toggle, [toggle, owner, get] {
        // setChecked emits toggled when the state changes; unblocked, that would call the setter
        // again from within the owner's own change signal.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked((owner->*get)());
    });
    return toggle;
}

// An inline picker: one radio button per option, in `layout`'s direction, ids being the positions.
template <typename Value>
QButtonGroup* radioPicker(
    const QList<GeneralSettingsModel::Option<Value>>& options, QBoxLayout* layout, const QString& help, QWidget* parent)
{
    // The group makes the buttons exclusive and reports clicks by id, but does not own them; they
    // belong to the widget `layout` is set on. `parent` owns the group.
    auto* group = new QButtonGroup(parent);
    for (int i = 0; i < options.size(); ++i) {
        auto* button = new QRadioButton(options[i].label);
        button->setToolTip(help);
        // The id is given explicitly so that it can index the option list; ids that Qt assigns
        // itself are negative.
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return group;
}

template <typename Value> int indexOf(const QList<GeneralSettingsModel::Option<Value>>& options, const Value& value)
{
    // Gives the position that radioPicker used as the button's id, or -1 for a value that is not
    // offered.
    for (int i = 0; i < options.size(); ++i)
        if (options[i].value == value)
            return i;
    return -1;
}

void check(QButtonGroup* group, int id)
{
    // Blocking the group silences idToggled, so showing a value does not store it. The group still
    // unchecks the previous button, as that does not depend on its signals.
    const QSignalBlocker blocker(group);
    // No button has the id -1, so for a value that is not offered the picker stays as it is.
    if (QAbstractButton* button = group->button(id))
        button->setChecked(true);
}

} // namespace

GeneralSettingsView::GeneralSettingsView(
    AppSettings& settings, LaunchAtLoginManager& launchAtLogin, DictionaryManager& dictionary, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    using namespace GeneralSettingsModel;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsForm::kSectionSpacing);

    auto* startup = new SettingsSection(QStringLiteral("Startup"), this);
    // The switch starts from the entry as it is now, which may have been made or removed outside the
    // app; the manager publishes the entry's real state after each change, so a change the desktop
    // refused turns the switch back.
    launchAtLogin.reloadStatus();
    m_launchAtLogin = boundToggle(startup, QStringLiteral("Launch Sayloren at Login"),
        QStringLiteral("Start Sayloren automatically when you log in to this computer."), &launchAtLogin,
        &LaunchAtLoginManager::isEnabled, &LaunchAtLoginManager::setEnabled, &LaunchAtLoginManager::isEnabledChanged);
    layout->addWidget(startup);

    auto* preview = new SettingsSection(QStringLiteral("Dictation Preview"), this);
    const QString styleHelp = QStringLiteral("How the live dictation preview appears while you speak.");
    auto* styles = new QWidget;
    auto* styleLayout = new QHBoxLayout(styles);
    styleLayout->setContentsMargins(0, 0, 0, 0);
    // The buttons sit in `styles`, while the group belongs to the view, whose handlers and
    // showStyle use it for as long as the view exists.
    m_stylePicker = radioPicker(styleOptions(), styleLayout, styleHelp, this);
    styles->setToolTip(styleHelp);
    preview->addLabeledRow(QStringLiteral("Preview Style"), styles)->setToolTip(styleHelp);
    // Starts empty; showStyle fills it in and replaces the text whenever the style changes.
    m_styleCaption = preview->addCaption({});
    const QString speedHelp = QStringLiteral("How often the local transcription preview updates while recording.");
    auto* speeds = new QWidget;
    auto* speedLayout = new QVBoxLayout(speeds);
    speedLayout->setContentsMargins(0, 0, 0, 0);
    m_speedPicker = radioPicker(tierOptions(), speedLayout, speedHelp, this);
    speeds->setToolTip(speedHelp);
    preview->addLabeledRow(QStringLiteral("Preview Speed"), speeds)->setToolTip(speedHelp);
    m_speedCaption = preview->addCaption({});
    layout->addWidget(preview);
    // Both need their picker and caption to exist, so they run only after the whole section is
    // built.
    showStyle();
    showSpeed();
    // One choice emits idToggled twice, for the button that goes off and for the one that comes
    // on; `checked` lets only the second through. Choosing "Mini Panel" arrives as id 1, and
    // styleOptions()[1] holds RecorderStyle::mini. The caption is not touched here but follows
    // through recorderStyleChanged.
    connect(m_stylePicker, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && id >= 0 && id < styleOptions().size())
            m_settings.setRecorderStyle(styleOptions()[id].value);
    });
    // Works as for the style: "Reactive (1 second)" is id 2 and stores PreviewTier::reactive.
    connect(m_speedPicker, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && id >= 0 && id < tierOptions().size())
            m_settings.setPreviewTier(tierOptions()[id].value);
    });
    connect(&settings, &AppSettings::recorderStyleChanged, this, &GeneralSettingsView::showStyle);
    connect(&settings, &AppSettings::previewTierChanged, this, &GeneralSettingsView::showSpeed);

    auto* output = new SettingsSection(QStringLiteral("Transcription Output"), this);
    // The returned switch is not kept, since its connections do all the work from here on.
    boundToggle(output, QStringLiteral("Smart Capitalization"),
        QStringLiteral("Capitalize the start of sentences and proper nouns automatically."), &settings,
        &AppSettings::smartCapitalization, &AppSettings::setSmartCapitalization,
        &AppSettings::smartCapitalizationChanged);
    boundToggle(output, QStringLiteral("Insert Space After Paste"),
        QStringLiteral("Automatically append a trailing space when pasting transcription."), &settings,
        &AppSettings::insertSpaceAfterText, &AppSettings::setInsertSpaceAfterText,
        &AppSettings::insertSpaceAfterTextChanged);
    layout->addWidget(output);

    auto* language = new SettingsSection(QStringLiteral("Language & Translation"), this);
    boundToggle(language, QStringLiteral("Auto-Detect Language"), {}, &settings, &AppSettings::autoDetectLanguage,
        &AppSettings::setAutoDetectLanguage, &AppSettings::autoDetectLanguageChanged);
    m_languagePicker = new QComboBox;
    for (const Option<QString>& option : languageOptions())
        m_languagePicker->addItem(option.label, option.value);
    // The row is kept as well as the picker, so that the label disappears together with it when
    // the language is detected.
    m_languageRow = language->addLabeledRow(QStringLiteral("Primary Language"), m_languagePicker);
    boundToggle(language, QStringLiteral("Translate to English"),
        QStringLiteral("Translate foreign speech to English on-the-fly."), &settings, &AppSettings::translateToEnglish,
        &AppSettings::setTranslateToEnglish, &AppSettings::translateToEnglishChanged);
    layout->addWidget(language);
    // Needs both the picker with its items and the row, so it cannot run any earlier.
    showLanguage();
    // Only a choice of the user's is written: a code the picker does not offer stays as it is.
    connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
        const QList<Option<QString>> options = languageOptions();
        if (index >= 0 && index < options.size())
            m_settings.setPreferredLanguage(options[index].value);
    });
    connect(&settings, &AppSettings::preferredLanguageChanged, this, &GeneralSettingsView::showLanguage);
    // The Auto-Detect switch does not know the language row; flipping it changes the setting, and
    // this signal then shows or hides the row.
    connect(&settings, &AppSettings::autoDetectLanguageChanged, this, &GeneralSettingsView::showLanguage);

    auto* vocabulary = new SettingsSection(QStringLiteral("Vocabulary"), this);
    boundToggle(vocabulary, QStringLiteral("Apply my vocabulary to transcribed text"),
        QStringLiteral("Replace dictionary entries and learned corrections in the finished transcript."), &settings,
        &AppSettings::vocabularyBiasingEnabled, &AppSettings::setVocabularyBiasingEnabled,
        &AppSettings::vocabularyBiasingEnabledChanged);
    vocabulary->addCaption(QStringLiteral(
        "Corrections are applied after transcription. Decoder-side biasing was removed because passing vocabulary "
        "to the local Whisper decoder made it return empty results."));
    // This switch is bound to the dictionary manager, not to AppSettings as its neighbour above
    // is; boundToggle takes the owner's type from its arguments.
    boundToggle(vocabulary, QStringLiteral("Phonetic Proper-Noun Matching"),
        QStringLiteral("Catch misheard product names, people and jargon (\"saylorn\", \"say loren\", \"kubernetis\") "
                       "using offline sound-alike matching against your Custom Dictionary. Runs entirely on-device."),
        &dictionary, &DictionaryManager::phoneticMatchingEnabled, &DictionaryManager::setPhoneticMatchingEnabled,
        &DictionaryManager::phoneticMatchingEnabledChanged);
    vocabulary->addCaption(
        QStringLiteral("Fuzzy sound-alike matching for names the model mishears. Ordinary words are left alone."));
    layout->addWidget(vocabulary);
    // The stretch takes the spare height, so the sections stay together at the top of a tall
    // window.
    layout->addStretch(1);
}

void GeneralSettingsView::showStyle()
{
    using namespace GeneralSettingsModel;
    // Picker and caption are both derived from the stored style, so they agree whether the change
    // came from a click or from elsewhere.
    check(m_stylePicker, indexOf(styleOptions(), m_settings.recorderStyle()));
    m_styleCaption->setText(styleCaption(m_settings.recorderStyle()));
}

void GeneralSettingsView::showSpeed()
{
    using namespace GeneralSettingsModel;
    // With PreviewTier::balanced stored, indexOf gives 1 and the second button is checked.
    check(m_speedPicker, indexOf(tierOptions(), m_settings.previewTier()));
    m_speedCaption->setText(tierCaption(m_settings.previewTier()));
}

void GeneralSettingsView::showLanguage()
{
    using namespace GeneralSettingsModel;
    {
        const QSignalBlocker blocker(m_languagePicker);
        // An index of -1 leaves the combo box with no choice, which is how a code outside the list
        // is shown. The index is set even while the row is hidden, so the picker is right as soon
        // as the row returns.
        m_languagePicker->setCurrentIndex(languageIndex(m_settings.preferredLanguage()));
    }
    m_languageRow->setVisible(showsPrimaryLanguage(m_settings.autoDetectLanguage()));
}
