#pragma once

#include "core/SharedInstance.h"
#include "services/text/TargetWindow.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

enum class TextInsertionError
{
    noPermission,
    insertionFailed,
    noTargetApplication
};

namespace TextInsertionErrors {
QString description(TextInsertionError error);
} // namespace TextInsertionErrors

// How an insertion ended.
struct InsertionResult
{
    // A reason the text could not be put into the window that the user can fix.
    std::optional<TextInsertionError> error;
    // Nothing was typed or pasted: the text waits on the clipboard, and a notice says so.
    bool deliveredToClipboard = false;

    bool reachedWindow() const { return !error && !deliveredToClipboard; }
    bool operator==(const InsertionResult&) const = default;
};

// Delivers text to the frontmost application by paste or synthesized typing.
class TextInsertionManager : public QObject, public SharedInstance<TextInsertionManager>
{
    Q_OBJECT
public:
    using Completion = std::function<void(const InsertionResult&)>;

    using QObject::QObject;

    // What was typed ahead during pre-streaming since the last finalize.
    virtual QString streamedPrologue() const = 0;
    virtual void setStreamedPrologue(const QString& prologue) = 0;
    // Types the text ahead in groups of three words when that is possible; returns at once.
    virtual void typeStreamedPrologue(const QString& text, const TargetWindow& target) = 0;
    // Presses BackSpace `count` times in `target`, queued before any typing asked for afterwards; it
    // takes back what a typed-ahead prologue got wrong.
    virtual void pressBackspace(int count, const TargetWindow& target) = 0;
    // Inserts the whole text into `target`; the completion runs once, on the main thread.
    virtual void insertText(const QString& text, const TargetWindow& target, Completion completion) = 0;
    // Types the text into `target` `wordsPerGroup` words at a time, `delaySeconds` apart.
    virtual void insertInWordGroups(
        const QString& text, int wordsPerGroup, double delaySeconds, const TargetWindow& target, Completion completion)
        = 0;
    // The window in front now: where the text of a take that stops now is to go.
    virtual TargetWindow frontWindow() const = 0;

    // Clears the typed-ahead prologue and gives what is left to type of `outputText` after it. A
    // prologue that is not how `outputText` begins is first taken back with BackSpace in `target`
    // down to the part both share, so that start does not end up in the document twice.
    QString takeRemainderAfterPrologue(const QString& outputText, const TargetWindow& target);

    // Title of the frontmost application's focused window; absent when none or empty.
    virtual std::optional<QString> focusedWindowTitle() const = 0;
};
