#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class QNetworkAccessManager;
class UserDefaults;

// Which of the cloud enhancement models the user's Groq and Gemini accounts still offer. The
// services' model lists are kept with their ETags in the user defaults for a day; the answer is
// built around three built-in model ids and never fails: a request that fails is no news.
class EnhancementProviderCatalog : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Where the two services live (see EnhancementRequests::hostsFrom); the list paths are fixed.
        QUrl groqBaseURL;
        QUrl geminiBaseURL;
        int timeoutMs = 60'000;
        // The whole fetch of one list, however slowly the bytes arrive.
        qint64 deadlineMs = 60'000;
    };

    // The stored answer.
    struct Snapshot
    {
        QDateTime fetchedAt;
        // Sorted ascending.
        QStringList modelIDs;
        std::optional<QString> groqETag;
        std::optional<QString> googleETag;
        bool operator==(const Snapshot&) const = default;
    };

    // One list request: the kept ids (absent when the request failed), the response's ETag, and
    // whether the service answered that the list has not changed.
    struct ListFetch
    {
        std::optional<QSet<QString>> ids;
        std::optional<QString> etag;
        bool notModified = false;
    };

    static inline const QString storageKey = QStringLiteral("enhancementProviderCatalog");
    static constexpr qint64 maxAgeSeconds = 86'400;
    static QSet<QString> bundledIDs();

    EnhancementProviderCatalog(QNetworkAccessManager& network, UserDefaults& defaults, Clock& clock, Options options,
        QObject* parent = nullptr);

    // The model ids the engine may offer, for the user's Groq and Gemini keys (empty for none).
    QCoro::Task<QSet<QString>> availableModelIDs(QString groqKey, QString geminiKey);
    // A key that cannot travel in a header sends nothing and counts as a failed request.
    QCoro::Task<ListFetch> fetchGroqModelIDs(QString key, std::optional<QString> etag);
    QCoro::Task<ListFetch> fetchGeminiModelIDs(QString key, std::optional<QString> etag);

    // Absent when nothing is stored or what is stored does not decode.
    std::optional<Snapshot> loadSnapshot() const;
    static std::optional<Snapshot> decodeSnapshot(const QByteArray& data);
    // The kept model ids of a Groq or Gemini model list reply.
    static QSet<QString> groqIDs(const QJsonObject& list);
    static QSet<QString> geminiIDs(const QJsonObject& list);
    void saveSnapshot(const Snapshot& snapshot);

private:
    // One GET of a model list; `idsOf` reads the kept ids from the list object.
    QCoro::Task<ListFetch> fetchList(QUrl url, QByteArray keyHeader, QByteArray keyValue, std::optional<QString> etag,
        QSet<QString> (*idsOf)(const QJsonObject&));

    QNetworkAccessManager& m_network;
    UserDefaults& m_defaults;
    Clock& m_clock;
    Options m_options;
};
