#include "app/delegate/AppDelegate.h"
#include "app/delegate/AppIntents.h"
#include "app/delegate/CommandLine.h"
#include "app/dictation/AppCoordinator.h"
#include "app/dictation/DeletedDictationsCleanup.h"
#include "app/dictation/DeliveredTakeRecords.h"
#include "core/Clock.h"
#include "platform/Accessibility.h"
#include "platform/AppPaths.h"
#include "platform/ApplicationActivation.h"
#include "platform/AudioDevices.h"
#include "platform/AudioMLPackage.h"
#include "platform/DBusUserNotifications.h"
#include "platform/DisplaySession.h"
#include "platform/EventTap.h"
#include "platform/FocusedText.h"
#include "platform/HubClient.h"
#include "platform/InstanceLock.h"
#include "platform/IntentServer.h"
#include "platform/KeySynthesizer.h"
#include "platform/LidState.h"
#include "platform/NotificationCenter.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/OwnerOnlyFiles.h"
#include "platform/Pasteboard.h"
#include "platform/PlaybackStreams.h"
#include "platform/PrivateFiles.h"
#include "platform/ScreenContext.h"
#include "platform/ScreenProvider.h"
#include "platform/SerialQueue.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemLog.h"
#include "platform/SystemPermissions.h"
#include "platform/SystemWakeObserver.h"
#include "platform/TerminationSignal.h"
#include "platform/UserDefaults.h"
#include "platform/WhisperPackage.h"
#include "platform/WindowCompositing.h"
#include "platform/Workspace.h"
#include "platform/sherpa/SherpaAudioMLPackage.h"
#include "platform/whisper/WhisperCppLibrary.h"
#include "platform/whisper/WhisperCppPackage.h"
#include "services/audio/AudioPlayerManager.h"
#include "services/audio/CaptureAudioManager.h"
#include "services/audio/DictationSounds.h"
#include "services/audio/FluidVADEngine.h"
#include "services/audio/OutputStreamMuter.h"
#include "services/audio/ScreenSleepPreventer.h"
#include "services/audio/VADManager.h"
#include "services/enhancement/EnhancementEngine.h"
#include "services/enhancement/EnhancementProviderCatalog.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/enhancement/LangfuseTracer.h"
#include "services/enhancement/LocalCLIEnhancementProvider.h"
#include "services/enhancement/OnDeviceRefinementProvider.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/memory/CommitmentStore.h"
#include "services/memory/NotesStore.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/models/AudioModelPackage.h"
#include "services/models/EngineAudioModelPackage.h"
#include "services/models/ModelManagerService.h"
#include "services/models/WhisperModelStorage.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/notices/SetAsideNotice.h"
#include "services/permissions/PermissionsManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/recognition/DeepgramStreamingService.h"
#include "services/recognition/HttpDeepgramTranscriptionService.h"
#include "services/recognition/HttpGroqTranscriptionService.h"
#include "services/recognition/PackageFileEngines.h"
#include "services/recognition/PackageParakeetEngine.h"
#include "services/recognition/PackageWhisperEngine.h"
#include "services/recognition/SpokenSelfCorrections.h"
#include "services/recognition/SystemTranscriptionEngine.h"
#include "services/records/AudioRetentionSweep.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/DictationPerformanceMonitor.h"
#include "services/records/DictationTotals.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "services/settings/KeychainHelper.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/settings/SetAsideCopies.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/ClipboardHistoryManager.h"
#include "services/text/DesktopTextInsertion.h"
#include "services/text/EditCorrectionLearner.h"
#include "services/text/FillerWords.h"
#include "services/text/ReturnKeyAutoSend.h"
#include "services/text/TranscriptChain.h"
#include "services/text/TriggerWordRules.h"
#include "services/text/UserDictionary.h"
#include "services/text/WindowTitleScreenContext.h"
#include "services/updates/UpdateManager.h"
#include "ui/ApplicationMenuActions.h"
#include "ui/ApplicationWindows.h"
#include "ui/GuardedApplication.h"
#include "ui/SaylorenApp.h"
#include "ui/main/MainDashboardView.h"
#include "ui/main/home/HomeContentView.h"
#include "ui/menubar/SaylorenMenuCardView.h"
#include "ui/menubar/StatusBarController.h"
#include "ui/onboarding/OnboardingSound.h"
#include "ui/overlays/RecorderScreenResolver.h"
#include "ui/overlays/RecordingOverlays.h"
#include "ui/settings/SettingsView.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>

// The composition root: the application object, the delegate's launch, the session coordinator and
// the ui that presents it.
int main(int argc, char* argv[])
{
    // Every time and delay of the process. Never destroyed: work scheduled at quit may still ask it.
    Clock::setShared(new SystemClock);

    // Without a display Qt would abort with advice about reinstalling; say what is really missing.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // Help, the version and a refused option are answered on the terminal; `sayloren --intent NAME`
    // only asks the running instance. None of them needs a display or starts anything.
    const CommandLine::Decision launch = CommandLine::decide(arguments);
    if (launch.kind == CommandLine::Decision::Kind::answer) {
        std::fprintf(launch.toStandardError ? stderr : stdout, "%s\n", qUtf8Printable(launch.text));
        return launch.exitCode;
    }
    if (launch.kind == CommandLine::Decision::Kind::sendIntent) {
        QCoreApplication sender(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return IntentServer::runCommandLine(arguments, InstanceLock::defaultServerPath(), out, err);
    }

    if (const auto message
        = DisplaySession::missingDisplayMessage(arguments, QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*message));
        return 1;
    }

    // On a Wayland session with XWayland the windows go through X11, where the recording overlays can
    // stay above other windows without taking the focus; a platform the user chose is kept.
    const std::optional<QByteArray> platform
        = DisplaySession::preferredPlatform(arguments, QProcessEnvironment::systemEnvironment());
    if (platform)
        qputenv("QT_QPA_PLATFORM", *platform);

    // Developer lines of our channels stay out of the terminal; QT_LOGGING_RULES brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("com.sayloren.*.debug=false"));

    // The icons live in a static library, whose resources must be registered by hand.
    Q_INIT_RESOURCE(resources);
    GuardedApplication app(argc, argv);
    // The choice was for our own windows only: programs we start (links, hooks, enhancement commands)
    // pick their own platform.
    if (platform)
        qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("Sayloren"));
    // No display name of its own: Qt would append it to every window title ("Sayloren Settings —
    // Sayloren"); the application name stands in wherever a display name is asked for.
    QApplication::setDesktopFileName(QString::fromLatin1(DBusUserNotifications::kDesktopEntry));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/sayloren.svg")));
    // One way to quit, from the menu or by SIGTERM: a take whose text was accepted is stored first,
    // then the event loop ends and everything below is torn down in order, so a take under way ends
    // with the services it uses still there.
    AppCoordinator* session = nullptr;
    const auto quit = [&session] {
        if (session)
            session->prepareToQuit();
        QApplication::quit();
    };
    TerminationSignal terminationSignal(quit);

    // The preferences, which the launch already reads. Static like the shared services that keep
    // using them until the process ends.
    static UserDefaults preferences(UserDefaults::standardFilePath());
    UserDefaults::setStandard(&preferences);

    NotificationCenter& notifications = NotificationCenter::shared();
    // The recording overlays and the display they keep during a take; their windows are made at the
    // first take, when the capture they follow exists.
    const std::unique_ptr<ScreenProvider> screens = ScreenProvider::create();
    RecorderScreenLock recorderScreenLock(*screens);
    // What the status menu reads and does, put together once the session's services exist.
    std::optional<MenuCardServices> menuServices;
    RecordingOverlays recordingOverlays(
        { AppState::shared(), notifications, Clock::shared(), recorderScreenLock, [] { return AudioManager::shared(); },
            [&session] {
                if (session)
                    session->toggleDictation();
            },
            &WindowCompositing::isActive });
    AppDelegate delegate({
        OnboardingStateStore::shared(),
        notifications,
        Clock::shared(),
        ApplicationActivation::shared(),
        QApplication::arguments(),
        QProcessEnvironment::systemEnvironment(),
        InstanceLock::defaultServerPath(),
        [] { return &UpdateManager::shared(); },
        [] { return &NotificationManager::shared(); },
        [&menuServices, &recordingOverlays](QObject* parent) -> SessionPresenter* {
            // The launch finishes once the session's services below exist.
            auto* controller
                = new StatusBarController({ *menuServices, ErrorLogger::shared(), NotificationManager::shared(),
                                              WhisperEngine::shared(), ParakeetEngine::shared(), &recordingOverlays },
                    parent);
            controller->setCardWidget(
                SaylorenMenuCardView::withTabs(controller->services(), controller->menuPresentation()));
            return controller;
        },
        [] { return ClipboardHistoryManager::shared(); },
    });
    ApplicationWindows windows({
        notifications,
        ApplicationActivation::shared(),
        [&notifications](SettingsTab tab) -> QWidget* { return new SettingsView(tab, notifications); },
        [&notifications, &session]() -> QWidget* {
            return new MainDashboardView(
                { notifications, AppState::shared(), ModelManager::shared(), WhisperEngine::shared(),
                    [&session] {
                        if (session)
                            session->toggleDictation();
                    },
                    UpdateManager::shortVersion(), HomeContentView::sharedServices() });
        },
    });
    windows.followLaunch(delegate);

    // A launch that gives way to a running instance ends before any session service exists.
    if (delegate.claimInstance() == AppDelegate::LaunchDecision::terminate)
        return 0;

    // The error log and the settings every service reads; the log first, since reaching the
    // keychain may already log.
    static ErrorLogger errorLogger(preferences, Clock::shared());
    ErrorLogger::setShared(&errorLogger);
    static AppSettings settings(preferences, KeychainHelper::store(), Clock::shared());
    AppSettings::setShared(&settings);

    // The folders of what the user said are theirs alone, also when an older version or another
    // program made them with wider modes; each store narrows its own again as it writes.
    OwnerOnlyFiles::makeFolder(AppPaths::configDir());
    OwnerOnlyFiles::makeFolder(AppPaths::dataDir());

    // What every dictation leaves behind: statistics, lifetime totals, cloud usage and stage timings.
    UsageAnalytics usageAnalytics(UserDefaults::standard(), Clock::shared());
    AnalyticsManager::setShared(&usageAnalytics);
    DictationTotals dictationTotals(UserDefaults::standard());
    TranscriptionStats::setShared(&dictationTotals);
    CloudUsageMeter usageMeter({}, CloudUsageMeter::kDefaultMaximumRecords, Clock::shared());
    UsageMeter::setShared(&usageMeter);
    PerfStore perfStore({}, PerfStore::kDefaultMaximumRecords, UserDefaults::standard(), Clock::shared());
    PerfStore::setShared(&perfStore);
    DictationPerformanceMonitor performanceMonitor(UserDefaults::standard(), Clock::shared(), perfStore);
    PerformanceMonitor::setShared(&performanceMonitor);

    auto* hub = new HubClient(&app);
    // The on-device audio package over sherpa-onnx's library, which its worker opens when a model is
    // first needed: a start maps neither it nor the ONNX runtime. Never destroyed, like the shared
    // package it replaces: the model manager's worker may still ask it something while the
    // application closes.
    AudioMLPackage::setShared(
        SherpaAudioMLPackage::createOpeningOnFirstUse(SherpaAudioMLPackage::defaultLocations(), hub).release());

    // The model manager is in place before the coordinator, which asks it for the current model. It
    // ends before the application object: its end waits for its worker, and a worker thread is
    // handed no more events once the application object is being destroyed.
    static EngineAudioModelPackage audioPackage(AudioMLPackage::shared());
    SerialQueue modelFiles(QStringLiteral("com.sayloren.models.utility"));
    const auto models = std::make_unique<ModelManagerService>(ModelManagerService::Dependencies {
        UserDefaults::standard(), AppSettings::shared(), KeychainHelper::store(), notifications, Clock::shared(),
        audioPackage, *hub, modelFiles, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) });
    ModelManager::setShared(models.get());

    // Voice activity: the Silero engine of the audio package, and the manager that judges every buffer.
    FluidVADEngine sileroEngine(AudioMLPackage::shared());
    FluidVADEngine::setShared(&sileroEngine);
    VADManager vadManager(UserDefaults::standard(), &sileroEngine, Clock::shared());
    VADManager::setShared(&vadManager);
    // The desktop services around a take.
    DictationSounds dictationSounds(AppSettings::shared());
    SoundManager::setShared(&dictationSounds);
    ScreenSleepPreventer screenSleepPreventer(SleepInhibitor::create());
    ScreenSleepPreventer::setShared(&screenSleepPreventer);
    // Its journal lives as long as the login session, as the sound server's streams do.
    OutputStreamMuter outputStreamMuter(
        PlaybackStreams::create(), AppPaths::runtimeDir() + QStringLiteral("/muted-streams.json"));
    SystemAudioManager::setShared(&outputStreamMuter);

    // System Speech, and the router that sends a finished recording to the selected model's engine.
    // Made before the capture, whose threads hand it every buffer of a take: at quit the capture ends
    // first, while the engine is still there to receive.
    SystemTranscriptionEngine transcriptionEngine;
    TranscriptionEngine::setShared(&transcriptionEngine);

    // The on-device Whisper package, whose worker opens whisper.cpp's library when a model is first
    // loaded. Never destroyed, like the audio package: a decode may still run on its worker at quit.
    WhisperPackage::setShared(new WhisperCppPackage(WhisperCppLibrary::defaultCandidates()));

    // The Whisper engine over the on-device Whisper package. Made before the capture too: its live
    // stream takes the capture's buffers.
    PackageWhisperEngine whisperEngine({ WhisperPackage::shared(), Clock::shared(), AppSettings::shared(),
        notifications, [] { return ModelManager::shared(); }, [] { return PerformanceMonitor::shared(); },
        [&vadManager] { return vadManager.config().enabled; },
        [&vadManager](QList<float> samples) { return vadManager.detectSpeechSpans(std::move(samples), 16000.0); },
        [](const QString& text) { return applySpokenSelfCorrections(text); }, WhisperModelStorage::storageFolder() });
    WhisperEngine::setShared(&whisperEngine);

    // Microphone capture: the default input device, or the sound file named by SAYLOREN_AUDIO_INPUT_FILE.
    CaptureAudioManager::Dependencies captureDependencies;
    captureDependencies.notify = [](const QString& title, const QString& body) {
        NotificationManager::shared().showNotification(title, body, false);
    };
    captureDependencies.conversionStarted = [&performanceMonitor] { performanceMonitor.markAudioConversionStarted(0); };
    captureDependencies.conversionCompleted
        = [&performanceMonitor] { performanceMonitor.markAudioConversionCompleted(); };
    // The microphone menu's devices, and the lid whose closing moves a take off the built-in microphone.
    const std::unique_ptr<AudioDevices> audioDevices = AudioDevices::create();
    const LidState lidState;
    captureDependencies.devices = audioDevices.get();
    captureDependencies.lidState = &lidState;
    // Made after the voice-activity manager and the sleep preventer it uses, so it ends before them.
    CaptureAudioManager capture(std::move(captureDependencies));
    AudioManager::setShared(&capture);
    // Playback of saved recordings for the history.
    AudioPlayerManager audioPlayer(AudioPlayerManager::Dependencies {});
    AudioPlayerManager::setShared(&audioPlayer);
    // Transcript cleaning: the user's dictionary, filler words, and the learner of their corrections.
    UserDictionary dictionary(UserDefaults::standard(), Clock::shared());
    DictionaryManager::setShared(&dictionary);
    FillerWords fillerWords(UserDefaults::standard());
    FillerWordManager::setShared(&fillerWords);
    const std::unique_ptr<FocusedText> focusedText = FocusedText::create();
    EditCorrectionLearner correctionLearner(UserDefaults::standard(), Clock::shared(), dictionary, *focusedText);
    correctionLearner.setFocusedWindowSource([] { return KeySynthesizer::shared().focusedWindow().id; });
    CorrectionLearner::setShared(&correctionLearner);
    // Every change made to a dictation's words, from the engine's text to the window, in one order.
    TranscriptChain transcriptChain({ AppSettings::shared(), dictionary, fillerWords, UserDefaults::standard(),
        []() -> std::optional<QString> {
            const std::optional<PowerMode>& mode = PowerModeManager::shared().currentPowerMode();
            return mode ? mode->postTranscriptionCommand : std::nullopt;
        },
        &TranscriptChain::startHookCommand });
    // Text delivery: every key synthesized for a dictation, the auto-send Return included, goes
    // through one typing queue in the order asked.
    SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
    DesktopTextInsertion textInsertion(
        { Pasteboard::shared(), KeySynthesizer::shared(), ScreenContext::shared(), Workspace::shared(),
            Accessibility::shared(), Clock::shared(), typingQueue, [](const QString& title, const QString& body) {
                NotificationManager::shared().showNotification(title, body, false);
            } });
    TextInsertionManager::setShared(&textInsertion);
    ReturnKeyAutoSend autoSend({ KeySynthesizer::shared(), Clock::shared(), typingQueue });
    AutoSendService::setShared(&autoSend);
    // The history of dictations and the daily sweep of its old recordings, which the coordinator starts.
    TranscriptionHistoryStore history({ UserDefaults::standard(), AppPaths::recordingsDir(),
        [&correctionLearner](
            const QString& original, const QString& edited) { correctionLearner.learnFromEdit(original, edited); },
        SetAsideCopies::StoreFiles::standard().history });
    TranscriptionHistoryManager::setShared(&history);
    AudioRetentionSweep audioCleanup(
        { history, AppSettings::shared(), UserDefaults::standard(), Clock::shared(), &PrivateFiles::directory });
    AudioCleanupManager::setShared(&audioCleanup);

    // What is on screen, for the enhancement prompt; its reading is also the live screen-capture probe.
    WindowTitleScreenContext screenContext(
        ScreenContext::shared(), Workspace::shared(), ActiveBrowserInspector::shared(), Clock::shared());
    ScreenContextManager::setShared(&screenContext);
    PermissionsManager::shared().setScreenCaptureProbe([&screenContext] { return screenContext.probeScreenCapture(); });

    // The history of what passed through the clipboard; the launch starts following the clipboard.
    ClipboardHistoryManager clipboardHistory(Pasteboard::shared(), Workspace::shared(), Clock::shared());
    ClipboardHistoryManager::setShared(&clipboardHistory);

    // AI enhancement: the cloud back ends at their configured hosts, the user's trigger-word rules,
    // and the engine that sends each dictation to the chosen model.
    auto* network = new QNetworkAccessManager(&app);
    EnhancementRequests::Options enhancementOptions
        = EnhancementRequests::hostsFrom(UserDefaults::standard(), EnhancementRequests::Options {});
    enhancementOptions.userID = AppSettings::shared().enhancementUserID();
    enhancementOptions.appVersion = UpdateManager::shortVersion();
    EnhancementRequests enhancementRequests(*network, enhancementOptions);
    TriggerWordRules triggerWordRules(UserDefaults::standard());
    TriggerWordRules::setShared(&triggerWordRules);
    // The local model tool follows the model name the settings hold; whether it strips wrappers is
    // read from the stored setting at each reply.
    LocalCLIEnhancementProvider localEnhancement(Clock::shared(),
        { AppSettings::shared().localEnhancementModel(), std::nullopt,
            [] { return LocalCLIEnhancementProvider::storedStripSetting(UserDefaults::standard()); }, std::nullopt,
            std::nullopt });
    QObject::connect(&AppSettings::shared(), &AppSettings::localEnhancementModelChanged, &localEnhancement,
        [&localEnhancement] { localEnhancement.updateModelName(AppSettings::shared().localEnhancementModel()); });
    LocalCLIEnhancementProvider::setShared(&localEnhancement);
    OnDeviceRefinementProvider onDeviceEnhancement(OnDeviceLanguageModel::shared());
    OnDeviceRefinementProvider::setShared(&onDeviceEnhancement);
    // The cloud models the user's Groq and Gemini accounts still offer, at the same hosts as the requests.
    EnhancementProviderCatalog providerCatalog(*network, UserDefaults::standard(), Clock::shared(),
        { enhancementOptions.groqBaseURL, enhancementOptions.geminiBaseURL, enhancementOptions.timeoutMs });
    LangfuseTracer tracer(*network, LangfuseTracer::defaultConfigPath());
    EnhancementEngine enhancementEngine({ AppSettings::shared(), triggerWordRules, enhancementRequests, Clock::shared(),
        localEnhancement, onDeviceEnhancement, [&localEnhancement] { return localEnhancement.resolveExecutablePath(); },
        [&providerCatalog](QString groqKey, QString geminiKey) {
            return providerCatalog.availableModelIDs(std::move(groqKey), std::move(geminiKey));
        },
        [&tracer](const QJsonObject& record) { tracer.traceGeneration(record); } });
    AIEnhancementEngine::setShared(&enhancementEngine);

    // The setup file that moves the dictionary, power modes, trigger rules, filler words and
    // preferences to another computer.
    ConfigurationBackupManager setupBackups(
        { dictionary, fillerWords, triggerWordRules, []() -> PowerModeManager& { return PowerModeManager::shared(); },
            AppSettings::shared(), UserDefaults::standard(), Clock::shared(), UpdateManager::shortVersion() });
    ConfigurationBackupManager::setShared(&setupBackups);

    // The on-device batch engines of the audio package; the router and the coordinator look them up
    // when a take needs them.
    PackageParakeetEngine parakeetEngine(AudioMLPackage::shared());
    ParakeetEngine::setShared(&parakeetEngine);
    PackageSenseVoiceEngine senseVoiceEngine(AudioMLPackage::shared());
    SenseVoiceEngine::setShared(&senseVoiceEngine);
    PackageParaformerEngine paraformerEngine(AudioMLPackage::shared());
    ParaformerEngine::setShared(&paraformerEngine);
    // The model manager's downloads of these models are the engines' own preparations.
    audioPackage.setEngines({ &parakeetEngine, &senseVoiceEngine, &paraformerEngine });

    // Cloud speech-to-text at the configured hosts: Groq or xAI, and Deepgram's batch upload.
    HttpGroqTranscriptionService groqTranscription(
        *network, AppSettings::shared(), HttpGroqTranscriptionService::hostsFrom(UserDefaults::standard()));
    GroqTranscriptionService::setShared(&groqTranscription);
    HttpDeepgramTranscriptionService deepgramTranscription(
        *network, HttpDeepgramTranscriptionService::hostsFrom(UserDefaults::standard()));
    DeepgramTranscriptionService::setShared(&deepgramTranscription);
    // Each Deepgram take with live streaming on opens its own stream at the same host.
    DeepgramStreamingSessions deepgramLiveSessions(
        DeepgramStreamingService::hostsFrom(UserDefaults::standard()), Clock::shared());
    DeepgramStreamingSessions::setShared(&deepgramLiveSessions);

    // The extra hotkeys, made when the coordinator first asks for them once onboarding is complete.
    MultiHotkeyManager::setSharedMaker([&transcriptChain] {
        return new MultiHotkeyManager(
            { UserDefaults::standard(), EventTap::shared(), Accessibility::shared(), AppSettings::shared(),
                NotificationManager::shared(), Pasteboard::shared(), &TranscriptionHistoryManager::shared,
                &TextInsertionManager::shared, [&transcriptChain] { return &transcriptChain; },
                &AIEnhancementEngine::shared, [] { return &PowerModeManager::shared(); },
                [] {
                    // The first window titled "Sayloren" or already active comes forward; none is opened.
                    ApplicationActivation::shared().activate();
                    ApplicationWindows* running = ApplicationWindows::shared();
                    if (!running)
                        return;
                    for (QWidget* window : running->applicationWindows()) {
                        // A window without a title of its own is shown with the application's name.
                        const QString title = window->windowTitle().isEmpty() ? QApplication::applicationDisplayName()
                                                                              : window->windowTitle();
                        if (title.contains(QStringLiteral("Sayloren")) || window->isActiveWindow()) {
                            ApplicationWindows::bringWindowForward(window);
                            return;
                        }
                    }
                } });
    });

    // The tasks found in dictations: loaded here, before the memory of dictations, as the status menu
    // that shows their count is made first at launch.
    CommitmentStore commitmentStore(UserDefaults::standard(), Clock::shared());
    CommitmentMemoryManager::setShared(&commitmentStore);

    // The memory of every dictation, its profile and hint. It loads after the task store, which it
    // empties with itself.
    SaylorenMemoryStore memory({ UserDefaults::standard(), Clock::shared(), errorLogger, &commitmentStore });
    SaylorenMemoryManager::setShared(&memory);
    // A dictation deleted from the history takes its memory entry and waiting task proposals along.
    DeletedDictationsCleanup deletedDictationsCleanup({ history, memory, &commitmentStore });

    // The notes the user writes on the main window's Notes page.
    NotesStore notesStore(UserDefaults::standard(), Clock::shared(), errorLogger);
    NotesManager::setShared(&notesStore);

    // The coordinator exists before the launch finishes, so the settings store their first-launch
    // defaults before the updater reads them.
    // Never destroyed: scheduled work and observers may still refer to it while the process ends.
    AppCoordinator& coordinator = *new AppCoordinator(
        { AppState::shared(), AppSettings::shared(), NotificationManager::shared(), ErrorLogger::shared(),
            UserDefaults::standard(), Clock::shared(), notifications, SystemPermissions::shared(),
            SystemWakeObserver::shared(), *models, usageAnalytics, PermissionsManager::shared(),
            ShortcutManager::shared(), capture, vadManager, dictationSounds, outputStreamMuter, transcriptionEngine,
            textInsertion, enhancementEngine, history, audioCleanup, performanceMonitor, usageMeter, groqTranscription,
            deepgramTranscription, deepgramLiveSessions, transcriptChain, dictionary, screenContext, correctionLearner,
            autoSend, []() -> PowerModeManager& { return PowerModeManager::shared(); }, Workspace::shared(),
            &MultiHotkeyManager::shared, &whisperEngine, &parakeetEngine, &senseVoiceEngine, &paraformerEngine });
    session = &coordinator;
    AppCoordinator::setShared(&coordinator);
    // What is kept of each take once its text is in the window: each store keeps its own record.
    coordinator.recordDeliveredTakes(&history, QStringLiteral("history"),
        [&history](const DeliveredTake& take) { DeliveredTakeRecords::keepInHistory(history, take); });
    coordinator.recordDeliveredTakes(
        &dictationTotals, QStringLiteral("statistics"), [&dictationTotals](const DeliveredTake& take) {
            DeliveredTakeRecords::countInStatistics(dictationTotals, AppState::shared(), take);
        });
    coordinator.recordDeliveredTakes(&memory, QStringLiteral("memory"),
        [&memory](const DeliveredTake& take) { DeliveredTakeRecords::keepInMemory(memory, take); });
    coordinator.recordDeliveredTakes(
        &commitmentStore, QStringLiteral("task list"), [&commitmentStore](const DeliveredTake& take) {
            DeliveredTakeRecords::findTasks(commitmentStore, Clock::shared(), take);
        });
    coordinator.recordDeliveredTakes(&usageAnalytics, QStringLiteral("analytics"),
        [&usageAnalytics](const DeliveredTake& take) { DeliveredTakeRecords::countInAnalytics(usageAnalytics, take); });
    ApplicationMenuActions menuActions({ windows, [&coordinator] { coordinator.toggleDictation(); },
        [] { UpdateManager::shared().checkForUpdates(); }, quit });
    menuServices.emplace(MenuCardServices { AppState::shared(), AppSettings::shared(), history, dictationTotals,
        usageAnalytics, *models, capture, PermissionsManager::shared(), correctionLearner, clipboardHistory,
        Pasteboard::shared(), ShortcutManager::shared(), Clock::shared(), menuActions, &commitmentStore });
    SaylorenApp scene({ windows, OnboardingStateStore::shared(), notifications, Clock::shared(),
        ApplicationActivation::shared(), [] { UpdateManager::shared().checkForUpdates(); },
        [&coordinator] { coordinator.toggleDictation(); }, ShortcutManager::shared(), OnboardingSound::shared(),
        PermissionsManager::shared(), Accessibility::shared() });

    if (platform)
        qCInfo(desktopLog).noquote() << "Wayland session with XWayland: the windows use Qt's" << *platform
                                     << "platform; the shortcut and keys go through the desktop portals.";
    delegate.applicationDidFinishLaunching();
    coordinator.setPresenter(delegate.statusBarController());
    // The user hears once of each copy a store kept of data it could not read. The history keeps its
    // copy on its writer thread, so the first look waits for what the load queued there.
    SetAsideNotice setAsideNotice(
        SetAsideCopies(UserDefaults::standard(), SetAsideCopies::StoreFiles::standard()), NotificationManager::shared());
    static_cast<void>(setAsideNotice.announceAfter(history.writesSettled()));
    // The App Intents of the command line, answered while this process is the running instance.
    AppIntents appIntents({ coordinator, AppState::shared(), Pasteboard::shared(), history, Clock::shared() });
    IntentServer intentServer(
        delegate.instanceLock(), [&appIntents](IntentServer::Intent intent, const IntentServer::Reply& reply) {
            appIntents.perform(intent, reply);
        });
    // A double press of the shortcut raises the first window that is open; it never opens one.
    QObject::connect(&coordinator, &AppCoordinator::mainWindowRequested, &coordinator, [] {
        ApplicationActivation::shared().activate();
        ApplicationWindows* running = ApplicationWindows::shared();
        if (!running)
            return;
        for (QWidget* window : running->applicationWindows()) {
            if (window->isVisible() && !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
                ApplicationWindows::bringWindowForward(window);
                return;
            }
        }
    });
    scene.window()->show();

    const int status = app.exec();
    // The status menu reads the session's services, which end before the delegate that holds it.
    delete delegate.statusBarController();
    return status;
}
