/*
 * Exercises a rule list that lives in the user defaults and falls back to built-in rules. A store
 * reads the list when it is constructed, so tests that need special stored content write it first
 * and create the store afterwards. Edits made through one store are checked by building a second
 * one on the same defaults, which shows what was really written. The later tests cover lists that
 * cannot be decoded and imports whose ids clash with rules already present.
 */
#include "services/text/TriggerWordRules.h"

#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

namespace {

class TriggerWordRulesTest : public testing::Test
{
protected:
    TestEnvironment env;
    UserDefaults& defaults() { return UserDefaults::standard(); }
};

TEST_F(TriggerWordRulesTest, StartsWithTheBuiltInRulesAndStoresThem)
{
    TriggerWordRules store(defaults());
    // Nothing is stored yet, so the store fills itself with the five built-in rules.
    ASSERT_EQ(store.rules().size(), 5);
    EXPECT_EQ(store.rules().at(0).triggerPhrase, "fix this");
    for (const TriggerWordRule& rule : store.rules())
        EXPECT_TRUE(rule.isEnabled && rule.removeTriggerFromOutput && rule.activateAI);
    // The temporary store reads the same defaults and must arrive at the same list.
    EXPECT_EQ(TriggerWordRules(defaults()).rules(), store.rules());
    store.resetToDefaults();
    EXPECT_EQ(store.rules(), TriggerWordRules::defaultRules());

    const TriggerWordRule rule = store.rules().at(2);
    EXPECT_EQ(TriggerWordRules::decodeRule(TriggerWordRules::encodeRule(rule)), rule);
}

TEST_F(TriggerWordRulesTest, EditsAreStored)
{
    TriggerWordRules store(defaults());
    // A phrase or a prompt made only of whitespace is refused, and the false result is the only
    // sign of it.
    EXPECT_FALSE(store.addRule("  ", "prompt", true, true));
    EXPECT_FALSE(store.addRule("shout", " \n", true, true));
    EXPECT_TRUE(store.addRule("  shout it \n", " Capitals. ", false, true));
    TriggerWordRule added = store.rules().last();
    // Both texts are trimmed before they are kept, so the spaces and the line break typed around
    // them are gone.
    EXPECT_EQ(added.triggerPhrase, "shout it");
    EXPECT_EQ(added.enhancementPrompt, "Capitals.");
    added.isEnabled = false;
    // The edited copy is matched to its rule by id, so changing the copy alone has no effect until
    // it is handed back.
    store.updateRule(added);
    store.deleteRule(store.rules().at(0).id);
    const QList<TriggerWordRule> reloaded = TriggerWordRules(defaults()).rules();
    // Five built-in rules plus the added one, less the deleted first, gives five again.
    EXPECT_EQ(reloaded.size(), 5);
    EXPECT_EQ(reloaded.last(), added);
}

TEST_F(TriggerWordRulesTest, AnEditReplacesOnlyTheFirstRuleWithItsId)
{
    // A stored list may hold two rules with one id; editing one must not overwrite the other.
    const QUuid shared = QUuid::createUuid();
    const TriggerWordRule first { shared, "shout", "Capitals.", true, true, true };
    const TriggerWordRule second { shared, "whisper", "Lower case.", true, true, false };
    defaults().setData(TriggerWordRules::defaultsKey,
        QJsonDocument(TriggerWordRules::encodeRules({ first, second })).toJson(QJsonDocument::Compact));
    TriggerWordRules store(defaults());
    ASSERT_EQ(store.rules(), (QList<TriggerWordRule> { first, second }));

    TriggerWordRule edited = first;
    edited.enhancementPrompt = "CAPITALS!";
    store.updateRule(edited);
    EXPECT_EQ(store.rules(), (QList<TriggerWordRule> { edited, second }));
    EXPECT_EQ(TriggerWordRules(defaults()).rules(), store.rules());

    // An unknown id changes nothing, and nothing is written.
    const std::optional<QByteArray> before = defaults().data(TriggerWordRules::defaultsKey);
    // Counts change signals from here on, so the successful edit above is not included.
    int changes = 0;
    QObject::connect(&store, &TriggerWordRules::rulesChanged, [&changes] { ++changes; });
    store.updateRule({ QUuid::createUuid(), "other", "x", true, true, true });
    EXPECT_EQ(store.rules(), (QList<TriggerWordRule> { edited, second }));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(defaults().data(TriggerWordRules::defaultsKey), before);
}

TEST_F(TriggerWordRulesTest, AnUnreadableListIsKeptAsideBeforeTheBuiltInsReplaceIt)
{
    // A single record without one of its required keys is enough to make the whole list
    // unreadable.
    QJsonObject broken = TriggerWordRules::encodeRule(TriggerWordRules::defaultRules().at(0));
    broken.remove("activateAI");
    const QByteArray stored = QJsonDocument(QJsonArray { broken }).toJson();
    defaults().setData(TriggerWordRules::defaultsKey, stored);
    TriggerWordRules store(defaults());
    EXPECT_EQ(store.rules(), TriggerWordRules::defaultRules());
    // The copy must equal the original bytes, indentation included, not a re-encoded form of them.
    EXPECT_EQ(defaults().data(TriggerWordRules::corruptKey), stored);

    // A second unreadable list is kept beside the first, which stays as it was.
    const QJsonValue plain = QJsonArray { broken };
    // This time the value is a JSON array rather than a block of bytes, which the store cannot
    // read either but must still preserve.
    defaults().setValue(TriggerWordRules::defaultsKey, plain);
    EXPECT_EQ(TriggerWordRules(defaults()).rules(), TriggerWordRules::defaultRules());
    EXPECT_EQ(defaults().data(TriggerWordRules::corruptKey), stored);
    // Further copies use the same key with a dash and a suffix, so filtering on the dash leaves
    // out the first copy.
    const QStringList later = defaults().keys().filter(TriggerWordRules::corruptKey + u'-');
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(defaults().value(later.first()), plain);
}

TEST_F(TriggerWordRulesTest, ImportSkipsRulesWithoutAPhrase)
{
    TriggerWordRules store(defaults());
    const QList<TriggerWordRule> imported {
        { QUuid::createUuid(), "", "Rewrite everything", true, false, true },
        { QUuid::createUuid(), " \t", "Rewrite everything", true, false, true },
        { QUuid::createUuid(), "bullet it", "Bullets.", true, true, false },
    };
    // The result counts the rules taken in: two of the three have a blank phrase, so one remains.
    EXPECT_EQ(store.importRules(imported), 1);
    EXPECT_EQ(TriggerWordRules(defaults()).rules().last(), imported.at(2));
    EXPECT_FALSE(TriggerWordRules::hasUsablePhrase(imported.at(1)));
}

TEST_F(TriggerWordRulesTest, ImportedRulesWithTakenIdsGetFreshOnes)
{
    TriggerWordRules store(defaults());
    const QUuid taken = store.rules().first().id;
    const QUuid shared = QUuid::createUuid();
    const QList<TriggerWordRule> imported {
        { taken, "bullet it", "Bullets.", true, true, false },
        { shared, "shorten", "Shorter.", true, true, false },
        { shared, "lengthen", "Longer.", true, true, false },
    };
    // No rule is refused for its id. The first clashes with a built-in rule and the last two clash
    // with each other, yet all three come in.
    ASSERT_EQ(store.importRules(imported), 3);
    QSet<QUuid> ids;
    for (const TriggerWordRule& rule : store.rules())
        ids.insert(rule.id);
    // A set drops duplicates, so equal sizes mean that every rule has an id of its own.
    EXPECT_EQ(ids.size(), store.rules().size());

    const int before = int(store.rules().size());
    store.deleteRule(taken);
    EXPECT_EQ(store.rules().size(), before - 1);
    // Deleting by the once shared id must hit the built-in rule only. Five built-ins and three
    // imports make eight, one deletion leaves seven, and index 7 - 3 = 4 is the first imported
    // rule.
    EXPECT_EQ(store.rules().at(store.rules().size() - 3).triggerPhrase, "bullet it");
}

} // namespace
