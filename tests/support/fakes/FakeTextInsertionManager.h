#pragma once

#include "services/text/TextInsertionManager.h"
#include "support/fakes/CallRecorder.h"

class FakeTextInsertionManager : public TextInsertionManager, public CallRecorder
{
public:
    // What each insertion completes with; absent is success.
    std::optional<TextInsertionError> insertionResult;
    // When false the completions wait in `pendingCompletions` until the test runs them.
    bool completeAtOnce = true;
    QList<Completion> pendingCompletions;
    std::optional<QString> windowTitle;

    QString streamedPrologue() const override { return m_prologue; }
    void setStreamedPrologue(const QString& prologue) override
    {
        record(QStringLiteral("TextInsertionManager.setStreamedPrologue(%1)").arg(prologue));
        m_prologue = prologue;
    }
    void typeStreamedPrologue(const QString& text) override
    {
        record(QStringLiteral("TextInsertionManager.typeStreamedPrologue(%1)").arg(text));
        m_prologue = text;
    }
    void pressBackspace(int count) override
    {
        record(QStringLiteral("TextInsertionManager.pressBackspace(%1)").arg(count));
    }
    void insertText(const QString& text, Completion completion) override
    {
        record(QStringLiteral("TextInsertionManager.insertText(%1)").arg(text));
        finish(std::move(completion));
    }
    void insertInWordGroups(const QString& text, int wordsPerGroup, double delaySeconds, Completion completion) override
    {
        record(QStringLiteral("TextInsertionManager.insertInWordGroups(%1, %2, %3)")
                   .arg(text)
                   .arg(wordsPerGroup)
                   .arg(delaySeconds));
        finish(std::move(completion));
    }
    std::optional<QString> focusedWindowTitle() const override { return windowTitle; }

private:
    void finish(Completion completion)
    {
        if (!completion)
            return;
        if (completeAtOnce)
            completion(insertionResult);
        else
            pendingCompletions << std::move(completion);
    }
    QString m_prologue;
};
