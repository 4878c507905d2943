/*
 * Turns a set of file entries into canned responses on a LocalHttpServer: a JSON listing on one or
 * two pages, and a body for each file added. addFile stores the body, rebuilds the entries with
 * their folders and passes them to setListing, which keeps the files apart from the listing and
 * calls publish. The server is held by reference, so it must outlive the repository.
 */
#include "support/FakeModelRepository.h"

#include "support/LocalHttpServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

FakeModelRepository::FakeModelRepository(LocalHttpServer& server, QString repository)
    : m_server(server)
    , m_repository(std::move(repository))
{
    // Publishes the still empty listing, so that a repository without files answers 200 with an
    // empty array rather than the server's 404.
    publish();
}

QUrl FakeModelRepository::endpoint() const
{
    return m_server.url(QString());
}

QString FakeModelRepository::listingPath() const
{
    // The query belongs to the key: the server looks up the full request path before it tries the
    // path without its query.
    return QStringLiteral("/api/models/%1/tree/main?recursive=true").arg(m_repository);
}

QString FakeModelRepository::filePath(const QString& path) const
{
    // The server compares this with the raw request line, so a name that the client
    // percent-encodes does not match.
    return QStringLiteral("/%1/resolve/main/%2").arg(m_repository, path);
}

int FakeModelRepository::downloadsOf(const QString& path) const
{
    int count = 0;
    for (const LocalHttpServer::Request& request : m_server.requests())
        count += request.path == filePath(path) ? 1 : 0;
    return count;
}

void FakeModelRepository::addFile(const QString& path, const QByteArray& bytes, Serving serving)
{
    QJsonObject entry { { QStringLiteral("type"), QStringLiteral("file") }, { QStringLiteral("path"), path } };
    if (serving != Serving::unlisted) {
        entry.insert(QStringLiteral("size"), bytes.size());
        // The digest is taken from the real bytes, before the body below may be damaged, so a
        // broken file fails its check.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        entry.insert(QStringLiteral("lfs"),
            QJsonObject { { QStringLiteral("oid"), digest }, { QStringLiteral("size"), bytes.size() } });
    }
    // A file added again loses its old entry and moves to the end of the listing.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].toObject().value(QStringLiteral("path")).toString() == path) {
            m_entries.removeAt(i);
            break;
        }
    }
    m_entries.append(entry);

    LocalHttpServer::Response response { 200, bytes, "application/octet-stream", {} };
    if (serving == Serving::broken) {
        // Inverting changes each byte and keeps the size: 0x41 arrives as 0xBE, so only the digest
        // gives the damage away.
        for (char& byte : response.body)
            byte = static_cast<char>(~byte);
    }
    // Content-Length still names the whole body: of 10 bytes 5 arrive, then the connection closes.
    if (serving == Serving::dropped)
        response.dropAfterBytes = bytes.size() / 2;
    m_server.setResponse(filePath(path), response);

    // The folders the hub lists beside the files.
    QSet<QString> folders;
    for (const QJsonValue& value : m_entries) {
        const QString filePath = value.toObject().value(QStringLiteral("path")).toString();
        // Each slash ends one parent folder: "a/b/c.bin" gives "a" and "a/b". The set keeps a
        // folder shared by several files from being listed twice.
        for (qsizetype slash = filePath.indexOf(u'/'); slash > 0; slash = filePath.indexOf(u'/', slash + 1))
            folders.insert(filePath.left(slash));
    }
    QJsonArray withFolders;
    for (const QString& folder : folders)
        withFolders.append(QJsonObject {
            { QStringLiteral("type"), QStringLiteral("directory") }, { QStringLiteral("path"), folder } });
    for (const QJsonValue& value : m_entries)
        withFolders.append(value);
    // setListing filters the folders out again, so they do not pile up in m_entries with each
    // added file.
    setListing(withFolders);
}

void FakeModelRepository::setListing(const QJsonArray& entries)
{
    // Later addFile calls build on the entries given here, not on the files added before.
    m_entries = QJsonArray();
    for (const QJsonValue& value : entries) {
        if (value.toObject().value(QStringLiteral("type")).toString() != u"directory")
            m_entries.append(value);
    }
    m_listing = entries;
    publish();
}

void FakeModelRepository::splitListingAfter(int entries)
{
    m_pageSize = entries;
    publish();
}

void FakeModelRepository::publish()
{
    if (m_pageSize <= 0 || m_listing.size() <= m_pageSize) {
        m_server.setResponse(listingPath(), { 200, QJsonDocument(m_listing).toJson(), "application/json", {} });
        return;
    }
    const QString secondPage = listingPath() + QStringLiteral("&cursor=2");
    QJsonArray first;
    QJsonArray second;
    // With 5 entries and a page size of 3, entries 0 to 2 go on the first page and 3 and 4 on the
    // second, which takes all the rest.
    for (qsizetype i = 0; i < m_listing.size(); ++i)
        (i < m_pageSize ? first : second).append(m_listing[i]);
    LocalHttpServer::Response firstResponse { 200, QJsonDocument(first).toJson(), "application/json", {} };
    firstResponse.headers.insert("Link", "<" + m_server.url(secondPage).toEncoded() + ">; rel=\"next\"");
    m_server.setResponse(listingPath(), firstResponse);
    m_server.setResponse(secondPage, { 200, QJsonDocument(second).toJson(), "application/json", {} });
}
