/*
 * Records requests to type, delete or insert text without sending any keys. Both insert methods
 * end in finish(), which queues the completion on the event loop or parks it for the test. The
 * prologue is plain state: typing or setting one stores the text that streamedPrologue() then
 * returns.
 */
#pragma once

#include "services/text/TextInsertionManager.h"
#include "support/fakes/CallRecorder.h"

#include <QPointer>

class FakeTextInsertionManager : public TextInsertionManager, public CallRecorder
{
public:
    // What each insertion completes with.
    InsertionResult insertionResult;
    // Insertions complete on a later turn of the event loop, as the real typing does. When held, the
    // completions wait in `pendingCompletions` until the test runs them.
    bool holdCompletions = false;
    // The test calls these itself and chooses the result to pass. Setting `holdCompletions` back
    // to false does not release those already parked.
    QList<Completion> pendingCompletions;
    std::optional<QString> windowTitle;
    // The window frontWindow() reports, and the window each synthesized-key call was aimed at.
    TargetWindow front;
    // setStreamedPrologue() has no target and adds nothing here, so positions in this list can
    // differ from those in the call record.
    QList<TargetWindow> targets;

    QString streamedPrologue() const override { return m_prologue; }
    void setStreamedPrologue(const QString& prologue) override
    {
        record(QStringLiteral("TextInsertionManager.setStreamedPrologue(%1)").arg(prologue));
        m_prologue = prologue;
    }
    void typeStreamedPrologue(const QString& text, const TargetWindow& target) override
    {
        record(QStringLiteral("TextInsertionManager.typeStreamedPrologue(%1)").arg(text));
        targets << target;
        m_prologue = text;
    }
    void pressBackspace(int count, const TargetWindow& target) override
    {
        // The stored prologue is left as it was, however many characters are deleted.
        record(QStringLiteral("TextInsertionManager.pressBackspace(%1)").arg(count));
        targets << target;
    }
    void insertText(const QString& text, const TargetWindow& target, Completion completion) override
    {
        record(QStringLiteral("TextInsertionManager.insertText(%1)").arg(text));
        targets << target;
        finish(std::move(completion));
    }
    void insertInWordGroups(const QString& text, int wordsPerGroup, double delaySeconds, const TargetWindow& target,
        Completion completion) override
    {
        record(QStringLiteral("TextInsertionManager.insertInWordGroups(%1, %2, %3)")
                   .arg(text)
                   .arg(wordsPerGroup)
                   .arg(delaySeconds));
        targets << target;
        finish(std::move(completion));
    }
    TargetWindow frontWindow() const override { return front; }
    std::optional<QString> focusedWindowTitle() const override { return windowTitle; }

private:
    void finish(Completion completion)
    {
        // The caller wants no result, so there is nothing to queue or park.
        if (!completion)
            return;
        if (holdCompletions) {
            pendingCompletions << std::move(completion);
            return;
        }
        // The result is copied now, so a later change to `insertionResult` affects only later
        // insertions. With `this` as context, Qt drops the queued call if the fake is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [completion = std::move(completion), result = insertionResult] { completion(result); },
            Qt::QueuedConnection);
    }
    QString m_prologue;
};
