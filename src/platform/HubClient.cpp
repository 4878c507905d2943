/*
 * Lists a repository's files page by page and downloads them one after another, checking what
 * arrives against the listed size and SHA-256. listFiles turns pages from fetch into HubFile
 * entries through parseListing. downloadFiles skips what isAlreadyPresent accepts and hands the
 * rest to downloadFile, which streams into a ".part" file and renames it into place after the
 * checks. Failures travel back as HubError values. The coroutines can outlive the client, so those
 * that go on using it after an await test a QPointer to it first.
 */
#include "platform/HubClient.h"

#include "platform/DiskSpace.h"
#include "platform/RequestDeadline.h"
#include "platform/SerialQueue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <limits>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Files are hashed in pieces of 1 MiB, so a large model is never held in memory whole.
constexpr qint64 kHashChunkBytes = 1024 * 1024;

HubError hubError(HubError::Kind kind, QString message)
{
    return HubError { kind, std::move(message) };
}

// Returns an empty string when the file cannot be opened or read. isAlreadyPresent calls it only
// when a digest is listed, so the empty result counts as a mismatch and the file is fetched again.
QString sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kHashChunkBytes);
        // An empty read before the end means a read error; without this return the loop would
        // never finish.
        if (chunk.isEmpty())
            return {};
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The address of the next page of a listing, from a `Link: <...>; rel="next"` header.
QUrl nextPageUrl(const QByteArray& linkHeader)
{
    // For `<A>; rel="prev", <B>; rel="next"` the match fails at A, because its rel differs, and
    // captures B. The quotes around next are optional.
    static const QRegularExpression next(QStringLiteral(R"(<([^>]+)>\s*;\s*rel="?next"?)"));
    const QRegularExpressionMatch match = next.match(QString::fromUtf8(linkHeader));
    return match.hasMatch() ? QUrl(match.captured(1)) : QUrl();
}

// Gives 0 when no HTTP answer arrived, since the attribute is then unset. Callers let 0 pass their
// status test, so that the reply's own network error is reported instead.
int httpStatus(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isSuccessStatus(int status)
{
    return status >= 200 && status < 300;
}

// Listed sizes come from the server: a sum of them must not overflow.
qint64 saturatingSum(qint64 a, qint64 b)
{
    // The test subtracts instead of adding, so it cannot overflow itself: with a at 5 below the
    // maximum and b = 10, 10 > 5 yields the maximum. It needs a to be 0 or more, which is why
    // callers raise unknown sizes (-1) to 0 first.
    return b > std::numeric_limits<qint64>::max() - a ? std::numeric_limits<qint64>::max() : a + b;
}

// Whether `folder` (links resolved) lies at or below `base` (links resolved).
bool resolvesInside(const QString& folder, const QString& base)
{
    const QString resolvedBase = QFileInfo(base).canonicalFilePath();
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    // A path that does not exist resolves to an empty string, so the folder has to be created
    // before this is asked.
    if (resolvedBase.isEmpty() || resolved.isEmpty())
        return false;
    // The added slash keeps siblings apart: for the base /data/models, the folder /data/models-old
    // shares the prefix but does not lie inside.
    return resolved == resolvedBase || resolved.startsWith(resolvedBase + u'/');
}

} // namespace

QString description(const HubError& error)
{
    return error.message;
}

HubClient::HubClient(QObject* parent)
    : HubClient(Options {}, parent)
{ }

HubClient::HubClient(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
    , m_hashing(new SerialQueue(QStringLiteral("com.sayloren.hub.hashing")))
{ }

// The hashing queue is created without a parent and has to be deleted here; the network manager is
// a child and goes with the QObject base.
HubClient::~HubClient()
{
    delete m_hashing;
}

bool HubClient::isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    // Splitting keeps empty parts, so "a//b" and "a/" are refused along with "a/../b", while
    // "a/b.onnx" and "a/..b" pass.
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.begin(), parts.end(),
        [](const QString& part) { return part.isEmpty() || part == u"." || part == u".."; });
}

QUrl HubClient::fileUrl(const QString& repository, const QString& path) const
{
    QUrl url = m_options.endpoint;
    QString base = url.path();
    if (base.endsWith(u'/'))
        base.chop(1);
    // DecodedMode takes the path literally: a "%", "?" or "#" in a file name is encoded as part of
    // the name and does not act as URL syntax.
    url.setPath(
        base + u'/' + repository + QStringLiteral("/resolve/") + m_options.revision + u'/' + path, QUrl::DecodedMode);
    return url;
}

QCoro::Task<Expected<HubClient::Page, HubError>> HubClient::fetch(QUrl url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_options.stallTimeoutMs);
    QNetworkReply* raw = m_network->get(request);
    // Replies are children of the network manager and die with the client, so the cleanup guard
    // must ask the QPointer before it touches the reply.
    const QPointer<QNetworkReply> reply(raw);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    // The stall timeout starts anew whenever bytes arrive, so a server sending a trickle would
    // never trip it. This deadline bounds the page as a whole.
    const RequestDeadline deadline(raw, m_options.listingDeadlineMs);
    QPointer<HubClient> self(this);
    co_await qCoro(raw).waitForFinished();
    if (!self || !reply)
        co_return unexpected(hubError(HubError::Kind::transfer, tr("The download was cancelled.")));
    // Tested before the status and the reply's error, so that a page cut off by the deadline is
    // reported with its time limit and not as a general network failure.
    if (deadline.hasPassed())
        co_return unexpected(hubError(HubError::Kind::transfer,
            tr("The model server did not finish sending the file list within %1 s.")
                .arg(RequestDeadline::seconds(m_options.listingDeadlineMs))));
    const int status = httpStatus(raw);
    if (status != 0 && !isSuccessStatus(status))
        co_return unexpected(
            hubError(HubError::Kind::httpStatus, tr("The model server answered with status %1.").arg(status)));
    if (raw->error() != QNetworkReply::NoError)
        co_return unexpected(hubError(
            HubError::Kind::transfer, tr("The model server could not be reached: %1").arg(raw->errorString())));
    co_return Page { raw->readAll(), nextPageUrl(raw->rawHeader("Link")) };
}

QCoro::Task<Expected<QList<HubFile>, HubError>> HubClient::listFiles(QString repository)
{
    QUrl url = m_options.endpoint;
    QString base = url.path();
    if (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + QStringLiteral("/api/models/") + repository + QStringLiteral("/tree/") + m_options.revision,
        QUrl::DecodedMode);
    url.setQuery(QStringLiteral("recursive=true"));

    QList<HubFile> files;
    // A next page on the same server only: a listing never sends us elsewhere.
    for (int pages = 0; url.isValid() && !url.isEmpty() && pages < 1000; ++pages) {
        // The call and its await are two statements: GCC 12 destroys by-value arguments of a call
        // inside a co_await expression twice.
        QCoro::Task<Expected<Page, HubError>> fetching = fetch(url);
        Expected<Page, HubError> page = co_await std::move(fetching);
        if (!page)
            co_return unexpected(page.error());
        const QByteArray data = page->body;
        const QUrl next = page->next;
        // An empty address ends the loop, so paging goes on only when the next link passes the
        // host and port test.
        url = QUrl();
        if (next.isValid() && next.host() == m_options.endpoint.host() && next.port() == m_options.endpoint.port())
            url = next;

        const Expected<QList<HubFile>, HubError> listed = parseListing(data);
        if (!listed)
            co_return unexpected(listed.error());
        files.append(*listed);
    }
    co_return files;
}

Expected<QList<HubFile>, HubError> HubClient::parseListing(const QByteArray& page)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(page, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return unexpected(
            hubError(HubError::Kind::invalidListing, tr("The model server sent a file listing that cannot be read.")));
    QList<HubFile> files;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        // A value that is not an object becomes an empty one here, has no type, and is skipped
        // like a folder.
        if (entry.value(QStringLiteral("type")).toString() != u"file")
            continue;
        HubFile file;
        file.path = entry.value(QStringLiteral("path")).toString();
        if (!isSafeRelativePath(file.path))
            return unexpected(hubError(HubError::Kind::unsafeListing,
                tr("The model server listed a file outside the model folder: %1").arg(file.path)));
        const QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
        // The size in the "lfs" entry wins over the outer one. Without such an entry `lfs` is an
        // empty object, which also leaves the digest empty, and later checks then go by size
        // alone.
        const QJsonValue size = lfs.contains(QStringLiteral("size")) ? lfs.value(QStringLiteral("size"))
                                                                     : entry.value(QStringLiteral("size"));
        // A missing or fractional size becomes -1. Later checks treat any negative size as
        // unknown.
        file.size = size.isDouble() ? size.toInteger(-1) : -1;
        // Digests are compared as text with the lower-case output of toHex(), so the case has to
        // be made equal here.
        file.sha256 = lfs.value(QStringLiteral("oid")).toString().toLower();
        files.append(file);
    }
    return files;
}

QCoro::Task<bool> HubClient::isAlreadyPresent(HubFile file, QString destination)
{
    const QFileInfo info(destination);
    // A link may point anywhere: only a real file of our own counts as downloaded.
    if (info.isSymLink() || !info.isFile())
        co_return false;
    // Without a size or a digest there is nothing to judge a present file by.
    if (file.size < 0 && file.sha256.isEmpty())
        co_return false;
    // The cheap size test comes first, which spares reading through a large file that cannot
    // match.
    if (file.size >= 0 && info.size() != file.size)
        co_return false;
    if (file.sha256.isEmpty())
        co_return true;
    // The job holds its own copy of the path. No member is used after the await; the caller checks
    // whether the client still exists.
    QCoro::Task<QString> hashing = m_hashing->run([destination] { return sha256OfFile(destination); });
    const QString digest = co_await std::move(hashing);
    co_return digest == file.sha256;
}

// Hashes the bytes while writing them, so the finished file need not be read again. `received` is
// given the running total of this file, not the size of the latest piece.
QCoro::Task<Expected<void, HubError>> HubClient::downloadFile(
    QString repository, HubFile file, QString base, QString destination, std::function<void(qint64)> received)
{
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder))
        co_return unexpected(
            hubError(HubError::Kind::fileSystem, tr("The folder for %1 could not be created.").arg(folder)));
    // A linked folder on the way would carry the file out of the download folder.
    if (!resolvesInside(folder, base))
        co_return unexpected(
            hubError(HubError::Kind::fileSystem, tr("%1 leads outside the download folder.").arg(folder)));
    // A listed size the volume cannot hold would only fill the disk before failing.
    if (const std::optional<qint64> available = availableDiskSpace(folder);
        file.size > 0 && available && file.size > *available)
        co_return unexpected(hubError(HubError::Kind::fileSystem,
            tr("There is not enough free space for %1 (%2 bytes).").arg(file.path).arg(file.size)));
    const QString partial = destination + QStringLiteral(".part");
    // Whatever is there is replaced, never written through: it may be a link to another file.
    if (QFileInfo(partial).isSymLink() || QFileInfo::exists(partial))
        QFile::remove(partial);
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return unexpected(
            hubError(HubError::Kind::fileSystem, tr("%1 could not be written: %2").arg(partial, out.errorString())));
    // Each early return from here on deletes the partial file. The guard is declared after `out`
    // and therefore runs while `out` still exists.
    auto dropPartial = qScopeGuard([&out] { out.remove(); });

    QNetworkRequest request(fileUrl(repository, file.path));
    request.setTransferTimeout(m_options.stallTimeoutMs);
    QNetworkReply* raw = m_network->get(request);
    const QPointer<QNetworkReply> reply(raw);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 written = 0;
    bool writeFailed = false;
    bool oversized = false;
    // Runs for each readyRead and once more after the end. The status test keeps the body of an
    // error answer out of the file and the hash.
    const auto takeBytes = [&] {
        // A reply given up on (a stall, an abort) is closed and has nothing left to read.
        if (writeFailed || oversized || !raw->isReadable() || !isSuccessStatus(httpStatus(raw)))
            return;
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty())
            return;
        // More than the listing promised: the file is wrong, and an endless answer must not fill the disk.
        if (file.size >= 0 && chunk.size() > file.size - written) {
            // With 100 bytes listed and 90 written, a piece of 20 exceeds the 10 left and none of
            // it is written. The flag is set before abort(), which may emit finished() before it
            // returns, so the code after the await can tell why the reply ended.
            oversized = true;
            written = saturatingSum(written, chunk.size());
            raw->abort();
            return;
        }
        if (out.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
            return;
        }
        hash.addData(chunk);
        written += chunk.size();
        if (received)
            received(written);
    };
    const QMetaObject::Connection reading = connect(raw, &QNetworkReply::readyRead, raw, takeBytes);

    QPointer<HubClient> self(this);
    co_await qCoro(raw).waitForFinished();
    // The slot refers to locals of this coroutine, so it is cut off before any return can destroy
    // them.
    disconnect(reading);
    if (!self || !reply)
        co_return unexpected(hubError(HubError::Kind::transfer, tr("The download was cancelled.")));
    // Takes what is still buffered when the reply finishes. It can set either flag, so both are
    // tested after it.
    takeBytes();
    // An abort by takeBytes also leaves a network error on the reply. The two flags are tested
    // first so that the real cause is reported and not a transfer failure, which would suggest
    // retrying.
    if (writeFailed)
        co_return unexpected(
            hubError(HubError::Kind::fileSystem, tr("%1 could not be written: %2").arg(partial, out.errorString())));
    if (oversized)
        co_return unexpected(hubError(HubError::Kind::sizeMismatch,
            tr("%1 arrived with more than the %2 bytes listed.").arg(file.path).arg(file.size)));

    const int status = httpStatus(raw);
    if (status != 0 && !isSuccessStatus(status))
        co_return unexpected(hubError(
            HubError::Kind::httpStatus, tr("The model server answered %1 for %2.").arg(status).arg(file.path)));
    if (raw->error() != QNetworkReply::NoError)
        co_return unexpected(
            hubError(HubError::Kind::transfer, tr("The download of %1 failed: %2").arg(file.path, raw->errorString())));
    // A connection that closes early is a transfer failure, not a broken file.
    const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
    // If 100 bytes were announced and 60 came, this returns a transfer failure before the size
    // check below could call it a mismatch. Without a Content-Length header the test is skipped.
    if (announced.isValid() && written < announced.toLongLong())
        co_return unexpected(
            hubError(HubError::Kind::transfer, tr("The connection closed before %1 was complete.").arg(file.path)));

    // QFile buffers its writes, so a full disk may show only at this point.
    if (!out.flush()) {
        co_return unexpected(
            hubError(HubError::Kind::fileSystem, tr("%1 could not be written: %2").arg(partial, out.errorString())));
    }
    out.close();
    // Too many bytes were already stopped in takeBytes, so a difference here means the file is too
    // short.
    if (file.size >= 0 && written != file.size)
        co_return unexpected(hubError(HubError::Kind::sizeMismatch,
            tr("%1 arrived with %2 bytes instead of %3.").arg(file.path).arg(written).arg(file.size)));
    if (!file.sha256.isEmpty() && QString::fromLatin1(hash.result().toHex()) != file.sha256)
        co_return unexpected(
            hubError(HubError::Kind::digestMismatch, tr("%1 arrived damaged (its checksum differs).").arg(file.path)));

    // QFile::rename does not overwrite, so an earlier file has to go first. It is removed only
    // once the new one has passed its checks.
    if (QFileInfo::exists(destination))
        QFile::remove(destination);
    if (!QFile::rename(partial, destination))
        co_return unexpected(
            hubError(HubError::Kind::fileSystem, tr("%1 could not be put in place.").arg(destination)));
    dropPartial.dismiss();
    co_return {};
}

QCoro::Task<Expected<void, HubError>> HubClient::downloadFiles(
    QString repository, QList<HubFile> requested, QString base, Progress progress)
{
    // A path named twice is fetched, and counted in the progress, once.
    QList<HubFile> files;
    QSet<QString> seen;
    for (const HubFile& file : requested) {
        // The list comes from the caller and need not have passed through parseListing, so each
        // path is checked again before anything is fetched.
        if (!isSafeRelativePath(file.path))
            co_return unexpected(hubError(
                HubError::Kind::unsafeListing, tr("A file outside the model folder was asked for: %1").arg(file.path)));
        // The first entry for a path wins, together with its size and digest.
        if (!seen.contains(file.path)) {
            seen.insert(file.path);
            files.append(file);
        }
    }

    qint64 total = 0;
    for (const HubFile& file : files)
        total = saturatingSum(total, std::max<qint64>(file.size, 0));
    qint64 finishedBytes = 0;
    int finishedFiles = 0;
    const auto report = [&](qint64 current) {
        if (!progress)
            return;
        // With files of 300 and 100 bytes, the first finished and 50 bytes of the second received,
        // this gives 350 / 400 = 0.875. When no size is known it counts files: 1 of 4 gives 0.25.
        // The list is not empty here, as report is called only from within the loop over it.
        double fraction = total > 0
            ? static_cast<double>(saturatingSum(finishedBytes, current)) / static_cast<double>(total)
            : static_cast<double>(finishedFiles) / static_cast<double>(files.size());
        // A file of unknown size adds nothing to the total but does add its received bytes, so the
        // fraction can pass 1 before it is clamped.
        progress(std::clamp(fraction, 0.0, 1.0));
    };

    const QDir baseDir(base);
    QPointer<HubClient> self(this);
    for (const HubFile& file : files) {
        const QString destination = baseDir.filePath(file.path);
        QCoro::Task<bool> checking = isAlreadyPresent(file, destination);
        const bool present = co_await std::move(checking);
        // The client may have been destroyed during hashing, and downloadFile uses its members
        // from the start.
        if (!self)
            co_return unexpected(hubError(HubError::Kind::transfer, tr("The download was cancelled.")));
        if (!present) {
            QCoro::Task<Expected<void, HubError>> fetching
                = downloadFile(repository, file, base, destination, [&](qint64 received) { report(received); });
            // The callback refers to `report` in this coroutine's frame, which stays alive while
            // it waits here. A client destroyed meanwhile comes back as a failure, so the loop
            // ends without touching it.
            const Expected<void, HubError> fetched = co_await std::move(fetching);
            if (!fetched)
                co_return fetched;
        }
        // Files that were already present count as well, so a resumed download starts from the
        // share it already has.
        finishedBytes = saturatingSum(finishedBytes, std::max<qint64>(file.size, 0));
        ++finishedFiles;
        report(0);
    }
    // Reports completion for an empty list too, where the loop never called back.
    if (progress)
        progress(1.0);
    co_return {};
}
