#include "app/dictation/DictationDelivery.h"

#include "core/TextMetrics.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/records/AnalyticsManager.h"
#include "services/records/PerformanceMonitor.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/text/AutoSendService.h"
#include "services/text/CorrectionLearner.h"

#include <QPointer>

namespace {

const QString kTextInsertionCategory = QStringLiteral("TextInsertion");
const QString kTranscriptionComplete = QStringLiteral("TranscriptionComplete");

QVariantMap completionUserInfo(const QString& text, const TranscriptionProcessingMetadata& metadata)
{
    return {
        { QStringLiteral("text"), text },
        { QStringLiteral("transcriptionProvider"), metadata.transcriptionProvider.value_or(QString()) },
        { QStringLiteral("transcriptionModel"), metadata.transcriptionModel.value_or(QString()) },
        { QStringLiteral("enhancementProvider"), metadata.enhancementProvider.value_or(QString()) },
        { QStringLiteral("enhancementModel"), metadata.enhancementModel.value_or(QString()) },
        { QStringLiteral("transcriptionLatency"), metadata.transcriptionLatency.value_or(0.0) },
        { QStringLiteral("enhancementLatency"), metadata.enhancementLatency.value_or(0.0) },
        { QStringLiteral("totalLatency"), metadata.totalLatency.value_or(0.0) },
        { QStringLiteral("usedFallback"), metadata.usedFallback },
        { QStringLiteral("fallbackReason"), metadata.fallbackReason.value_or(QString()) },
    };
}

} // namespace

DictationDelivery::DictationDelivery(Dependencies dependencies, DeliveryOwner& owner, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_owner(owner)
{ }

const QStringList& DictationDelivery::autoSendApplications()
{
    static const QStringList applications { QStringLiteral("com.tinyspeck.slackmacgap"),
        QStringLiteral("com.hnc.Discord"), QStringLiteral("com.microsoft.teams2"), QStringLiteral("us.zoom.xos"),
        QStringLiteral("com.apple.iChat"), QStringLiteral("com.electron.whatsapp"),
        QStringLiteral("com.telegram.desktop"), QStringLiteral("com.google.Chrome"), QStringLiteral("com.apple.Safari"),
        QStringLiteral("org.mozilla.firefox"), QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("com.apple.Terminal"), QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("com.microsoft.VSCode"), QStringLiteral("com.linearmouse.LinearMouse") };
    return applications;
}

void DictationDelivery::recordInsertionLatency(TranscriptionProcessingMetadata& metadata, double latency,
    const std::optional<QDateTime>& recordingStartedAt, const QDateTime& now)
{
    metadata.textInsertionLatency = latency;
    if (recordingStartedAt)
        metadata.totalLatency = Clock::secondsBetween(*recordingStartedAt, now);
    else
        metadata.totalLatency = metadata.totalLatency.value_or(0.0) + latency;
}

void DictationDelivery::deliver(Item item, DictationTake& take)
{
    const QString& outputText = item.outputText;
    const double duration = item.duration;
    const TranscriptionProcessingMetadata& metadata = item.metadata;
    const qint64 wordCount = TextMetrics::spaceSeparatedWordCount(outputText);

    m_deps.notificationCenter.post(kTranscriptionComplete, completionUserInfo(outputText, metadata));

    TranscriptionHistoryManager& history = m_deps.historyManager;
    std::optional<QString> audioFilePath;
    if (m_deps.settings.keepAudioHistory() && item.audio && !item.audio->isEmpty())
        audioFilePath = history.saveAudio(*item.audio, QUuid::createUuid());

    const QDateTime now = m_deps.clock.now();
    const TranscriptionHistoryItem stored { QUuid::createUuid(), now, duration, outputText, audioFilePath,
        item.transcription.originalText, item.transcription.translatedText, item.transcription.detectedLanguage,
        item.rawTranscriptionText, metadata };
    QList<TranscriptionHistoryItem> items = history.transcriptions();
    items.prepend(stored);
    history.setTranscriptions(items);
    history.saveHistory();

    // The memory entry takes the item's id, so deleting the item finds what was made from it.
    storeMemoryAndTasks(item, stored.id, now);

    if (!item.insert) {
        const QPointer<DictationTake> delivered(&take);
        m_owner.returnToIdle(take);
        if (delivered)
            m_owner.close(*delivered);
        return;
    }

    const QDateTime insertionStartedAt = m_deps.clock.now();
    m_deps.performanceMonitor.markTextInsertionStarted();

    TextInsertionManager& insertion = m_deps.textInsertionManager;
    const QString remainder = insertion.takeRemainderAfterPrologue(outputText, item.target);
    const bool typed = !item.rewritten && !m_deps.settings.aiEnhancementEnabled()
        && m_deps.settings.recorderStyle() == RecorderStyle::mini;
    const Inserted inserted { stored.id, insertionStartedAt, outputText, item.recordingStartedAt, item.target, typed,
        &take };
    QPointer<DictationDelivery> self(this);
    // The completion may run after a new take has begun; it acts for this take only.
    const auto completion = [self, inserted](const InsertionResult& result) {
        if (self)
            self->finishInsertion(inserted, result);
    };
    const double processingTime = metadata.totalLatency.value_or(duration);

    if (typed) {
        insertion.insertInWordGroups(remainder, wordsPerGroup, wordGroupDelaySeconds, item.target, completion);
        m_owner.returnToIdle(take);
        m_deps.analyticsManager.recordTranscription(wordCount, duration, processingTime);
        m_deps.transcriptionStats.recordSession(wordCount, duration);
        m_deps.appState.recordTranscription(wordCount);
        return;
    }

    // Without a typed-ahead prologue the remainder is the whole text.
    insertion.insertText(remainder, item.target, completion);
    m_deps.analyticsManager.recordTranscription(wordCount, duration, processingTime);
    m_deps.appState.recordTranscription(wordCount);
    m_owner.returnToIdle(take);
    m_deps.notificationManager.notifyTranscriptionComplete(outputText, static_cast<int>(wordCount), duration);
}

QString DictationDelivery::failedTakeText(const QString& reason)
{
    return QStringLiteral("Transcription failed: %1\nThe recording was kept: use Re-transcribe to get its text.")
        .arg(reason);
}

bool DictationDelivery::keepFailedTake(
    const QByteArray& audio, double duration, TranscriptionProcessingMetadata metadata, const QString& reason)
{
    if (audio.isEmpty())
        return false;
    TranscriptionHistoryManager& history = m_deps.historyManager;
    const std::optional<QString> audioFilePath = history.saveAudio(audio, QUuid::createUuid());
    if (!audioFilePath)
        return false;
    metadata.usedFallback = true;
    metadata.fallbackReason = reason;
    // Empty recogniser texts: nothing was heard, and an edit of the item teaches the corrections nothing.
    const TranscriptionHistoryItem stored { QUuid::createUuid(), m_deps.clock.now(), duration, failedTakeText(reason),
        audioFilePath, QString(), std::nullopt, std::nullopt, QString(), metadata };
    QList<TranscriptionHistoryItem> items = history.transcriptions();
    items.prepend(stored);
    history.setTranscriptions(items);
    history.saveHistory();
    return true;
}

void DictationDelivery::storeMemoryAndTasks(const Item& item, const QUuid& entryId, const QDateTime& now)
{
    const std::optional<RunningApplication> front = m_deps.workspace.frontmostApplication();
    const std::optional<QString> windowTitle = m_deps.textInsertionManager.focusedWindowTitle();

    // An application without a name is remembered as none.
    const std::optional<QString> frontName
        = front && !front->localizedName.isEmpty() ? std::optional(front->localizedName) : std::nullopt;
    const SaylorenMemoryEntry entry { entryId, now, item.outputText, item.duration, item.metadata.transcriptionModel,
        item.metadata.transcriptionProvider, false, false, false, frontName, windowTitle };
    if (SaylorenMemoryManager* memory = m_deps.memoryManager) {
        QList<SaylorenMemoryEntry> entries = memory->entries();
        entries.prepend(entry);
        memory->setEntries(entries);
        memory->saveEntries();
        memory->rebuildProfile();
        memory->refreshCoachInsight();
    }

    // Tasks are searched for only in what was transcribed on this computer.
    if (item.transcribedOnDevice) {
        if (CommitmentMemoryManager* commitments = m_deps.commitmentManager)
            commitments->ingest(item.transcription.originalText, entry.id, now, m_deps.clock.timeZone());
    }
}

void DictationDelivery::finishInsertion(const Inserted& inserted, const InsertionResult& result)
{
    // A take started since owns the session's records and the performance session now.
    const bool current = inserted.take && m_owner.isCurrent(*inserted.take);
    PerformanceMonitor& monitor = m_deps.performanceMonitor;
    if (current)
        monitor.markTextInsertionCompleted();

    const double latency = Clock::secondsBetween(inserted.startedAt, m_deps.clock.now());
    m_deps.historyManager.recordInsertionLatency(
        inserted.itemId,
        [this, startedAt = inserted.recordingStartedAt](TranscriptionProcessingMetadata& metadata, double value) {
            recordInsertionLatency(metadata, value, startedAt, m_deps.clock.now());
        },
        latency);

    if (result.error) {
        m_deps.errorLogger.logWarning(TextInsertionErrors::description(*result.error), kTextInsertionCategory);
    } else if (result.deliveredToClipboard) {
        // Nothing reached the window: there is no edit to watch there and nothing for Return to send.
        m_deps.errorLogger.logInfo(
            QStringLiteral("Text copied to the clipboard instead of inserted"), kTextInsertionCategory);
    } else {
        m_deps.errorLogger.logInfo(inserted.streamed ? QStringLiteral("Text inserted via streaming")
                                                     : QStringLiteral("Text inserted directly"),
            kTextInsertionCategory);
        m_deps.correctionLearner.scheduleEditCheck(inserted.outputText, editCheckDelaySeconds, inserted.target);
        applyAutoSend(inserted.target);
    }

    if (!current)
        return;
    monitor.finishSession();
    m_owner.close(*inserted.take);
}

void DictationDelivery::applyAutoSend(const TargetWindow& target)
{
    if (!m_deps.settings.autoSendEnabled())
        return;
    const std::optional<RunningApplication> front = m_deps.workspace.frontmostApplication();
    if (!front || !front->bundleIdentifier || !autoSendApplications().contains(*front->bundleIdentifier))
        return;
    m_deps.autoSendService.scheduleSend(false, autoSendDelaySeconds, target);
}
