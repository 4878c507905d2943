#include "services/memory/NotesStore.h"

#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QDateTime kNotesMorning(QDate(2026, 3, 2), QTime(9, 30, 0, 500), Qt::UTC);

Note storeNote(const QString& title, const QString& content, QStringList tags = {})
{
    return Note { QUuid::createUuid(), title, content,
        { NoteItem { QUuid::createUuid(), QStringLiteral("milk \"2%\"\n"), false, NoteItemType::checkbox } },
        kNotesMorning.addDays(-3), kNotesMorning.addDays(-2), false, std::move(tags) };
}

class NotesStoreTest : public testing::Test
{
protected:
    void SetUp() override { env.clock().setNow(kNotesMorning); }

    UserDefaults& defaults() { return UserDefaults::standard(); }
    std::unique_ptr<NotesStore> makeStore()
    {
        return std::make_unique<NotesStore>(defaults(), env.clock(), ErrorLogger::shared());
    }
    // The next launch: a new store over what reached the disk.
    std::unique_ptr<NotesStore> restart(std::unique_ptr<NotesStore> store)
    {
        store.reset();
        env.relaunch();
        env.clock().setNow(kNotesMorning);
        return makeStore();
    }
    QByteArray storedBytes() { return defaults().data(NotesManager::notesKey).value_or(QByteArray()); }
    QStringList setAsideKeys()
    {
        QStringList keys = defaults().keys();
        keys.removeIf([](const QString& key) { return !key.startsWith(NotesManager::notesSetAsidePrefix); });
        return keys;
    }

    TestEnvironment env;
};

TEST_F(NotesStoreTest, TheListSurvivesARestartWrittenInFieldOrder)
{
    auto store = makeStore();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_FALSE(defaults().contains(NotesManager::notesKey)) << "nothing is written before the first save";

    Note first = storeNote(QStringLiteral("Trip ✈️"), QStringLiteral("line one\nline \\two\t\"quoted\""),
        { QStringLiteral("travel") });
    first.isFavorite = true;
    const Note second = storeNote(QString(), QString());
    store->setNotes({ first, second });
    store->saveNotes();

    const QByteArray bytes = storedBytes();
    EXPECT_FALSE(bytes.contains('\n')) << "compact, no indentation";
    const QRegularExpression noteKeys(QStringLiteral(
        R"(^\[\{"id":"[0-9A-F-]{36}","title":.*,"content":.*,"items":\[\{"id":"[0-9A-F-]{36}","text":.*,)"
        R"("isCompleted":false,"type":"checkbox"\}\],"dateCreated":[0-9.]+,"dateModified":[0-9.]+,)"
        R"("isFavorite":true,"tags":\["travel"\]\},)"));
    EXPECT_TRUE(noteKeys.match(QString::fromUtf8(bytes)).hasMatch()) << bytes.left(400).toStdString();
    // What the ordered writer produces is plain JSON with the same values as the codec's objects.
    const QJsonArray parsed = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0].toObject(), first.toJson(Note::DateForm::referenceSeconds));

    store = restart(std::move(store));
    EXPECT_EQ(store->notes(), QList<Note>({ first, second }));
}

TEST_F(NotesStoreTest, ExtraKeysAreDroppedAndDateZeroIsTheReferenceDate)
{
    QJsonObject stored
        = storeNote(QStringLiteral("Old"), QStringLiteral("body")).toJson(Note::DateForm::referenceSeconds);
    stored.insert(QStringLiteral("colour"), QStringLiteral("blue"));
    stored.insert(QStringLiteral("dateCreated"), 0);
    defaults().setData(NotesManager::notesKey, QJsonDocument(QJsonArray { stored }).toJson());

    auto store = makeStore();
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes().first().dateCreated, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    store->saveNotes();
    const QJsonObject written = QJsonDocument::fromJson(storedBytes()).array().first().toObject();
    EXPECT_FALSE(written.contains(QStringLiteral("colour")));
    EXPECT_EQ(written.value(QStringLiteral("dateCreated")), QJsonValue(0));
    EXPECT_TRUE(setAsideKeys().isEmpty());
}

TEST_F(NotesStoreTest, AnUnreadableListIsKeptAsideAndOutlivesTheNextNote)
{
    QJsonObject noTags
        = storeNote(QStringLiteral("Kept"), QStringLiteral("precious")).toJson(Note::DateForm::referenceSeconds);
    noTags.remove(QStringLiteral("tags"));
    QJsonObject badItem
        = storeNote(QStringLiteral("Kept"), QStringLiteral("precious")).toJson(Note::DateForm::referenceSeconds);
    badItem.insert(QStringLiteral("items"),
        QJsonArray { QJsonObject { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) }, { "text", "x" },
            { "isCompleted", false }, { "type", "dash" } } });
    const QList<QByteArray> unreadable { QJsonDocument(QJsonArray { noTags }).toJson(),
        QJsonDocument(QJsonArray { badItem }).toJson(), QByteArray("[{\"id\": \"truncated") };

    for (const QByteArray& bytes : unreadable) {
        env.relaunch();
        for (const QString& key : defaults().keys())
            defaults().remove(key);
        defaults().setData(NotesManager::notesKey, bytes);
        std::unique_ptr<NotesStore> store;
        {
            const ExpectQtWarning warned(QStringLiteral("Notes could not be read; a copy was kept"));
            store = makeStore();
            EXPECT_EQ(warned.matched(), 1);
        }
        EXPECT_TRUE(store->notes().isEmpty());
        const QString aside
            = NotesManager::notesSetAsidePrefix + u'-' + QString::number(kNotesMorning.toSecsSinceEpoch());
        EXPECT_EQ(setAsideKeys(), QStringList({ aside })) << bytes.toStdString();
        EXPECT_EQ(defaults().data(aside), bytes);
        const QList<LogEntry> logs = ErrorLogger::shared().logs();
        ASSERT_FALSE(logs.isEmpty());
        EXPECT_EQ(logs.first().level, LogEntry::LogLevel::warning);

        // A second launch before any save finds the same value and keeps no second copy.
        {
            const ExpectQtWarning warnedAgain(QStringLiteral("Notes could not be read"));
            store = restart(std::move(store));
        }
        EXPECT_EQ(setAsideKeys(), QStringList({ aside }));

        store->setNotes({ storeNote(QStringLiteral("New Note"), QString()) });
        store->saveNotes();
        store = restart(std::move(store));
        EXPECT_EQ(store->notes().size(), 1);
        EXPECT_EQ(defaults().data(aside), bytes) << "the next note does not destroy the old ones";
    }
}

TEST_F(NotesStoreTest, UpdateAndFavoriteActOnTheFirstNoteWithTheId)
{
    auto store = makeStore();
    Note twin = storeNote(QStringLiteral("first"), QStringLiteral("a"), { QStringLiteral("kept") });
    Note sameId = storeNote(QStringLiteral("second"), QStringLiteral("b"));
    sameId.id = twin.id;
    store->setNotes({ twin, sameId });
    store->saveNotes();
    const QByteArray before = storedBytes();

    store->updateNote(storeNote(QStringLiteral("stranger"), QString()));
    EXPECT_EQ(store->notes(), QList<Note>({ twin, sameId }));
    EXPECT_EQ(storedBytes(), before) << "an unknown id neither adds nor saves";

    Note edited = twin;
    edited.content = QStringLiteral("edited");
    edited.dateModified = QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC);
    env.clock().setNow(kNotesMorning.addSecs(60));
    store->updateNote(edited);
    EXPECT_EQ(store->notes()[0].content, QStringLiteral("edited"));
    EXPECT_EQ(store->notes()[0].dateModified, kNotesMorning.addSecs(60)) << "stamped with now, whatever it carried";
    EXPECT_EQ(store->notes()[0].tags, twin.tags);
    EXPECT_EQ(store->notes()[1], sameId);

    const QDateTime stamped = store->notes()[0].dateModified;
    Note renamedCopy = store->notes()[0];
    renamedCopy.title = QStringLiteral("only in the copy");
    env.clock().setNow(kNotesMorning.addSecs(120));
    store->toggleFavorite(renamedCopy);
    EXPECT_TRUE(store->notes()[0].isFavorite);
    EXPECT_FALSE(store->notes()[1].isFavorite);
    EXPECT_EQ(store->notes()[0].title, QStringLiteral("first"));
    store->toggleFavorite(renamedCopy);
    EXPECT_FALSE(store->notes()[0].isFavorite);
    EXPECT_EQ(store->notes()[0].dateModified, stamped);

    store = restart(std::move(store));
    EXPECT_EQ(store->notes()[0].content, QStringLiteral("edited"));
}

// A stored list that holds one id twice (edited by hand) is read with a new id for the repeat, kept
// at the next launch, so neither note can be edited or deleted through the other.
TEST_F(NotesStoreTest, ARepeatedIdInTheStoredListIsReadAsANoteOfItsOwn)
{
    Note first = storeNote(QStringLiteral("first"), QStringLiteral("a"));
    Note repeat = storeNote(QStringLiteral("second"), QStringLiteral("b"));
    repeat.id = first.id;
    const Note other = storeNote(QStringLiteral("third"), QStringLiteral("c"));
    {
        auto writer = makeStore();
        writer->setNotes({ first, repeat, other });
        writer->saveNotes();
    }
    auto store = restart(makeStore());
    ASSERT_EQ(store->notes().size(), 3);
    EXPECT_EQ(store->notes()[0], first);
    EXPECT_EQ(store->notes()[2], other);
    const Note read = store->notes()[1];
    EXPECT_NE(read.id, first.id);
    EXPECT_NE(read.id, other.id);
    EXPECT_EQ(read.title, repeat.title);
    EXPECT_EQ(read.content, repeat.content);

    Note edited = read;
    edited.content = QStringLiteral("edited");
    store->updateNote(edited);
    EXPECT_EQ(store->notes()[0].content, QStringLiteral("a"));
    EXPECT_EQ(store->notes()[1].content, QStringLiteral("edited"));

    store = restart(std::move(store));
    EXPECT_EQ(store->notes()[1].id, read.id) << "the new id is stored";
    EXPECT_EQ(store->notes()[1].content, QStringLiteral("edited"));
    EXPECT_TRUE(setAsideKeys().isEmpty());
}

TEST_F(NotesStoreTest, SearchMatchesTitlesBodiesAndTagsCaseInsensitively)
{
    auto store = makeStore();
    const Note groceries = storeNote(QStringLiteral("Groceries"), QStringLiteral("eggs"), { QStringLiteral("home") });
    const Note meeting = storeNote(QStringLiteral("Standup"), QStringLiteral("Talk to ÅSA about budget"));
    const Note tagged = storeNote(QStringLiteral("Ideas"), QStringLiteral("none"), { QStringLiteral("homework") });
    const Note itemOnly = storeNote(QStringLiteral("List"), QStringLiteral("x"));
    store->setNotes({ groceries, meeting, tagged, itemOnly });

    const auto titles = [&store](const QString& query) {
        QStringList found;
        for (const Note& note : store->searchNotes(query))
            found << note.title;
        return found;
    };
    const struct
    {
        QString query;
        QStringList expected;
    } cases[] = {
        { QString(), { "Groceries", "Standup", "Ideas", "List" } },
        { "HOME", { "Groceries", "Ideas" } },
        { "åsa", { "Standup" } },
        { "milk", {} },
        { " ", { "Standup" } },
        { "EGGS", { "Groceries" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(c.query), c.expected) << c.query.toStdString();
}

} // namespace
