/*
 * Drives UserDefaults, a key-value store kept in a JSON file, through real files in a test folder.
 * The tests set values, let the write happen, then read the result back through a second store or
 * as raw bytes. A write comes about in three ways here: the delay runs out, flush() is called, or
 * the store is destroyed. Many tests therefore put the store in an inner scope and look at the
 * disk after it closes. Stores built with the manual clock write after a delay the test steps
 * through itself, while those built without one use a real timer. Broken files are planted before
 * the constructor runs, because that is where they are found and moved aside.
 */
#include "platform/UserDefaults.h"

#include "core/Clock.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

class UserDefaultsTest : public testing::Test
{
protected:
    // Makes the parent folder first, since QFile creates no directories. The bytes are on disk
    // when this returns, as the QFile closes on leaving scope. A failed ASSERT_TRUE returns from
    // this helper only, and the calling test runs on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // A missing file and an empty one both give an empty array, so a comparison with expected
    // content fails instead of stopping the test.
    static QByteArray readFile(const QString& path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Must stay declared before file, whose initializer calls env.path(): members are initialized
    // in declaration order.
    TestEnvironment env;
    ManualClock clock;
    QString file = env.path("prefs/preferences.json");
};

TEST_F(UserDefaultsTest, ValuesSurviveANewInstance)
{
    // The 789 milliseconds make the comparison fail if the stored form keeps whole seconds only.
    const QDateTime moment(QDate(2026, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    {
        UserDefaults defaults(file);
        defaults.setBool("flag", true);
        defaults.setInteger("count", 42);
        defaults.setDouble("ratio", 0.25);
        defaults.setString("name", "Ünïcode ✓");
        defaults.setStringList("list", { "a", "b" });
        defaults.setDate("when", moment);
        // The length 3 is needed because the first byte is zero: taken as a C string, the literal
        // would end there and be empty. The byte 0xff is not valid UTF-8, so the value cannot pass
        // through as plain text either.
        defaults.setData("blob", QByteArray("\x00\x01\xff", 3));
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    // The first store is gone by now, so these values can only come from the file.
    UserDefaults reloaded(file);
    EXPECT_TRUE(reloaded.boolValue("flag"));
    EXPECT_EQ(reloaded.integerValue("count"), 42);
    EXPECT_DOUBLE_EQ(reloaded.doubleValue("ratio"), 0.25);
    EXPECT_EQ(reloaded.string("name"), "Ünïcode ✓");
    EXPECT_EQ(reloaded.stringArray("list"), (QStringList { "a", "b" }));
    EXPECT_EQ(reloaded.date("when"), moment);
    EXPECT_EQ(reloaded.data("blob"), QByteArray("\x00\x01\xff", 3));
}

namespace {
// A value as the file's parser makes it, so large integers keep all their digits.
QJsonValue parsed(const char* json)
{
    // A JSON document has an array or object at its top, so the bare value is wrapped in brackets
    // and taken out again: "5" is parsed as "[5]" and its first element returned.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().first();
}

// The value is wrapped in an array for the same reason as in parsed(). JSON has no form for NaN or
// infinity, so those cases are all labelled [null].
std::string describe(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
}

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

// Each reader takes the types its rule names; any other type, and a number out of range, reads as
// absent (false, 0, nothing).
TEST_F(UserDefaultsTest, ReadingRules)
{
    UserDefaults defaults(file);
    struct Case
    {
        QJsonValue stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        // Filled only for stored texts: numbers and booleans are not turned into strings.
        std::optional<QString> asString;
    };
    // Fractions are cut toward zero, so 2.9 gives 2 and -3.7 gives -3. Texts are read by their
    // leading number, and the integer and double readers differ on where it ends: " 2.5e2x" is 2
    // as an integer, stopping at the point, but 250.0 as a double. "1e999" is 1 as an integer and
    // 0.0 as a double, because the exponent overflows only there. An integer past the limits
    // becomes 0 and is not clamped, yet the same value still reads as true.
    const Case cases[] = {
        { true, true, 1, 1.0, std::nullopt },
        { false, false, 0, 0.0, std::nullopt },
        { 0, false, 0, 0.0, std::nullopt },
        { 2.9, true, 2, 2.9, std::nullopt },
        { -3.7, true, -3, -3.7, std::nullopt },
        { "YES", true, 0, 0.0, "YES" },
        { "true", true, 0, 0.0, "true" },
        { "no", false, 0, 0.0, "no" },
        { " 12abc", true, 12, 12.0, " 12abc" },
        { "0", false, 0, 0.0, "0" },
        { "-5", true, -5, -5.0, "-5" },
        { " 2.5e2x", true, 2, 250.0, " 2.5e2x" },
        { QJsonArray { 1 }, false, 0, 0.0, std::nullopt },
        { QJsonObject { { "a", 1 } }, false, 0, 0.0, std::nullopt },
        // Extreme numbers.
        { parsed("9223372036854775807"), true, kMax, 9223372036854775807.0, std::nullopt },
        { parsed("-9223372036854775808"), true, kMin, -9223372036854775808.0, std::nullopt },
        { parsed("9223372036854775808"), true, 0, 9223372036854775808.0, std::nullopt },
        { 1e300, true, 0, 1e300, std::nullopt },
        { -1e300, true, 0, -1e300, std::nullopt },
        { std::nan(""), false, 0, 0.0, std::nullopt },
        { kInf, false, 0, 0.0, std::nullopt },
        { -kInf, false, 0, 0.0, std::nullopt },
        // Extreme texts.
        { "9223372036854775807", true, kMax, 9223372036854775807.0, "9223372036854775807" },
        { "-9223372036854775808", true, kMin, -9223372036854775808.0, "-9223372036854775808" },
        { "9223372036854775808", true, 0, 9223372036854775808.0, "9223372036854775808" },
        { "-99999999999999999999", true, 0, -99999999999999999999.0, "-99999999999999999999" },
        { "0000000000000000000000042", true, 42, 42.0, "0000000000000000000000042" },
        { "-00000000000000000000000", false, 0, 0.0, "-00000000000000000000000" },
        { "1e999", true, 1, 0.0, "1e999" },
        { "nan", false, 0, 0.0, "nan" },
        { "-inf", false, 0, 0.0, "-inf" },
    };
    for (const Case& c : cases) {
        // One key serves for all cases, so each value also replaces one of another type or size.
        defaults.setValue("key", c.stored);
        const std::string label = describe(c.stored) + " " + c.asString.value_or("").toStdString();
        EXPECT_EQ(defaults.boolValue("key"), c.asBool) << label;
        EXPECT_EQ(defaults.integerValue("key"), c.asInteger) << label;
        // kMax has no exact double and rounds to 9223372036854775808.0, the same as the number one
        // above it. Only the integer check can tell those two cases apart.
        EXPECT_DOUBLE_EQ(defaults.doubleValue("key"), c.asDouble) << label;
        EXPECT_EQ(defaults.string("key"), c.asString) << label;
    }
}

TEST_F(UserDefaultsTest, DatesOutOfRangeReadAsAbsent)
{
    UserDefaults defaults(file);
    // Stored dates count seconds from this moment, not from 1970. The table's -978307200 is the
    // 11323 days between the two, times 86400, and so lands on the Unix epoch.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case
    {
        QJsonValue seconds;
        std::optional<QDateTime> date;
    };
    // The limit fits a date held as 64-bit milliseconds: 1e15 seconds are 1e18 ms, below the
    // maximum of about 9.22e18, while 1e16 seconds are 1e19 ms and do not fit. The text "0" is
    // absent too, since a date's seconds are not parsed from text as the number readers do.
    const Case cases[] = {
        { 0, reference },
        { -978307200.0, QDateTime::fromSecsSinceEpoch(0, Qt::UTC) },
        { 1e15, reference.addSecs(1'000'000'000'000'000) },
        { 1e16, std::nullopt },
        { 1e300, std::nullopt },
        { -1e300, std::nullopt },
        { parsed("9223372036854775807"), std::nullopt },
        { std::nan(""), std::nullopt },
        { kInf, std::nullopt },
        { "0", std::nullopt },
    };
    for (const Case& c : cases) {
        // Stores the tagged form directly, as setDate() could not produce seconds that no
        // QDateTime can hold.
        defaults.setValue("when", QJsonObject { { "$date", c.seconds } });
        EXPECT_EQ(defaults.date("when"), c.date) << describe(c.seconds);
    }
}

TEST_F(UserDefaultsTest, PresenceRemovalAndTypedReads)
{
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.contains("missing"));
    EXPECT_FALSE(defaults.boolValue("missing"));
    EXPECT_EQ(defaults.integerValue("missing"), 0);
    EXPECT_EQ(defaults.string("missing"), std::nullopt);

    // A plain text is neither a date nor data: both need their tagged object.
    defaults.setString("text", "not a date");
    EXPECT_EQ(defaults.date("text"), std::nullopt);
    EXPECT_EQ(defaults.data("text"), std::nullopt);
    // One element that is not a string makes the whole list absent; the strings are not picked
    // out.
    defaults.setValue("mixed", QJsonArray { "a", 1 });
    EXPECT_EQ(defaults.stringArray("mixed"), std::nullopt);
    // A date is stored as an object with a tag, but that must not show through as a dictionary.
    defaults.setDate("moment", QDateTime::currentDateTimeUtc());
    EXPECT_EQ(defaults.dictionary("moment"), std::nullopt);

    QStringList changed;
    // Connected after the values above were set, so only the removals below are recorded. Removing
    // a key that is not there must emit nothing, which leaves "text" as the single entry.
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) { changed << key; });
    defaults.remove("text");
    defaults.remove("never-there");
    EXPECT_FALSE(defaults.contains("text"));
    EXPECT_EQ(changed, QStringList { "text" });
    // Without this the removal could still be waiting for the timer when the second store reads
    // the file.
    defaults.flush();
    EXPECT_FALSE(UserDefaults(file).contains("text"));
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideNotOverwritten)
{
    QDir().mkpath(env.path("prefs"));
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    // Closing puts the buffered bytes on disk before the store reads them.
    broken.close();

    // Has to exist before the store, which warns from its constructor.
    ExpectQtWarning warning("unreadable");
    UserDefaults defaults(file);
    EXPECT_EQ(warning.matched(), 1);
    EXPECT_TRUE(defaults.keys().isEmpty());
    defaults.setBool("fresh", true);

    const QStringList aside = QDir(env.path("prefs")).entryList({ "preferences.json.corrupt-*" });
    // An ASSERT, because first() below needs a list that is not empty.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(env.path("prefs/" + aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{ not json");
}

TEST_F(UserDefaultsTest, StandardStoreLivesInTheConfigFolder)
{
    UserDefaults::standard().setInteger("answer", 42);
    // Without a clock of its own the store writes on a system timer.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(env.path("config/Sayloren/preferences.json")); }));
    env.relaunch();
    EXPECT_EQ(UserDefaults::standard().integerValue("answer"), 42);
}

TEST_F(UserDefaultsTest, ABurstOfChangesReachesTheDiskInOneWriteAfterTheDelay)
{
    // No time passes between the four changes, so they must share one pending timer. The flag is
    // set and removed within the burst and so never reaches the file.
    UserDefaults defaults(file, clock);
    defaults.setBool("flag", true);
    defaults.setInteger("count", 2);
    defaults.setString("name", "x");
    defaults.remove("flag");
    EXPECT_EQ(clock.pendingCount(), 1);
    // One millisecond short of the delay nothing may be on disk; the next advance by 1 completes
    // it.
    clock.advance(UserDefaults::kWriteDelayMs - 1);
    EXPECT_FALSE(QFile::exists(file));

    clock.advance(1);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(file)).object(), (QJsonObject { { "count", 2 }, { "name", "x" } }));
    EXPECT_TRUE(defaults.lastWriteSucceeded());
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheStoreGoes)
{
    {
        UserDefaults defaults(file, clock);
        // The clock is not advanced, so only the store's destructor can have written the value.
        defaults.setInteger("count", 7);
    }
    EXPECT_EQ(UserDefaults(file, clock).integerValue("count"), 7);
}

TEST_F(UserDefaultsTest, AssigningStoredValuesAgainWritesNothing)
{
    // Compact bytes, unlike what the store writes, so any write would show.
    const QByteArray compact = R"({"flag":true,"list":["a"],"name":"x","when":{"$date":1.5}})";
    writeFile(file, compact);
    {
        UserDefaults defaults(file, clock);
        defaults.setBool("flag", true);
        defaults.setStringList("list", { "a" });
        defaults.setString("name", "x");
        // Assigns back what was just read: 1.5 becomes the date 1.5 seconds after the reference
        // and must turn into exactly 1.5 again, or the store would see a change.
        defaults.setDate("when", *defaults.date("when"));
        defaults.remove("absent");
        EXPECT_EQ(clock.pendingCount(), 0);
        // Running out the delay and then destroying the store gives both ways of writing their
        // chance before the bytes are compared.
        clock.advance(UserDefaults::kWriteDelayMs);
    }
    EXPECT_EQ(readFile(file), compact);
}

// As under a read-only home: the folder cannot be made, and the message says why, not that the
// folder is missing.
TEST_F(UserDefaultsTest, AnUnwritableFolderIsReportedOnceWithItsCauseAndValuesStayInMemory)
{
    // Two ways to make mkdir fail whatever the user's permissions: a regular file where a parent
    // folder should be, and a link whose target is missing, so that the name is taken but leads to
    // no folder.
    writeFile(env.path("file"), "not a folder");
    ASSERT_TRUE(QFile::link(env.path("nowhere/target"), env.path("dangling")));
    struct Case
    {
        QString folder;
        QString cause;
    };
    const Case cases[] = {
        { env.path("file/prefs"), "Not a directory" },
        { env.path("dangling/prefs"), "File exists" },
    };
    for (const Case& c : cases) {
        const QString path = c.folder + "/preferences.json";
        // The paths are escaped because they may hold characters special to a regular expression.
        // The three texts go in with one arg() call, so a percent sign within a path is not taken
        // for a placeholder.
        ExpectQtWarning warning(
            QStringLiteral("^Cannot save preferences to \"%1\": the folder \"%2\" cannot be "
                           "made: %3\\. Changes are kept in memory until Sayloren quits\\.$")
                .arg(QRegularExpression::escape(path), QRegularExpression::escape(c.folder), c.cause));
        {
            UserDefaults defaults(path, clock);
            // Each round runs out the delay and so brings a failing write of its own: twenty
            // failures, one warning.
            for (int i = 1; i <= 20; ++i) {
                defaults.setInteger("count", i);
                clock.advance(UserDefaults::kWriteDelayMs);
            }
            EXPECT_FALSE(defaults.lastWriteSucceeded());
            EXPECT_EQ(defaults.integerValue("count"), 20);
        }
        // Counted after the store is gone, so an attempt made by its destructor must not warn
        // again either.
        EXPECT_EQ(warning.matched(), 1) << c.cause.toStdString();
    }
}

TEST_F(UserDefaultsTest, OnlyTheNewestUnreadableFilesAreKeptAside)
{
    const QString folder = env.path("prefs");
    // Matches the name pattern of the files moved aside but ends in no time stamp. It must neither
    // be deleted nor take up one of the kept places.
    writeFile(folder + "/preferences.json.corrupt-notes", "the user's own file");
    ExpectQtWarning warning("was unreadable and was moved to");
    // Three more than are kept, so rounds 0, 1 and 2 must be deleted and the rest stay.
    const int broken = UserDefaults::kKeptUnreadableFiles + 3;
    for (int i = 0; i < broken; ++i) {
        writeFile(file, "{ broken " + QByteArray::number(i));
        // Constructing the store is the whole step: it reads the broken file and moves it aside,
        // freeing the name for the next round.
        UserDefaults defaults(file, clock);
        // The last two break within the same second.
        if (i < broken - 2)
            clock.advance(1000);
    }
    EXPECT_EQ(warning.matched(), broken);

    QList<QByteArray> kept;
    for (const QString& name : QDir(folder).entryList({ "preferences.json.corrupt-*" }, QDir::Files, QDir::Name))
        kept << readFile(folder + "/" + name);
    // Both lists are sorted by content, so the comparison does not depend on how files from the
    // same second are named.
    std::sort(kept.begin(), kept.end());
    QList<QByteArray> newest;
    for (int i = broken - UserDefaults::kKeptUnreadableFiles; i < broken; ++i)
        newest << "{ broken " + QByteArray::number(i);
    newest << "the user's own file";
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(kept, newest);
}

namespace {
// One byte over the limit, enough to move the value out of the preferences file. Different fill
// characters give values of equal size that differ in content.
QByteArray largeBytes(char fill)
{
    return QByteArray(UserDefaults::kSeparateFileBytes + 1, fill);
}

// Makes a new QFileInfo each time, since an existing one may answer from its cache.
QDateTime modified(const QString& path)
{
    return QFileInfo(path).lastModified();
}

// Back-dates a file so that any later rewrite shows in its modification time.
void backdate(const QString& path)
{
    // ReadWrite keeps the content, where WriteOnly alone would truncate the file. It has to be
    // open for setFileTime() to work.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime));
}
} // namespace

TEST_F(UserDefaultsTest, ALargeDataValueLivesInAFileOfItsOwnAndEachChangeRewritesOnlyItsFile)
{
    // The name is the preferences file's base name, the key and "data", joined by dots.
    const QString side = env.path("prefs/preferences.history.data");
    UserDefaults defaults(file, clock);
    EXPECT_EQ(defaults.separateFilePath("history"), side);
    defaults.setData("history", largeBytes('a'));
    defaults.setData("small", "tiny");
    defaults.setInteger("count", 1);
    defaults.flush();

    EXPECT_EQ(readFile(side), largeBytes('a'));
    const QJsonObject main = QJsonDocument::fromJson(readFile(file)).object();
    EXPECT_EQ(main.value("history"), (QJsonObject { { "$file", "preferences.history.data" } }));
    EXPECT_EQ(main.value("small"), UserDefaults::taggedData("tiny"));
    EXPECT_EQ(UserDefaults(file).data("history"), largeBytes('a'));

    backdate(file);
    backdate(side);
    // Both files were set to the same time, so this one value serves to check either.
    const QDateTime old = modified(file);
    defaults.setInteger("count", 2);
    defaults.flush();
    EXPECT_NE(modified(file), old);
    EXPECT_EQ(modified(side), old);

    backdate(file);
    // The new value has its own file as before, so the reference to it is unchanged and the
    // preferences file must not be rewritten.
    defaults.setData("history", largeBytes('b'));
    defaults.flush();
    EXPECT_EQ(modified(file), old);
    EXPECT_EQ(readFile(side), largeBytes('b'));

    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.data("history"), largeBytes('b'));
    EXPECT_EQ(reloaded.integerValue("count"), 2);
    // The reference is resolved on reading: value() gives the same tagged form as for a small
    // value, so callers do not see where the bytes live.
    EXPECT_EQ(reloaded.value("history"), UserDefaults::taggedData(largeBytes('b')));

    // Shrunk or removed, the value's file goes once the preferences no longer refer to it.
    defaults.setData("history", "short");
    defaults.flush();
    EXPECT_FALSE(QFile::exists(side));
    EXPECT_EQ(UserDefaults(file).data("history"), QByteArray("short"));
    defaults.setData("history", largeBytes('c'));
    defaults.flush();
    defaults.remove("history");
    defaults.flush();
    EXPECT_FALSE(QFile::exists(side));
    EXPECT_FALSE(UserDefaults(file).contains("history"));
}

TEST_F(UserDefaultsTest, AnUnreadableValueFileReadsAsABadValueAndIsMovedAsideNotReplaced)
{
    const QString side = env.path("prefs/preferences.history.data");
    {
        UserDefaults defaults(file);
        defaults.setData("history", largeBytes('a'));
        defaults.setData("bad", largeBytes('z'));
    }
    // A folder in the file's place cannot be read, whoever runs the test.
    ASSERT_TRUE(QFile::remove(side));
    // The inner folder keeps the outer one from being empty, so a file cannot simply be renamed
    // over it. It also proves later that the folder itself was moved.
    ASSERT_TRUE(QDir().mkpath(side + "/inside"));
    QJsonObject main = QJsonDocument::fromJson(readFile(file)).object();
    // The tag is right but its content is a number, which gives a bad value inside the preferences
    // file to compare with.
    main.insert("bad", QJsonObject { { "$data", 5 } });
    writeFile(file, QJsonDocument(main).toJson());

    std::optional<QByteArray> data;
    {
        ExpectQtWarning warning("^Value file \".*preferences.history.data\" was unreadable and was moved to");
        UserDefaults defaults(file, clock);
        EXPECT_EQ(warning.matched(), 1);
        // As a bad value in the preferences file reads.
        for (const char* key : { "history", "bad" }) {
            // The key counts as present although its data cannot be read, so a caller can tell a
            // damaged value from one never set.
            EXPECT_TRUE(defaults.contains(key)) << key;
            EXPECT_EQ(defaults.data(key), std::nullopt) << key;
        }
        defaults.setData("history", largeBytes('n'));
        defaults.flush();
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    // Lists folders, because what was moved aside here is one.
    const QStringList aside = QDir(env.path("prefs")).entryList({ "preferences.history.data.corrupt-*" }, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(env.path("prefs/" + aside.first() + "/inside")));
    EXPECT_EQ(UserDefaults(file).data("history"), largeBytes('n'));
}

// A value file nothing refers to may still hold the only copy of the history. One left by a
// preferences file that could not be read goes aside with it at once; one that a crash left before
// its reference, when a new value of its key is written.
TEST_F(UserDefaultsTest, AValueFileThePreferencesNoLongerReferToIsMovedAsideNotReplaced)
{
    struct Case
    {
        const char* name;
        QByteArray preferences;
        const char* movedAside;
    };
    const Case cases[] = {
        { "unreadable preferences", "{ \"history\": ", "of the unreadable preferences was moved to" },
        { "no reference to it", "{ \"count\": 1 }", "was not referred to and was moved to" },
    };
    const QString side = env.path("prefs/preferences.history.data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with no files moved aside by the one before, as exactly one is expected
        // below.
        QDir(env.path("prefs")).removeRecursively();
        {
            UserDefaults defaults(file);
            defaults.setData("history", largeBytes('a'));
        }
        writeFile(file, c.preferences);
        {
            // Its count is not checked, because only the first case has a preferences file that
            // cannot be parsed.
            ExpectQtWarning unreadable("^Preferences file .* was unreadable and was moved to");
            ExpectQtWarning movedAside(
                QStringLiteral("^Value file \".*preferences.history.data\" %1").arg(QLatin1String(c.movedAside)));
            UserDefaults defaults(file, clock);
            EXPECT_FALSE(defaults.contains("history"));
            defaults.setData("history", largeBytes('n'));
            defaults.flush();
            EXPECT_TRUE(defaults.lastWriteSucceeded());
            // Checked after the flush to cover both cases: the first moves the file while loading,
            // the second when the new value is written.
            EXPECT_EQ(movedAside.matched(), 1);
            // Its own file is replaced from then on.
            defaults.setData("history", largeBytes('m'));
            defaults.flush();
            EXPECT_EQ(movedAside.matched(), 1);
        }
        const QStringList aside = QDir(env.path("prefs")).entryList({ "preferences.history.data.corrupt-*" });
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(env.path("prefs/" + aside.first())), largeBytes('a'));
        EXPECT_EQ(readFile(side), largeBytes('m'));
        EXPECT_EQ(UserDefaults(file).data("history"), largeBytes('m'));
    }
}

// Each file is replaced atomically and a value's file before the reference to it, so a crash leaves
// at most these mixes of old and new files, and each reads whole.
TEST_F(UserDefaultsTest, ACrashBetweenTheTwoWritesLeavesBothFilesReadable)
{
    const QString side = env.path("prefs/preferences.history.data");
    // The value grew large: its file was written, the preferences file still holds the old value.
    writeFile(file, R"({"count": 3, "history": {"$data": "b2xk"}})");
    // The preferences file holds the value itself and has no reference, so the content of this
    // file must be ignored.
    writeFile(side, largeBytes('n'));
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.data("history"), QByteArray("old"));
        EXPECT_EQ(defaults.integerValue("count"), 3);
    }
    // The value shrank: the preferences file holds it again, the old file was not yet removed.
    writeFile(file, R"({"count": 4, "history": {"$data": "bmV3"}})");
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.data("history"), QByteArray("new"));
        defaults.setInteger("count", 5);
    }
    // A reference names only its key's own file.
    writeFile(file, R"({"history": {"$file": "../elsewhere.data"}})");
    // Lies exactly where the reference would lead from the preferences folder, so following it
    // would return these bytes and fail the check.
    writeFile(env.path("elsewhere.data"), "secret");
    EXPECT_EQ(UserDefaults(file).data("history"), std::nullopt);
}

TEST_F(UserDefaultsTest, AValueFileThatCannotBeWrittenLeavesThePreferencesReferringToTheOldOne)
{
    const QString side = env.path("prefs/preferences.history.data");
    {
        UserDefaults defaults(file, clock);
        // Written first as a small value, so the preferences file holds an older value to fall
        // back on.
        defaults.setData("history", "small");
        EXPECT_TRUE(defaults.flush());
        // A folder in the way: the value file cannot be put in place.
        ASSERT_TRUE(QDir().mkpath(side + "/inside"));
        // Covers only the failing flush: the first one had to succeed without a warning.
        ExpectQtWarning warning("^Cannot save preferences to \".*preferences.history.data\"");
        defaults.setData("history", largeBytes('a'));
        defaults.setInteger("count", 1);
        // The value left in memory only is told, though the rest reached the file.
        EXPECT_FALSE(defaults.flush());
        EXPECT_EQ(warning.matched(), 1);
        EXPECT_FALSE(defaults.lastWriteSucceeded());
        EXPECT_EQ(defaults.data("history"), largeBytes('a'));
    }
    UserDefaults reloaded(file);
    // The new count was saved together with the old history. A reference to a file that was never
    // written would have lost both versions.
    EXPECT_EQ(reloaded.data("history"), QByteArray("small"));
    EXPECT_EQ(reloaded.integerValue("count"), 1);
}

TEST_F(UserDefaultsTest, KeepAsideCopiesTheValueWithoutLosingAnEarlierCopy)
{
    UserDefaults defaults(file, clock);
    // With no value there is nothing to copy, and the key returned is null.
    EXPECT_EQ(defaults.keepAside("list"), QString());
    defaults.setValue("list", QJsonValue(5));
    EXPECT_EQ(defaults.keepAside("list"), "list.corrupt");
    // The value is unchanged, so its existing copy is found and no second one is made.
    EXPECT_EQ(defaults.keepAside("list"), "list.corrupt");
    defaults.setValue("list", QJsonValue("x"));
    const QString second = defaults.keepAside("list");
    // The plain key is taken by a different value, so the time in seconds is added. The clock has
    // not moved since, which is why now() gives the same stamp.
    EXPECT_EQ(second, "list.corrupt-" + QString::number(clock.now().toSecsSinceEpoch()));
    EXPECT_EQ(defaults.value("list.corrupt"), QJsonValue(5));
    EXPECT_EQ(defaults.value(second), QJsonValue("x"));
}

TEST_F(UserDefaultsTest, KeepAsideCopiesEachUnreadableValueOnce)
{
    UserDefaults defaults(file, clock);
    const QStringList values { "a", "b", "c" };
    QStringList asideKeys;
    for (const QString& unreadable : values) {
        // Two different values within one second each keep a copy of their own.
        defaults.setValue("list", QJsonValue(unreadable));
        // "a" gets the plain key and "b" the one with the time. "c" comes in the same second, so
        // the stamp alone no longer tells it from "b" and a further distinct key is needed.
        asideKeys << defaults.keepAside("list");
    }
    EXPECT_EQ(QSet<QString>(asideKeys.cbegin(), asideKeys.cend()).size(), 3) << asideKeys.join(", ").toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(defaults.value(asideKeys[i]), QJsonValue(values[i]));

    // Later launches that find any of them again add nothing.
    const QStringList keysBefore = defaults.keys();
    // Launches are played on the same store with time moved on and the order reversed. A copy must
    // be found by its value, as a lookup by time or by the latest copy would add new keys.
    for (int launch = 0; launch < 3; ++launch) {
        clock.advance(5000);
        for (int i = 2; i >= 0; --i) {
            defaults.setValue("list", QJsonValue(values[i]));
            EXPECT_EQ(defaults.keepAside("list"), asideKeys[i]);
        }
    }
    EXPECT_EQ(defaults.keys().join(", ").toStdString(), keysBefore.join(", ").toStdString());

    // A store may name its own aside key.
    defaults.setValue("modes", QJsonValue(1));
    EXPECT_EQ(defaults.keepAside("modes", "modesBroken"), "modesBroken");
    defaults.setValue("modes", QJsonValue(2));
    EXPECT_EQ(
        defaults.keepAside("modes", "modesBroken"), "modesBroken-" + QString::number(clock.now().toSecsSinceEpoch()));
    // The first value is back after a second one was kept, and its original copy must still be
    // found.
    defaults.setValue("modes", QJsonValue(1));
    EXPECT_EQ(defaults.keepAside("modes", "modesBroken"), "modesBroken");
}
