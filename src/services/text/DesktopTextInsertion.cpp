#include "services/text/DesktopTextInsertion.h"

#include "core/TextMetrics.h"
#include "platform/Accessibility.h"
#include "platform/ScreenContext.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"
#include "services/text/ActiveBrowserInspector.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <utility>

namespace {

constexpr int kNoticePreviewLength = 30;

// How a run of typing ended.
struct TypingOutcome
{
    KeyDelivery delivery = KeyDelivery::sent;
    // What was not typed, from the first character that could not be sent.
    QString untyped;
};

// Types each run in one call, or character by character where a pause follows every character;
// pauses `pauseBetweenRunsMs` between runs. A focus lost halfway leaves an exact rest: the keys tell
// how much of a call's text they sent. Stops before the next call once `stopping` is set.
TypingOutcome typeRuns(KeySynthesizer& keys, quint64 target, const QStringList& runs, unsigned long pauseBetweenRunsMs,
    unsigned long pauseAfterCharacterMs, const std::atomic<bool>& stopping)
{
    for (qsizetype run = 0; run < runs.size(); ++run) {
        const QStringList pieces
            = pauseAfterCharacterMs > 0 ? TextMetrics::graphemeClusters(runs[run]) : QStringList { runs[run] };
        for (qsizetype index = 0; index < pieces.size(); ++index) {
            qsizetype sent = 0;
            const KeyDelivery delivery
                = stopping ? KeyDelivery::unavailable : keys.typeText(pieces[index], target, &sent);
            if (delivery != KeyDelivery::sent) {
                const QString untyped = pieces[index].mid(std::clamp<qsizetype>(sent, 0, pieces[index].size()));
                return { delivery,
                    untyped + pieces.mid(index + 1).join(QString()) + runs.mid(run + 1).join(QString()) };
            }
            if (pauseAfterCharacterMs > 0)
                QThread::msleep(pauseAfterCharacterMs);
        }
        if (pauseBetweenRunsMs > 0 && run + 1 < runs.size())
            QThread::msleep(pauseBetweenRunsMs);
    }
    return {};
}

// The strings to type for word groups: later groups begin with the space that separates them.
QStringList wordGroupRuns(const QStringList& groups)
{
    QStringList runs;
    for (qsizetype index = 0; index < groups.size(); ++index)
        runs << (index == 0 ? groups[index] : QLatin1Char(' ') + groups[index]);
    return runs;
}

// A line break typed is a Return, which sends a chat message or runs a terminal's line before the
// text is complete.
bool holdsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The text for a terminal's command line: each run of line breaks, with the blanks around it, becomes
// one space, and so does each tab, which a shell takes for completion.
QString onOneLine(const QString& text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\t ]*[\r\n][\r\n\t ]*"));
    return QString(text).replace(lineBreaks, QStringLiteral(" ")).replace(QLatin1Char('\t'), QLatin1Char(' '));
}

unsigned long toMilliseconds(double seconds)
{
    return seconds > 0 ? static_cast<unsigned long>(seconds * 1000.0 + 0.5) : 0;
}

} // namespace

// What the typing queue remembers between its jobs.
class DesktopTextInsertion::TypingState
{
public:
    struct LostPrologue
    {
        quint64 target = 0;
        QString untyped;
    };

    // The part of the last prologue that the focus change kept from being typed. Only the rest of the
    // same dictation in the same window takes it over; any other job drops it.
    std::optional<LostPrologue> takeLostPrologue(bool continuesPrologue, quint64 target)
    {
        std::optional<LostPrologue> lost = std::exchange(m_lostPrologue, std::nullopt);
        if (!continuesPrologue || !lost || lost->target != target)
            return std::nullopt;
        return lost;
    }
    void setLostPrologue(std::optional<LostPrologue> lost) { m_lostPrologue = std::move(lost); }

    // Set when the program quits: typing still under way stops rather than holding up the quit.
    std::atomic<bool> stopping = false;

private:
    std::optional<LostPrologue> m_lostPrologue;
};

const QStringList& DesktopTextInsertion::browserNames()
{
    static const QStringList names { QStringLiteral("Google Chrome"), QStringLiteral("Chrome"),
        QStringLiteral("Safari"), QStringLiteral("Firefox"), QStringLiteral("Microsoft Edge"), QStringLiteral("Edge"),
        QStringLiteral("Opera"), QStringLiteral("Brave Browser"), QStringLiteral("Brave"), QStringLiteral("Arc"),
        QStringLiteral("Vivaldi") };
    return names;
}

QStringList DesktopTextInsertion::wordGroups(const QString& text, int wordsPerGroup)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype step = std::max(1, wordsPerGroup);
    QStringList groups;
    for (qsizetype start = 0; start < words.size(); start += step)
        groups << words.mid(start, step).join(QLatin1Char(' '));
    return groups;
}

QString DesktopTextInsertion::clipboardNoticeBody(const QString& text)
{
    return QStringLiteral("Press Ctrl+V to paste: ") + TextMetrics::graphemePrefix(text, kNoticePreviewLength)
        + QStringLiteral("...");
}

DesktopTextInsertion::DesktopTextInsertion(Dependencies dependencies, QObject* parent)
    : TextInsertionManager(parent)
    , m_deps(std::move(dependencies))
    , m_typing(std::make_shared<TypingState>())
{ }

DesktopTextInsertion::~DesktopTextInsertion()
{
    // Typing jobs post their outcome to this object; none may be running while it goes away.
    m_typing->stopping = true;
    m_deps.typingQueue.waitUntilIdle();
}

void DesktopTextInsertion::setStreamedPrologue(const QString& prologue)
{
    // Clearing a typed prologue hands it to the insertion of the rest of its dictation, which follows.
    m_consumedPrologue = prologue.isEmpty() ? m_streamedPrologue : QString();
    m_backspacedAfterConsume = false;
    m_streamedPrologue = prologue;
}

bool DesktopTextInsertion::isBrowserInFront() const
{
    const std::optional<RunningApplication> front = m_deps.workspace.frontmostApplication();
    if (!front)
        return false;
    for (const QString& name : browserNames()) {
        if (front->localizedName.contains(name, Qt::CaseSensitive))
            return true;
    }
    // Linux application names are WM_CLASS names such as "firefox" or "Google-chrome".
    return front->bundleIdentifier && ActiveBrowserInspector::tabQueries().contains(*front->bundleIdentifier);
}

quint64 DesktopTextInsertion::pasteModifiers(const std::optional<RunningApplication>& front)
{
    if (front && front->pasteShortcut == PasteShortcut::controlShiftV)
        return EventFlags::control | EventFlags::shift;
    return EventFlags::control;
}

bool DesktopTextInsertion::hasPasteKeyInFront() const
{
    const std::optional<RunningApplication> front = m_deps.workspace.frontmostApplication();
    return !front || front->pasteShortcut != PasteShortcut::none;
}

TargetWindow DesktopTextInsertion::frontWindow() const
{
    const FocusedWindow focused = m_deps.keys.focusedWindow();
    if (focused.ownedByThisProcess) {
        const QWindow* window = QGuiApplication::focusWindow();
        return { 0, true, window ? quint64(window->winId()) : 0 };
    }
    return { focused.id };
}

std::optional<QString> DesktopTextInsertion::focusedWindowTitle() const
{
    const FocusedWindow focused = m_deps.keys.focusedWindow();
    if (focused.id == 0)
        return std::nullopt;
    const std::optional<QString> title = m_deps.screenContext.windowTitle(focused.id);
    if (!title || title->isEmpty())
        return std::nullopt;
    return title;
}

bool DesktopTextInsertion::hasTrust()
{
    return Accessibility::allowsInput(m_deps.accessibility.checkTrust());
}

bool DesktopTextInsertion::canReceiveKeys(const TargetWindow& target)
{
    if (!target.isKnown())
        return false;
    const FocusedWindow focused = m_deps.keys.focusedWindow();
    return !(focused.ownedByThisProcess && focused.id == target.windowId);
}

void DesktopTextInsertion::onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void DesktopTextInsertion::typeStreamedPrologue(const QString& text, const TargetWindow& target)
{
    // Without typed characters (Wayland), or where typing could get characters wrong or send a line
    // on its own, the whole text is pasted at the end instead.
    if (text.isEmpty() || holdsLineBreak(text) || !m_deps.keys.typesCharacters() || !hasTrust() || isBrowserInFront()
        || !canReceiveKeys(target) || !m_deps.keys.typesExactly(text))
        return;
    setStreamedPrologue(text);
    const QStringList runs = wordGroupRuns(wordGroups(text, prologueWordsPerGroup));
    KeySynthesizer& keys = m_deps.keys;
    const std::shared_ptr<TypingState> typing = m_typing;
    const quint64 window = target.windowId;
    m_deps.typingQueue.dispatch([&keys, typing, window, runs] {
        typing->setLostPrologue(std::nullopt);
        const TypingOutcome outcome
            = typeRuns(keys, window, runs, toMilliseconds(prologueGroupDelaySeconds), 0, typing->stopping);
        if (outcome.delivery != KeyDelivery::sent)
            typing->setLostPrologue(TypingState::LostPrologue { window, outcome.untyped });
    });
}

void DesktopTextInsertion::pressBackspace(int count, const TargetWindow& target)
{
    if (count <= 0)
        return;
    const bool continuesPrologue = !m_consumedPrologue.isEmpty();
    m_backspacedAfterConsume = true;
    KeySynthesizer& keys = m_deps.keys;
    const std::shared_ptr<TypingState> typing = m_typing;
    const quint64 window = target.windowId;
    m_deps.typingQueue.dispatch([&keys, typing, window, count, continuesPrologue] {
        int remaining = count;
        // What the prologue could not type needs no BackSpace; it is shortened instead.
        if (std::optional<TypingState::LostPrologue> lost = typing->takeLostPrologue(continuesPrologue, window)) {
            const int untyped = TextMetrics::graphemeCount(lost->untyped);
            const int dropped = std::min(remaining, untyped);
            lost->untyped = TextMetrics::graphemePrefix(lost->untyped, untyped - dropped);
            remaining -= dropped;
            if (!lost->untyped.isEmpty())
                typing->setLostPrologue(lost);
        }
        for (int pressed = 0; pressed < remaining; ++pressed) {
            if (keys.pressKey(VirtualKey::deleteKey, 0, window) != KeyDelivery::sent)
                return;
        }
    });
}

bool DesktopTextInsertion::insertIntoOwnWindow(const QString& text, const TargetWindow& target)
{
    // Only while the focus is still in the window of ours the take was aimed at: a take whose text is
    // ready after the user went to another application, or to another of our windows, leaves it on
    // the clipboard, as for any window that lost the focus.
    if (!target.ownWindow || !m_deps.keys.focusedWindow().ownedByThisProcess)
        return false;
    QWindow* window = QGuiApplication::focusWindow();
    if (!window || target.ownWindowId == 0 || quint64(window->winId()) != target.ownWindowId)
        return false;
    const QPointer<QObject> focus = window->focusObject();
    if (!focus)
        return false;
    // Only a field that takes typed text: not a button, not a read-only view.
    const Qt::InputMethodQueries state
        = Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImAnchorPosition | Qt::ImAbsolutePosition;
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly | Qt::ImHints | state);
    QCoreApplication::sendEvent(focus, &query);
    if (!query.value(Qt::ImEnabled).toBool() || query.value(Qt::ImReadOnly).toBool())
        return false;
    // A one-line field keeps a line break as a character of its single line: the lines are joined.
    const bool multiLine = Qt::InputMethodHints(query.value(Qt::ImHints).toInt()) & Qt::ImhMultiLine;
    // Committed as an input method commits: at the cursor, over the selection, with the field's
    // own undo step.
    QInputMethodEvent event;
    event.setCommitString(multiLine ? text : onOneLine(text));
    event.setAccepted(true);
    QCoreApplication::sendEvent(focus, &event);
    if (!event.isAccepted())
        return false;
    if (text.isEmpty() || !focus)
        return true;
    // A field that turns the text away (a number box, a full field) takes it without a change; the
    // text then waits on the clipboard rather than being lost.
    QInputMethodQueryEvent after(state);
    QCoreApplication::sendEvent(focus, &after);
    const auto same = [&](Qt::InputMethodQuery property) { return query.value(property) == after.value(property); };
    return !(same(Qt::ImSurroundingText) && same(Qt::ImCursorPosition) && same(Qt::ImAnchorPosition)
        && same(Qt::ImAbsolutePosition));
}

void DesktopTextInsertion::deliverToOwnWindow(
    const QString& text, const TargetWindow& target, const Completion& completion)
{
    // No key is sent to our windows, so the permission to send keys plays no part; a text that cannot
    // go in waits on the clipboard, and an empty one has nothing to deliver.
    if (text.isEmpty() || insertIntoOwnWindow(text, target))
        completion({});
    else
        deliverToClipboard(text, completion);
}

void DesktopTextInsertion::insertText(const QString& text, const TargetWindow& target, Completion completion)
{
    m_consumedPrologue.clear();
    if (target.ownWindow) {
        deliverToOwnWindow(text, target, completion);
        return;
    }
    if (!hasTrust()) {
        deliverToClipboard(text, completion, TextInsertionError::noPermission);
        return;
    }
    if (!canReceiveKeys(target)) {
        deliverToClipboard(text, completion);
        return;
    }
    pasteOrType(text, target, std::move(completion));
}

void DesktopTextInsertion::insertInWordGroups(
    const QString& text, int wordsPerGroup, double delaySeconds, const TargetWindow& target, Completion completion)
{
    const bool trusted = hasTrust();
    // The rest of a dictation whose start was typed ahead: the space between the two parts is kept,
    // although word groups drop the spaces at either end of a text.
    const QString prologue = std::exchange(m_consumedPrologue, QString());
    const bool continuesPrologue = !prologue.isEmpty();
    const bool joinWithSpace = continuesPrologue
        && (text.startsWith(QLatin1Char(' ')) || (!m_backspacedAfterConsume && prologue.endsWith(QLatin1Char(' '))));

    if (target.ownWindow) {
        deliverToOwnWindow(text, target, completion);
        return;
    }
    if (!trusted) {
        deliverToClipboard(text, completion, TextInsertionError::noPermission);
        return;
    }
    if (text.isEmpty() && !continuesPrologue) {
        completion({});
        return;
    }
    if (!canReceiveKeys(target)) {
        if (text.isEmpty()) {
            completion({});
            return;
        }
        deliverToClipboard(text, completion);
        return;
    }
    // A paste is exact where typing could get characters wrong, and sends no line on its own.
    if (!text.isEmpty()
        && (isBrowserInFront() || !m_deps.keys.typesCharacters() || holdsLineBreak(text)
            || !m_deps.keys.typesExactly(text))) {
        const bool addSpace = joinWithSpace && !text.startsWith(QLatin1Char(' '));
        pasteOrType(addSpace ? QLatin1Char(' ') + text : text, target, std::move(completion));
        return;
    }

    QStringList runs = wordGroupRuns(wordGroups(text, wordsPerGroup));
    // When the prologue held every word, the space is all that is left to type.
    if (joinWithSpace && runs.isEmpty())
        runs << QStringLiteral(" ");
    else if (joinWithSpace)
        runs.first().prepend(QLatin1Char(' '));
    // The space the settings add after a dictation keeps the next dictation apart from this one;
    // word groups would drop it.
    if (text.endsWith(QLatin1Char(' ')) && !runs.isEmpty() && !runs.last().endsWith(QLatin1Char(' ')))
        runs.last().append(QLatin1Char(' '));
    KeySynthesizer& keys = m_deps.keys;
    const std::shared_ptr<TypingState> typing = m_typing;
    const quint64 window = target.windowId;
    m_deps.typingQueue.dispatch([this, &keys, typing, window, runs, delaySeconds, continuesPrologue,
                                    completion = std::move(completion)] {
        QStringList toType = runs;
        if (const std::optional<TypingState::LostPrologue> lost = typing->takeLostPrologue(continuesPrologue, window))
            toType.prepend(lost->untyped);
        const TypingOutcome outcome = typeRuns(keys, window, toType, toMilliseconds(delaySeconds), 0, typing->stopping);
        onMainThread([this, outcome, completion] {
            if (outcome.delivery == KeyDelivery::sent) {
                completion({});
                return;
            }
            deliverToClipboard(outcome.untyped, completion);
        });
    });
}

void DesktopTextInsertion::pasteOrType(const QString& text, const TargetWindow& target, Completion completion)
{
    if (!hasPasteKeyInFront() && m_deps.keys.typesCharacters()) {
        // A paste there would report success and paste nothing; typed line breaks would run each line,
        // typed tabs complete words.
        typeTextAsync(onOneLine(text), target, std::move(completion));
        return;
    }
    const bool browser = isBrowserInFront();
    pasteText(text, target, [this, text, target, browser, completion](KeyDelivery delivery) {
        if (delivery == KeyDelivery::sent) {
            completion({});
        } else if (browser && !holdsLineBreak(text)) {
            typeTextAsync(text, target, completion);
        } else {
            deliverToClipboard(text, completion);
        }
    });
}

void DesktopTextInsertion::typeTextAsync(const QString& text, const TargetWindow& target, Completion completion)
{
    KeySynthesizer& keys = m_deps.keys;
    const std::shared_ptr<TypingState> typing = m_typing;
    const quint64 window = target.windowId;
    m_deps.typingQueue.dispatch([this, &keys, typing, window, text, completion = std::move(completion)] {
        typing->setLostPrologue(std::nullopt);
        const TypingOutcome outcome = typeRuns(keys, window, { text }, 0, browserCharacterPauseMs, typing->stopping);
        onMainThread([this, outcome, completion] {
            if (outcome.delivery == KeyDelivery::sent) {
                completion({});
                return;
            }
            deliverToClipboard(outcome.untyped, completion);
        });
    });
}

void DesktopTextInsertion::pasteText(
    const QString& text, const TargetWindow& target, std::function<void(KeyDelivery)> done)
{
    // One paste at a time: a second write to the clipboard before the first Ctrl+V would paste the
    // second text twice.
    if (m_pasteInFlight) {
        m_waitingPastes.push_back(
            [this, text, target, done = std::move(done)]() mutable { pasteText(text, target, std::move(done)); });
        return;
    }
    m_pasteInFlight = true;

    Pasteboard& pasteboard = m_deps.pasteboard;
    std::optional<Pasteboard::Contents> backup;
    bool restore = true;
    if (m_pendingRestore && pasteboard.changeCount() == m_pendingRestore->expectedChangeCount) {
        // The clipboard still holds our last paste: the user's content is in that paste's backup.
        backup = m_pendingRestore->backup;
    } else if (const std::optional<Pasteboard::Contents> contents = pasteboard.backup()) {
        if (!contents->isEmpty())
            backup = contents;
    } else {
        // Too large to keep: it is lost either way, and our text left in its place loses less than
        // an empty clipboard.
        restore = false;
    }
    if (m_pendingRestore)
        m_pendingRestore->timer.cancel();
    pasteboard.setString(text);
    m_pendingRestore
        = restore ? std::optional(PendingRestore { backup, pasteboard.changeCount(), {}, 0 }) : std::nullopt;

    KeySynthesizer& keys = m_deps.keys;
    const std::shared_ptr<TypingState> typing = m_typing;
    const quint64 window = target.windowId;
    const quint64 pasteFlags = pasteModifiers(m_deps.workspace.frontmostApplication());
    m_deps.typingQueue.dispatch([this, &keys, typing, window, pasteFlags, done = std::move(done)] {
        typing->setLostPrologue(std::nullopt);
        QThread::msleep(pasteAfterClipboardWriteMs);
        const KeyDelivery delivery = keys.pressKey(VirtualKey::v, pasteFlags, window);
        onMainThread([this, delivery, done] {
            m_pasteInFlight = false;
            schedulePasteRestore();
            done(delivery);
            startNextPaste();
        });
    });
}

void DesktopTextInsertion::startNextPaste()
{
    // Clipboard copies waiting behind a paste run at once; a paste holds up what follows it.
    while (!m_pasteInFlight && !m_waitingPastes.empty()) {
        std::function<void()> next = std::move(m_waitingPastes.front());
        m_waitingPastes.pop_front();
        next();
    }
}

void DesktopTextInsertion::schedulePasteRestore()
{
    if (!m_pendingRestore)
        return;
    m_pendingRestore->timer.cancel();
    m_pendingRestore->timer = m_deps.clock.callAfter(restoreAfterPasteMs, this, [this] { restorePasteboard(); });
}

void DesktopTextInsertion::restorePasteboard()
{
    if (!m_pendingRestore)
        return;
    Pasteboard& pasteboard = m_deps.pasteboard;
    // Nobody has fetched the text yet: restored now, the user's old content would be pasted in its
    // place once the application handles Ctrl+V.
    m_pendingRestore->waitedMs += restoreAfterPasteMs;
    if (pasteboard.changeCount() == m_pendingRestore->expectedChangeCount && pasteboard.fetchesOfOurWrite() == qint64(0)
        && m_pendingRestore->waitedMs < restoreAfterPasteAtMostMs) {
        schedulePasteRestore();
        return;
    }
    const PendingRestore restore = *std::exchange(m_pendingRestore, std::nullopt);
    // Somebody copied something after our write: theirs stays.
    if (pasteboard.changeCount() != restore.expectedChangeCount)
        return;
    if (restore.backup)
        pasteboard.setContents(*restore.backup);
    else
        pasteboard.clear();
}

void DesktopTextInsertion::deliverToClipboard(
    const QString& text, const Completion& completion, std::optional<TextInsertionError> error)
{
    copyToClipboardWithNotice(text);
    completion({ error, true });
}

void DesktopTextInsertion::copyToClipboardWithNotice(const QString& text)
{
    // Written now, the text would be what the pending Ctrl+V pastes, and that paste's text would be lost.
    if (m_pasteInFlight) {
        m_waitingPastes.push_back([this, text] { copyToClipboardWithNotice(text); });
        return;
    }
    // The text is meant to stay: no earlier paste may put the old content back over it.
    if (m_pendingRestore) {
        m_pendingRestore->timer.cancel();
        m_pendingRestore.reset();
    }
    m_deps.pasteboard.setString(text);
    if (m_deps.notify)
        m_deps.notify(QStringLiteral("Text Copied to Clipboard"), clipboardNoticeBody(text));
}
