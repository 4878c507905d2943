/*
 * Carries out an App Intent and answers with a dialog and a success flag. Toggle and stop answer
 * success as soon as the coordinator call returns, while start reads the recording state
 * afterwards to choose its answer. Copying works without the coordinator: it takes the newest
 * history item and writes its trimmed text to the pasteboard.
 */
#include "app/AppIntents.h"

#include "app/AppCoordinator.h"
#include "platform/Pasteboard.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppState.h"

AppIntents::AppIntents(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{ }

IntentServer::Answer AppIntents::perform(IntentServer::Intent intent)
{
    switch (intent) {
    case IntentServer::Intent::toggleDictation:
        m_deps.coordinator.toggleDictation();
        return { kToggledDialog, true };
    case IntentServer::Intent::startDictation:
        return startDictation();
    case IntentServer::Intent::stopDictation:
        m_deps.coordinator.stopDictation();
        return { kStoppedDialog, true };
    case IntentServer::Intent::copyLastTranscript:
        return copyLastTranscript();
    }
    return { QString(), false };
}

IntentServer::Answer AppIntents::startDictation()
{
    m_deps.coordinator.startDictation();
    // The answer follows what the start did: a refused start must not claim that Sayloren listens.
    // A model that is still loading starts the take once it is ready.
    const RecordingState state = m_deps.appState.recordingState();
    if (state.is(RecordingState::Case::recording) || state.is(RecordingState::Case::loadingModel))
        return { kListeningDialog, true };
    return { kStartRefusedDialog, false };
}

IntentServer::Answer AppIntents::copyLastTranscript()
{
    // Both the provider and the manager it returns may be null; either case ends in the
    // nothing-to-copy answer and leaves the pasteboard untouched.
    TranscriptionHistoryManager* history = m_deps.history ? m_deps.history() : nullptr;
    const std::optional<QString> text
        = history ? lastTranscriptText(history->transcriptions()) : std::optional<QString>();
    if (!text)
        return { kNothingToCopyDialog, false };
    m_deps.pasteboard.setString(*text);
    return { kCopiedDialog, true };
}

std::optional<QString> AppIntents::lastTranscriptText(const QList<TranscriptionHistoryItem>& transcriptions)
{
    if (transcriptions.isEmpty())
        return std::nullopt;
    const TranscriptionHistoryItem* newest = &transcriptions.first();
    for (const TranscriptionHistoryItem& item : transcriptions) {
        // The list need not be sorted: with dates 3, 5, 5 the strict comparison keeps the second
        // item.
        if (item.date > newest->date)
            newest = &item;
    }
    const QString text = newest->text.trimmed();
    // A blank newest item yields nothing, even when an older item has text.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
