// Finalization and delivery of a dictation: announce, store, insert, count, return to idle.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "core/TextMetrics.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"

#include <QPointer>

namespace {

const QString kTextInsertionCategory = QStringLiteral("TextInsertion");
const QString kTranscriptionComplete = QStringLiteral("TranscriptionComplete");
constexpr int kWordsPerGroup = 3;
constexpr double kWordGroupDelaySeconds = 0.012;
constexpr double kEditCheckDelaySeconds = 4.0;
constexpr double kAutoSendDelaySeconds = 0.2;

qint64 spaceSeparatedWordCount(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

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

const QStringList& AppCoordinator::autoSendApplications()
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

const QStringList& AppCoordinator::localEngineProviderLabels()
{
    static const QStringList labels { QStringLiteral("Apple Speech"), QStringLiteral("Local Whisper"),
        QStringLiteral("Parakeet"), QStringLiteral("SenseVoice"), QStringLiteral("Paraformer") };
    return labels;
}

void AppCoordinator::recordLifetimeTotals(const QString& text)
{
    m_deps.appState.recordTranscription(spaceSeparatedWordCount(text));
}

QString AppCoordinator::remainderAfterPrologue(const QString& prologue, const QString& outputText)
{
    if (prologue.isEmpty())
        return outputText;
    const QString common = TextMetrics::commonPrefix(prologue, outputText);
    const int typedTooMuch = TextMetrics::graphemeCount(prologue) - TextMetrics::graphemeCount(common);
    // The prologue is already in the document; typing the whole text after a prologue that differs
    // from its start would leave that start there twice.
    if (typedTooMuch > 0) {
        if (TextInsertionManager* insertion = textInsertionManager())
            insertion->pressBackspace(typedTooMuch);
    }
    return outputText.mid(common.size());
}

void AppCoordinator::finalizeTranscription(const QString& outputText, const std::optional<QString>& originalText,
    const std::optional<QString>& translatedText, const std::optional<QString>& detectedLanguage, double duration,
    const std::optional<QString>& rawTranscriptionText, const std::optional<QString>& commitmentSourceText)
{
    m_deps.appState.setRecordingStatusDetail(QStringLiteral("Finalising text..."));
    const qint64 wordCount = spaceSeparatedWordCount(outputText);
    const std::optional<qint64> audioByteCount
        = lastRecordedAudioData ? std::optional<qint64>(lastRecordedAudioData->size()) : std::nullopt;
    const TranscriptionProcessingMetadata metadata = buildHistoryMetadata(audioByteCount, duration);

    m_deps.notificationCenter.post(kTranscriptionComplete, completionUserInfo(outputText, metadata));

    TranscriptionHistoryManager* history = resolveService(m_deps.historyManager);
    std::optional<QString> audioFilePath;
    if (m_deps.settings.keepAudioHistory() && lastRecordedAudioData && !lastRecordedAudioData->isEmpty() && history)
        audioFilePath = history->saveAudio(*lastRecordedAudioData, QUuid::createUuid());
    lastRecordedAudioData.reset();

    const QDateTime now = m_deps.clock.now();
    TranscriptionHistoryItem item { QUuid::createUuid(), now, duration, outputText, audioFilePath,
        originalText.value_or(outputText), translatedText, detectedLanguage, rawTranscriptionText.value_or(outputText),
        metadata };
    if (history) {
        QList<TranscriptionHistoryItem> items = history->transcriptions();
        items.prepend(item);
        history->setTranscriptions(items);
        history->saveHistory();
    }

    Workspace* workspace = resolveService(m_resultServices.workspace);
    const std::optional<RunningApplication> front
        = workspace ? workspace->frontmostApplication() : std::optional<RunningApplication>();
    TextInsertionManager* insertion = textInsertionManager();
    const std::optional<QString> windowTitle = insertion ? insertion->focusedWindowTitle() : std::nullopt;

    SaylorenMemoryEntry entry { QUuid::createUuid(), now, outputText, duration, metadata.transcriptionModel,
        metadata.transcriptionProvider, false, false, false,
        front ? std::optional<QString>(front->localizedName) : std::nullopt, windowTitle };
    if (SaylorenMemoryManager* memory = resolveService(m_resultServices.memoryManager)) {
        QList<SaylorenMemoryEntry> entries = memory->entries();
        entries.prepend(entry);
        memory->setEntries(entries);
        memory->saveEntries();
        memory->rebuildProfile();
        memory->refreshCoachInsight();
    }

    if (metadata.transcriptionProvider && localEngineProviderLabels().contains(*metadata.transcriptionProvider)) {
        if (CommitmentMemoryManager* commitments = resolveService(m_resultServices.commitmentManager))
            commitments->ingest(commitmentSourceText.value_or(outputText), entry.id, now, m_deps.clock.timeZone());
    }

    const QDateTime insertionStartedAt = m_deps.clock.now();
    PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor);
    if (monitor)
        monitor->markTextInsertionStarted();

    QString prologue;
    if (insertion) {
        prologue = insertion->streamedPrologue();
        insertion->setStreamedPrologue(QString());
    }
    const QString remainder = remainderAfterPrologue(prologue, outputText);

    // The completion may run after a new take has begun; it acts for this take only.
    const std::optional<QUuid> takeId = activeTakeId();
    const std::optional<QDateTime> takeStartedAt = m_recordingStartedAt;
    const QUuid itemId = item.id;
    QPointer<AppCoordinator> self(this);
    const double processingTime = metadata.totalLatency.value_or(duration);

    if (!m_deps.settings.aiEnhancementEnabled() && m_deps.settings.recorderStyle() == RecorderStyle::mini) {
        if (insertion) {
            insertion->insertInWordGroups(remainder, kWordsPerGroup, kWordGroupDelaySeconds,
                [self, itemId, insertionStartedAt, outputText, takeId, takeStartedAt](
                    std::optional<TextInsertionError> failure) {
                    if (self)
                        self->finishInsertion(
                            itemId, insertionStartedAt, outputText, takeId, takeStartedAt, failure, true);
                });
        }
        m_deps.appState.setRecordingState(RecordingState::idle());
        m_deps.appState.setRecordingStatusDetail(std::nullopt);
        clearAcceptedResultWithoutTake();
        redrawIcon(RecordingState::idle());
        if (m_deps.analyticsManager)
            m_deps.analyticsManager->recordTranscription(wordCount, duration, processingTime);
        if (TranscriptionStats* stats = resolveService(m_resultServices.transcriptionStats))
            stats->recordSession(wordCount, duration);
        recordLifetimeTotals(outputText);
        return;
    }

    if (insertion) {
        // Without a typed-ahead prologue the remainder is the whole text.
        insertion->insertText(remainder,
            [self, itemId, insertionStartedAt, outputText, takeId, takeStartedAt](
                std::optional<TextInsertionError> failure) {
                if (self)
                    self->finishInsertion(
                        itemId, insertionStartedAt, outputText, takeId, takeStartedAt, failure, false);
            });
    }
    if (m_deps.analyticsManager)
        m_deps.analyticsManager->recordTranscription(wordCount, duration, processingTime);
    recordLifetimeTotals(outputText);
    m_deps.appState.setRecordingState(RecordingState::idle());
    m_deps.appState.setRecordingStatusDetail(std::nullopt);
    clearAcceptedResultWithoutTake();
    redrawIcon(RecordingState::idle());
    m_deps.notificationManager.notifyTranscriptionComplete(outputText, static_cast<int>(wordCount), duration);
}

void AppCoordinator::finishInsertion(const QUuid& itemId, const QDateTime& insertionStartedAt,
    const QString& outputText, const std::optional<QUuid>& takeId, const std::optional<QDateTime>& takeStartedAt,
    std::optional<TextInsertionError> failure, bool streamed)
{
    // A take started since the finalize owns the running record and the performance session now.
    const bool sameTake = activeTakeId() == takeId;
    PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor);
    if (monitor && sameTake)
        monitor->markTextInsertionCompleted();

    const double latency = Clock::secondsBetween(insertionStartedAt, m_deps.clock.now());
    if (TranscriptionHistoryManager* history = resolveService(m_deps.historyManager)) {
        history->recordInsertionLatency(
            itemId,
            [this, takeStartedAt](TranscriptionProcessingMetadata& metadata, double value) {
                recordInsertionLatency(metadata, value, takeStartedAt);
            },
            latency);
    }

    const bool delivered = streamed || !failure;
    if (!delivered) {
        m_deps.errorLogger.logWarning(TextInsertionErrors::description(*failure), kTextInsertionCategory);
    } else {
        m_deps.errorLogger.logInfo(
            streamed ? QStringLiteral("Text inserted via streaming") : QStringLiteral("Text inserted directly"),
            kTextInsertionCategory);
        if (CorrectionLearner* learner = resolveService(m_resultServices.correctionLearner))
            learner->scheduleEditCheck(outputText, kEditCheckDelaySeconds);
        applyAutoSend();
    }

    if (!sameTake)
        return;
    if (monitor)
        monitor->finishSession();
    resetProcessingMetadata();
    m_activeRecordingSession.reset();
}

void AppCoordinator::applyAutoSend()
{
    if (!m_deps.settings.autoSendEnabled())
        return;
    Workspace* workspace = resolveService(m_resultServices.workspace);
    const std::optional<RunningApplication> front
        = workspace ? workspace->frontmostApplication() : std::optional<RunningApplication>();
    if (!front || !front->bundleIdentifier || !autoSendApplications().contains(*front->bundleIdentifier))
        return;
    if (AutoSendService* autoSend = resolveService(m_resultServices.autoSendService))
        autoSend->scheduleSend(false, kAutoSendDelaySeconds);
}
