/*
 * Looks the chosen id up among the manager's models, then either makes that model the default at
 * once or starts a download whose callback does so on success.
 */
#include "ui/menubar/ModelMenuSelection.h"

#include "services/models/ModelManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"

#include <QPointer>

namespace ModelMenuSelection {

void selectModelFromMenu(
    ModelManager& models, const QString& modelId, ErrorLogger& log, NotificationManager& notifications)
{
    std::optional<AIModel> chosen;
    for (const AIModel& model : models.availableModels()) {
        if (model.id == modelId) {
            chosen = model;
            break;
        }
    }
    // An id that is not in the list changes nothing.
    if (!chosen)
        return;
    // Only a local model that is neither built in nor already available goes on to the download.
    if (chosen->category != ModelCategory::local || chosen->isBuiltIn || models.isModelAvailable(*chosen)) {
        models.setDefaultModel(*chosen);
        return;
    }
    // The callback can run after this function has returned, when any of the three objects may be
    // gone. It holds them by QPointer, which turns null on destruction, and tests each before use.
    models.downloadModel(*chosen, {},
        [manager = QPointer<ModelManager>(&models), logger = QPointer<ErrorLogger>(&log),
            notices = QPointer<NotificationManager>(&notifications)](ModelManager::DownloadResult result) {
            if (result) {
                if (manager)
                    manager->setDefaultModel(*result);
                return;
            }
            const QString message = result.error().description();
            if (logger)
                logger->logErrorDescription(
                    QStringLiteral("Model download failed: ") + message, QStringLiteral("ModelManager"), {});
            if (notices)
                notices->showNotification(QStringLiteral("Model Download Failed"), message, false);
        });
}

} // namespace ModelMenuSelection
