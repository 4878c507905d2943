#pragma once

#include "app/DictationTake.h"
#include "app/SessionDependencies.h"
#include "core/AIModel.h"
#include "core/RecordingSession.h"
#include "core/RecordingState.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

// The local start of a take: the model is made ready (a Whisper load, a batch model's preparation),
// then the take begins recording with the live engine and buffer hooks its engine kind needs.
class DictationStarter : public QObject
{
    Q_OBJECT
public:
    template <typename T> using ServiceProvider = SessionDependencies::ServiceProvider<T>;

    // What the start works with of the session that owns the takes.
    struct Dependencies
    {
        const SessionDependencies& session;
        // The session's services it caches once found.
        ServiceProvider<AudioManager> audioManager = {};
        ServiceProvider<WhisperEngine> whisperEngine = {};
        ServiceProvider<TranscriptionEngine> transcriptionEngine = {};
        ServiceProvider<ShortcutManager> shortcutManager = {};
        // Makes a new take the session's own.
        std::function<DictationTake&()> beginTake = {};
        std::function<DictationTake*()> runningTake = {};
        std::function<bool()> useWhisper = {};
        std::function<RecordingEngineKind()> currentEngineKind = {};
        std::function<void(const RecordingState&)> redrawIcon = {};
        std::function<void(bool visible)> setRecordingWindowVisible = {};
        // Unmutes what the take muted.
        std::function<void(DictationTake&)> restoreMutedOutput = {};
        std::function<void(const QString&)> reportStartFailure = {};
        // Starts a take of a cloud model.
        std::function<void(const AIModel&)> beginCloudRecording = {};
        // The running take has recorded for as long as a take may.
        std::function<void()> reachedMaximumDuration = {};
        // The engines' completions for the results of a take, held weakly.
        std::function<WhisperEngine::ResultCompletion(DictationTake&)> whisperResults = {};
        std::function<TranscriptionEngine::TextCompletion(DictationTake&)> speechResults = {};
    };

    explicit DictationStarter(Dependencies dependencies, QObject* parent = nullptr);

    // Makes `model` ready when it is not, then begins recording; `whisper` tells that the take
    // transcribes with Whisper.
    void prepareAndBegin(const AIModel& model, bool whisper);
    void handleWhisperModelLoaded(
        Expected<void, WhisperEngine::WhisperError> outcome, const QDateTime& loadStartedAt, const AIModel& model);
    void prepareLocalBatchModel(const AIModel& model);
    void handleLocalBatchModelPrepared(Expected<void> outcome, const AIModel& model);
    // Begins a take of the current model: sounds, mute, overlay, capture and the engine's live hooks.
    void beginRecording();

private:
    template <typename T> static T* resolveService(const ServiceProvider<T>& provider)
    {
        return provider ? provider() : nullptr;
    }

    Dependencies m_deps;
};
