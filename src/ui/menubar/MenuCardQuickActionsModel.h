#pragma once

#include <QString>

class ClipboardHistoryManager;
class MenuCardActions;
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

// The Dictate button: closes the menu first and toggles the dictation once the window that had the
// focus before the menu opened has the keyboard back. An open menu holds the keyboard, so a take
// started under it would have its text refused by that window and left on the clipboard.
void dictate(MenuCardActions& actions, SaylorenMenuPresentationState& presentation);

// Puts the newest dictation on the clipboard and at the top of the clipboard history, and marks the
// copy button as copied. The clipboard poll is told the change is ours, so it does not record it a
// second time. Does nothing while the history is empty.
void copyLastTranscript(TranscriptionHistoryManager& history, ClipboardHistoryManager& clipboardHistory,
    SaylorenMenuPresentationState& presentation);

} // namespace MenuCardQuickActionsModel
