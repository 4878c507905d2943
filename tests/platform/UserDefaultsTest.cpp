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
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    TestEnvironment env;
    ManualClock clock;
    QString file = env.path("prefs/preferences.json");
};

TEST_F(UserDefaultsTest, ValuesSurviveANewInstance)
{
    const QDateTime moment(QDate(2026, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    {
        UserDefaults defaults(file);
        defaults.setBool("flag", true);
        defaults.setInteger("count", 42);
        defaults.setDouble("ratio", 0.25);
        defaults.setString("name", "Ünïcode ✓");
        defaults.setStringList("list", { "a", "b" });
        defaults.setDate("when", moment);
        defaults.setData("blob", QByteArray("\x00\x01\xff", 3));
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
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
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().first();
}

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
        std::optional<QString> asString;
    };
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
        defaults.setValue("key", c.stored);
        const std::string label = describe(c.stored) + " " + c.asString.value_or("").toStdString();
        EXPECT_EQ(defaults.boolValue("key"), c.asBool) << label;
        EXPECT_EQ(defaults.integerValue("key"), c.asInteger) << label;
        EXPECT_DOUBLE_EQ(defaults.doubleValue("key"), c.asDouble) << label;
        EXPECT_EQ(defaults.string("key"), c.asString) << label;
    }
}

TEST_F(UserDefaultsTest, DatesOutOfRangeReadAsAbsent)
{
    UserDefaults defaults(file);
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case
    {
        QJsonValue seconds;
        std::optional<QDateTime> date;
    };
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

    defaults.setString("text", "not a date");
    EXPECT_EQ(defaults.date("text"), std::nullopt);
    EXPECT_EQ(defaults.data("text"), std::nullopt);
    defaults.setValue("mixed", QJsonArray { "a", 1 });
    EXPECT_EQ(defaults.stringArray("mixed"), std::nullopt);
    defaults.setDate("moment", QDateTime::currentDateTimeUtc());
    EXPECT_EQ(defaults.dictionary("moment"), std::nullopt);

    QStringList changed;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) { changed << key; });
    defaults.remove("text");
    defaults.remove("never-there");
    EXPECT_FALSE(defaults.contains("text"));
    EXPECT_EQ(changed, QStringList { "text" });
    defaults.flush();
    EXPECT_FALSE(UserDefaults(file).contains("text"));
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideNotOverwritten)
{
    QDir().mkpath(env.path("prefs"));
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();

    ExpectQtWarning warning("unreadable");
    UserDefaults defaults(file);
    EXPECT_EQ(warning.matched(), 1);
    EXPECT_TRUE(defaults.keys().isEmpty());
    defaults.setBool("fresh", true);

    const QStringList aside = QDir(env.path("prefs")).entryList({ "preferences.json.corrupt-*" });
    ASSERT_EQ(aside.size(), 1);
    QFile kept(env.path("prefs/" + aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{ not json");
}

TEST_F(UserDefaultsTest, StandardStoreLivesInTheConfigFolder)
{
    UserDefaults::standard().setInteger("answer", 42);
    // Without a clock of its own the store writes on a system timer.
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(env.path("config/preferences.json")); }));
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().integerValue("answer"), 42);
}

TEST_F(UserDefaultsTest, ABurstOfChangesReachesTheDiskInOneWriteAfterTheDelay)
{
    UserDefaults defaults(file, clock);
    defaults.setBool("flag", true);
    defaults.setInteger("count", 2);
    defaults.setString("name", "x");
    defaults.remove("flag");
    EXPECT_EQ(clock.pendingCount(), 1);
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
        defaults.setDate("when", *defaults.date("when"));
        defaults.remove("absent");
        EXPECT_EQ(clock.pendingCount(), 0);
        clock.advance(UserDefaults::kWriteDelayMs);
    }
    EXPECT_EQ(readFile(file), compact);
}

// As under a read-only home: the folder cannot be made, and the message says why, not that the
// folder is missing.
TEST_F(UserDefaultsTest, AnUnwritableFolderIsReportedOnceWithItsCauseAndValuesStayInMemory)
{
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
        ExpectQtWarning warning(
            QStringLiteral("^Cannot save preferences to \"%1\": the folder \"%2\" cannot be "
                           "made: %3\\. Changes are kept in memory until Sayloren quits\\.$")
                .arg(QRegularExpression::escape(path), QRegularExpression::escape(c.folder), c.cause));
        {
            UserDefaults defaults(path, clock);
            for (int i = 1; i <= 20; ++i) {
                defaults.setInteger("count", i);
                clock.advance(UserDefaults::kWriteDelayMs);
            }
            EXPECT_FALSE(defaults.lastWriteSucceeded());
            EXPECT_EQ(defaults.integerValue("count"), 20);
        }
        EXPECT_EQ(warning.matched(), 1) << c.cause.toStdString();
    }
}

TEST_F(UserDefaultsTest, OnlyTheNewestUnreadableFilesAreKeptAside)
{
    const QString folder = env.path("prefs");
    writeFile(folder + "/preferences.json.corrupt-notes", "the user's own file");
    ExpectQtWarning warning("was unreadable and was moved to");
    const int broken = UserDefaults::kKeptUnreadableFiles + 3;
    for (int i = 0; i < broken; ++i) {
        writeFile(file, "{ broken " + QByteArray::number(i));
        UserDefaults defaults(file, clock);
        // The last two break within the same second.
        if (i < broken - 2)
            clock.advance(1000);
    }
    EXPECT_EQ(warning.matched(), broken);

    QList<QByteArray> kept;
    for (const QString& name : QDir(folder).entryList({ "preferences.json.corrupt-*" }, QDir::Files, QDir::Name))
        kept << readFile(folder + "/" + name);
    std::sort(kept.begin(), kept.end());
    QList<QByteArray> newest;
    for (int i = broken - UserDefaults::kKeptUnreadableFiles; i < broken; ++i)
        newest << "{ broken " + QByteArray::number(i);
    newest << "the user's own file";
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(kept, newest);
}
