/*
 * Brings a finished text to its window and hands the take to its record keepers. deliver starts
 * the insertion and keeps a Pending for it; insertionEnded stores the result, finishInsertion
 * completes the metadata and closes the take, and record emits takeDelivered once. A take that is
 * not to be inserted skips the insertion and is recorded at once. recordUnfinishedTakes records
 * those whose insertion has not ended, and keepFailedTake puts a recording without a transcript
 * straight into the history.
 */
#include "app/dictation/DictationDelivery.h"

#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/records/PerformanceMonitor.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppSettings.h"
#include "services/text/AutoSendService.h"
#include "services/text/CorrectionLearner.h"
#include "services/text/TranscriptChain.h"

#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

const QString kTextInsertionCategory = QStringLiteral("TextInsertion");
const QString kTranscriptionComplete = QStringLiteral("TranscriptionComplete");

// Absent values become empty strings or 0.0, so a receiver cannot tell a latency that was not
// measured from one of zero.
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

// Bundle identifiers, compared whole and with case by applyAutoSend. The list is built once, at
// the first call.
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

// With a known start the total is the real time since then: started at 10:00:00.0 and inserted at
// 10:00:05.2 gives 5.2 seconds, waits between the phases included. Without one, the latency is
// added to the total so far: 1.8 and 0.3 give 2.1.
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
    // The item is this call's own copy, so these references hold to its end. Of its fields only
    // the audio is moved out below.
    const QString& outputText = item.outputText;
    const TranscriptionProcessingMetadata& metadata = item.metadata;

    DeliveredTake delivered;
    delivered.id = QUuid::createUuid();
    delivered.date = m_deps.clock.now();
    delivered.text = outputText;
    delivered.rawTranscriptionText = item.rawTranscriptionText;
    delivered.transcription = item.transcription;
    delivered.duration = item.duration;
    delivered.metadata = metadata;
    // Taken before the insertion adds its latency to the metadata, so it covers only the time
    // until the text was ready. Without a total, the recording's length stands in.
    delivered.processingTime = metadata.totalLatency.value_or(item.duration);
    // Decided now, by the setting the user had when the take ended; written with the record.
    if (m_deps.settings.keepAudioHistory() && item.audio && !item.audio->isEmpty())
        delivered.audio = std::move(item.audio);
    delivered.transcribedOnDevice = item.transcribedOnDevice;

    if (!item.insert) {
        delivered.insertion = DeliveredTake::Insertion::none;
        m_deps.notificationCenter.post(kTranscriptionComplete, completionUserInfo(outputText, metadata));
        readDestination(delivered);
        // returnToIdle may destroy the take, so it is closed only if it is still there.
        const QPointer<DictationTake> ended(&take);
        m_owner.returnToIdle(take);
        if (ended)
            m_owner.close(*ended);
        // This Pending does not enter m_pending; it exists only because record takes one, and it
        // carries no outcome.
        auto pending = std::make_shared<Pending>();
        pending->delivered = std::move(delivered);
        record(pending);
        return;
    }

    // Word groups need all three: a text that was not rewritten, enhancement switched off and the
    // mini recorder. Otherwise the text goes in whole.
    const bool typed = !item.rewritten && !m_deps.settings.aiEnhancementEnabled()
        && m_deps.settings.recorderStyle() == RecorderStyle::mini;
    delivered.insertion = typed ? DeliveredTake::Insertion::typed : DeliveredTake::Insertion::whole;
    // Counted here because `delivered` is moved into the Pending just below.
    const qint64 wordCount = delivered.wordCount();

    auto pending = std::make_shared<Pending>();
    pending->delivered = std::move(delivered);
    pending->insertionStartedAt = m_deps.clock.now();
    pending->recordingStartedAt = item.recordingStartedAt;
    pending->target = item.target;
    pending->take = &take;
    // Listed before the insertion starts, so that recordUnfinishedTakes finds the take at any
    // moment until it is recorded.
    m_pending.push_back(pending);
    m_deps.performanceMonitor.markTextInsertionStarted();

    TextInsertionManager& insertion = m_deps.textInsertionManager;
    // What was typed ahead is in the window already and had none of the text replacements: only the
    // rest goes through them.
    const QString remainder
        = m_deps.transcriptChain.processText(insertion.takeRemainderAfterPrologue(outputText, item.target));
    // The completion may outlive this object, hence the guarded pointer. It shares the Pending,
    // which therefore lives as long as the insertion may still report.
    QPointer<DictationDelivery> self(this);
    // The completion may run after a new take has begun; it acts for this take only.
    const auto completion = [self, pending](const InsertionResult& result) {
        if (self)
            self->insertionEnded(pending, result);
    };
    if (typed)
        insertion.insertInWordGroups(remainder, wordsPerGroup, wordGroupDelaySeconds, item.target, completion);
    else
        insertion.insertText(remainder, item.target, completion);

    // Everything else follows the text on its way.
    readDestination(pending->delivered);
    m_deps.notificationCenter.post(kTranscriptionComplete, completionUserInfo(outputText, metadata));
    m_owner.returnToIdle(take);
    if (!typed)
        m_deps.notificationManager.notifyTranscriptionComplete(outputText, static_cast<int>(wordCount), item.duration);

    // A completion that ran during the insertion call has only stored its result, because
    // finishing then would have closed the take before the destination was read and the owner was
    // back to idle. Such a result is finished here; a later one is finished by insertionEnded.
    pending->handedOver = true;
    if (pending->result)
        finishInsertion(pending);
}

void DictationDelivery::readDestination(DeliveredTake& delivered) const
{
    // An application without a name is remembered as none.
    const std::optional<RunningApplication> front = m_deps.workspace.frontmostApplication();
    if (front && !front->localizedName.isEmpty())
        delivered.application = front->localizedName;
    delivered.windowTitle = m_deps.textInsertionManager.focusedWindowTitle();
}

void DictationDelivery::insertionEnded(const std::shared_ptr<Pending>& pending, const InsertionResult& result)
{
    // Only the first result counts; a second call would otherwise finish the take again.
    if (pending->result)
        return;
    pending->result = result;
    if (pending->handedOver)
        finishInsertion(pending);
}

void DictationDelivery::recordUnfinishedTakes()
{
    // Copied: each record leaves the list.
    const std::vector<std::shared_ptr<Pending>> unfinished = m_pending;
    // These takes go out with what is known so far. If an insertion still ends later,
    // finishInsertion runs, but record does not emit the take a second time.
    for (const std::shared_ptr<Pending>& pending : unfinished)
        record(pending);
}

void DictationDelivery::record(const std::shared_ptr<Pending>& pending)
{
    if (pending->recorded)
        return;
    // Set before the signal, so that a receiver that leads back here does not get the take twice.
    pending->recorded = true;
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), pending), m_pending.end());
    emit takeDelivered(pending->delivered);
}

QString DictationDelivery::failedTakeText(const QString& reason)
{
    return QStringLiteral("Transcription failed: %1\nThe recording was kept: use Re-transcribe to get its text.")
        .arg(reason);
}

// Returns true only when the recording was written and an item for it was stored. With empty audio
// or a failed write the history stays as it was, since an item without its recording could not be
// transcribed again.
bool DictationDelivery::keepFailedTake(
    const QByteArray& audio, double duration, TranscriptionProcessingMetadata metadata, const QString& reason)
{
    if (audio.isEmpty())
        return false;
    TranscriptionHistoryManager& history = m_deps.historyManager;
    const std::optional<QString> audioFilePath = history.saveAudio(audio, QUuid::createUuid());
    if (!audioFilePath)
        return false;
    // The reason goes into the metadata as well as into the item's visible text.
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

void DictationDelivery::finishInsertion(const std::shared_ptr<Pending>& pending)
{
    // Callers come here only once a result is stored, so it can be dereferenced.
    const InsertionResult& result = *pending->result;
    // A take started since owns the session's records and the performance session now.
    const bool current = pending->take && m_owner.isCurrent(*pending->take);
    PerformanceMonitor& monitor = m_deps.performanceMonitor;
    // For a take that is no longer current, the monitor and the owner are left alone, while its
    // own latency, log line and record are still completed.
    if (current)
        monitor.markTextInsertionCompleted();

    DeliveredTake& delivered = pending->delivered;
    const QDateTime now = m_deps.clock.now();
    // Changes the metadata inside the Pending, so the record emitted at the end carries the
    // insertion's latency.
    recordInsertionLatency(
        delivered.metadata, Clock::secondsBetween(pending->insertionStartedAt, now), pending->recordingStartedAt, now);
    delivered.outcome = result;

    if (result.error) {
        m_deps.errorLogger.logWarning(TextInsertionErrors::description(*result.error), kTextInsertionCategory);
    } else if (result.deliveredToClipboard) {
        // Nothing reached the window: there is no edit to watch there and nothing for Return to send.
        m_deps.errorLogger.logInfo(
            QStringLiteral("Text copied to the clipboard instead of inserted"), kTextInsertionCategory);
    } else {
        m_deps.errorLogger.logInfo(delivered.insertion == DeliveredTake::Insertion::typed
                ? QStringLiteral("Text inserted via streaming")
                : QStringLiteral("Text inserted directly"),
            kTextInsertionCategory);
        // Watches for edits of the full delivered text, including what was typed ahead, not just
        // the remainder inserted last.
        m_deps.correctionLearner.scheduleEditCheck(delivered.text, editCheckDelaySeconds, pending->target);
        applyAutoSend(pending->target);
    }

    if (current) {
        monitor.finishSession();
        m_owner.close(*pending->take);
    }
    // Comes last, so that receivers see the final latency and outcome, and only after the take has
    // been closed.
    record(pending);
}

void DictationDelivery::applyAutoSend(const TargetWindow& target)
{
    if (!m_deps.settings.autoSendEnabled())
        return;
    // The front application is asked for again, because the user may have switched since the text
    // was sent. Without one, or without a bundle identifier, nothing is scheduled.
    const std::optional<RunningApplication> front = m_deps.workspace.frontmostApplication();
    if (!front || !front->bundleIdentifier || !autoSendApplications().contains(*front->bundleIdentifier))
        return;
    m_deps.autoSendService.scheduleSend(false, autoSendDelaySeconds, target);
}
