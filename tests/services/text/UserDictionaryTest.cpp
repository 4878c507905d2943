/*
 * Tests a personal dictionary made of two lists, word replacements and correct spellings, both
 * kept in the user defaults. Constructing a dictionary loads the lists, seeds the built-in entries
 * where needed and sets aside stored data it cannot read. Most tests therefore prepare the
 * defaults, create a dictionary, change it, and create another to see what a restart would find.
 * The rest cover how the lists rewrite a text, how the phonetic matcher follows the spellings, and
 * how an exported document is merged back by word rather than by id.
 */
#include "services/text/UserDictionary.h"

#include "platform/UserDefaults.h"
#include "services/text/DictionaryEntries.h"
#include "support/QtPrinters.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class UserDictionaryTest : public testing::Test
{
protected:
    TestEnvironment env;
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // Every call loads anew from the shared defaults, so a second call within a test acts as a
    // restart of the program. The clock comes from the environment, which lets a test fix the
    // dates that entries receive.
    std::unique_ptr<UserDictionary> create() { return std::make_unique<UserDictionary>(defaults(), env.clock()); }
    // Gives each entry a fresh id and switches it on; tests that need a clash overwrite the id
    // afterwards.
    WordReplacement replacement(const QString& spoken, const QString& written, bool caseSensitive = false)
    {
        return { QUuid::createUuid(), spoken, written, caseSensitive, true, env.clock().now() };
    }
    // Replaces the stored list with `entries` and starts a dictionary on it.
    std::unique_ptr<UserDictionary> createWith(const QList<WordReplacement>& entries)
    {
        create()->setWordReplacements(entries);
        auto dictionary = create();
        dictionary->setWordReplacements(entries);
        return dictionary;
    }
    QStringList words(const QList<CorrectSpelling>& list)
    {
        QStringList result;
        for (const CorrectSpelling& entry : list)
            result << entry.word;
        return result;
    }
};

TEST_F(UserDictionaryTest, FirstLaunchStoresDefaultsAndSeedsOnce)
{
    auto dictionary = create();
    QStringList spoken;
    for (const WordReplacement& entry : dictionary->wordReplacements()) {
        spoken << entry.spokenForm;
        EXPECT_TRUE(entry.isEnabled && !entry.caseSensitive);
    }
    EXPECT_EQ(spoken, QStringList({ "btw", "fyi", "asap" }));
    EXPECT_EQ(words(dictionary->correctSpellings()),
        QStringList({ "Sayloren", UserDictionary::whisperPackageName, "Parakeet" }));
    // This flag records that the built-in spellings were handed out, which is what later keeps a
    // deleted one from coming back.
    EXPECT_TRUE(defaults().boolValue(UserDictionary::seededKey));
    EXPECT_EQ(dictionary->phoneticMatcher().terms().size(), 3);

    // A deleted built-in stays deleted; a stored empty replacements list stays empty.
    dictionary->removeCorrectSpelling(dictionary->correctSpellings().at(2).id);
    dictionary->setWordReplacements({});
    dictionary->saveWordReplacements();
    auto restarted = create();
    // Three seeded spellings less the removed one leaves two. The replacements stay empty because
    // a stored empty list differs from no stored list, and only the latter brings in the
    // built-ins.
    EXPECT_EQ(restarted->correctSpellings().size(), 2);
    EXPECT_TRUE(restarted->wordReplacements().isEmpty());
}

TEST_F(UserDictionaryTest, SeedingSkipsAWordTheUserHasInAnyCase)
{
    const CorrectSpelling own { QUuid::createUuid(), "parakeet", { "para kit" }, true, env.clock().now() };
    // Only the spellings are stored, without the seeded flag, so the next dictionary still runs
    // its seeding and meets the user's word there.
    defaults().setData(UserDictionary::spellingsKey,
        QJsonDocument(DictionaryEntries::encodeSpellings({ own }, DictionaryEntries::DateForm::referenceSeconds))
            .toJson());
    auto dictionary = create();
    // The user's entry keeps its place and its lower case; "Parakeet" is skipped as the same word,
    // and the other two built-ins follow it.
    EXPECT_EQ(words(dictionary->correctSpellings()),
        QStringList({ "parakeet", "Sayloren", UserDictionary::whisperPackageName }));
    EXPECT_EQ(dictionary->correctSpellings().at(0).variations, QStringList { "para kit" });
}

TEST_F(UserDictionaryTest, ReplacesWholeWordsInListOrder)
{
    struct Case
    {
        QList<WordReplacement> entries;
        QString text;
        QString expected;
    };
    auto dictionary = create();
    // The built-in list is copied now because the loop below overwrites the dictionary's entries.
    const auto defaultsList = dictionary->wordReplacements();
    // Each entry works on the result of those before it. With a to b and then b to c, "a" ends as
    // "c"; with the two swapped, the b entry has already run when "a" becomes "b", so it stays
    // "b".
    const QList<Case> cases {
        { defaultsList, "BTW, send it asap.", "by the way, send it as soon as possible." },
        { defaultsList, "btw2 btw_x abtw", "btw2 btw_x abtw" },
        { defaultsList, "btw's (btw)", "by the way's (by the way)" },
        { { replacement("API", "A.P.I.", true) }, "API api", "A.P.I. api" },
        { { replacement("a", "b"), replacement("b", "c") }, "a", "c" },
        { { replacement("b", "c"), replacement("a", "b") }, "a", "b" },
        { { replacement("by the way", "btw") }, "by  the way", "by  the way" },
        { { replacement("a.m.", "AM") }, "at 9 a.m. sharp, aim axmx", "at 9 AM sharp, aim axmx" },
        // Written forms go in as typed: no "$1" or backslash template meaning.
        { { replacement("price", "costs $10"), replacement("tmp", "C:\\temp\\1") }, "price in tmp",
            "costs $10 in C:\\temp\\1" },
        { { replacement("x", "$0 \\0 ${1}") }, "x", "$0 \\0 ${1}" },
        // A blank spoken form would put its text between every comma and space.
        { { replacement("", "X"), replacement("  ", "Y") }, "a, b", "a, b" },
        // Without spaces between words, the word segmentation finds the word's ends.
        { { replacement("東京", "Tokyo") }, "東京に行く", "Tokyoに行く" },
        { { replacement("東京", "Tokyo") }, "我在東京。", "我在Tokyo。" },
        { { replacement("btw", "by the way") }, "btw東京", "by the way東京" },
        { { replacement("カタ", "X") }, "カタカナ", "カタカナ" },
    };
    for (const Case& c : cases) {
        // The whole list is replaced for each row, so no row sees entries of an earlier one.
        dictionary->setWordReplacements(c.entries);
        EXPECT_EQ(dictionary->applyWordReplacements(c.text), c.expected) << c.text.toStdString();
    }
}

TEST_F(UserDictionaryTest, SpellingsAndSwitches)
{
    auto dictionary = create();
    // Clears the seeded words so that indexes and matcher terms below depend only on what this
    // test adds.
    dictionary->setCorrectSpellings({});
    // The empty variation must be passed over, since it would otherwise match between characters.
    // The short "k8" matches only as a whole word: "k8s" stays, while "k8" before the full stop
    // becomes "Kubernetes".
    dictionary->addCorrectSpelling({ QUuid::createUuid(), "Kubernetes", { "cooper netties", "", "k8" }, true, {} });
    EXPECT_EQ(dictionary->applyCorrectSpellings("Cooper Netties and k8s, k8."), "Kubernetes and k8s, Kubernetes.");
    dictionary->addCorrectSpelling({ QUuid::createUuid(), "東京", { "とうきょう" }, true, {} });
    EXPECT_EQ(dictionary->applyCorrectSpellings("とうきょうに行く"), "東京に行く");

    const QUuid id = dictionary->correctSpellings().at(0).id;
    dictionary->toggleCorrectSpelling(id);
    EXPECT_EQ(dictionary->applyCorrectSpellings("cooper netties"), "cooper netties");
    // Switching the entry off removes it from the matcher as well as from the text replacement.
    // The terms are empty although 東京 is still enabled, so that word supplies no phonetic term.
    EXPECT_TRUE(dictionary->phoneticMatcher().terms().isEmpty());
    dictionary->toggleCorrectSpelling(id);
    // Toggling saves at once; the new dictionary reads the entry as enabled without any explicit
    // save.
    EXPECT_EQ(create()->correctSpellings().at(0).isEnabled, true);

    const QByteArray stored = *defaults().data(UserDictionary::replacementsKey);
    // No entry has this id, so the call finds nothing to switch.
    dictionary->toggleWordReplacement(QUuid::createUuid());
    dictionary->removeWordReplacement(dictionary->wordReplacements().at(0).id);
    EXPECT_NE(*defaults().data(UserDictionary::replacementsKey), stored);
    // Removal is stored right away too: three built-in replacements less one.
    EXPECT_EQ(create()->wordReplacements().size(), 2);

    dictionary->setPhoneticMatchingEnabled(false);
    EXPECT_FALSE(create()->phoneticMatchingEnabled());
}

TEST_F(UserDictionaryTest, UnreadableStoredListsAreKeptAside)
{
    // The list starts with a valid record and goes on with a copy lacking its date. The one bad
    // record spoils the list as a whole, so "mine" is not loaded and the three built-ins appear
    // instead.
    QJsonArray records = DictionaryEntries::encodeReplacements(
        { replacement("mine", "kept") }, DictionaryEntries::DateForm::referenceSeconds);
    QJsonObject broken = records.at(0).toObject();
    broken.remove("dateAdded");
    records.append(broken);
    const QByteArray bad = QJsonDocument(records).toJson();
    defaults().setData(UserDictionary::replacementsKey, bad);
    defaults().setData(UserDictionary::spellingsKey, "not json");

    auto dictionary = create();
    EXPECT_EQ(dictionary->wordReplacements().size(), 3);
    // Each list has a set-aside key derived from its own key, so two unreadable lists do not
    // overwrite each other.
    EXPECT_EQ(defaults().data(UserDictionary::corruptKey(UserDictionary::replacementsKey)), bad);
    EXPECT_EQ(defaults().data(UserDictionary::corruptKey(UserDictionary::spellingsKey)), QByteArray("not json"));

    // A stored value that is not bytes at all is kept too, before a save replaces it, and beside the
    // list kept earlier, which stays as it was.
    defaults().setValue(UserDictionary::spellingsKey, QJsonArray { "old" });
    // The dictionary is created, and sets the old value aside, before the added entry is saved
    // over it under the same key.
    create()->addCorrectSpelling({ QUuid::createUuid(), "Kept", { "kep" }, true, env.clock().now() });
    const QString spellingsAside = UserDictionary::corruptKey(UserDictionary::spellingsKey);
    EXPECT_EQ(defaults().data(spellingsAside), QByteArray("not json"));
    // The plain key is already occupied by the earlier copy, so the new one goes under that key
    // with a dash and a suffix.
    const QStringList later = defaults().keys().filter(spellingsAside + u'-');
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(defaults().value(later.first()), QJsonArray { "old" });
}

// Stored lists that hold one id twice (edited by hand) are read with a new id for each repeat,
// stored at once, so no entry is switched or removed through another.
TEST_F(UserDictionaryTest, ARepeatedIdInAStoredListIsReadAsAnEntryOfItsOwn)
{
    const WordReplacement first = replacement("brb", "be right back");
    WordReplacement repeat = replacement("ttyl", "talk to you later");
    // Gives the second replacement the id of the first; the second spelling below is built with a
    // shared id in the same way.
    repeat.id = first.id;
    const CorrectSpelling spelling { QUuid::createUuid(), "Kubernetes", { "cube earnest" }, true, env.clock().now() };
    CorrectSpelling spellingRepeat { spelling.id, "Grafana", {}, true, env.clock().now() };
    using DictionaryEntries::DateForm;
    defaults().setData(UserDictionary::replacementsKey,
        QJsonDocument(DictionaryEntries::encodeReplacements({ first, repeat }, DateForm::referenceSeconds)).toJson());
    defaults().setData(UserDictionary::spellingsKey,
        QJsonDocument(DictionaryEntries::encodeSpellings({ spelling, spellingRepeat }, DateForm::referenceSeconds))
            .toJson());
    // Marks the seeding as done so that no built-in spellings join the two stored ones and upset
    // the counts.
    defaults().setBool(UserDictionary::seededKey, true);

    auto dictionary = create();
    const QList<WordReplacement> replacements = dictionary->wordReplacements();
    ASSERT_EQ(replacements.size(), 2);
    // The first holder keeps the id and only the repeat gets a new one, so anything that refers to
    // the id still finds the first entry.
    EXPECT_EQ(replacements[0].id, first.id);
    EXPECT_NE(replacements[1].id, first.id);
    EXPECT_EQ(replacements[1].writtenForm, repeat.writtenForm);
    const QList<CorrectSpelling> spellings = dictionary->correctSpellings();
    ASSERT_EQ(spellings.size(), 2);
    EXPECT_EQ(spellings[0].id, spelling.id);
    EXPECT_NE(spellings[1].id, spelling.id);
    EXPECT_EQ(spellings[1].word, "Grafana");

    // Without the new id this removal would match both entries; now exactly one is left.
    dictionary->removeWordReplacement(first.id);
    EXPECT_EQ(dictionary->wordReplacements().size(), 1);
    // The new ids were stored: the next start reads the same ones.
    EXPECT_EQ(create()->correctSpellings()[1].id, spellings[1].id);
}

TEST_F(UserDictionaryTest, EntriesDecodeByTheirRules)
{
    using DictionaryEntries::DateForm;
    // The record has no "isEnabled" and carries an unknown key. Neither is an error: a missing
    // switch reads as on, and the extra key is ignored.
    const QJsonObject base { { "id", "0f8fad5b-d9cb-469f-a165-70867728950e" }, { "spokenForm", "a" },
        { "writtenForm", "b" }, { "caseSensitive", false }, { "dateAdded", 10.5 }, { "extra", 1 } };
    const auto decoded = DictionaryEntries::decodeReplacements(QJsonArray { base }, DateForm::referenceSeconds);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->at(0).isEnabled);
    // Ids are read in either case but written in capitals, so the lower-case id above comes back
    // changed in form only.
    EXPECT_EQ(DictionaryEntries::encodeReplacements(*decoded, DateForm::referenceSeconds).at(0)["id"],
        "0F8FAD5B-D9CB-469F-A165-70867728950E");
    QJsonObject wrongType = base;
    wrongType["caseSensitive"] = "false";
    // The text "false" is not accepted as a boolean, and the failure takes the valid first record
    // with it, since decoding yields the whole list or nothing.
    EXPECT_FALSE(DictionaryEntries::decodeReplacements(QJsonArray { base, wrongType }, DateForm::referenceSeconds));
    const QJsonObject spelling { { "id", "0F8FAD5B-D9CB-469F-A165-70867728950E" }, { "word", "w" },
        { "variations", QJsonArray {} }, { "dateAdded", "2025-03-14T09:26:53Z" } };
    // The date form must fit the source: here dates are ISO 8601 text, whereas the stored lists
    // hold them as a number of seconds.
    const auto spellings = DictionaryEntries::decodeSpellings(QJsonArray { spelling }, DateForm::iso8601);
    ASSERT_TRUE(spellings);
    EXPECT_EQ(spellings->at(0).dateAdded, QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC));
}

TEST_F(UserDictionaryTest, ExportAndImportMergeByKey)
{
    auto dictionary = create();
    const QByteArray file = dictionary->exportDictionary();
    const QJsonObject top = QJsonDocument::fromJson(file).object();
    // QJsonObject returns its keys sorted, so the expected names are in alphabetical order
    // whatever order they were written in.
    EXPECT_EQ(top.keys(), QStringList({ "correctSpellings", "exportDate", "version", "wordReplacements" }));
    EXPECT_EQ(top["version"], "1.0");
    EXPECT_TRUE(file.contains("\n    "));

    // The same file into the same dictionary adds nothing.
    const QList<WordReplacement> before = dictionary->wordReplacements();
    // The result carries a value only when the import fails, so false means the file was accepted.
    EXPECT_FALSE(dictionary->importDictionary(file));
    EXPECT_EQ(dictionary->wordReplacements(), before);

    UserDictionary::DictionaryExport document = dictionary->makeExport();
    // Of these five, "Btw" matches the existing "btw" without regard to case, "NEW" repeats "new"
    // from the same document, and the blank one is dropped. That leaves "new" and "other", hence
    // two added.
    document.wordReplacements = { replacement("Btw", "By the way"), replacement("new", "first"),
        replacement("NEW", "second"), replacement(" ", "blank"),
        // Carries the id of an existing entry with another key.
        { before.at(0).id, "other", "x", false, true, env.clock().now() } };
    // "Fresh" borrows the id of the first spelling but is a new word, so it is added. "sayloren"
    // matches an existing word and does not count as an addition.
    document.correctSpellings = { { dictionary->correctSpellings().at(0).id, "Fresh", { "frsh" }, false, {} },
        { QUuid::createUuid(), "sayloren", { "extra" }, true, {} } };
    const UserDictionary::MergeCounts counts = dictionary->mergeImport(document);
    EXPECT_EQ(counts.replacementsAdded, 2);
    EXPECT_EQ(counts.spellingsAdded, 1);

    // A new dictionary shows that the merge was saved and not merely held in memory.
    auto reloaded = create();
    QStringList spoken;
    QSet<QUuid> ids;
    for (const WordReplacement& entry : reloaded->wordReplacements()) {
        spoken << entry.spokenForm;
        ids.insert(entry.id);
    }
    EXPECT_EQ(spoken, QStringList({ "btw", "fyi", "asap", "new", "other" }));
    // Three built-ins and two imports with five different ids prove that "other" did not keep the
    // id it shared with "btw".
    EXPECT_EQ(ids.size(), 5);
    const CorrectSpelling fresh = reloaded->correctSpellings().last();
    EXPECT_EQ(fresh.word, "Fresh");
    EXPECT_FALSE(fresh.isEnabled);
    EXPECT_NE(fresh.id, reloaded->correctSpellings().at(0).id);
    EXPECT_EQ(reloaded->correctSpellings().at(0).variations.size(), 3);

    // Removing the entry whose id was shared leaves the imported one.
    reloaded->removeWordReplacement(before.at(0).id);
    EXPECT_TRUE(reloaded->applyWordReplacements("other").startsWith("x"));
}

TEST_F(UserDictionaryTest, LargeImportIsTakenInOneStep)
{
    auto dictionary = create();
    // The export already holds the dictionary's own entries, which match themselves on import and
    // so add nothing to the counts below.
    UserDictionary::DictionaryExport document = dictionary->makeExport();
    for (int i = 0; i < 2000; ++i) {
        document.wordReplacements.append(replacement(QStringLiteral("spoken%1").arg(i), "w"));
        document.correctSpellings.append(
            { QUuid::createUuid(), QStringLiteral("Word%1").arg(i), { QStringLiteral("wrd%1").arg(i) }, true, {} });
    }
    // Keys compare without case within the file too.
    document.correctSpellings.append({ QUuid::createUuid(), "WORD7", { "x" }, true, {} });
    // The counters are attached before the merge and expect a single signal per list, however many
    // entries arrive; a signal for each entry would show here as 2000.
    SignalCounter replacementsChanged(dictionary.get(), &UserDictionary::wordReplacementsChanged);
    SignalCounter spellingsChanged(dictionary.get(), &UserDictionary::correctSpellingsChanged);
    const UserDictionary::MergeCounts counts = dictionary->mergeImport(document);
    EXPECT_EQ(counts.replacementsAdded, 2000);
    // "WORD7" equals "Word7" from the loop when case is ignored, so the 2001 appended spellings
    // yield 2000 additions.
    EXPECT_EQ(counts.spellingsAdded, 2000);
    EXPECT_EQ(replacementsChanged.count(), 1);
    EXPECT_EQ(spellingsChanged.count(), 1);
    // The matcher must already cover the imported words when the merge returns, with one term for
    // each spelling here.
    EXPECT_EQ(dictionary->phoneticMatcher().terms().size(), dictionary->correctSpellings().size());
}

TEST_F(UserDictionaryTest, ImportRejectsBadDocumentsWhole)
{
    auto dictionary = create();
    QJsonObject document = UserDictionary::encodeExport(dictionary->makeExport());
    // The version text does not decide whether a document is accepted: this one is imported, and
    // its single new entry takes the three built-ins to four.
    document["version"] = "2.0";
    document["wordReplacements"]
        = DictionaryEntries::encodeReplacements({ replacement("zzz", "sleep") }, DictionaryEntries::DateForm::iso8601);
    EXPECT_FALSE(dictionary->importDictionary(QJsonDocument(document).toJson()));
    EXPECT_EQ(dictionary->wordReplacements().size(), 4);

    // Taken after the successful import, so the final comparison shows that the rejected documents
    // added nothing to it.
    const auto before = dictionary->wordReplacements();
    QJsonObject noDate = document;
    noDate.remove("exportDate");
    QJsonObject fractional = document;
    // Fractions of a second make the export date unreadable, and with it the whole document.
    fractional["exportDate"] = "2025-03-14T09:26:53.250Z";
    // The last two inputs fail at different points: "[]" is valid JSON but not an object, and "{"
    // does not parse. All four give the same error.
    for (const QByteArray& bytes :
        { QJsonDocument(noDate).toJson(), QJsonDocument(fractional).toJson(), QByteArray("[]"), QByteArray("{") })
        EXPECT_EQ(dictionary->importDictionary(bytes), UserDictionary::DictionaryFileError::unreadableDocument);
    EXPECT_EQ(dictionary->wordReplacements(), before);
}

TEST_F(UserDictionaryTest, MadeExportCarriesWholeSeconds)
{
    // The clock is set before the dictionary is created, so the built-in entries are dated with
    // these 750 milliseconds.
    env.clock().setNow(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 750), Qt::UTC));
    auto dictionary = create();
    const UserDictionary::DictionaryExport document = dictionary->makeExport();
    // The export drops the fraction from its own date and from those of its entries, in keeping
    // with the import, which refuses an export date with fractional seconds.
    EXPECT_EQ(document.exportDate.time().msec(), 0);
    EXPECT_EQ(document.wordReplacements.at(0).dateAdded.time().msec(), 0);
    // Only the exported copies are cut to whole seconds; the dictionary's own entry keeps its full
    // date.
    EXPECT_EQ(dictionary->wordReplacements().at(0).dateAdded.time().msec(), 750);
}

} // namespace
