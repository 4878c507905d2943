/*
 * Gives an engine fixed, immediate answers, so a benchmark's result does not hang on real time,
 * stored keys or a download. Time and timer are driven by hand: the benchmark sets the clock's
 * seconds, then calls fire() to run the stored action on its own thread. The two are independent,
 * so firing leaves the time where it was.
 */
#pragma once

// What the Whisper engine's benchmarks give PackageWhisperEngine besides its package: a clock whose
// repeating timer fires only when told, no keychain, and a model manager that knows one folder.
#include "core/Clock.h"
#include "platform/KeychainStore.h"
#include "services/models/ModelManager.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <functional>
#include <memory>

class BenchClock final : public Clock
{
public:
    double seconds = 0.0;
    QDateTime now() const override
    {
        // Counts from a fixed start and drops fractions of a millisecond: 1.2345 seconds gives
        // 00:00:01.234 UTC.
        return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(seconds * 1000));
    }
    // The action is dropped, so work put off this way never runs.
    TimerHandle callAfter(Milliseconds, QObject*, std::function<void()>) override { return {}; }
    // Holds one repeating timer and ignores its interval; a second call replaces the first action
    // and its state.
    TimerHandle callEvery(Milliseconds, QObject*, std::function<void()> action) override
    {
        m_action = std::move(action);
        // Shared with the returned handle, so fire() sees a cancellation recorded in this state.
        m_state = std::make_shared<TimerHandle::State>();
        return TimerHandle(m_state);
    }
    // Does nothing before callEvery() or once the timer is cancelled.
    void fire()
    {
        if (m_state && !m_state->cancelled)
            m_action();
    }

private:
    std::function<void()> m_action;
    std::shared_ptr<TimerHandle::State> m_state;
};

class NoKeychain final : public KeychainStore
{
public:
    // Success with an empty optional: no key is stored, which differs from a failed read.
    Expected<std::optional<QString>, KeychainError> load(const QString&) override { return std::optional<QString>(); }
    // Reports success but keeps nothing, so a later load() still finds no key.
    Expected<void, KeychainError> save(const QString&, const QString&) override { return {}; }
    Expected<void, KeychainError> remove(const QString&) override { return {}; }
};

// Only the model folder is asked for.
class FolderModels final : public ModelManager
{
public:
    explicit FolderModels(QString folder)
        : m_folder(std::move(folder))
    { }
    std::optional<AIModel> currentModel() const override { return std::nullopt; }
    QList<AIModel> availableModels() const override { return {}; }
    QList<AIModel> installedModels() const override { return {}; }
    bool isReady() const override { return true; }
    bool isModelAvailable(const AIModel&) const override { return true; }
    bool hasAPIKey(const AIModel&) const override { return false; }
    std::optional<AIModel> installedModel(const QString&) const override { return std::nullopt; }
    // The same folder for every model, whichever is passed.
    std::optional<QString> modelFolderURL(const AIModel&) const override { return m_folder; }
    std::optional<UnusableChoice> unusableChoice() const override { return std::nullopt; }
    bool setDefaultModel(const AIModel&) override { return false; }
    bool deleteModel(const AIModel&) override { return false; }
    // Completes inside the call, before it returns, and never reports progress.
    void downloadModel(const AIModel& model, ProgressHandler, DownloadCompletion completion) override
    {
        completion(model);
    }
    bool isDownloading() const override { return false; }
    double downloadProgress() const override { return 0.0; }
    std::optional<AIModel> currentDownloadModel() const override { return std::nullopt; }
    qint64 downloadBytesCompleted() const override { return 0; }
    qint64 downloadBytesTotal() const override { return 0; }
    double downloadSpeedBytesPerSecond() const override { return 0.0; }
    qint64 availableStorage() const override { return 0; }
    qint64 usedStorage() const override { return 0; }

private:
    QString m_folder;
};
