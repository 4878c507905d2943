#pragma once

#include "core/Expected.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class SerialQueue;

// One file of a model repository, as the hub's listing names it.
struct HubFile
{
    // Path inside the repository, parts separated by "/".
    QString path;
    // Bytes; -1 when the listing gives no size.
    qint64 size = -1;
    // Lower-case hexadecimal SHA-256 of the content when the listing gives one (large files do).
    QString sha256;

    bool operator==(const HubFile&) const = default;
};

// Why a listing or a download failed. Transfer failures (the network, the server) are told apart
// from files that arrived but are not what the listing promised.
struct HubError
{
    enum class Kind
    {
        // The connection failed, dropped or stalled.
        transfer,
        // The server answered with a status other than success.
        httpStatus,
        // The listing could not be read as a file listing.
        invalidListing,
        // The listing names a file outside the download folder (an absolute path or "..").
        unsafeListing,
        // A file arrived with another size than the listing gives.
        sizeMismatch,
        // A file arrived with another digest than the listing gives.
        digestMismatch,
        // A local file or folder could not be written.
        fileSystem
    };

    Kind kind = Kind::transfer;
    QString message;

    // The bytes did not come through: retrying later may help, the files themselves are not at fault.
    bool isTransferFailure() const { return kind == Kind::transfer || kind == Kind::httpStatus; }
    bool operator==(const HubError&) const = default;
};

QString description(const HubError& error);

// The model hub's file API over HTTP: lists a repository's files and downloads them into a local
// folder, with progress. Every file lands below the folder it is given; a listing that points
// elsewhere is refused as a whole.
class HubClient : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl endpoint = QUrl(QStringLiteral("https://huggingface.co"));
        QString revision = QStringLiteral("main");
        // A transfer that receives nothing for this long is given up.
        int stallTimeoutMs = 60000;
        // One page of a listing in all, however slowly it arrives. A file download has no such
        // limit: a large model may rightly take long on a slow line, and it shows its progress.
        qint64 listingDeadlineMs = 60000;
    };
    // Completed fraction of the whole download, 0 to 1.
    using Progress = std::function<void(double fraction)>;

    explicit HubClient(QObject* parent = nullptr);
    HubClient(Options options, QObject* parent = nullptr);
    ~HubClient() override;

    const Options& options() const { return m_options; }

    // Every file of `repository` ("owner/name"), folders left out.
    QCoro::Task<Expected<QList<HubFile>, HubError>> listFiles(QString repository);

    // Downloads `files` of `repository` below `base`, each at its repository path. A file already
    // present with the listed size (and digest, when listed) is kept and not fetched again; a path
    // named twice is fetched once, and no file is taken beyond its listed size. Stops at the first
    // failure; files finished before it stay.
    QCoro::Task<Expected<void, HubError>> downloadFiles(
        QString repository, QList<HubFile> files, QString base, Progress progress = {});

    // A repository path that stays inside whatever folder it is placed below.
    static bool isSafeRelativePath(const QString& path);
    // The files of one page of a listing; an unreadable page or an unsafe path is an error.
    static Expected<QList<HubFile>, HubError> parseListing(const QByteArray& page);

private:
    struct Page
    {
        QByteArray body;
        // The following page of a long listing, from the Link header.
        QUrl next;
    };
    QCoro::Task<Expected<Page, HubError>> fetch(QUrl url);
    QCoro::Task<Expected<void, HubError>> downloadFile(
        QString repository, HubFile file, QString base, QString destination, std::function<void(qint64)> received);
    QCoro::Task<bool> isAlreadyPresent(HubFile file, QString destination);
    QUrl fileUrl(const QString& repository, const QString& path) const;

    Options m_options;
    QNetworkAccessManager* m_network;
    SerialQueue* m_hashing;
};
