#include "services/notices/SetAsideNotice.h"

#include "platform/UserDefaults.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/SetAsideCopies.h"
#include "support/EveryStore.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A copy as a notice names it: "<store>: <file>", or "<store>: "<key>" in <preferences file>".
struct NamedCopy
{
    QString store;
    QString key;
    QString path;
};

QList<NamedCopy> namedCopies(const QString& body)
{
    static const QRegularExpression line(QStringLiteral("^([^:]+): (?:\"([^\"]+)\" in )?(/.+)$"));
    QList<NamedCopy> copies;
    for (const QString& text : body.split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            copies.append({ match.captured(1), match.captured(2), match.captured(3) });
    }
    return copies;
}

// What the named copy holds: its file, or the value of its key in the preferences.
QByteArray heldBy(const NamedCopy& copy, const UserDefaults& defaults)
{
    if (copy.key.isEmpty()) {
        QFile file(copy.path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    if (copy.path != defaults.filePath())
        return {};
    const QJsonValue value = defaults.value(copy.key);
    return value.isString() ? value.toString().toUtf8() : defaults.data(copy.key).value_or(QByteArray());
}

class SetAsideNoticeTest : public testing::Test
{
protected:
    // Starts every store over the profile at `root` and lets the notice look, as a launch does; the
    // notices it posted.
    QList<NotificationContent> start(const QString& root)
    {
        EveryStore stores(root, env.clock());
        SetAsideNotice notice(SetAsideCopies(stores.defaults, stores.files()), stores.notifications);
        notice.announceNewCopies();
        QList<NotificationContent> posted;
        for (const NotificationRequest& request : stores.center.requests) {
            posted.append(request.content);
            // The copies named are where the notice says, each holding what could not be read.
            for (const NamedCopy& copy : namedCopies(request.content.body))
                EXPECT_TRUE(heldBy(copy, stores.defaults).contains(lastMarker)) << request.content.body.toStdString();
        }
        return posted;
    }

    TestEnvironment env;
    QByteArray lastMarker;
};

TEST_F(SetAsideNoticeTest, EachDamagedStoreIsToldOfOnceByNameAndPlace)
{
    lastMarker = "unreadable-5e1d";
    for (const StoreDamage& damage : storeDamages()) {
        SCOPED_TRACE(damage.name);
        const QString root = env.path(QString::fromLatin1(damage.name));
        damage.damage(root, lastMarker);

        const QList<NotificationContent> first = start(root);
        ASSERT_EQ(first.size(), 1);
        EXPECT_EQ(first[0].title, "Some Saved Data Could Not Be Read");
        QStringList stores;
        for (const NamedCopy& copy : namedCopies(first[0].body))
            stores.append(copy.store);
        EXPECT_TRUE(stores.contains(SetAsideCopies::storeName(damage.store))) << first[0].body.toStdString();

        // The copy is still there at the next start, which says nothing of it.
        EXPECT_EQ(start(root).size(), 0);
    }
}

// The memory keeps only its latest unreadable list, always under the same key: a list that cannot
// be read later is a new copy all the same, and is told of.
TEST_F(SetAsideNoticeTest, ACopyUnderAKeyUsedBeforeIsToldOfWhenItHoldsSomethingElse)
{
    const QString root = env.path("profile");
    const StoreDamage& memory = *std::find_if(storeDamages().begin(), storeDamages().end(),
        [](const StoreDamage& damage) { return damage.store == SetAsideCopies::Store::memory; });
    for (const QByteArray& marker : { QByteArray("first-unreadable"), QByteArray("second-unreadable") }) {
        lastMarker = marker;
        memory.damage(root, marker);
        const QList<NotificationContent> posted = start(root);
        ASSERT_EQ(posted.size(), 1) << marker.constData();
        ASSERT_EQ(namedCopies(posted[0].body).size(), 1);
        EXPECT_EQ(namedCopies(posted[0].body)[0].key, SaylorenMemoryStore::unreadableEntriesKey);
    }
}

// A store made after the start (the power modes, on first use) that sets data aside is told of then.
TEST_F(SetAsideNoticeTest, AStoreMadeLaterIsToldOfWhenItSetsDataAside)
{
    const QString root = env.path("profile");
    EveryStore stores(root, env.clock());
    SetAsideNotice notice(SetAsideCopies(stores.defaults, stores.files()), stores.notifications);
    notice.announceNewCopies();
    ASSERT_TRUE(stores.center.requests.isEmpty());

    stores.defaults.setData(PowerModeManager::storageKey, "[{\"name\":\"later-unreadable\",");
    PowerModeManager later(stores.defaults, env.clock(), stores.workspace, stores.inspector, stores.settings,
        NotificationCenter::shared());
    ASSERT_TRUE(waitUntil([&] { return !stores.center.requests.isEmpty(); }));
    const QList<NamedCopy> named = namedCopies(stores.center.requests[0].content.body);
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named[0].store, SetAsideCopies::storeName(SetAsideCopies::Store::powerModes));
    EXPECT_TRUE(heldBy(named[0], stores.defaults).contains("later-unreadable"));
}

} // namespace
