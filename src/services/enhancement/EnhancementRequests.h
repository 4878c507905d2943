#pragma once

#include "core/EnhancementModel.h"
#include "core/Expected.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/enhancement/JsonPost.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QNetworkAccessManager;
class UserDefaults;

// The three cloud back ends of enhancement: the product's hosted enhance function, Groq chat
// completions and Gemini generateContent. Each call sends one POST and maps the reply to the
// provider's text (trimmed, possibly empty) or to an enhancement error; nothing is retried or kept.
class EnhancementRequests : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Where each service lives; the paths below them are fixed.
        QUrl hostedBaseURL = QUrl(QStringLiteral("https://sayloren.app"));
        QUrl groqBaseURL = QUrl(QStringLiteral("https://api.groq.com"));
        QUrl geminiBaseURL = QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
        // The anonymous installation id the hosted function is sent.
        QString userID;
        // The application's short version, for the hosted request's client header.
        QString appVersion;
        int timeoutMs = 60'000;
        // The whole request, however slowly the bytes arrive.
        qint64 deadlineMs = 120'000;
    };

    // User-defaults keys that move a service to another address (a deployment's own host, a test
    // server); an absent or unusable value keeps the public host.
    static inline const QString hostedBaseURLKey = QStringLiteral("hostedEnhancementBaseURL");
    static inline const QString groqBaseURLKey = QStringLiteral("groqAPIBaseURL");
    static inline const QString geminiBaseURLKey = QStringLiteral("geminiAPIBaseURL");
    // The three hosts as the user defaults set them, over the public defaults.
    static Options hostsFrom(const UserDefaults& defaults, Options options);
    static Options hostsFrom(const UserDefaults& defaults) { return hostsFrom(defaults, Options {}); }

    using Result = Expected<QString, AIEnhancementEngine::EnhancementError>;

    EnhancementRequests(QNetworkAccessManager& network, Options options, QObject* parent = nullptr);

    QCoro::Task<Result> requestHostedEnhancement(QString text, std::optional<QString> customPrompt,
        std::optional<QString> vocabulary, std::optional<QString> screenContext);
    QCoro::Task<Result> requestGroqEnhancement(QString text, EnhancementModel model, QString apiKey,
        std::optional<QString> customPrompt, std::optional<QString> vocabulary, std::optional<QString> screenContext);
    QCoro::Task<Result> requestGeminiEnhancement(QString text, EnhancementModel model, QString apiKey,
        std::optional<QString> customPrompt, std::optional<QString> vocabulary, std::optional<QString> screenContext);

    // The provider's text of each service's reply, or its enhancement error.
    static Result hostedReplyText(int status, const QByteArray& body);
    static Result groqReplyText(int status, const QByteArray& body);
    static Result geminiReplyText(int status, const QByteArray& body);

private:
    // One JSON POST with the headers in the given order; a transport failure or time-out is a
    // network error with the transport's own text.
    QCoro::Task<Expected<JsonPostReply, AIEnhancementEngine::EnhancementError>> post(
        QUrl url, QList<std::pair<QByteArray, QByteArray>> headers, QJsonObject body);

    QNetworkAccessManager& m_network;
    Options m_options;
};
