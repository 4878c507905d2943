/*
 * Hands out recognition tasks that stay silent until the test speaks for them. File and live
 * requests both build a FakeTask, move the caller's handler into it and share it through `tasks`,
 * so the test can still reach it after the caller lets go. The test then calls answer() or fail(),
 * which run the handler before returning.
 */
#pragma once

#include "platform/SystemSpeechRecognizer.h"
#include "support/fakes/CallRecorder.h"

#include <QFile>
#include <QList>
#include <memory>

// A scripted system recognizer: every task it makes is kept so a test can answer through its handler.
class FakeSystemSpeechRecognizer : public SystemSpeechRecognizer, public CallRecorder
{
public:
    struct FakeTask : LiveTask
    {
        ResultHandler handler;
        QString filePath;
        // Read when the task is made, so a test can check the audio even if the file is deleted
        // later; empty when the file cannot be opened.
        QByteArray fileBytesAtStart;
        std::vector<std::vector<std::int16_t>> appended;
        int endAudioCount = 0;
        bool cancelled = false;

        // Only sets the flag. The handler stays, so a test can still play a result that arrives
        // after cancellation.
        void cancel() override { cancelled = true; }
        void appendAudio(std::vector<std::vector<std::int16_t>> channels) override
        {
            // Channels are flattened in call order: two calls with two channels each leave four
            // entries.
            for (auto& channel : channels)
                appended.push_back(std::move(channel));
        }
        void endAudio() override { ++endAudioCount; }
        void answer(const QString& text, bool isFinal) { handler(Result { text, isFinal }); }
        void fail(int code) { handler(unexpected(Error(QStringLiteral("recognizer error %1").arg(code), code))); }
    };

    bool available = true;
    AuthorizationStatus status = AuthorizationStatus::authorized;
    QList<std::shared_ptr<FakeTask>> tasks;

    bool isAvailable() const override { return available; }
    AuthorizationStatus authorizationStatus() const override { return status; }
    void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override
    {
        record(QStringLiteral("requestAuthorization"));
        // Runs before this method returns, with whatever `status` holds now.
        handler(status);
    }
    std::shared_ptr<Task> recognizeFile(const QString& path, ResultHandler handler) override
    {
        record(QStringLiteral("recognizeFile"));
        auto task = std::make_shared<FakeTask>();
        task->handler = std::move(handler);
        task->filePath = path;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            task->fileBytesAtStart = file.readAll();
        tasks << task;
        return task;
    }
    std::shared_ptr<LiveTask> recognizeLive(
        double sampleRate, int channelCount, bool partialResults, ResultHandler handler) override
    {
        record(QStringLiteral("recognizeLive(%1 Hz, %2 ch, partial %3)")
                   .arg(sampleRate)
                   .arg(channelCount)
                   .arg(partialResults ? "on" : "off"));
        auto task = std::make_shared<FakeTask>();
        task->handler = std::move(handler);
        tasks << task;
        return task;
    }
};
