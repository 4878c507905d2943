#pragma once

#include "core/Expected.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// One release announced by the appcast feed.
struct AppcastItem
{
    QString title;
    // The machine version compared with the running build ("sparkle:version").
    QString version;
    // The version shown to people ("sparkle:shortVersionString"), else `version`.
    QString displayVersion;
    // The page (or file) a person opens to get the release; always HTTPS.
    QUrl downloadLink;

    bool operator==(const AppcastItem&) const = default;
};

enum class UpdaterErrorCode
{
    insecureFeedURL = 1,
    networkFailure,
    feedTooLarge,
    invalidFeed,
    timedOut,
};

// Which addresses the feed may be read from: the feed's own and every address it is redirected to.
class FeedAddressPolicy
{
public:
    virtual ~FeedAddressPolicy() = default;
    virtual bool allows(const QUrl& url) const = 0;
};

// Reads the appcast feed and tells whether it announces a build newer than the running one. It
// never downloads or runs a release: the caller shows the release and opens its download page.
class Updater : public QObject
{
    Q_OBJECT
public:
    // The longest a whole feed request may take.
    static constexpr qint64 kRequestDeadlineMs = 30000;

    struct Options
    {
        QUrl feedURL;
        // The running build, compared with each item's machine version.
        QString currentVersion;
        // None: HTTPS only, so that no answer the check reads can have been changed on the way.
        std::shared_ptr<const FeedAddressPolicy> addressPolicy = nullptr;
        qint64 maximumFeedBytes = 1024 * 1024;
        // The whole request, however the bytes arrive: a feed that trickles in never resets it.
        qint64 requestDeadlineMs = kRequestDeadlineMs;
    };

    // The sparkle XML namespace that appcast feeds use for their version fields.
    static constexpr const char* kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    const Options& options() const { return m_options; }

    // Fetches and reads the feed. Holds the newest announced build when it is newer than the running
    // one, and nothing when the running build is current.
    QCoro::Task<Expected<std::optional<AppcastItem>>> checkForUpdate();

    // Whether the feed may be fetched from `url`: an address with a host that the address policy allows.
    bool isFeedURLAllowed(const QUrl& url) const;

    // Reads an RSS appcast. Items without a version or without an HTTPS link are left out; a document
    // that is not an RSS feed is an `invalidFeed` error.
    static Expected<QList<AppcastItem>> parseAppcast(const QByteArray& xml);
    // The newest item whose version is newer than `currentVersion`, if any.
    static std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& currentVersion);
    // Orders two version texts the way appcast updaters do: runs of digits compare as numbers, a
    // pre-release word ("1.2b3") is older than the release it leads to ("1.2"), and "1.2.1" is
    // newer than "1.2". Negative, zero or positive, like strcmp.
    static int compareVersions(const QString& a, const QString& b);

private:
    Options m_options;
    QNetworkAccessManager* m_network = nullptr;
};

Error updaterError(UpdaterErrorCode code, const QString& message);
