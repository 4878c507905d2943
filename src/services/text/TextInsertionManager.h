#pragma once

#include "core/SharedInstance.h"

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

// Delivers text to the frontmost application by paste or synthesized typing.
class TextInsertionManager : public QObject, public SharedInstance<TextInsertionManager>
{
    Q_OBJECT
public:
    // Absent on success.
    using Completion = std::function<void(std::optional<TextInsertionError>)>;

    using QObject::QObject;

    // What was typed ahead during pre-streaming since the last finalize.
    virtual QString streamedPrologue() const = 0;
    virtual void setStreamedPrologue(const QString& prologue) = 0;
    // Types the text ahead in groups of three words when that is possible; returns at once.
    virtual void typeStreamedPrologue(const QString& text) = 0;

    // Presses BackSpace `count` times in the front application, queued before any typing asked for
    // afterwards; it takes back what a typed-ahead prologue got wrong.
    virtual void pressBackspace(int count) = 0;
    // Inserts the whole text; the completion runs once, on the main thread.
    virtual void insertText(const QString& text, Completion completion) = 0;
    // Types the text `wordsPerGroup` words at a time, `delaySeconds` apart.
    virtual void insertInWordGroups(const QString& text, int wordsPerGroup, double delaySeconds, Completion completion)
        = 0;
    // Title of the frontmost application's focused window; absent when none or empty.
    virtual std::optional<QString> focusedWindowTitle() const = 0;
};
