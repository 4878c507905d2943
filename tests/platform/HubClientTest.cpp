/*
 * Tests listing and downloading model files against a local HTTP server that plays a model
 * repository. The fixture turns the client's coroutines into blocking calls: listed() fetches the
 * file list, and download() fetches such a list into a temporary folder and can record the
 * progress. Tests feed one into the other, or build a HubFile by hand to promise something the
 * server will not keep. Failures are told apart by HubError::Kind, and many cases also check that
 * no file, whole or partial, stays behind.
 */
#include "platform/HubClient.h"

#include "support/Await.h"
#include "support/FakeModelRepository.h"
#include "support/LocalHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QString kRepository = QStringLiteral("sayloren/whisper-test");

// Makes a repeatable pattern that rises by 7 and wraps at 256, so different seeds give different
// content of equal size. For example, bytesOf(3, 'a') is "aho" (97, 104, 111).
QByteArray bytesOf(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists hidden files too, so that leftovers of a download cannot escape the checks. Paths are
// relative to the root and sorted, as the directory order is not fixed; a folder that does not
// exist gives an empty list.
QStringList filesBelow(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

class HubClientTest : public ::testing::Test
{
protected:
    // The repository needs the server, and the client needs the repository's endpoint, so this
    // relies on the members being declared in that order. The 5000 is the stall limit in
    // milliseconds.
    HubClientTest()
        : repository(server, kRepository)
        , client(HubClient::Options { repository.endpoint(), QStringLiteral("main"), 5000 })
    { }

    // The result sits in an optional because the coroutine fills it in later. The lambda and what
    // it captures live until the whole await expression ends, so the coroutine has to finish
    // within it.
    Expected<QList<HubFile>, HubError> list()
    {
        std::optional<Expected<QList<HubFile>, HubError>> result;
        await([&]() -> QCoro::Task<> { result.emplace(co_await client.listFiles(kRepository)); }());
        return std::move(*result);
    }

    // Works like list(), with an optional record of the progress values in the order they were
    // reported. A null pointer drops them.
    Expected<void, HubError> download(const QList<HubFile>& files, QList<double>* fractions = nullptr)
    {
        std::optional<Expected<void, HubError>> result;
        await([&]() -> QCoro::Task<> {
            result.emplace(co_await client.downloadFiles(kRepository, files, base.path(), [fractions](double f) {
                if (fractions)
                    fractions->append(f);
            }));
        }());
        return std::move(*result);
    }

    // A failed listing marks the test as failed and gives an empty list, so callers can go on
    // without checking.
    QList<HubFile> listed()
    {
        const auto files = list();
        EXPECT_TRUE(files.hasValue());
        return files ? *files : QList<HubFile> {};
    }

    // Members are destroyed in reverse order, so the client goes before the repository and server
    // it talks to.
    LocalHttpServer server;
    FakeModelRepository repository;
    HubClient client;
    QTemporaryDir base;
};

} // namespace

TEST_F(HubClientTest, ListsTheFilesWithTheirSizesAndDigests)
{
    const QByteArray model = bytesOf(3000, 'a');
    repository.addFile(QStringLiteral("small.en/ggml-small.en.bin"), model);
    repository.addFile(QStringLiteral("README.md"), "# readme", FakeModelRepository::Serving::unlisted);

    const QList<HubFile> files = listed();
    ASSERT_EQ(files.size(), 2); // the folder "small.en" is not a file
    EXPECT_EQ(files[0].path, QStringLiteral("small.en/ggml-small.en.bin"));
    EXPECT_EQ(files[0].size, 3000);
    EXPECT_EQ(
        files[0].sha256, QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(files[1].path, QStringLiteral("README.md"));
    // The listing gives neither size nor digest for this file: -1 stands for an unknown size, and
    // an empty string for no digest.
    EXPECT_EQ(files[1].size, -1);
    EXPECT_TRUE(files[1].sha256.isEmpty());
}

TEST_F(HubClientTest, FollowsTheListingAcrossPages)
{
    repository.addFile(QStringLiteral("a.bin"), "aaa");
    repository.addFile(QStringLiteral("b.bin"), "bbb");
    repository.addFile(QStringLiteral("c.bin"), "ccc");
    // Puts a.bin and b.bin on the first page and c.bin on the second, so a client that stops after
    // one page returns two paths.
    repository.splitListingAfter(2);

    QStringList paths;
    for (const HubFile& file : listed())
        paths.append(file.path);
    EXPECT_EQ(paths, (QStringList { "a.bin", "b.bin", "c.bin" }));
}

TEST_F(HubClientTest, RefusesAListingThatPointsOutsideTheDownloadFolder)
{
    for (const char* path :
        { "../evil.bin", "models/../../evil.bin", "/etc/evil.bin", "a//b.bin", "./a.bin", "a\\..\\b.bin" }) {
        SCOPED_TRACE(path);
        // A harmless entry comes first, to show that one bad path makes the whole listing fail
        // instead of being skipped.
        repository.setListing({ QJsonObject { { "type", "file" }, { "path", "ok.bin" }, { "size", 3 } },
            QJsonObject { { "type", "file" }, { "path", path }, { "size", 3 } } });
        const auto files = list();
        ASSERT_FALSE(files.hasValue());
        EXPECT_EQ(files.error().kind, HubError::Kind::unsafeListing);
    }
    // A caller that builds its own list gets the same answer, and nothing is written.
    const auto fetched = download({ HubFile { QStringLiteral("../evil.bin"), 3, {} } });
    ASSERT_FALSE(fetched.hasValue());
    EXPECT_EQ(fetched.error().kind, HubError::Kind::unsafeListing);
    // The folder above the base is where "../evil.bin" would have landed.
    EXPECT_FALSE(QFile::exists(QFileInfo(base.path()).absolutePath() + "/evil.bin"));
}

TEST_F(HubClientTest, AnUnreadableListingIsNotAFileList)
{
    // The status is 200 and the body is valid JSON, but an object and not a list of files. This
    // counts as a bad listing and not as a transfer failure.
    server.setResponse(repository.listingPath(), { 200, "{\"error\": \"oops\"}", "application/json", {} });
    const auto files = list();
    ASSERT_FALSE(files.hasValue());
    EXPECT_EQ(files.error().kind, HubError::Kind::invalidListing);
    EXPECT_FALSE(files.error().isTransferFailure());
}

TEST_F(HubClientTest, DownloadsEveryFileBelowTheBaseWithRisingProgress)
{
    const QByteArray model = bytesOf(200000, 'm');
    const QByteArray encoder = bytesOf(200000, 'e');
    repository.addFile(QStringLiteral("small.en/ggml-small.en.bin"), model);
    repository.addFile(QStringLiteral("small.en/encoder.bin"), encoder);
    repository.addFile(QStringLiteral("small.en/config.json"), "{}", FakeModelRepository::Serving::unlisted);

    QList<double> fractions;
    ASSERT_TRUE(download(listed(), &fractions).hasValue());

    EXPECT_EQ(filesBelow(base.path()),
        (QStringList { "small.en/config.json", "small.en/encoder.bin", "small.en/ggml-small.en.bin" }));
    EXPECT_EQ(readFile(base.filePath("small.en/ggml-small.en.bin")), model);
    EXPECT_EQ(readFile(base.filePath("small.en/encoder.bin")), encoder);
    EXPECT_EQ(readFile(base.filePath("small.en/config.json")), QByteArray("{}"));
    // The first file is half of the listed bytes.
    ASSERT_FALSE(fractions.isEmpty());
    // Equal neighbours pass, as std::is_sorted rejects only a value that falls.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_LE(fractions.front(), 0.5);
    // Two files of 200000 bytes make a total of 400000, so finishing the first gives exactly 0.5.
    // The config file has no listed size and adds nothing to the total.
    EXPECT_TRUE(fractions.contains(0.5));
    EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(HubClientTest, TakesOverFilesAlreadyCompleteAndFetchesDamagedOnesAgain)
{
    const QByteArray model = bytesOf(5000, 'x');
    const QByteArray vocabulary = bytesOf(700, 'v');
    repository.addFile(QStringLiteral("v/model.bin"), model);
    repository.addFile(QStringLiteral("v/vocab.bin"), vocabulary);
    ASSERT_TRUE(download(listed()).hasValue());

    // Same size, other bytes: the digest tells it apart from the listed file.
    QFile damaged(base.filePath("v/vocab.bin"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytesOf(700, 'z'));
    damaged.close();

    ASSERT_TRUE(download(listed()).hasValue());
    // Still 1 after two downloads: the intact file was recognized by size and digest, and only the
    // damaged one was requested again.
    EXPECT_EQ(repository.downloadsOf("v/model.bin"), 1);
    EXPECT_EQ(repository.downloadsOf("v/vocab.bin"), 2);
    EXPECT_EQ(readFile(base.filePath("v/vocab.bin")), vocabulary);
}

TEST_F(HubClientTest, TellsTransferFailuresApartFromDamagedFiles)
{
    struct Case
    {
        const char* name;
        FakeModelRepository::Serving serving;
        HubError::Kind kind;
        bool transfer;
    };
    const Case cases[] = {
        { "broken", FakeModelRepository::Serving::broken, HubError::Kind::digestMismatch, false },
        { "dropped", FakeModelRepository::Serving::dropped, HubError::Kind::transfer, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, so the check for leftovers below sees this case's
        // files alone.
        const QString path = QStringLiteral("%1/model.bin").arg(c.name);
        repository.addFile(path, bytesOf(100000, 'q'), c.serving);
        HubFile file;
        // The repository still holds the files of earlier rounds, so the entry is picked by path,
        // not by position.
        for (const HubFile& listedFile : listed()) {
            if (listedFile.path == path)
                file = listedFile;
        }
        const auto fetched = download({ file });
        ASSERT_FALSE(fetched.hasValue());
        EXPECT_EQ(fetched.error().kind, c.kind);
        EXPECT_EQ(fetched.error().isTransferFailure(), c.transfer);
        // Neither the damaged file nor its partial copy is left to be taken for a good one.
        EXPECT_TRUE(filesBelow(base.filePath(c.name)).isEmpty());
    }
}

TEST_F(HubClientTest, AFileOfAnotherSizeThanListedIsRejected)
{
    server.setResponse(repository.filePath("v/model.bin"), { 200, "short", "application/octet-stream", {} });
    // Nine bytes are promised and five arrive. Without a digest, the size is all that can give the
    // file away.
    const auto fetched = download({ HubFile { QStringLiteral("v/model.bin"), 9, {} } });
    ASSERT_FALSE(fetched.hasValue());
    EXPECT_EQ(fetched.error().kind, HubError::Kind::sizeMismatch);
    EXPECT_FALSE(QFile::exists(base.filePath("v/model.bin")));
}

TEST_F(HubClientTest, AMissingFileOrServerIsATransferFailure)
{
    // This path was not added to the repository, so the server answers with an error status. That
    // differs in kind from no answer at all, shown below, though it still counts as a transfer
    // failure.
    const auto missing = download({ HubFile { QStringLiteral("v/absent.bin"), 10, {} } });
    ASSERT_FALSE(missing.hasValue());
    EXPECT_EQ(missing.error().kind, HubError::Kind::httpStatus);
    EXPECT_TRUE(missing.error().isTransferFailure());
    EXPECT_TRUE(filesBelow(base.path()).isEmpty());

    HubClient offline(HubClient::Options { LocalHttpServer::unreachableUrl(QString()), QStringLiteral("main"), 5000 });
    std::optional<Expected<QList<HubFile>, HubError>> files;
    await([&]() -> QCoro::Task<> { files.emplace(co_await offline.listFiles(kRepository)); }());
    ASSERT_FALSE(files->hasValue());
    EXPECT_EQ(files->error().kind, HubError::Kind::transfer);
}

TEST_F(HubClientTest, StopsTakingAFileOnceItOutgrowsItsListedSize)
{
    // The server sends far more than the listing promised: the client must not keep writing.
    server.setResponse(repository.filePath("v/a.bin"), { 200, bytesOf(1000000, 'o'), "application/octet-stream", {} });
    QList<double> fractions;
    // The promised sizes add up to 1000 bytes, of which the first file may claim 5. Progress must
    // therefore stay at or below 0.005, however much the server sends.
    const auto fetched = download(
        { HubFile { QStringLiteral("v/a.bin"), 5, {} }, HubFile { QStringLiteral("v/b.bin"), 995, {} } }, &fractions);
    ASSERT_FALSE(fetched.hasValue());
    EXPECT_EQ(fetched.error().kind, HubError::Kind::sizeMismatch);
    for (const double fraction : fractions)
        EXPECT_LE(fraction, 5.0 / 1000.0);
    EXPECT_TRUE(filesBelow(base.path()).isEmpty());
}

TEST_F(HubClientTest, AFileLargerThanTheFreeSpaceIsNotFetched)
{
    // Three such sizes would also overflow a plain sum of the progress total.
    constexpr qint64 huge = qint64(1) << 62;
    repository.addFile(QStringLiteral("v/a.bin"), "small");
    const auto fetched = download({ HubFile { QStringLiteral("v/a.bin"), huge, {} },
        HubFile { QStringLiteral("v/b.bin"), huge, {} }, HubFile { QStringLiteral("v/c.bin"), huge, {} } });
    ASSERT_FALSE(fetched.hasValue());
    EXPECT_EQ(fetched.error().kind, HubError::Kind::fileSystem);
    // The server does have a.bin, so a count of 0 shows that the refusal came before any request
    // for it.
    EXPECT_EQ(repository.downloadsOf("v/a.bin"), 0);
}

TEST_F(HubClientTest, NeverWritesThroughLinksAlreadyInTheDownloadFolder)
{
    const QByteArray model = bytesOf(300, 'l');
    repository.addFile(QStringLiteral("v/a.bin"), model);
    repository.addFile(QStringLiteral("v/c.bin"), model);
    repository.addFile(QStringLiteral("w/b.bin"), model);
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // A matching copy outside, linked in place of a downloaded file.
    {
        QFile file(outside.filePath("c.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(model);
    }
    // Plants three links before the download: one at the partial file's name, one in place of a
    // finished file, and one in place of a whole folder.
    ASSERT_TRUE(QDir().mkpath(base.filePath("v")));
    ASSERT_TRUE(QFile::link(victim, base.filePath("v/a.bin.part")));
    ASSERT_TRUE(QFile::link(outside.filePath("c.bin"), base.filePath("v/c.bin")));
    ASSERT_TRUE(QFile::link(outside.path(), base.filePath("w")));

    QList<HubFile> inside;
    HubFile throughLinkedFolder;
    // Only a file outside "w" reaches emplaceBack, which adds an empty entry and returns a
    // reference to fill. The single file below "w" goes into its own variable.
    for (const HubFile& file : listed())
        (file.path.startsWith(u'w') ? throughLinkedFolder : inside.emplaceBack()) = file;
    ASSERT_TRUE(download(inside).hasValue());
    EXPECT_EQ(readFile(victim), QByteArray("keep"));
    for (const char* path : { "v/a.bin", "v/c.bin" }) {
        SCOPED_TRACE(path);
        // The linked c.bin has the right size and digest, yet it must be replaced by a real file:
        // what a link points to can change later outside the folder.
        EXPECT_FALSE(QFileInfo(base.filePath(path)).isSymLink());
        EXPECT_EQ(readFile(base.filePath(path)), model);
    }

    // A linked folder is refused instead of replaced, and b.bin must not turn up at the place it
    // points to.
    const auto refused = download({ throughLinkedFolder });
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().kind, HubError::Kind::fileSystem);
    EXPECT_FALSE(QFile::exists(outside.filePath("b.bin")));
}

TEST_F(HubClientTest, AFileNamedTwiceIsFetchedOnce)
{
    repository.addFile(QStringLiteral("v/config.json"), "{}", FakeModelRepository::Serving::unlisted);
    const HubFile file = listed().value(0);
    QList<double> fractions;
    ASSERT_TRUE(download({ file, file }, &fractions).hasValue());
    EXPECT_EQ(repository.downloadsOf("v/config.json"), 1);
    // Counted as two files, the first copy would bring the progress to one half.
    EXPECT_FALSE(fractions.contains(0.5));
}

TEST_F(HubClientTest, AServerThatStopsSendingIsGivenUp)
{
    // One byte now, the next only after a second: far beyond the stall limit.
    LocalHttpServer::Response stalling { 200, QByteArray("abcde"), "application/octet-stream", {} };
    stalling.bytesPerSecond = 1;
    server.setResponse(repository.filePath("v/a.bin"), stalling);
    // A client of its own with a stall limit of 200 ms, well under the one-second gap between
    // bytes. The fixture's 5000 ms would let each byte arrive in time.
    HubClient impatient(HubClient::Options { repository.endpoint(), QStringLiteral("main"), 200 });
    const QList<HubFile> files { HubFile { QStringLiteral("v/a.bin"), 5, {} } };
    std::optional<Expected<void, HubError>> result;
    await([&]() -> QCoro::Task<> {
        result.emplace(co_await impatient.downloadFiles(kRepository, files, base.path()));
    }());
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error().kind, HubError::Kind::transfer);
    EXPECT_TRUE(filesBelow(base.path()).isEmpty());
}

// A listing trickled out a few bytes a second never goes silent long enough for the stall limit,
// so only the limit on the whole page ends it.
TEST_F(HubClientTest, AListingThatNeverFinishesArrivingIsGivenUp)
{
    LocalHttpServer::Response trickling { 200, QByteArray(R"([{"type":"file","path":"a.bin","size":1}])"),
        "application/json", {} };
    trickling.bytesPerSecond = 5;
    server.setResponse(repository.listingPath(), trickling);
    HubClient::Options options { repository.endpoint(), QStringLiteral("main"), 5000 };
    // At 5 bytes a second the 41 bytes of the listing need about 8 s, far more than this limit of
    // 300 ms. The stall limit stays at 5000 ms, so it cannot be what ends the request first.
    options.listingDeadlineMs = 300;
    HubClient impatient(options);
    std::optional<Expected<QList<HubFile>, HubError>> result;
    await([&]() -> QCoro::Task<> { result.emplace(co_await impatient.listFiles(kRepository)); }());
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error().kind, HubError::Kind::transfer);
    // The message gives the deadline in seconds: 300 ms becomes 0.3 s.
    EXPECT_EQ(
        result->error().message, QStringLiteral("The model server did not finish sending the file list within 0.3 s."));
}
