#pragma once

#include <QString>

class ClipboardHistoryManager;
class SaylorenMenuPresentationState;
class TranscriptionHistoryManager;

// The overview's two buttons: start or stop a dictation, and copy the newest dictation.
namespace MenuCardQuickActionsModel {

struct DictateButtonLabel
{
    QString symbol;
    QString title;
    // The shortcut's display text.
    QString badge;
    // Red while recording, the accent colour otherwise.
    bool recording = false;

    bool operator==(const DictateButtonLabel&) const = default;
};
// `recordingDuration` in seconds; `shortcutDisplayString` as ShortcutManager gives it.
DictateButtonLabel dictateButtonLabel(bool recording, double recordingDuration, const QString& shortcutDisplayString);

struct CopyLastButtonLabel
{
    QString symbol;
    QString title;
    // Green while the newest dictation shows as copied.
    bool copied = false;
    bool enabled = true;
    double opacity = 1.0;

    bool operator==(const CopyLastButtonLabel&) const = default;
};
CopyLastButtonLabel copyLastButtonLabel(bool copied, bool historyIsEmpty);

// Puts the newest dictation on the clipboard and at the top of the clipboard history, and marks the
// copy button as copied. The clipboard poll is told the change is ours, so it does not record it a
// second time. Does nothing while the history is empty.
void copyLastTranscript(TranscriptionHistoryManager& history, ClipboardHistoryManager& clipboardHistory,
    SaylorenMenuPresentationState& presentation);

} // namespace MenuCardQuickActionsModel
