/*
 * Plays the model manager from lists, ids and flags that a test sets, without scanning or
 * downloading. Queries read that state directly; choosing, deleting and downloading a model are
 * logged by model id. A download either hands its callbacks to the test or completes inside the
 * call, and setters emit their signal after storing. The lists, the current model and the usable
 * ids are independent, so a test has to keep them consistent itself.
 */
#pragma once

#include "platform/NotificationCenter.h"
#include "services/models/ModelManager.h"
#include "support/fakes/CallRecorder.h"

#include <QSet>

// A catalog entry as the menus list it: its id, the name shown, its kind, and whether it comes with
// the program.
inline AIModel menuModel(const QString& id, const QString& name, ModelCategory category, bool builtIn = false)
{
    // Fields not set here, isInstalled among them, keep AIModel's defaults; setDefaultModel reads
    // that flag, so set it explicitly on a model meant to be chosen.
    AIModel model;
    model.id = id;
    model.name = name;
    model.category = category;
    model.isBuiltIn = builtIn;
    return model;
}

class FakeModelManager : public ModelManager, public CallRecorder
{
public:
    // Ids that isModelAvailable answers true for.
    QSet<QString> usableModelIds;
    std::optional<UnusableChoice> unusable;
    // What the next downloadModel completes with; the model itself when unset.
    std::optional<DownloadResult> nextDownloadResult;
    // Set: a download waits with its progress handler and completion kept for the test to call.
    bool holdDownload = false;
    // Filled only while holdDownload is set; a second held download replaces both callbacks of the
    // first.
    ProgressHandler heldProgress;
    DownloadCompletion heldDownload;

    std::optional<AIModel> currentModel() const override { return m_current; }
    QList<AIModel> availableModels() const override { return m_available; }
    QList<AIModel> installedModels() const override { return m_installed; }
    bool isReady() const override { return m_ready; }
    bool isModelAvailable(const AIModel& model) const override { return usableModelIds.contains(model.id); }
    bool hasAPIKey(const AIModel& model) const override
    {
        // Shares usableModelIds with isModelAvailable but also requires the cloud category: a
        // listed local model is available and still has no key.
        return model.category == ModelCategory::cloud && usableModelIds.contains(model.id);
    }
    std::optional<AIModel> installedModel(const QString& id) const override
    {
        for (const AIModel& model : m_installed) {
            if (model.id == id)
                return model;
        }
        return std::nullopt;
    }
    std::optional<UnusableChoice> unusableChoice() const override { return unusable; }
    std::optional<QString> modelFolderURL(const AIModel& model) const override
    {
        return model.localPath ? std::optional(model.localPath->toLocalFile()) : std::nullopt;
    }
    bool setDefaultModel(const AIModel& model) override
    {
        record(QStringLiteral("setDefaultModel ") + model.id);
        // Trusts the flag on the model passed in and does not look into the installed list. A
        // refusal is logged but leaves the current model alone and emits nothing.
        if (!model.isInstalled)
            return false;
        setCurrentModel(model);
        return true;
    }
    bool deleteModel(const AIModel& model) override
    {
        // Logs the request and refuses it, so the installed list is unchanged.
        record(QStringLiteral("deleteModel ") + model.id);
        return false;
    }
    void downloadModel(const AIModel& model, ProgressHandler progress, DownloadCompletion completion) override
    {
        record(QStringLiteral("downloadModel ") + model.id);
        // Holding takes precedence over nextDownloadResult, which is then not consulted.
        if (holdDownload) {
            heldProgress = std::move(progress);
            heldDownload = std::move(completion);
            return;
        }
        // The result is not cleared after use, so it answers later downloads too until the test
        // resets it.
        if (nextDownloadResult) {
            completion(*nextDownloadResult);
            return;
        }
        // Marks a copy as installed and passes it on. The installed list does not change; a test
        // that needs the model there calls setInstalledModels.
        AIModel installed = model;
        installed.isInstalled = true;
        completion(installed);
    }
    bool isDownloading() const override { return m_downloading; }
    double downloadProgress() const override { return m_progress; }
    std::optional<AIModel> currentDownloadModel() const override { return std::nullopt; }
    qint64 downloadBytesCompleted() const override { return 0; }
    qint64 downloadBytesTotal() const override { return 0; }
    double downloadSpeedBytesPerSecond() const override { return 0; }
    qint64 availableStorage() const override { return 0; }
    qint64 usedStorage() const override { return 0; }

    void setCurrentModel(const std::optional<AIModel>& model)
    {
        m_current = model;
        emit currentModelChanged();
    }
    void setAvailableModels(const QList<AIModel>& models)
    {
        m_available = models;
        emit availableModelsChanged();
    }
    void setInstalledModels(const QList<AIModel>& models)
    {
        m_installed = models;
        emit installedModelsChanged();
    }
    void setDownloadState(bool downloading, double progress)
    {
        // Both values are stored before the one signal, so a slot reads a matching pair. The
        // progress is passed on unclamped.
        m_downloading = downloading;
        m_progress = progress;
        emit downloadStateChanged();
    }
    // Finishes the first scan as the real manager does: the flag, then the notice.
    void markReady()
    {
        // The flag comes first so that whoever reacts to the signal or the notice and asks
        // isReady() gets true.
        m_ready = true;
        emit isReadyChanged(true);
        NotificationCenter::shared().post(QStringLiteral("ModelManagerReady"));
    }
    // Sets the flag without the notice (a scan that finished while someone was looking).
    void setReadyQuietly(bool ready) { m_ready = ready; }

private:
    std::optional<AIModel> m_current;
    QList<AIModel> m_available;
    QList<AIModel> m_installed;
    bool m_ready = false;
    bool m_downloading = false;
    double m_progress = 0;
};
