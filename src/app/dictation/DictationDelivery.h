#pragma once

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
#include <optional>

class AnalyticsManager;
class AppSettings;
class AppState;
class AutoSendService;
class CommitmentMemoryManager;
class CorrectionLearner;
class ErrorLogger;
class NotificationCenter;
class NotificationManager;
class PerformanceMonitor;
class SaylorenMemoryManager;
class TranscriptionHistoryManager;
class TranscriptionStats;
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

// The last step of every dictation that produced text: it announces the text, stores it (history
// item with its audio, memory entry, tasks), hands it to the insertion service, counts it, and once
// the text is in, watches for edits and presses Return where auto-send applies.
class DictationDelivery : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        AppState& appState;
        AppSettings& settings;
        NotificationManager& notificationManager;
        ErrorLogger& errorLogger;
        Clock& clock;
        NotificationCenter& notificationCenter;
        AnalyticsManager& analyticsManager;
        TranscriptionHistoryManager& historyManager;
        PerformanceMonitor& performanceMonitor;
        TextInsertionManager& textInsertionManager;
        TranscriptionStats& transcriptionStats;
        CorrectionLearner& correctionLearner;
        AutoSendService& autoSendService;
        Workspace& workspace;
        // Null while the program keeps no memory of what was said: a take then stores neither.
        SaylorenMemoryManager* memoryManager = nullptr;
        CommitmentMemoryManager* commitmentManager = nullptr;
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

private:
    struct Inserted
    {
        QUuid itemId;
        QDateTime startedAt;
        QString outputText;
        std::optional<QDateTime> recordingStartedAt;
        TargetWindow target;
        bool streamed = false;
        // The take may be gone once the insertion finishes.
        QPointer<DictationTake> take;
    };
    void finishInsertion(const Inserted& inserted, const InsertionResult& result);
    void applyAutoSend(const TargetWindow& target);
    void storeMemoryAndTasks(const Item& item, const QUuid& entryId, const QDateTime& now);

    Dependencies m_deps;
    DeliveryOwner& m_owner;
};
