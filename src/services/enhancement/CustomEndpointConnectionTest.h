#pragma once

#include "services/enhancement/JsonPost.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// The "Test Connection" exchange of the custom OpenAI-compatible endpoint: one short chat request
// ("ping") whose outcome the settings show. Nothing else is ever sent to that endpoint.
class CustomEndpointConnectionTest : public QObject
{
    Q_OBJECT
public:
    enum class Status
    {
        idle,
        running,
        ok,
        failed
    };

    explicit CustomEndpointConnectionTest(
        QNetworkAccessManager& network, RequestTimeouts timeouts = { 10'000, 30'000 }, QObject* parent = nullptr);

    Status status() const { return m_status; }
    // The outcome's text: what the server replied, or why the test failed; empty while idle or running.
    QString message() const { return m_message; }

    // Back to idle, as when the user picks a preset; a test under way then ends without showing its outcome.
    void reset();
    // Sends the ping to the endpoint named by `baseURLText`, with the key only when there is one.
    // Nothing is sent, and the status stays as it was, when the address or the model cannot make
    // a request; nothing is sent, and the test fails with the reason, when the key cannot go to
    // that address or cannot travel in a header.
    QCoro::Task<> run(QString baseURLText, QString chatModel, QString apiKey);

signals:
    void statusChanged();

private:
    void publish(Status status, QString message);

    QNetworkAccessManager& m_network;
    RequestTimeouts m_timeouts;
    // Counts the tests started and the resets, so that only the latest test shows its outcome.
    quint64 m_generation = 0;
    Status m_status = Status::idle;
    QString m_message;
};
