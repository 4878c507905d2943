#include "services/recognition/LocalBatchEngine.h"

#include <QFuture>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

QCoro::Task<Expected<void>> LocalBatchEngine::prepareModel(AIModel model)
{
    auto outcome = std::make_shared<std::optional<Expected<void>>>();
    // Finished by the completion, which may run before loadModel returns or on a later turn; a
    // completion dropped unanswered cancels it, which also ends the wait.
    auto finished = std::make_shared<QPromise<void>>();
    QFuture<void> done = finished->future();
    finished->start();
    loadModel(model, [outcome, finished](Expected<void> result) {
        *outcome = std::move(result);
        finished->finish();
    });
    // From here only the completion holds the promise, so dropping it unanswered ends the wait.
    finished.reset();
    co_await done;
    if (!*outcome)
        co_return unexpected(Error(QStringLiteral("The model preparation ended without an outcome.")));
    co_return **outcome;
}
