#pragma once

#include "core/Clock.h"
#include "core/FinalizedTranscription.h"
#include "core/TranscriptionProcessingMetadata.h"
#include "services/text/TargetWindow.h"
#include "services/text/TextInsertionManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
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

// The last step of every dictation that produced text: it announces the text, stores it (history
// item with its audio, memory entry, tasks), hands it to the insertion service, counts it, and once
// the text is in, watches for edits and presses Return where auto-send applies.
class DictationDelivery : public QObject
{
    Q_OBJECT
public:
    template <typename T> using ServiceProvider = std::function<T*()>;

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
        // The result services, looked up at each use.
        ServiceProvider<TranscriptionStats> transcriptionStats = {};
        ServiceProvider<SaylorenMemoryManager> memoryManager = {};
        ServiceProvider<CommitmentMemoryManager> commitmentManager = {};
        ServiceProvider<CorrectionLearner> correctionLearner = {};
        ServiceProvider<AutoSendService> autoSendService = {};
        ServiceProvider<Workspace> workspace = {};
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

    // How the delivery reaches back into the session.
    struct Session
    {
        // Returns the session to idle; called where the running program goes idle, before the
        // insertion has finished.
        std::function<void()> returnToIdle;
        // The take is still the session's latest one once its insertion has finished.
        std::function<bool()> isCurrent;
        // Ends the take's records after its insertion.
        std::function<void()> close;
    };

    static constexpr int wordsPerGroup = 3;
    static constexpr double wordGroupDelaySeconds = 0.012;
    // Edits made this soon after the insertion are taken as corrections of the dictated text.
    static constexpr double editCheckDelaySeconds = 4.0;
    // Gives the application time to take in the inserted text before Return sends it.
    static constexpr double autoSendDelaySeconds = 0.2;

    explicit DictationDelivery(Dependencies dependencies, QObject* parent = nullptr);

    void deliver(Item item, Session session);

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
    };
    void finishInsertion(const Inserted& inserted, const Session& session, const InsertionResult& result);
    void applyAutoSend(const TargetWindow& target);
    void storeMemoryAndTasks(const Item& item, const QUuid& entryId, const QDateTime& now);

    template <typename T> static T* resolve(const ServiceProvider<T>& provider)
    {
        return provider ? provider() : nullptr;
    }

    Dependencies m_deps;
};
