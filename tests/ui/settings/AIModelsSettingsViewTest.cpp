#include "ui/settings/AIModelsSettingsView.h"

#include "platform/HubClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "services/models/ModelManagerService.h"
#include "services/models/WhisperModelStorage.h"
#include "services/settings/AppSettings.h"
#include "support/FakeModelRepository.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioModelPackage.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/RecordingKeychainStore.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/common/ElidedLabel.h"
#include "ui/settings/AIModelRow.h"
#include "ui/settings/APIKeyField.h"
#include "ui/settings/CloudAPIKeysCard.h"
#include "ui/settings/SettingsTabContent.h"
#include "ui/settings/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kSmallEnglish = QStringLiteral("openai_whisper-small.en");
const QString kLargeTurbo = QStringLiteral("openai_whisper-large-v3-v20240930_turbo");
const QString kSystemSpeech = QStringLiteral("apple-speech");
const QString kGroq = QStringLiteral("groq-whisper-large-v3-turbo");
const QString kDeepgram = QStringLiteral("deepgram-nova");
// Large enough for the manager's check of a model folder.
constexpr int kModelBytes = 60'000;
// Bytes a second of a transfer slow enough to act while it runs; the server sends one byte per turn
// of its event loop.
constexpr int kSlowTransfer = 60'000;

// The tab on real settings, a real model manager downloading from a local repository into a
// temporary folder, and the Whisper engine's recording fake (loading a real model is not its concern).
class AIModelsSettingsViewTest : public testing::Test
{
protected:
    AIModelsSettingsViewTest()
    {
        defaults().setBool(QStringLiteral("hasLaunchedBefore"), true);
        defaults().setString(QStringLiteral("defaultTranscriptionModel"), kSystemSpeech);
        NotificationCenter::shared().addObserver(
            QStringLiteral("APIKeyChanged"), &observing, [this](const Notification&) { ++apiKeyChangedPosts; });
    }
    ~AIModelsSettingsViewTest() override
    {
        view.reset();
        manager.reset();
        settings.reset();
    }

    UserDefaults& defaults() { return UserDefaults::standard(); }

    // The tab on services made afresh from what is stored, as at a new start.
    AIModelsSettingsView& open()
    {
        view.reset();
        manager.reset();
        settings.reset();
        settings = std::make_unique<AppSettings>(defaults(), keychain, env.clock());
        manager = std::make_unique<ModelManagerService>(
            ModelManagerService::Dependencies { defaults(), *settings, keychain, NotificationCenter::shared(),
                env.clock(), package, hub, worker, env.path(QStringLiteral("Documents")) });
        EXPECT_TRUE(waitUntil([this] { return manager->isReady(); }));
        view = std::make_unique<AIModelsSettingsView>(*settings, *manager, whisper, urls);
        view->resize(720, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // A Whisper model in the model storage, as a finished download leaves it.
    void installWhisperModel(const QString& id)
    {
        const QString folder = WhisperModelStorage::installedVariantFolder(id);
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(WhisperModelStorage::whisperModelFileName(id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(kModelBytes, 'w'));
    }

    // Serves the model's file; a slow transfer keeps the download running long enough to act meanwhile.
    void serveModel(const QString& id, FakeModelRepository::Serving serving = FakeModelRepository::Serving::intact,
        int bytesPerSecond = 0)
    {
        const QString file = WhisperModelStorage::whisperModelFileName(id);
        const QByteArray bytes(kModelBytes, 'm');
        repository.addFile(file, bytes, serving);
        if (bytesPerSecond > 0 && serving == FakeModelRepository::Serving::intact) {
            LocalHttpServer::Response slow { 200, bytes, "application/octet-stream", {} };
            slow.bytesPerSecond = bytesPerSecond;
            server.setResponse(repository.filePath(file), slow);
        }
    }

    AIModelRow* row(const QString& id) const { return view->row(id); }
    // The row's button as the user reads it (a button's text doubles an '&' that is no shortcut).
    QString actionTitle(const QString& id) const
    {
        return row(id)->actionButton()->text().replace(QLatin1String("&&"), QLatin1String("&"));
    }
    QString currentId() const { return manager->currentModel() ? manager->currentModel()->id : QString(); }
    bool downloadDone() const { return !manager->isDownloading() && !view->pendingSelectionID(); }

    // A click on the row's facts line: anywhere on the row outside its buttons selects.
    static void clickRow(AIModelRow* row)
    {
        QWidget* target = row->factsLabel();
        const QPointF at(2, 2);
        QMouseEvent press(
            QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent release(
            QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }

    // Types as a user does, one key event per character.
    void type(const QString& text)
    {
        QLineEdit* field = view->keysCard()->keyField()->lineEdit();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    int savesOf(const QString& account) const
    {
        return keychain.count(RecordingKeychainStore::Call::Operation::save, account);
    }
    QByteArray preferencesFile()
    {
        defaults().flush();
        QFile file(defaults().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestEnvironment env;
    RecordingKeychainStore keychain;
    FakeAudioModelPackage package;
    LocalHttpServer server;
    FakeModelRepository repository { server, WhisperModelStorage::whisperModelRepository().id() };
    HubClient hub { HubClient::Options { repository.endpoint(), QStringLiteral("main"), 5000 } };
    SerialQueue worker { QStringLiteral("model-files") };
    FakeWhisperEngine whisper;
    RecordingUrlOpener urls;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ModelManagerService> manager;
    std::unique_ptr<AIModelsSettingsView> view;
    int apiKeyChangedPosts = 0;
    // The shared center outlives the test; the observer goes with this object, before what it fills.
    QObject observing;
};

TEST_F(AIModelsSettingsViewTest, AModelNotOnDiskDownloadsWithProgressBecomesTheDefaultAndLoads)
{
    serveModel(kSmallEnglish, FakeModelRepository::Serving::intact, kSlowTransfer);
    open();
    QStringList localNames;
    for (const AIModelRow* local : view->localRows())
        localNames << local->nameLabel()->text();
    EXPECT_EQ(localNames,
        QStringList({ "Parakeet TDT v3", "Small (English)", "Large v3 Turbo (slim)", "Paraformer Large (中文)",
            "Parakeet 0.6B (日本語)", "System Speech" }));
    EXPECT_TRUE(view->cloudRows().isEmpty());
    EXPECT_TRUE(view->noCloudModelsCaption()->isVisibleTo(view.get()));
    EXPECT_EQ(row(kSystemSpeech)->factsLabel()->text(), "English • Built-in");
    EXPECT_EQ(row(kSystemSpeech)->badgeTexts(), QStringList({ "Built-in", "Active" }));
    EXPECT_FALSE(row(kSystemSpeech)->deleteButton()->isVisibleTo(row(kSystemSpeech)));
    EXPECT_EQ(row("parakeet-tdt-0.6b-v3")->badgeTexts(), QStringList({ "Recommended", "Recommended" }));

    // What the rows show at each step of the transfer, seen right after the tab has followed it.
    QStringList percents;
    bool othersDisabled = true;
    QObject::connect(manager.get(), &ModelManager::downloadStateChanged, &observing, [&] {
        AIModelRow* small = row(kSmallEnglish);
        if (!manager->isDownloading() || !small->downloadBar()->isVisibleTo(small))
            return;
        percents << small->downloadPercentLabel()->text();
        othersDisabled = othersDisabled && !row(kLargeTurbo)->actionButton()->isEnabled();
    });

    QPushButton* download = row(kSmallEnglish)->actionButton();
    EXPECT_EQ(actionTitle(kSmallEnglish), "Download & Use");
    download->click();
    EXPECT_EQ(view->pendingSelectionID(), kSmallEnglish);
    EXPECT_EQ(row(kSmallEnglish)->badgeTexts().value(0), "Selected");
    ASSERT_TRUE(waitUntil([&] { return manager->downloadProgress() > 0.2; }));
    // One download at a time: another model's row does nothing while this one runs.
    clickRow(row(kLargeTurbo));
    EXPECT_EQ(view->pendingSelectionID(), kSmallEnglish);
    EXPECT_FALSE(row(kSmallEnglish)->actionButton()->isVisibleTo(row(kSmallEnglish)));
    EXPECT_FALSE(row(kSmallEnglish)->downloadStatusLabel()->text().isEmpty());

    ASSERT_TRUE(waitUntil([&] { return downloadDone() && currentId() == kSmallEnglish; }));
    EXPECT_GE(percents.size(), 2);
    EXPECT_NE(percents.first(), percents.last());
    EXPECT_TRUE(othersDisabled);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSmallEnglish);
    EXPECT_EQ(whisper.calls, QStringList { "WhisperEngine.loadModel(openai_whisper-small.en)" });
    EXPECT_EQ(actionTitle(kSmallEnglish), "Active");
    EXPECT_FALSE(row(kSmallEnglish)->actionButton()->isEnabled());
    EXPECT_TRUE(row(kSmallEnglish)->deleteButton()->isVisibleTo(row(kSmallEnglish)));
    EXPECT_TRUE(row(kSmallEnglish)->badgeTexts().contains("Active"));
    EXPECT_TRUE(row(kLargeTurbo)->actionButton()->isEnabled());

    // While the engine loads the current model, its row shows the load instead of "Active".
    whisper.publishLoading(true, QStringLiteral("Loading weights"));
    whisper.publishLoadingProgress(0.5);
    AIModelRow* small = row(kSmallEnglish);
    EXPECT_TRUE(small->loadBar()->isVisibleTo(small));
    EXPECT_EQ(small->loadBar()->value(), small->loadBar()->maximum() / 2);
    EXPECT_EQ(small->loadStageLabel()->text(), "Loading weights");
    EXPECT_FALSE(small->actionButton()->isVisibleTo(small));
    EXPECT_TRUE(small->deleteButton()->isVisibleTo(small));

    // The new badges and the load column are laid out on the next turn.
    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    ViewImages::keep(image, QStringLiteral("ai-models-settings-tab"));
    EXPECT_FALSE(ViewImages::isBlank(image));
}

TEST_F(AIModelsSettingsViewTest, AFailedDownloadShowsTheAlertAndKeepsTheModelInUse)
{
    serveModel(kSmallEnglish, FakeModelRepository::Serving::dropped);
    open();
    row(kSmallEnglish)->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->downloadFailedAlert() != nullptr; }));
    QMessageBox* alert = view->downloadFailedAlert();
    EXPECT_EQ(alert->windowTitle(), "Download Failed");
    EXPECT_EQ(alert->text(),
        "Small (English) could not be downloaded: The model download could not be completed. Please check your "
        "connection and try again.");
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(currentId(), kSystemSpeech);
    EXPECT_EQ(view->pendingSelectionID(), std::nullopt);
    EXPECT_TRUE(whisper.calls.isEmpty());
    EXPECT_EQ(actionTitle(kSmallEnglish), "Download & Use");

    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return view->downloadFailedAlert() == nullptr; }));

    // The next try starts clean and succeeds.
    serveModel(kSmallEnglish);
    row(kSmallEnglish)->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return downloadDone() && currentId() == kSmallEnglish; }));
    EXPECT_EQ(view->downloadFailedAlert(), nullptr);
}

// A model chosen while another downloads is newer than the click that started the download.
TEST_F(AIModelsSettingsViewTest, ADefaultChosenDuringADownloadIsNotOverriddenWhenItCompletes)
{
    installWhisperModel(kLargeTurbo);
    serveModel(kSmallEnglish, FakeModelRepository::Serving::intact, kSlowTransfer);
    open();
    ASSERT_TRUE(manager->isModelAvailable(*manager->installedModel(kLargeTurbo)));
    row(kSmallEnglish)->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return manager->downloadProgress() > 0.2; }));

    clickRow(row(kLargeTurbo));
    EXPECT_EQ(currentId(), kLargeTurbo);
    EXPECT_EQ(view->pendingSelectionID(), std::nullopt);
    EXPECT_FALSE(row(kSmallEnglish)->badgeTexts().contains("Selected"));
    // Still downloading: the row keeps its progress.
    EXPECT_TRUE(row(kSmallEnglish)->downloadBar()->isVisibleTo(row(kSmallEnglish)));

    ASSERT_TRUE(waitUntil([&] { return !manager->isDownloading(); }));
    EXPECT_EQ(currentId(), kLargeTurbo);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kLargeTurbo);
    EXPECT_EQ(whisper.calls, QStringList { "WhisperEngine.loadModel(" + kLargeTurbo + ")" });
    // The downloaded model is installed and offered.
    EXPECT_EQ(actionTitle(kSmallEnglish), "Select");
    EXPECT_TRUE(row(kSmallEnglish)->deleteButton()->isVisibleTo(row(kSmallEnglish)));
}

TEST_F(AIModelsSettingsViewTest, ACompletionAfterTheTabClosedAppliesWithoutTheTab)
{
    const struct
    {
        const char* name;
        FakeModelRepository::Serving serving;
        QString current;
    } cases[] = {
        // The failure first: the success leaves the model installed.
        { "failure", FakeModelRepository::Serving::dropped, kSystemSpeech },
        { "success", FakeModelRepository::Serving::intact, kSmallEnglish },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveModel(kSmallEnglish, c.serving, kSlowTransfer);
        open();
        whisper.calls.clear();
        row(kSmallEnglish)->actionButton()->click();
        ASSERT_TRUE(manager->isDownloading());
        view.reset();

        ASSERT_TRUE(waitUntil([&] { return !manager->isDownloading(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(currentId(), c.current);
        EXPECT_EQ(whisper.calls.size(), c.current == kSmallEnglish ? 1 : 0);
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<QMessageBox*>(window), nullptr);
    }
}

TEST_F(AIModelsSettingsViewTest, DeleteRemovesADownloadedModelThatIsNotCurrent)
{
    installWhisperModel(kSmallEnglish);
    installWhisperModel(kLargeTurbo);
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kSmallEnglish);
    open();
    ASSERT_EQ(currentId(), kSmallEnglish);
    const QString currentFolder = WhisperModelStorage::installedVariantFolder(kSmallEnglish);
    const QString otherFolder = WhisperModelStorage::installedVariantFolder(kLargeTurbo);

    // The current model's "Delete" changes nothing and says nothing.
    row(kSmallEnglish)->deleteButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(currentFolder));
    EXPECT_EQ(currentId(), kSmallEnglish);

    row(kLargeTurbo)->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return actionTitle(kLargeTurbo) == "Download & Use"; }));
    EXPECT_FALSE(QFileInfo::exists(otherFolder));
    EXPECT_FALSE(row(kLargeTurbo)->deleteButton()->isVisibleTo(row(kLargeTurbo)));
    EXPECT_EQ(currentId(), kSmallEnglish);
}

// The buttons of built-in and cloud rows make their model the default without asking the engine to
// load anything; a click on the current row does nothing.
TEST_F(AIModelsSettingsViewTest, BuiltInAndCloudButtonsOnlySetTheDefault)
{
    keychain.save(QStringLiteral("deepgramAPIKey"), QStringLiteral("dg-key"));
    open();
    ASSERT_TRUE(waitUntil([&] { return row(kDeepgram) && actionTitle(kDeepgram) == "Use"; }));
    EXPECT_EQ(view->cloudRows().size(), 1);
    EXPECT_FALSE(view->noCloudModelsCaption()->isVisibleTo(view.get()));
    EXPECT_EQ(row(kDeepgram)->factsLabel()->text(), "English • Built-in");
    EXPECT_FALSE(row(kDeepgram)->badgeTexts().contains("Built-in"));

    row(kDeepgram)->actionButton()->click();
    EXPECT_EQ(currentId(), kDeepgram);
    EXPECT_EQ(actionTitle(kDeepgram), "Active");
    EXPECT_FALSE(row(kDeepgram)->actionButton()->isEnabled());
    clickRow(row(kDeepgram));
    row(kSystemSpeech)->actionButton()->click();
    EXPECT_EQ(currentId(), kSystemSpeech);
    EXPECT_FALSE(row(kSystemSpeech)->actionButton()->isEnabled());
    clickRow(row(kSystemSpeech));
    EXPECT_TRUE(whisper.calls.isEmpty());
}

TEST_F(AIModelsSettingsViewTest, TabGoesDownTheRowsBeforeTheKeys)
{
    open();
    view->keysCard()->setSelectedProvider(CloudAPIKeyProvider::deepgram);
    type(QStringLiteral("dg-key"));
    press(view->keysCard()->keyField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return row(kDeepgram) && actionTitle(kDeepgram) == "Use"; }));

    QList<QWidget*> stops;
    for (QWidget* w = view->nextInFocusChain(); w != view.get(); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(view.get()) && w->isEnabled())
            stops << w;
    }
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_EQ(stops.first(), row("parakeet-tdt-0.6b-v3")->actionButton());
    EXPECT_LT(stops.indexOf(row(kSystemSpeech)->actionButton()), stops.indexOf(row(kDeepgram)->actionButton()));
    EXPECT_LT(stops.indexOf(row(kDeepgram)->actionButton()), stops.indexOf(view->keysCard()->providerPicker()));
    EXPECT_EQ(stops.last(), view->keysCard()->deepgramLiveSwitch());
}

TEST_F(AIModelsSettingsViewTest, TheCardShowsOneProviderAtATime)
{
    open();
    CloudAPIKeysCard* card = view->keysCard();
    APIKeyField* field = card->keyField();
    EXPECT_EQ(field->title(), "Groq API Key");
    EXPECT_EQ(field->placeholder(), "gsk_...");
    EXPECT_EQ(card->keyPageLink()->text(), "Get a Groq API key");
    EXPECT_FALSE(card->deepgramLiveSwitch()->isVisibleTo(card));
    EXPECT_FALSE(card->storageWarning()->isVisibleTo(card));
    EXPECT_TRUE(card->subtitleLabel()->text().contains("keyring"));
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    field->eyeButton()->click();
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);

    // Down from Groq: OpenAI, then Deepgram, then Gemini.
    const struct
    {
        const char* title;
        const char* placeholder;
        const char* link;
        const char* page;
        bool liveSwitch;
    } steps[] = {
        { "OpenAI API Key", "sk-...", "Get a OpenAI API key", "https://platform.openai.com/api-keys", false },
        { "Deepgram API Key", "Insert Deepgram Key", "Get a Deepgram API key",
            "https://console.deepgram.com/signup?jump=keys", true },
        { "Gemini API Key", "Insert Gemini Key", "Get a Gemini API key", "https://aistudio.google.com/apikey", false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        press(card->providerPicker(), Qt::Key_Down);
        EXPECT_EQ(field->title(), step.title);
        EXPECT_EQ(field->placeholder(), step.placeholder);
        EXPECT_EQ(card->keyPageLink()->text(), step.link);
        // A key shown in clear stays so for the next provider.
        EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(card->deepgramLiveSwitch()->isVisibleTo(card), step.liveSwitch);
        EXPECT_EQ(card->deepgramLiveNote()->isVisibleTo(card), step.liveSwitch);
        card->keyPageLink()->click();
        EXPECT_EQ(urls.openedUrls().last(), QUrl(step.page));
        if (step.liveSwitch) {
            card->deepgramLiveSwitch()->click();
            EXPECT_TRUE(settings->deepgramLiveEnabled());
            EXPECT_TRUE(defaults().boolValue(QStringLiteral("deepgramLiveEnabled")));
        }
    }
    EXPECT_EQ(urls.openedUrls().size(), 3);

    // Scrolling the tab over the menu it has not focused leaves the provider alone.
    QComboBox* picker = card->providerPicker();
    const QPointF at(4, 4);
    QWheelEvent wheel(
        at, picker->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(picker, &wheel);
    EXPECT_EQ(picker->currentText(), "Gemini");
    EXPECT_EQ(card->selectedProvider(), CloudAPIKeyProvider::gemini);
}

// A key reaches the keyring once, when its editing finishes, and only a finished Groq key moves
// dictation to Groq; removing it gives back the model chosen before.
TEST_F(AIModelsSettingsViewTest, AKeyIsStoredOnceWhenEditingFinishes)
{
    open();
    keychain.clearCalls();
    apiKeyChangedPosts = 0;
    QLineEdit* field = view->keysCard()->keyField()->lineEdit();
    type(QStringLiteral("gsk_partial"));
    EXPECT_EQ(savesOf("groqAPIKey"), 0);
    EXPECT_EQ(apiKeyChangedPosts, 0);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSystemSpeech);
    EXPECT_TRUE(view->cloudRows().isEmpty());

    press(field, Qt::Key_Return);
    EXPECT_EQ(savesOf("groqAPIKey"), 1);
    EXPECT_EQ(keychain.storedValue("groqAPIKey"), QStringLiteral("gsk_partial"));
    EXPECT_EQ(apiKeyChangedPosts, 1);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kGroq);
    ASSERT_TRUE(waitUntil([&] { return row(kGroq) && actionTitle(kGroq) == "Active"; }));
    EXPECT_EQ(currentId(), kGroq);
    // Return again, or the focus leaving an untouched field, stores nothing more.
    press(field, Qt::Key_Return);
    EXPECT_EQ(savesOf("groqAPIKey"), 1);
    EXPECT_FALSE(preferencesFile().contains("gsk_partial"));

    // Another provider's key leaves the model alone.
    press(view->keysCard()->providerPicker(), Qt::Key_Down);
    press(view->keysCard()->providerPicker(), Qt::Key_Down);
    type(QStringLiteral("dg"));
    press(field, Qt::Key_Return);
    EXPECT_EQ(settings->deepgramAPIKey(), QStringLiteral("dg"));
    EXPECT_EQ(settings->defaultTranscriptionModel(), kGroq);
    ASSERT_TRUE(waitUntil([&] { return row(kDeepgram) != nullptr; }));

    press(view->keysCard()->providerPicker(), Qt::Key_Up);
    press(view->keysCard()->providerPicker(), Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("gsk_partial"));
    field->selectAll();
    press(field, Qt::Key_Delete);
    press(field, Qt::Key_Return);
    EXPECT_EQ(savesOf("groqAPIKey"), 2);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSystemSpeech);
    ASSERT_TRUE(waitUntil([&] { return row(kGroq) == nullptr && currentId() == kSystemSpeech; }));
}

// A typed key left in the field when the tab goes is stored, for the provider it was typed for.
TEST_F(AIModelsSettingsViewTest, AnUnfinishedEditIsStoredForItsProviderWhenTheTabGoes)
{
    open();
    type(QStringLiteral("gsk_typed"));
    // Switching providers by code, with no focus change in between.
    view->keysCard()->setSelectedProvider(CloudAPIKeyProvider::openai);
    EXPECT_EQ(settings->groqAPIKey(), QStringLiteral("gsk_typed"));
    EXPECT_EQ(view->keysCard()->keyField()->text(), QString());
    type(QStringLiteral("sk-real"));
    view.reset();
    EXPECT_EQ(settings->openaiAPIKey(), QStringLiteral("sk-real"));
    EXPECT_EQ(keychain.storedValue("openaiAPIKey"), QStringLiteral("sk-real"));
}

TEST_F(AIModelsSettingsViewTest, WithNoKeyringAnsweringTheCardSaysKeysCannotBeStored)
{
    const KeychainError noBackend { KeychainError::Kind::noBackend, "No secret service is running." };
    keychain.failNextLoads(1000, noBackend);
    keychain.failNextWrites(1000, noBackend);
    ExpectQtWarning unanswered("Keychain (read|save) of");
    open();
    CloudAPIKeysCard* card = view->keysCard();
    EXPECT_TRUE(card->storageWarning()->isVisibleTo(card));
    EXPECT_TRUE(card->storageWarning()->text().contains("keys cannot be stored"));
    type(QStringLiteral("gsk_while_silent"));
    press(card->keyField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(preferencesFile().contains("gsk_while_silent"));
    EXPECT_EQ(keychain.storedValue("groqAPIKey"), std::nullopt);
    // The key still works for this run.
    ASSERT_TRUE(waitUntil([&] { return row(kGroq) && actionTitle(kGroq) == "Active"; }));

    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    ViewImages::keep(image, QStringLiteral("ai-models-settings-no-keyring"));
    EXPECT_FALSE(ViewImages::isBlank(image));

    // The keyring comes back: the next save tells, and the warning goes.
    keychain.failNextLoads(0);
    keychain.failNextWrites(0);
    type(QStringLiteral("2"));
    press(card->keyField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(keychain.storedValue("groqAPIKey"), QStringLiteral("gsk_while_silent2"));
    EXPECT_FALSE(card->storageWarning()->isVisibleTo(card));
}

TEST_F(AIModelsSettingsViewTest, TheSettingsWindowShowsTheTabFromTheSharedServices)
{
    open();
    ModelManager::setShared(manager.get());
    WhisperEngine::setShared(&whisper);
    std::unique_ptr<QWidget> content(makeSettingsTabContent(SettingsTab::aiModels, nullptr));
    ModelManager::setShared(nullptr);
    WhisperEngine::setShared(nullptr);
    EXPECT_NE(qobject_cast<AIModelsSettingsView*>(content.get()), nullptr);
}

// Going back to the model in use when the download started is a choice made meanwhile all the same.
TEST_F(AIModelsSettingsViewTest, AChoiceBackToTheFirstModelDuringADownloadStands)
{
    installWhisperModel(kLargeTurbo);
    serveModel(kSmallEnglish, FakeModelRepository::Serving::intact, kSlowTransfer);
    open();
    row(kSmallEnglish)->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return manager->downloadProgress() > 0.2; }));
    clickRow(row(kLargeTurbo));
    clickRow(row(kSystemSpeech));
    ASSERT_EQ(currentId(), kSystemSpeech);

    ASSERT_TRUE(waitUntil([&] { return !manager->isDownloading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(currentId(), kSystemSpeech);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSystemSpeech);
    EXPECT_EQ(actionTitle(kSmallEnglish), "Select");
}

// Switching to another window, to copy the rest of a key, leaves a half-typed key unstored; closing
// the window finishes it.
TEST_F(AIModelsSettingsViewTest, AKeyIsFinishedWhenTheWindowClosesNotWhenItIsLeft)
{
    open();
    keychain.clearCalls();
    QLineEdit* field = view->keysCard()->keyField()->lineEdit();
    view->activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    type(QStringLiteral("gsk_ha"));

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow() && !field->hasFocus(); }));
    EXPECT_EQ(savesOf("groqAPIKey"), 0);
    EXPECT_EQ(settings->defaultTranscriptionModel(), kSystemSpeech);

    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    type(QStringLiteral("lf"));
    view->close();
    EXPECT_EQ(savesOf("groqAPIKey"), 1);
    EXPECT_EQ(settings->groqAPIKey(), QStringLiteral("gsk_half"));
    EXPECT_EQ(settings->defaultTranscriptionModel(), kGroq);
}

// White space around a key is no part of it: a pasted line break is dropped, and blanks alone are no key.
TEST_F(AIModelsSettingsViewTest, WhiteSpaceAroundAKeyIsNotStored)
{
    const struct
    {
        const char* name;
        QString pasted;
        QString stored;
        int saves;
        QString model;
    } cases[] = {
        { "trailing line break", QStringLiteral("gsk_abc\r\n"), QStringLiteral("gsk_abc"), 1, kGroq },
        { "blanks only", QStringLiteral("  \t"), QString(), 0, kSystemSpeech },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain.remove(QStringLiteral("groqAPIKey"));
        defaults().setString(QStringLiteral("defaultTranscriptionModel"), kSystemSpeech);
        open();
        keychain.clearCalls();
        QLineEdit* field = view->keysCard()->keyField()->lineEdit();
        QGuiApplication::clipboard()->setText(c.pasted);
        press(field, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(field->text(), c.pasted);
        press(field, Qt::Key_Return);
        EXPECT_EQ(savesOf("groqAPIKey"), c.saves);
        EXPECT_EQ(settings->groqAPIKey(), c.stored);
        EXPECT_EQ(field->text(), c.stored);
        EXPECT_EQ(settings->defaultTranscriptionModel(), c.model);
    }
}

// The settings window at its narrowest still shows each row whole: the content pane does not
// scroll sideways, so a tab wider than it is cut off at the right, buttons and all.
TEST_F(AIModelsSettingsViewTest, RowsFitTheNarrowestSettingsWindow)
{
    installWhisperModel(kLargeTurbo);
    defaults().setString(QStringLiteral("defaultTranscriptionModel"), kLargeTurbo);
    open();
    ASSERT_EQ(currentId(), kLargeTurbo);
    SettingsView window(
        SettingsTab::aiModels, NotificationCenter::shared(), nullptr, [this](SettingsTab, QWidget* parent) {
            return new AIModelsSettingsView(*settings, *manager, whisper, urls, parent);
        });
    window.resize(680, 420);
    window.show();
    QCoreApplication::processEvents();
    auto* tab = window.findChild<AIModelsSettingsView*>();
    ASSERT_NE(tab, nullptr);
    auto* pane = qobject_cast<QScrollArea*>(tab->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(pane, nullptr);
    EXPECT_LE(pane->widget()->width(), pane->viewport()->width());
    AIModelRow* turbo = tab->row(kLargeTurbo);
    ASSERT_NE(turbo, nullptr);
    EXPECT_TRUE(turbo->badgeTexts().contains("Active"));
    const QPoint rightEdge = turbo->deleteButton()->mapTo(pane->viewport(), QPoint(turbo->deleteButton()->width(), 0));
    EXPECT_LE(rightEdge.x(), pane->viewport()->width());
}

// At quit the services end before the settings window that holds the tab: the tab, and an edit
// left in its key field, go without them.
TEST_F(AIModelsSettingsViewTest, TheTabGoesAfterTheServicesItShows)
{
    open();
    auto engine = std::make_unique<FakeWhisperEngine>();
    view = std::make_unique<AIModelsSettingsView>(*settings, *manager, *engine, urls);
    view->show();
    view->keysCard()->setSelectedProvider(CloudAPIKeyProvider::openai);
    type(QStringLiteral("sk-left"));
    engine.reset();
    manager.reset();
    view.reset();
    EXPECT_EQ(settings->openaiAPIKey(), QStringLiteral("sk-left"));
}

// The settings window is kept when it is closed, and the tab with it: a download that fails while
// the window is closed pops up no alert of its own.
TEST_F(AIModelsSettingsViewTest, AFailureWhileTheWindowIsClosedShowsNoAlert)
{
    serveModel(kSmallEnglish, FakeModelRepository::Serving::dropped);
    open();
    row(kSmallEnglish)->actionButton()->click();
    ASSERT_TRUE(manager->isDownloading());
    view->hide();
    ASSERT_TRUE(waitUntil([&] { return downloadDone(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->downloadFailedAlert(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(window) && window->isVisible());
    view->show();
    EXPECT_EQ(actionTitle(kSmallEnglish), "Download & Use");
    EXPECT_EQ(currentId(), kSystemSpeech);
}

// Closing the settings window keeps it, and the tab in it; shown again the tab starts afresh, with
// Groq picked and the key masked.
TEST_F(AIModelsSettingsViewTest, ATabShownAgainStartsAfresh)
{
    open();
    CloudAPIKeysCard* card = view->keysCard();
    card->providerPicker()->setCurrentIndex(card->providerPicker()->findText("Deepgram"));
    card->keyField()->eyeButton()->click();
    ASSERT_EQ(card->keyField()->lineEdit()->echoMode(), QLineEdit::Normal);
    view->hide();
    view->show();
    EXPECT_EQ(card->selectedProvider(), CloudAPIKeyProvider::groq);
    EXPECT_EQ(card->providerPicker()->currentText(), "Groq");
    EXPECT_EQ(card->keyField()->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(card->deepgramLiveSwitch()->isVisibleTo(card));
}

} // namespace
