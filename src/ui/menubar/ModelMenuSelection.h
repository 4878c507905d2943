#pragma once

#include <QString>

class ErrorLogger;
class ModelManager;
class NotificationManager;

// What choosing a speech model in the status menu does: a model that can run now becomes the
// default at once; one still to be downloaded is downloaded first and becomes the default when
// that succeeds. A failed download is logged and told to the user, since nothing else reports it.
namespace ModelMenuSelection {

void selectModelFromMenu(
    ModelManager& models, const QString& modelId, ErrorLogger& log, NotificationManager& notifications);

} // namespace ModelMenuSelection
