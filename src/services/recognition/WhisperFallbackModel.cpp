/*
 * Walks the installed models in the manager's order and returns a copy of the first available
 * Whisper one.
 */
#include "services/recognition/WhisperFallbackModel.h"

#include "services/models/ModelManager.h"

std::optional<AIModel> firstUsableWhisperModel(const ModelManager& models)
{
    for (const AIModel& model : models.installedModels()) {
        if (model.backend == AIModelBackend::whisper && models.isModelAvailable(model))
            return model;
    }
    return std::nullopt;
}
