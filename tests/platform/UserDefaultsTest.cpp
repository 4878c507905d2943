#include "platform/UserDefaults.h"

#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

class UserDefaultsTest : public testing::Test
{
protected:
    TestEnvironment env;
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

TEST_F(UserDefaultsTest, ReadingRules)
{
    UserDefaults defaults(file);
    struct Case
    {
        QJsonValue stored;
        bool asBool;
        qint64 asInteger;
        std::optional<QString> asString;
    };
    const Case cases[] = {
        { true, true, 1, "1" },
        { false, false, 0, "0" },
        { 0, false, 0, "0" },
        { 2.9, true, 2, "2.9" },
        { -3.7, true, -3, "-3.7" },
        { "YES", true, 0, "YES" },
        { "true", true, 0, "true" },
        { "no", false, 0, "no" },
        { " 12abc", true, 12, " 12abc" },
        { "0", false, 0, "0" },
        { "-5", true, -5, "-5" },
        { QJsonArray { 1 }, false, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        defaults.setValue("key", c.stored);
        const std::string label = QJsonDocument(QJsonArray { c.stored }).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(defaults.boolValue("key"), c.asBool) << label;
        EXPECT_EQ(defaults.integerValue("key"), c.asInteger) << label;
        EXPECT_EQ(defaults.string("key"), c.asString) << label;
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
    EXPECT_TRUE(QFile::exists(env.path("config/preferences.json")));
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().integerValue("answer"), 42);
}
