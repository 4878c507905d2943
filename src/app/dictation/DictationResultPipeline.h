#pragma once

#include "app/dictation/DictationDelivery.h"
#include "app/dictation/DictationTake.h"
#include "app/dictation/RecognitionRoute.h"
#include "app/dictation/SessionDependencies.h"
#include "core/Clock.h"
#include "core/EnhancementModel.h"
#include "core/FinalizedTranscription.h"
#include "services/audio/AudioManager.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/models/ModelManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/permissions/PermissionsManager.h"
#include "services/recognition/TranscriptionEngine.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/PerformanceMonitor.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/text/AutoSendService.h"
#include "services/text/CorrectionLearner.h"
#include "services/text/DictionaryManager.h"
#include "services/text/FillerWordManager.h"
#include "services/text/ScreenContextManager.h"
#include "services/text/TextInsertionManager.h"
#include "services/text/TranscriptChain.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AnalyticsManager;
class AppSettings;
class AppState;
class NotificationCenter;
class NotificationManager;
class PowerModeManager;
class Workspace;

// What the result pipeline asks of the session that owns the takes.
class ResultOwner
{
public:
    virtual ~ResultOwner() = default;

    // The session's running take, or null between takes.
    virtual DictationTake* runningTake() const = 0;
    // A take that fails while it still records: its capture ends.
    virtual void endCaptureOfFailedTake(DictationTake& take) = 0;
    // The session's common end of a failed transcription.
    virtual void failTranscription(const QString& message) = 0;
    // The same, with `noticeBody` in place of the message in the user's notice.
    virtual void failTranscription(const QString& message, const QString& noticeBody) = 0;
    // Lets a delivered take go once its insertion has finished.
    virtual void releaseTake(DictationTake* take) = 0;
};

// From an engine's transcript to the delivered text: it takes the first result of the running take,
// drops hallucinations, cleans the text, types the matching prefix ahead, applies trigger words and
// the enhancement (with its deadline and fallbacks), and hands the final text to the delivery.
class DictationResultPipeline : public QObject, public TranscriptSink, private DeliveryOwner
{
    Q_OBJECT
public:
    // How long context capture and enhancement together may take before the cleaned text is
    // delivered without enhancement.
    static constexpr Clock::Milliseconds enhancementDeadline = 30000;

    DictationResultPipeline(const SessionDependencies& session, ResultOwner& owner, QObject* parent = nullptr);

    // Entry points of the engines, for the result of `take` (absent: the running take). A result for
    // a take that is not the running one is dropped.
    void handleWhisperResult(Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result,
        DictationTake* take = nullptr) override;
    void handleAppleSpeechResult(
        Expected<QString, TranscriptionEngine::TranscriptionError> result, DictationTake* take = nullptr) override;
    // A cloud service's transcript of `take`, recorded with `model` for `duration` seconds.
    void handleCloudResult(
        Expected<QString> result, const AIModel& model, double duration, DictationTake* take) override;
    // Guards, cleaning, typed-ahead prologue, trigger words and enhancement, then the finalize step.
    // The first result of a take is taken; any later one for the same take is dropped.
    void processAndInsertText(FinalizedTranscription transcription, double duration, DictationTake* take = nullptr);

    // Hands the final text with the take's record to the delivery and returns the session to idle.
    // `rawTranscriptionText` is the cleaned text before enhancement; `transcription` the engine's;
    // `rewritten` says that a language model wrote `outputText`.
    // `insert` false stores the text without typing it (the program is quitting).
    void finalizeTranscription(DictationTake& take, const QString& outputText, const QString& rawTranscriptionText,
        const FinalizedTranscription& transcription, double duration, bool rewritten = false, bool insert = true);

    // The program is quitting: a take whose result was accepted but is still being enhanced goes to
    // the history with its whole transcript, as a failed enhancement delivers it, and nothing is typed;
    // takes still being inserted go to their records as they are.
    void keepTakesAtQuit();

    // The last step, whose takeDelivered the records of every take follow.
    DictationDelivery& delivery() { return m_delivery; }

private:
    DictationTake* currentTake() const;
    // The running take when `take` is it (absent: the running take), else null.
    DictationTake* runningTake(DictationTake* take) const;
    // The pipeline may take a result for `take` now: the session is processing, `take` is the running
    // take and has no result yet.
    bool canAcceptResult(DictationTake* take) const;
    // A failure for another take, or for a take whose result is already being delivered.
    bool failureComesTooLate(DictationTake* take) const;
    // A failed transcription of `take`: logged, the capture ended, the take failed; nothing when the
    // failure comes too late.
    void failTake(DictationTake* take, const QString& description, const ErrorLogger::Context& context);
    // The transcription phase of `take` ends with a result the pipeline may take; false when it may not.
    bool beginResult(DictationTake* take);
    // The take whose result the pipeline takes now, or null when it must not.
    DictationTake* acceptResult(DictationTake* take);
    double lastRecordingDuration();
    void dropAsHallucination(DictationTake& take);
    // `take` is the running take, still waiting for its enhancement.
    bool stillEnhancing(const QPointer<DictationTake>& take) const;
    // The cleaned transcript goes out whole, through the "Enhancement Failed" notice; stored only, without
    // notice, when the program is quitting.
    void deliverWithoutEnhancement(DictationTake& take, const FinalizedTranscription& transcription, double duration,
        const QString& text, const QString& reason, bool quitting = false);
    // `text` is what the model rewrites; `original` what is delivered when it fails.
    QCoro::Task<> enhanceAndFinalize(FinalizedTranscription transcription, double duration, QString text,
        QString original, EnhancementModel model, QString apiKey, std::optional<QString> prompt,
        std::optional<QString> vocabulary, QPointer<DictationTake> take);
    DictationDelivery::Dependencies deliveryDependencies();
    // The delivered take finishes, is current while it is the running take, and is let go once closed.
    void returnToIdle(DictationTake& take) override;
    bool isCurrent(const DictationTake& take) const override;
    void close(DictationTake& take) override;

    // What the take being enhanced delivers when its enhancement does not come.
    struct Enhancing
    {
        QPointer<DictationTake> take;
        FinalizedTranscription transcription;
        double duration = 0;
        QString original;
    };

    const SessionDependencies& m_session;
    ResultOwner& m_owner;
    std::optional<Enhancing> m_enhancing;
    DictationDelivery m_delivery;
};
