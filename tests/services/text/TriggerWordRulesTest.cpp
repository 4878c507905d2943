#include "services/text/TriggerWordRules.h"

#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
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
    ASSERT_EQ(store.rules().size(), 5);
    EXPECT_EQ(store.rules().at(0).triggerPhrase, "fix this");
    for (const TriggerWordRule& rule : store.rules())
        EXPECT_TRUE(rule.isEnabled && rule.removeTriggerFromOutput && rule.activateAI);
    EXPECT_EQ(TriggerWordRules(defaults()).rules(), store.rules());
    store.resetToDefaults();
    EXPECT_EQ(store.rules(), TriggerWordRules::defaultRules());

    const TriggerWordRule rule = store.rules().at(2);
    EXPECT_EQ(TriggerWordRules::decodeRule(TriggerWordRules::encodeRule(rule)), rule);
}

TEST_F(TriggerWordRulesTest, EditsAreStored)
{
    TriggerWordRules store(defaults());
    EXPECT_FALSE(store.addRule("  ", "prompt", true, true));
    EXPECT_FALSE(store.addRule("shout", " \n", true, true));
    EXPECT_TRUE(store.addRule("  shout it \n", " Capitals. ", false, true));
    TriggerWordRule added = store.rules().last();
    EXPECT_EQ(added.triggerPhrase, "shout it");
    EXPECT_EQ(added.enhancementPrompt, "Capitals.");
    added.isEnabled = false;
    store.updateRule(added);
    store.deleteRule(store.rules().at(0).id);
    const QList<TriggerWordRule> reloaded = TriggerWordRules(defaults()).rules();
    EXPECT_EQ(reloaded.size(), 5);
    EXPECT_EQ(reloaded.last(), added);
}

TEST_F(TriggerWordRulesTest, AnUnreadableListIsKeptAsideBeforeTheBuiltInsReplaceIt)
{
    QJsonObject broken = TriggerWordRules::encodeRule(TriggerWordRules::defaultRules().at(0));
    broken.remove("activateAI");
    const QByteArray stored = QJsonDocument(QJsonArray { broken }).toJson();
    defaults().setData(TriggerWordRules::defaultsKey, stored);
    TriggerWordRules store(defaults());
    EXPECT_EQ(store.rules(), TriggerWordRules::defaultRules());
    EXPECT_EQ(defaults().data(TriggerWordRules::corruptKey), stored);
}

TEST_F(TriggerWordRulesTest, ImportSkipsRulesWithoutAPhrase)
{
    TriggerWordRules store(defaults());
    const QList<TriggerWordRule> imported {
        { QUuid::createUuid(), "", "Rewrite everything", true, false, true },
        { QUuid::createUuid(), " \t", "Rewrite everything", true, false, true },
        { QUuid::createUuid(), "bullet it", "Bullets.", true, true, false },
    };
    EXPECT_EQ(store.importRules(imported), 1);
    EXPECT_EQ(TriggerWordRules(defaults()).rules().last(), imported.at(2));
    EXPECT_FALSE(TriggerWordRules::hasUsablePhrase(imported.at(1)));
}

} // namespace
