#include "ui/settings/GeneralSettingsView.h"

#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/LaunchAtLoginManager.h"
#include "services/text/UserDictionary.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The tab on real settings, dictionary and login item, all kept in a temporary home.
class GeneralSettingsViewTest : public testing::Test
{
protected:
    UserDefaults& defaults() { return UserDefaults::standard(); }
    QString autostart() const { return env.path("config-home/autostart"); }

    GeneralSettingsView& open()
    {
        view = std::make_unique<GeneralSettingsView>(settings, launchAtLogin, dictionary);
        view->resize(560, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    QCheckBox* toggle(const QString& text) const
    {
        for (QCheckBox* box : view->findChildren<QCheckBox*>())
            if (box->text() == text)
                return box;
        ADD_FAILURE() << "no toggle " << text.toStdString();
        return nullptr;
    }

    QRadioButton* option(const QString& text) const
    {
        for (QRadioButton* button : view->findChildren<QRadioButton*>())
            if (button->text() == text)
                return button;
        ADD_FAILURE() << "no option " << text.toStdString();
        return nullptr;
    }

    // Arrow keys pick the next or previous language as a user does.
    void pressInLanguagePicker(Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view->primaryLanguagePicker(), &press);
    }

    // Counts every change the settings, the dictionary and the login item publish.
    void countChanges()
    {
        const auto count = [this] { ++changes; };
        for (auto signal : { &AppSettings::recorderStyleChanged, &AppSettings::previewTierChanged,
                 &AppSettings::smartCapitalizationChanged, &AppSettings::insertSpaceAfterTextChanged,
                 &AppSettings::autoDetectLanguageChanged, &AppSettings::preferredLanguageChanged,
                 &AppSettings::translateToEnglishChanged, &AppSettings::vocabularyBiasingEnabledChanged })
            QObject::connect(&settings, signal, &context, count);
        QObject::connect(&dictionary, &DictionaryManager::phoneticMatchingEnabledChanged, &context, count);
        QObject::connect(&launchAtLogin, &LaunchAtLoginManager::isEnabledChanged, &context, count);
    }

    TestEnvironment env { TestEnvironment::Settings::leftOut };
    InMemoryKeychainStore keychain;
    AppSettings settings { defaults(), keychain, env.clock() };
    ErrorLogger logger { defaults(), env.clock() };
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    NotificationManager notices { center, settings, pasteboard };
    XdgAutostartLoginItem item { autostart(), QCoreApplication::applicationFilePath() };
    LaunchAtLoginManager launchAtLogin { item, logger, &notices };
    UserDictionary dictionary { defaults(), env.clock() };
    QObject context;
    int changes = 0;
    std::unique_ptr<GeneralSettingsView> view;
};

TEST_F(GeneralSettingsViewTest, EachChangeReachesItsOwnerAtOnceAndSurvivesARestart)
{
    settings.setRecorderStyle(RecorderStyle::slim);
    settings.setPreviewTier(PreviewTier::balanced);
    countChanges();
    open();
    // Making the tab shows the values and writes none of them.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(option("Slim Bar")->isChecked());
    EXPECT_TRUE(option("Balanced (2 seconds)")->isChecked());
    EXPECT_EQ(view->previewStyleCaption()->text(), "Compact text bar that stays out of the way");

    // The caption changes with the choice, at once.
    option("Mini Panel")->click();
    EXPECT_EQ(settings.recorderStyle(), RecorderStyle::mini);
    EXPECT_EQ(view->previewStyleCaption()->text(), "Floating panel with waveform and timer (draggable)");
    option("Reactive (1 second)")->click();
    EXPECT_EQ(settings.previewTier(), PreviewTier::reactive);
    EXPECT_EQ(view->previewSpeedCaption()->text(), "The fastest preview; may use more CPU and GPU.");

    struct Toggle
    {
        QString text;
        std::function<bool(const AppSettings&, const UserDictionary&)> value;
        QString help;
    };
    const QList<Toggle> toggles = {
        { "Smart Capitalization", [](const AppSettings& s, const UserDictionary&) { return s.smartCapitalization(); },
            "Capitalize the start of sentences and proper nouns automatically." },
        { "Insert Space After Paste",
            [](const AppSettings& s, const UserDictionary&) { return s.insertSpaceAfterText(); },
            "Automatically append a trailing space when pasting transcription." },
        { "Auto-Detect Language", [](const AppSettings& s, const UserDictionary&) { return s.autoDetectLanguage(); },
            "" },
        { "Translate to English", [](const AppSettings& s, const UserDictionary&) { return s.translateToEnglish(); },
            "Translate foreign speech to English on-the-fly." },
        { "Apply my vocabulary to transcribed text",
            [](const AppSettings& s, const UserDictionary&) { return s.vocabularyBiasingEnabled(); },
            "Replace dictionary entries and learned corrections in the finished transcript." },
        { "Phonetic Proper-Noun Matching",
            [](const AppSettings&, const UserDictionary& d) { return d.phoneticMatchingEnabled(); },
            "Catch misheard product names, people and jargon (\"saylorn\", \"say loren\", \"kubernetis\") using "
            "offline sound-alike matching against your Custom Dictionary. Runs entirely on-device." },
    };
    QList<bool> flipped;
    for (const Toggle& t : toggles) {
        QCheckBox* box = toggle(t.text);
        ASSERT_NE(box, nullptr);
        const bool before = t.value(settings, dictionary);
        EXPECT_EQ(box->isChecked(), before) << t.text.toStdString();
        EXPECT_EQ(box->toolTip(), t.help);
        box->click();
        EXPECT_EQ(t.value(settings, dictionary), !before) << t.text.toStdString();
        flipped << !before;
    }

    defaults().flush();
    UserDefaults reopened(defaults().filePath());
    InMemoryKeychainStore restartedKeychain;
    AppSettings restarted(reopened, restartedKeychain, env.clock());
    UserDictionary restartedDictionary(reopened, env.clock());
    EXPECT_EQ(restarted.recorderStyle(), RecorderStyle::mini);
    EXPECT_EQ(restarted.previewTier(), PreviewTier::reactive);
    for (int i = 0; i < toggles.size(); ++i)
        EXPECT_EQ(toggles[i].value(restarted, restartedDictionary), flipped[i]) << toggles[i].text.toStdString();
}

TEST_F(GeneralSettingsViewTest, ControlsFollowChangesMadeElsewhere)
{
    open();
    settings.setRecorderStyle(RecorderStyle::mini);
    settings.setPreviewTier(PreviewTier::classic);
    settings.setSmartCapitalization(!settings.smartCapitalization());
    dictionary.setPhoneticMatchingEnabled(!dictionary.phoneticMatchingEnabled());
    settings.setAutoDetectLanguage(true);

    EXPECT_TRUE(option("Mini Panel")->isChecked());
    EXPECT_EQ(view->previewStyleCaption()->text(), "Floating panel with waveform and timer (draggable)");
    EXPECT_TRUE(option("Classic (4 seconds)")->isChecked());
    EXPECT_EQ(view->previewSpeedCaption()->text(), "The original lower-frequency preview behavior.");
    EXPECT_EQ(toggle("Smart Capitalization")->isChecked(), settings.smartCapitalization());
    EXPECT_EQ(toggle("Phonetic Proper-Noun Matching")->isChecked(), dictionary.phoneticMatchingEnabled());
    EXPECT_TRUE(toggle("Auto-Detect Language")->isChecked());
    EXPECT_FALSE(view->primaryLanguageRow()->isVisibleTo(view.get()));
}

TEST_F(GeneralSettingsViewTest, ThePrimaryLanguageIsOfferedOnlyWithoutDetectionAndWrittenOnlyWhenPicked)
{
    // A model's default language, none of the four offered.
    settings.setDefaultTranscriptionModel(QStringLiteral("ggml-base"));
    settings.setAutoDetectLanguage(true);
    settings.setPreferredLanguage(QStringLiteral("pt-BR"));
    const QString overriddenKey = QStringLiteral("languageOverriddenFor_ggml-base");
    defaults().remove(overriddenKey);
    open();
    EXPECT_FALSE(view->primaryLanguageRow()->isVisibleTo(view.get()));

    toggle("Auto-Detect Language")->click();
    EXPECT_TRUE(view->primaryLanguageRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->primaryLanguagePicker()->currentIndex(), -1);
    EXPECT_EQ(settings.preferredLanguage(), "pt-BR");
    EXPECT_FALSE(defaults().boolValue(overriddenKey));

    pressInLanguagePicker(Qt::Key_Down);
    pressInLanguagePicker(Qt::Key_Down);
    EXPECT_EQ(view->primaryLanguagePicker()->currentText(), "Spanish");
    EXPECT_EQ(settings.preferredLanguage(), "es-ES");
    // The user's choice is kept over the model's default language from now on.
    EXPECT_TRUE(defaults().boolValue(overriddenKey));

    settings.setPreferredLanguage(QStringLiteral("de-DE"));
    EXPECT_EQ(view->primaryLanguagePicker()->currentText(), "German");
}

TEST_F(GeneralSettingsViewTest, ScrollingThePageOverTheLanguagePickerChangesNothing)
{
    settings.setAutoDetectLanguage(false);
    settings.setPreferredLanguage(QStringLiteral("fr-FR"));
    countChanges();
    open();
    QComboBox* picker = view->primaryLanguagePicker();
    ASSERT_FALSE(picker->hasFocus());
    for (const int delta : { -120, 120 }) {
        const QPointF at(picker->rect().center());
        QWheelEvent wheel(
            at, picker->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(picker, &wheel);
        // Left to the page around it, which scrolls.
        EXPECT_FALSE(wheel.isAccepted());
    }
    EXPECT_EQ(picker->currentText(), "French");
    EXPECT_EQ(settings.preferredLanguage(), "fr-FR");
    EXPECT_EQ(changes, 0);
}

TEST_F(GeneralSettingsViewTest, ALoginItemThatCannotBeWrittenTurnsTheToggleBackWithANotice)
{
    open();
    QCheckBox* launch = view->launchAtLoginToggle();
    EXPECT_EQ(launch->toolTip(), "Start Sayloren automatically when you log in to this computer.");
    EXPECT_FALSE(launch->isChecked());
    launch->click();
    EXPECT_TRUE(launch->isChecked());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    launch->click();
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(center.requests.isEmpty());

    // A file where the autostart folder should be (a read-only folder stops nobody running as root).
    QDir(autostart()).removeRecursively();
    QFile blocker(autostart());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        ExpectQtWarning expected("Could not start Sayloren at login");
        launch->click();
        EXPECT_EQ(expected.matched(), 1);
    }
    EXPECT_FALSE(launch->isChecked());
    ASSERT_EQ(center.requests.size(), 1);
    EXPECT_EQ(center.requests.first().content.title, LaunchAtLoginManager::failureNoticeTitle);
}

TEST_F(GeneralSettingsViewTest, TheLoginToggleShowsTheEntryAsItIsWhenTheTabOpens)
{
    // The entry written and removed behind the manager's back, by another copy of the app or by hand.
    for (const bool exists : { true, false }) {
        if (exists)
            ASSERT_TRUE(item.registerItem());
        else
            ASSERT_TRUE(item.unregisterItem());
        open();
        EXPECT_EQ(view->launchAtLoginToggle()->isChecked(), exists);
        EXPECT_EQ(launchAtLogin.isEnabled(), exists);
        // Reading it wrote nothing.
        EXPECT_EQ(QFile::exists(item.entryPath()), exists);
    }
    EXPECT_TRUE(center.requests.isEmpty());
}

TEST_F(GeneralSettingsViewTest, TheTabIsDrawn)
{
    settings.setAutoDetectLanguage(false);
    settings.setPreferredLanguage(QStringLiteral("fr-FR"));
    open();
    const QImage image = view->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("settings-general")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
