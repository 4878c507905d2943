#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QUrl>

class LocalHttpServer;

// A model repository as the hub's file API serves it, on a LocalHttpServer: a recursive listing
// and the files it names. Files can be served damaged or cut off to show how a download copes.
class FakeModelRepository
{
public:
    enum class Serving
    {
        intact,
        // The listing gives the digest of the real bytes, but other bytes of the same size arrive.
        broken,
        // The connection drops half-way through the file.
        dropped,
        // The listing names no size and no digest (a small file kept outside large-file storage).
        unlisted
    };

    FakeModelRepository(LocalHttpServer& server, QString repository);

    // Adds (or replaces) a file and republishes the listing.
    void addFile(const QString& path, const QByteArray& bytes, Serving serving = Serving::intact);
    // Publishes exactly these entries as the listing (entries the hub would never send).
    void setListing(const QJsonArray& entries);
    // A second page of the listing, linked from the first through the Link header.
    void splitListingAfter(int entries);

    QUrl endpoint() const;
    QString repository() const { return m_repository; }
    QString listingPath() const;
    QString filePath(const QString& path) const;
    // How many times the server was asked for the file.
    int downloadsOf(const QString& path) const;

private:
    void publish();

    LocalHttpServer& m_server;
    QString m_repository;
    // The files, and the whole listing as served (folders included).
    QJsonArray m_entries;
    QJsonArray m_listing;
    int m_pageSize = 0;
};
