#pragma once

#include "app/dictation/DictationResultPipeline.h"
#include "app/dictation/RecognitionRoutes.h"
#include "app/dictation/SessionDependencies.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// Transcribes the saved recording of a history item again with the current model, beside any running
// take and without touching it; the caller stores the result.
class Retranscriber : public QObject
{
    Q_OBJECT
public:
    // Gets a result, or none when nothing is to change; called once per request, on the main thread.
    using Completion = std::function<void(std::optional<RetranscriptionResult>)>;

    Retranscriber(const SessionDependencies& session, RecognitionRoutes& routes, QObject* parent = nullptr);

    void retranscribe(const TranscriptionHistoryItem& item, Completion completion);

private:
    // What one request carries from its start to its completion.
    struct Request;
    // Ends a request with the engine's transcript or its failure; `notices` tells whether the route
    // tells the user.
    void complete(const std::shared_ptr<Request>& request, Expected<QString> transcript, const QString& provider,
        const QString& modelLabel, const std::optional<QString>& successNotice, bool notices);
    void showFailure(const QString& body);

    const SessionDependencies& m_session;
    RecognitionRoutes& m_routes;
};
