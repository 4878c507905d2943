/*
 * Turns plain values into the two buttons' labels and carries out their presses. The label
 * functions touch no service, while the press functions act on the services and the presentation
 * state passed to them.
 */
#include "ui/menubar/MenuCardQuickActionsModel.h"

#include "services/audio/AudioManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/text/ClipboardHistoryManager.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/SaylorenMenuCardModel.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

namespace MenuCardQuickActionsModel {

DictateButtonLabel dictateButtonLabel(bool recording, double recordingDuration, const QString& shortcutDisplayString)
{
    const QString badge = SaylorenMenuCardModel::shortcutText(shortcutDisplayString);
    if (recording)
        return { QStringLiteral("stop.fill"), QStringLiteral("Stop (%1)").arg(formatDuration(recordingDuration)), badge,
            true };
    return { QStringLiteral("mic.fill"), QStringLiteral("Dictate"), badge, false };
}

CopyLastButtonLabel copyLastButtonLabel(bool copied, bool historyIsEmpty)
{
    // The two flags work apart: `copied` picks symbol and title, an empty history sets the enabled
    // flag and the opacity. Not copied with an empty history gives "Copy Last", disabled, at 0.45.
    return { copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
        copied ? QStringLiteral("Copied") : QStringLiteral("Copy Last"), copied, !historyIsEmpty,
        historyIsEmpty ? 0.45 : 1.0 };
}

void dictate(MenuCardActions& actions, SaylorenMenuPresentationState& presentation)
{
    // The actions are there for the whole session, so the deferred toggle may hold on to them.
    presentation.dismissMenuThen([&actions] { actions.toggleDictation(); });
}

void copyLastTranscript(TranscriptionHistoryManager& history, ClipboardHistoryManager& clipboardHistory,
    SaylorenMenuPresentationState& presentation)
{
    // Held in a local because the item found in it is still read further down.
    const QList<TranscriptionHistoryItem> items = history.transcriptions();
    const TranscriptionHistoryItem* newest = newestTranscript(items);
    if (!newest)
        return;
    clipboardHistory.copy(newest->text, ClipboardHistoryManager::Entry::Source::dictation);
    // Marks the fixed id that refresh() compares with, not the id of the new history entry.
    presentation.markCopied(SaylorenMenuPresentationState::kLastTranscriptID);
}

} // namespace MenuCardQuickActionsModel
