/*
 * Checks how shortcuts in a text turn into their longer phrases. The table test hands the
 * replacement list straight to the expanding function, so each row shows one matching or escaping
 * rule on its own. The fixture test instead leaves the list in the user defaults under the
 * replacement key and lets the function fetch it, which covers what happens when the stored value
 * is missing, empty or of the wrong shape.
 */
#include "services/text/TextPreparation.h"

#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// An entry counts only when both keys hold strings and the shortcut is not empty; the "unusable
// entries skipped" row lists the forms that are passed over one by one.
QJsonObject replacement(const QString& shortcut, const QString& phrase)
{
    return { { QStringLiteral("replace"), shortcut }, { QStringLiteral("with"), phrase } };
}

TEST(TextReplacementsTest, ShortcutsExpandAsWholeWordsInAnyCaseAndPhrasesGoInAsWritten)
{
    // Entries run in list order, each on the output of the one before. In the "chained" row "sig"
    // first becomes "cheers, nm", and the second entry then finds "nm" and gives "cheers, Nora
    // Miles".
    const QList<std::tuple<const char*, QJsonArray, QString, QString>> cases {
        { "whole word", { replacement("omw", "On my way") }, "omw, see you", "On my way, see you" },
        { "any case", { replacement("omw", "On my way") }, "OMW now", "On my way now" },
        { "not inside a word", { replacement("omw", "On my way") }, "gomwx", "gomwx" },
        { "every match", { replacement("btw", "by the way") }, "btw btw", "by the way by the way" },
        { "dollar and digits", { replacement("cst", "costs $10") }, "it cst today", "it costs $10 today" },
        { "backslashes", { replacement("tmpdir", "C:\\temp\\1") }, "open tmpdir", "open C:\\temp\\1" },
        { "pattern characters in the shortcut", { replacement("a.b", "x") }, "a.b acb", "x acb" },
        { "chained", { replacement("sig", "cheers, nm"), replacement("nm", "Nora Miles") }, "sig",
            "cheers, Nora Miles" },
        // \b needs a word character next to a bracket: after a space it does not match.
        { "bracket after a space", { replacement("(c", "©") }, "say (c", "say (c" },
        { "bracket after a letter", { replacement("(c", "©") }, "say a(c", "say a©" },
        { "unusable entries skipped",
            { QJsonObject {}, QJsonObject { { "replace", "x" } }, QJsonObject { { "replace", "x" }, { "with", 3 } },
                replacement("", "everywhere"), replacement("x", "y") },
            "x marks", "y marks" },
        { "empty list", {}, "omw", "omw" },
    };
    for (const auto& [name, list, text, expected] : cases)
        EXPECT_EQ(TextPreparation::applyTextReplacements(text, list), expected) << name;
}

class TextPreparationTest : public testing::Test
{
protected:
    TestEnvironment env;
};

TEST_F(TextPreparationTest, ReplacementListComesFromTheUserDefaults)
{
    UserDefaults& defaults = UserDefaults::standard();
    // The steps below share this one key and build on each other, so the first expectation has to
    // run while nothing is stored under it.
    const QString key = TextPreparation::replacementItemsKey;
    EXPECT_EQ(TextPreparation::applySystemTextReplacements("omw", defaults), "omw");
    defaults.setValue(key, QJsonArray {});
    EXPECT_EQ(TextPreparation::applySystemTextReplacements("omw", defaults), "omw");
    // Not a list of dictionaries: nothing is replaced.
    defaults.setValue(key, QJsonArray { replacement("omw", "on my way"), "omw" });
    // One plain string in the array rejects the whole list, even though its first entry is valid;
    // an unusable dictionary, by contrast, costs only itself.
    EXPECT_EQ(TextPreparation::applySystemTextReplacements("omw", defaults), "omw");
    defaults.setValue(key, QJsonObject { { "omw", "on my way" } });
    EXPECT_EQ(TextPreparation::applySystemTextReplacements("omw", defaults), "omw");
    // Read on every call.
    defaults.setValue(key, QJsonArray { replacement("omw", "on my way") });
    EXPECT_EQ(TextPreparation::applySystemTextReplacements("omw", defaults), "on my way");
}

} // namespace
