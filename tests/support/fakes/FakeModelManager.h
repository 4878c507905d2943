#pragma once

#include "platform/NotificationCenter.h"
#include "services/models/ModelManager.h"
#include "support/fakes/CallRecorder.h"

#include <QSet>

class FakeModelManager : public ModelManager, public CallRecorder
{
public:
    // Ids that isModelAvailable answers true for.
    QSet<QString> usableModelIds;

    std::optional<AIModel> currentModel() const override { return m_current; }
    QList<AIModel> availableModels() const override { return m_available; }
    QList<AIModel> installedModels() const override { return m_installed; }
    bool isReady() const override { return m_ready; }
    bool isModelAvailable(const AIModel& model) const override { return usableModelIds.contains(model.id); }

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
    // Finishes the first scan as the real manager does: the flag, then the notice.
    void markReady()
    {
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
};
