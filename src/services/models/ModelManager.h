#pragma once

#include "core/AIModel.h"
#include "core/SharedInstance.h"

#include <QList>
#include <QObject>
#include <optional>

// The speech-model catalog, the installed models and the model dictations use. Posts
// "ModelManagerReady" once its first scan of the installed models has been applied.
class ModelManager : public QObject, public SharedInstance<ModelManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<AIModel> currentModel() const = 0;
    virtual QList<AIModel> availableModels() const = 0;
    // Installed models in list order.
    virtual QList<AIModel> installedModels() const = 0;
    // False until the first scan of the installed models has finished; never cleared.
    virtual bool isReady() const = 0;

    // Whether the model can be used now, judged on the installed copy with the same id.
    virtual bool isModelAvailable(const AIModel& model) const = 0;

signals:
    void currentModelChanged();
    void availableModelsChanged();
    void installedModelsChanged();
    void isReadyChanged(bool ready);
};
