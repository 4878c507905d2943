#pragma once

#include "ui/common/FileChooser.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// Records each question and keeps it open until the test answers it, as the user would.
class RecordingFileChooser final : public FileChooser
{
public:
    enum class Kind
    {
        save,
        open
    };
    struct Question
    {
        Kind kind;
        QPointer<QWidget> window;
        Request request;
        Completion done;
    };

    void chooseFileToSave(QWidget* window, const Request& request, Completion done) override
    {
        questions.append({ Kind::save, window, request, std::move(done) });
    }
    void chooseFileToOpen(QWidget* window, const Request& request, Completion done) override
    {
        questions.append({ Kind::open, window, request, std::move(done) });
    }

    // Answers the oldest open question with `path`, or cancels it with nullopt.
    void answer(const std::optional<QString>& path)
    {
        Question question = questions.takeFirst();
        answered.append(question);
        question.done(path);
    }

    QList<Question> questions;
    QList<Question> answered;
};
