#pragma once

#include "app/CoordinatorFixture.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/text/ActiveBrowserInspector.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeMemoryServices.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/FakeWorkspace.h"

// The coordinator with the services of the result pipeline and the finalize step as recording fakes.
// The power mode manager is the real one, over a fake desktop; the hook start is recorded.
class ResultsFixture : public CoordinatorFixture
{
protected:
    ResultsFixture()
    {
        for (CallRecorder* fake : std::initializer_list<CallRecorder*> {
                 &dictionary, &fillers, &screen, &learner, &autoSend, &stats, &memory, &commitments })
            fake->sharedLog = &log;
    }

    std::unique_ptr<AppCoordinator> makeResultsCoordinator()
    {
        auto coordinator = makeCoordinator();
        AppCoordinator::ResultServices services;
        services.dictionaryManager = [this] { return &dictionary; };
        services.fillerWordManager = [this] { return &fillers; };
        services.screenContextManager = [this] { return &screen; };
        services.correctionLearner = [this] { return &learner; };
        services.autoSendService = [this] { return &autoSend; };
        services.transcriptionStats = [this] { return &stats; };
        services.memoryManager = [this] { return &memory; };
        services.commitmentManager = [this] { return &commitments; };
        services.powerModeManager = [this] { return &powerModes(); };
        services.workspace = [this] { return &workspace; };
        services.startHook = [this](const QString& command, const QString& transcript) {
            const QString call = QStringLiteral("hook(%1, %2)").arg(command, transcript);
            hooks << call;
            log << call;
        };
        coordinator->setResultServices(std::move(services));
        return coordinator;
    }

    PowerModeManager& powerModes()
    {
        if (!m_powerModes)
            m_powerModes = std::make_unique<PowerModeManager>(
                defaults(), clock(), workspace, browser, AppSettings::shared(), NotificationCenter::shared());
        return *m_powerModes;
    }

    // Makes a mode with `command` as hook the current one.
    void useHook(const std::optional<QString>& command)
    {
        PowerMode mode;
        mode.id = QUuid::createUuid();
        mode.name = QStringLiteral("Hooked");
        mode.postTranscriptionCommand = command;
        powerModes().setPowerModes({ mode });
        powerModes().applyPowerMode(mode);
    }

    // A take of `model`, recognised by `kind`, that has stopped and waits for its transcript.
    void beginProcessingTake(AppCoordinator& coordinator, const AIModel& model,
        RecordingEngineKind kind = RecordingEngineKind::appleSpeech())
    {
        DictationTake& take = coordinator.beginTake();
        take.setSession(RecordingSession::make(model, std::move(kind)));
        take.beginRecordingPhase(model);
        appState.setRecordingState(RecordingState::processing());
    }

    QStringList noticeTitles() const
    {
        QStringList titles;
        for (const NotificationRequest& request : notificationCenter.requests)
            titles << request.content.title;
        return titles;
    }
    const NotificationContent* notice(const QString& title) const
    {
        for (const NotificationRequest& request : notificationCenter.requests)
            if (request.content.title == title)
                return &request.content;
        return nullptr;
    }

    // The calls of `log` that start with one of `prefixes`, in order.
    QStringList callsOf(const QStringList& prefixes) const
    {
        QStringList calls;
        for (const QString& call : log)
            for (const QString& prefix : prefixes)
                if (call.startsWith(prefix)) {
                    calls << call;
                    break;
                }
        return calls;
    }

    static AIModel whisperModel()
    {
        return model(QStringLiteral("whisper-base"), AIModelBackend::whisper, ModelCategory::local,
            QStringLiteral("Whisper Base"));
    }

public:
    FakeDictionaryManager dictionary;
    FakeFillerWordManager fillers;
    FakeScreenContextManager screen;
    FakeCorrectionLearner learner;
    FakeAutoSendService autoSend;
    FakeTranscriptionStats stats;
    FakeSaylorenMemoryManager memory;
    FakeCommitmentMemoryManager commitments;
    FakeWorkspace workspace;
    FakeBrowserTabReader browserReader;
    ActiveBrowserInspector browser { workspace, browserReader };
    QStringList hooks;

private:
    std::unique_ptr<PowerModeManager> m_powerModes;
};
