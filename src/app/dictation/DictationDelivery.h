#pragma once

#include "app/dictation/DeliveredTake.h"
#include "app/dictation/DictationTake.h"
#include "core/Clock.h"
#include "core/FinalizedTranscription.h"
#include "core/TranscriptionProcessingMetadata.h"
#include "services/text/TargetWindow.h"
#include "services/text/TextInsertionManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class AutoSendService;
class CorrectionLearner;
class ErrorLogger;
class NotificationCenter;
class NotificationManager;
class PerformanceMonitor;
class TranscriptChain;
class TranscriptionHistoryManager;
class Workspace;

// What the delivery asks of the session whose take it delivers.
class DeliveryOwner
{
public:
    virtual ~DeliveryOwner() = default;

    // Returns the session to idle after `take`; called where the running program goes idle, before
    // the insertion has finished.
    virtual void returnToIdle(DictationTake& take) = 0;
    // `take` is still the session's latest one once its insertion has finished.
    virtual bool isCurrent(const DictationTake& take) const = 0;
    // Ends the records of `take` after its insertion.
    virtual void close(DictationTake& take) = 0;
};

// The last step of every dictation that produced text. The text goes to the window first: the
// delivery hands it to the insertion service, announces it and returns the session to idle. Once the
// insertion has ended it watches for edits, presses Return where auto-send applies, and hands the
// finished take, with the outcome of its insertion, to whatever keeps records of it (takeDelivered):
// the history, the statistics, the memory, the tasks and the analytics, none of which the delivery
// knows. A record that is slow or fails can neither delay nor lose the text.
class DictationDelivery : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        AppSettings& settings;
        NotificationManager& notificationManager;
        ErrorLogger& errorLogger;
        Clock& clock;
        NotificationCenter& notificationCenter;
        // Where a failed take's recording is kept; a delivered take's records are its subscribers'.
        TranscriptionHistoryManager& historyManager;
        PerformanceMonitor& performanceMonitor;
        TextInsertionManager& textInsertionManager;
        // Its last step, the text replacements, runs on the text right before it is inserted.
        const TranscriptChain& transcriptChain;
        CorrectionLearner& correctionLearner;
        AutoSendService& autoSendService;
        Workspace& workspace;
    };

    // What a finished take hands over.
    struct Item
    {
        // The text to insert and store, and the cleaned text before enhancement.
        QString outputText;
        QString rawTranscriptionText;
        // The engine's texts: the original (also what tasks are searched in), translation, language.
        FinalizedTranscription transcription;
        double duration = 0;
        // The take's record, as the history stores it.
        TranscriptionProcessingMetadata metadata;
        std::optional<QByteArray> audio;
        std::optional<QDateTime> recordingStartedAt;
        // Transcribed on this computer: its text is searched for tasks.
        bool transcribedOnDevice = false;
        // A language model wrote `outputText`: it is pasted whole, never typed in word groups.
        bool rewritten = false;
        TargetWindow target;
        // False when the program is quitting: the text is stored, and nothing is typed, pasted or
        // announced.
        bool insert = true;
    };

    static constexpr int wordsPerGroup = 3;
    static constexpr double wordGroupDelaySeconds = 0.012;
    // Edits made this soon after the insertion are taken as corrections of the dictated text.
    static constexpr double editCheckDelaySeconds = 4.0;
    // Gives the application time to take in the inserted text before Return sends it.
    static constexpr double autoSendDelaySeconds = 0.2;

    DictationDelivery(Dependencies dependencies, DeliveryOwner& owner, QObject* parent = nullptr);

    // Delivers the text of `take`, which the owner then returns to idle and closes.
    void deliver(Item item, DictationTake& take);
    // The program is quitting: the takes whose insertion has not ended are handed to their records
    // now, without an outcome, as the event loop will not be there when it ends.
    void recordUnfinishedTakes();
    // A take whose transcription failed: its recording is kept, whatever the audio setting, under a
    // history item whose text says it failed and why, so that Re-transcribe can still give its words.
    // Nothing is typed, announced, counted or remembered. False when the recording could not be
    // written: then nothing is stored.
    bool keepFailedTake(
        const QByteArray& audio, double duration, TranscriptionProcessingMetadata metadata, const QString& reason);
    // What the history item of a failed take says.
    static QString failedTakeText(const QString& reason);

    // Bundle identifiers of the applications in which auto-send presses Return.
    static const QStringList& autoSendApplications();
    // Sets the insertion latency and the total latency, measured from `recordingStartedAt` until
    // `now` (absent: the latencies add up).
    static void recordInsertionLatency(TranscriptionProcessingMetadata& metadata, double latency,
        const std::optional<QDateTime>& recordingStartedAt, const QDateTime& now);

signals:
    // A take's text has gone to the window, or could not (its outcome says which); once per take,
    // after its insertion has ended.
    void takeDelivered(const DeliveredTake& take);

private:
    // A take from the hand-over of its text until its records have it.
    struct Pending
    {
        DeliveredTake delivered;
        QDateTime insertionStartedAt;
        std::optional<QDateTime> recordingStartedAt;
        TargetWindow target;
        // The take may be gone once the insertion ends.
        QPointer<DictationTake> take;
        // The insertion has been started and the session returned to idle.
        bool handedOver = false;
        std::optional<InsertionResult> result;
        bool recorded = false;
    };
    // The insertion has ended with `result`; acted on once the take has been handed over, since an
    // insertion can end before it returns.
    void insertionEnded(const std::shared_ptr<Pending>& pending, const InsertionResult& result);
    void finishInsertion(const std::shared_ptr<Pending>& pending);
    void applyAutoSend(const TargetWindow& target);
    // The application and window the text goes to, as the memory keeps them.
    void readDestination(DeliveredTake& delivered) const;
    // Hands `pending` to its records, once.
    void record(const std::shared_ptr<Pending>& pending);

    Dependencies m_deps;
    DeliveryOwner& m_owner;
    std::vector<std::shared_ptr<Pending>> m_pending;
};
