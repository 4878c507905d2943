#pragma once

#include "core/Clock.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "services/text/TextInsertionManager.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class ScreenContext;
class SerialQueue;
class Workspace;

// Inserts text into the take's window with the desktop's clipboard and synthesized keys; into one of
// our own windows, which never get synthesized keys, it is committed in-process. Every key
// goes through the one typing queue in the order asked, so a prologue, its corrections and the rest
// of a dictation never interleave; the main thread never waits for keys, since on X11 it serves the
// clipboard to the application that pastes. The text goes in as it is given: what changes its words,
// the user's text replacements included, is the transcript chain's.
class DesktopTextInsertion final : public TextInsertionManager
{
    Q_OBJECT
public:
    struct Dependencies
    {
        Pasteboard& pasteboard;
        KeySynthesizer& keys;
        ScreenContext& screenContext;
        Workspace& workspace;
        Accessibility& accessibility;
        Clock& clock;
        // The queue named "com.sayloren.typing", shared with auto-send so its Return comes after the text.
        SerialQueue& typingQueue;
        // Shows a user notification with a title and a body.
        std::function<void(const QString& title, const QString& body)> notify = {};
    };

    // The application asks the clipboard's owner for the text only once it sees the new owner; Ctrl+V
    // sent at once can paste the previous content.
    static constexpr Clock::Milliseconds pasteAfterClipboardWriteMs = 50;
    // The application fetches the pasted text from us some time after Ctrl+V; the user's clipboard
    // comes back only after that.
    static constexpr Clock::Milliseconds restoreAfterPasteMs = 500;
    // Where the clipboard tells when the text was fetched, the restore waits for a fetch (a busy
    // application handles Ctrl+V late), up to this long after the paste.
    static constexpr Clock::Milliseconds restoreAfterPasteAtMostMs = 5000;
    // Browsers drop characters that arrive faster than their input handling.
    static constexpr unsigned long browserCharacterPauseMs = 2;
    // The prologue's groups, as the final text's.
    static constexpr int prologueWordsPerGroup = 3;
    static constexpr double prologueGroupDelaySeconds = 0.012;

    static const QStringList& browserNames();
    // Groups of up to `wordsPerGroup` words split at the space character; tabs and line breaks stay
    // inside the words they touch.
    static QStringList wordGroups(const QString& text, int wordsPerGroup);
    // "Press Ctrl+V to paste: " and the first 30 characters of `text`, then "...".
    static QString clipboardNoticeBody(const QString& text);

    explicit DesktopTextInsertion(Dependencies dependencies, QObject* parent = nullptr);
    ~DesktopTextInsertion() override;

    QString streamedPrologue() const override { return m_streamedPrologue; }
    void setStreamedPrologue(const QString& prologue) override;
    void typeStreamedPrologue(const QString& text, const TargetWindow& target) override;
    void pressBackspace(int count, const TargetWindow& target) override;
    void insertText(const QString& text, const TargetWindow& target, Completion completion) override;
    void insertInWordGroups(const QString& text, int wordsPerGroup, double delaySeconds, const TargetWindow& target,
        Completion completion) override;
    TargetWindow frontWindow() const override;
    std::optional<QString> focusedWindowTitle() const override;

    bool isBrowserInFront() const;

private:
    struct PendingRestore
    {
        std::optional<Pasteboard::Contents> backup;
        qint64 expectedChangeCount = 0;
        TimerHandle timer;
        // How long the restore has waited for the text to be fetched.
        Clock::Milliseconds waitedMs = 0;
    };
    class TypingState;

    bool hasTrust();
    bool canReceiveKeys(const TargetWindow& target);
    // Our own windows get no synthesized keys: a take aimed at one puts its text straight into the
    // focused text field. False when there is none to take it.
    bool insertIntoOwnWindow(const QString& text, const TargetWindow& target);
    void deliverToOwnWindow(const QString& text, const TargetWindow& target, const Completion& completion);
    // The modifiers held with V to paste into `front`: Ctrl, or Ctrl+Shift in a terminal.
    static quint64 pasteModifiers(const std::optional<RunningApplication>& front);
    // False when the application in front has no key that pastes the clipboard (xterm).
    bool hasPasteKeyInFront() const;
    void pasteText(const QString& text, const TargetWindow& target, std::function<void(KeyDelivery)> done);
    void startNextPaste();
    void schedulePasteRestore();
    void restorePasteboard();
    void pasteOrType(const QString& text, const TargetWindow& target, Completion completion);
    void typeTextAsync(const QString& text, const TargetWindow& target, Completion completion);
    void copyToClipboardWithNotice(const QString& text);
    // Nothing reached the window: the text waits on the clipboard with the notice, and the
    // completion says so (with `error` when the user has something to fix).
    void deliverToClipboard(
        const QString& text, const Completion& completion, std::optional<TextInsertionError> error = std::nullopt);
    void onMainThread(std::function<void()> work);

    Dependencies m_deps;
    QString m_streamedPrologue;
    // The prologue taken by the last finalize, until the rest of that dictation is typed.
    QString m_consumedPrologue;
    bool m_backspacedAfterConsume = false;
    std::optional<PendingRestore> m_pendingRestore;
    bool m_pasteInFlight = false;
    std::deque<std::function<void()>> m_waitingPastes;
    // Touched on the typing queue only.
    std::shared_ptr<TypingState> m_typing;
};
