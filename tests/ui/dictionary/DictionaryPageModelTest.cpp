/*
 * Drives the dictionary page's model the way its sheets would: fields are set, an entry is added,
 * switched or removed, and the outcome is checked both on the model and in the preferences. The
 * model works on a live UserDictionary, while a second one, built over the same preferences, shows
 * what was really saved. Export and import go through files in a temporary folder, with failures
 * compared word for word with the message the page shows. The fixture empties and saves both lists
 * first, so counts and positions in the tests start from zero.
 */
#include "ui/dictionary/DictionaryPageModel.h"

#include "platform/UserDefaults.h"
#include "services/text/UserDictionary.h"
#include "support/QtPrinters.h"
#include "support/SignalCounter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Tab = DictionaryPageModel::Tab;

// A real dictionary on this test's own preferences, emptied of its built-in entries.
class DictionaryPageModelTest : public testing::Test
{
protected:
    // Runs after the member initialisers, so the model already refers to this dictionary; the
    // lists are emptied in place and the object is not replaced. Both are saved as well as set, so
    // that reloaded() starts from empty lists too.
    DictionaryPageModelTest()
    {
        dictionary->setWordReplacements({});
        dictionary->saveWordReplacements();
        dictionary->setCorrectSpellings({});
        dictionary->saveCorrectSpellings();
    }

    // The dictionary as the next launch reads it.
    std::unique_ptr<UserDictionary> reloaded()
    {
        // Shares only the preferences and the clock with the live dictionary. A change that was
        // made in memory but not saved therefore does not show up here, which is what the storage
        // checks rely on.
        return std::make_unique<UserDictionary>(UserDefaults::standard(), env.clock());
    }

    static QStringList spokenForms(const QList<WordReplacement>& list)
    {
        QStringList forms;
        for (const WordReplacement& entry : list)
            forms << entry.spokenForm;
        return forms;
    }
    static QStringList words(const QList<CorrectSpelling>& list)
    {
        QStringList result;
        for (const CorrectSpelling& entry : list)
            result << entry.word;
        return result;
    }

    // The order of these three members matters. The initialiser of `dictionary` calls reloaded(),
    // which needs `env`, and `model` takes a reference to the dictionary. Destruction runs the
    // other way, so the model goes first and the environment last.
    TestEnvironment env;
    std::unique_ptr<UserDictionary> dictionary = reloaded();
    DictionaryPageModel model { *dictionary, env.clock() };
};

} // namespace

TEST(DictionaryPageModelTrimTest, OneTrimKeepsLineBreaksTheOtherRemovesThem)
{
    struct Case
    {
        QString text;
        QString spacesAndTabs;
        QString withLineBreaks;
    };
    // Each row gives the input, then the result of the trim that stops at line breaks, then that
    // of the trim that takes them too. Spaces inside the text stay in both, as the double space in
    // "by  the way" shows.
    const Case cases[] = {
        { "", "", "" },
        { " \tbtw \t", "btw", "btw" },
        { "by  the way", "by  the way", "by  the way" },
        // No-break and em spaces are space separators too.
        { QString::fromUtf8("\u00a0ChatGPT\u2003"), "ChatGPT", "ChatGPT" },
        { "\n by the way \r\n", "\n by the way \r\n", "by the way" },
        { QString::fromUtf8("\u2028x\u2029"), QString::fromUtf8("\u2028x\u2029"), "x" },
        { " \t ", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // In "\n by the way \r\n" the outermost characters are line breaks, so this trim stops at
        // once and even the spaces just inside them stay. The Unicode line and paragraph
        // separators hold it back in the same way.
        EXPECT_EQ(DictionaryPageModel::trimmedSpacesAndTabs(c.text), c.spacesAndTabs);
        EXPECT_EQ(DictionaryPageModel::trimmedWhiteSpaceAndLineBreaks(c.text), c.withLineBreaks);
    }
}

TEST_F(DictionaryPageModelTest, AddIsEnabledOnlyWithTextBesideSpacesAndTabs)
{
    struct Case
    {
        QString first;
        QString second;
        // The expected answers of canAddReplacement(), which needs both texts, and of
        // canAddSpelling(). With "btw" beside "\t  " the first is false and the second true.
        bool replacement;
        bool spelling;
    };
    // The spelling sheet looks at its word alone (`first`).
    const Case cases[] = {
        { "btw", "by the way", true, true },
        { "", "", false, false },
        { " \t", "by the way", false, false },
        { "btw", "\t  ", false, true },
        { "btw", "", false, true },
        { QString::fromUtf8("\u00a0"), "x", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.first + " | " + c.second).toStdString());
        // One model serves all rows, so each row must set all three fields; a field left out would
        // carry over the text of the row before.
        model.setSpokenForm(c.first);
        model.setWrittenForm(c.second);
        model.setCorrectWord(c.first);
        EXPECT_EQ(model.canAddReplacement(), c.replacement);
        EXPECT_EQ(model.canAddSpelling(), c.spelling);
    }
}

TEST_F(DictionaryPageModelTest, AddingAReplacementStoresItTrimmedAtTheEndAndClearsTheSheet)
{
    // Moves the clock away from its reading when the fixture was built, so a dateAdded taken at
    // that earlier time would fail the comparison below.
    env.clock().advance(1234);
    model.setSpokenForm(QStringLiteral("  btw\t"));
    model.setWrittenForm(QStringLiteral("by the way\n "));
    model.setCaseSensitive(true);
    // Building an entry leaves the sheet as it is: the fields are still there for the second call
    // and for addReplacement() further down.
    const WordReplacement built = model.newReplacement();
    EXPECT_FALSE(built.id.isNull());
    // Each call makes an id of its own, so the id of a built entry says nothing about the one
    // stored later.
    EXPECT_NE(model.newReplacement().id, built.id);
    EXPECT_EQ(built.spokenForm, "btw");
    // The field held "by the way\n ", so the trim used here goes through the trailing space and
    // the line break as well.
    EXPECT_EQ(built.writtenForm, "by the way");
    EXPECT_TRUE(built.caseSensitive);
    EXPECT_TRUE(built.isEnabled);
    EXPECT_EQ(built.dateAdded, env.clock().now());

    SignalCounter redraws(&model, &DictionaryPageModel::replacementsChanged);
    model.addReplacement();
    // The counter is attached just before the add, so exactly one signal belongs to the whole
    // step, clearing the sheet included.
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(model.spokenForm(), "");
    EXPECT_EQ(model.writtenForm(), "");
    EXPECT_FALSE(model.caseSensitive());

    // The same spoken form again is a second entry, after the first.
    model.setSpokenForm(QStringLiteral("btw"));
    model.setWrittenForm(QStringLiteral("between"));
    model.addReplacement();
    // Read back from the preferences, so both adds must have saved by themselves; the test makes
    // no save call of its own after the fixture's.
    const QList<WordReplacement> stored = reloaded()->wordReplacements();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].writtenForm, "by the way");
    EXPECT_TRUE(stored[0].caseSensitive);
    EXPECT_EQ(stored[1].writtenForm, "between");
    // The switch was not touched for the second entry. It is off because the first add reset it,
    // so a setting does not leak from one entry into the next.
    EXPECT_FALSE(stored[1].caseSensitive);
    EXPECT_NE(stored[0].id, stored[1].id);
    EXPECT_EQ(model.tabTexts(Tab::replacements).countTitle, "Text Replacements (2)");
}

TEST_F(DictionaryPageModelTest, VariationsAreCollectedOnceEachAndOnlyThoseListedAreSaved)
{
    model.setCorrectWord(QStringLiteral(" ChatGPT "));
    model.setVariationWord(QStringLiteral(" chat gpt "));
    // The text is trimmed before it joins the list, and the field is cleared only because
    // something was added.
    model.addVariation();
    EXPECT_EQ(model.variations(), QStringList({ "chat gpt" }));
    EXPECT_EQ(model.variationWord(), "");

    // The same text again adds nothing and stays in the field; another letter case is another chip.
    model.setVariationWord(QStringLiteral("chat gpt"));
    // Duplicates are compared exactly, against the trimmed form already listed: "chat gpt" is
    // refused, while "Chat GPT" below is taken.
    model.addVariation();
    EXPECT_EQ(model.variations(), QStringList({ "chat gpt" }));
    EXPECT_EQ(model.variationWord(), "chat gpt");
    model.setVariationWord(QStringLiteral("Chat GPT"));
    model.addVariation();
    model.setVariationWord(QStringLiteral("chatgbt"));
    model.addVariation();
    model.setVariationWord(QStringLiteral(" \t"));
    // Blank text is turned away like a duplicate: the list stays at three entries and the field
    // keeps its " \t".
    model.addVariation();
    EXPECT_EQ(model.variations(), QStringList({ "chat gpt", "Chat GPT", "chatgbt" }));
    EXPECT_EQ(model.variationWord(), " \t");

    // Removing one chip keeps the others in their order.
    model.removeVariation(QStringLiteral("Chat GPT"));
    EXPECT_EQ(model.variations(), QStringList({ "chat gpt", "chatgbt" }));

    // Text still standing in the field is not part of the entry.
    model.setVariationWord(QStringLiteral("chad gpt"));
    const CorrectSpelling built = model.newSpelling();
    EXPECT_EQ(built.word, "ChatGPT");
    EXPECT_EQ(built.variations, QStringList({ "chat gpt", "chatgbt" }));
    EXPECT_TRUE(built.isEnabled);
    EXPECT_EQ(built.dateAdded, env.clock().now());
    // Empties the whole sheet, including the "chad gpt" that was still in the field and did not
    // become part of the entry.
    model.addSpelling();
    EXPECT_EQ(model.correctWord(), "");
    EXPECT_EQ(model.variationWord(), "");
    EXPECT_TRUE(model.variations().isEmpty());

    const QList<CorrectSpelling> stored = reloaded()->correctSpellings();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].word, "ChatGPT");
    EXPECT_EQ(stored[0].variations, QStringList({ "chat gpt", "chatgbt" }));
    // The variations are joined with a comma and a space in the order they were added; an entry
    // without variations gives an empty line, not a bare "Variations:".
    EXPECT_EQ(DictionaryPageModel::variationsLine(stored[0]), "Variations: chat gpt, chatgbt");
    EXPECT_EQ(DictionaryPageModel::variationsLine(CorrectSpelling {}), "");
}

TEST_F(DictionaryPageModelTest, CountsIncludeDisabledEntriesAndEmptyListsShowTheirBlocks)
{
    for (Tab tab : { Tab::replacements, Tab::spellings })
        EXPECT_TRUE(model.showsEmptyState(tab));
    EXPECT_EQ(model.tabTexts(Tab::replacements).countTitle, "Text Replacements (0)");
    EXPECT_EQ(model.tabTexts(Tab::spellings).countTitle, "Custom Spellings (0)");

    model.setCorrectWord(QStringLiteral("Sayloren"));
    model.addSpelling();
    model.setCorrectWord(QStringLiteral("Parakeet"));
    model.addSpelling();
    // New entries go to the end, so first() is "Sayloren". It is switched off while "Parakeet"
    // stays on, and the title still counts 2.
    model.toggleSpelling(model.spellings().first().id);
    EXPECT_FALSE(model.spellings().first().isEnabled);
    EXPECT_EQ(model.tabTexts(Tab::spellings).countTitle, "Custom Spellings (2)");
    EXPECT_FALSE(model.showsEmptyState(Tab::spellings));
    // The two tabs are judged separately: spellings in the store do not hide the empty block of
    // the replacements.
    EXPECT_TRUE(model.showsEmptyState(Tab::replacements));
}

TEST_F(DictionaryPageModelTest, SwitchesAndDeletesAreStoredAtOnce)
{
    for (const char* spoken : { "btw", "fyi" }) {
        model.setSpokenForm(QString::fromLatin1(spoken));
        model.setWrittenForm(QStringLiteral("x"));
        model.addReplacement();
    }
    model.setCorrectWord(QStringLiteral("Kubernetes"));
    model.addSpelling();
    // Ids are kept from here on because positions shift once entries are removed. first() is
    // "btw", the first one added by the loop.
    const QUuid btw = model.replacements().first().id;
    const QUuid kubernetes = model.spellings().first().id;

    // Off and on again: enabled, and stored so.
    model.toggleReplacement(btw);
    // Each switch is checked through a new dictionary, so it must have been saved before
    // toggleReplacement() returned. Checking only after the second toggle would prove little,
    // since the entry is then back where it started.
    EXPECT_FALSE(reloaded()->wordReplacements().first().isEnabled);
    model.toggleReplacement(btw);
    EXPECT_TRUE(reloaded()->wordReplacements().first().isEnabled);

    // This asks the live dictionary, not a reloaded one: the matcher has to follow changes within
    // the running session. Seeing the term here first gives its absence after the removal a
    // meaning.
    EXPECT_TRUE(dictionary->phoneticMatcher().terms().contains("Kubernetes"));
    model.removeSpelling(kubernetes);
    model.removeReplacement(btw);
    EXPECT_EQ(spokenForms(reloaded()->wordReplacements()), QStringList({ "fyi" }));
    EXPECT_TRUE(reloaded()->correctSpellings().isEmpty());
    // Its word no longer takes part in sound-alike matching.
    EXPECT_FALSE(dictionary->phoneticMatcher().terms().contains("Kubernetes"));
}

TEST_F(DictionaryPageModelTest, TheFileTravelsToAnotherProfileAndImportsOnlyWhatIsNew)
{
    model.setSpokenForm(QStringLiteral("btw"));
    model.setWrittenForm(QStringLiteral("by the way"));
    model.addReplacement();
    model.setCorrectWord(QStringLiteral("Sayloren"));
    model.setVariationWord(QStringLiteral("sail oren"));
    model.addVariation();
    model.addSpelling();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath(DictionaryPageModel::fileName);
    // An empty optional means success; otherwise it holds the message for the user.
    EXPECT_EQ(model.exportDictionaryFile(path), std::nullopt);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Parsed independently of the model, so the check does not depend on the importer agreeing
    // with the exporter.
    const QJsonObject document = QJsonDocument::fromJson(written.readAll()).object();
    EXPECT_EQ(document.value("version").toString(), "1.0");

    // A fresh profile: nothing of the above.
    dictionary->setWordReplacements({});
    dictionary->saveWordReplacements();
    dictionary->setCorrectSpellings({});
    dictionary->saveCorrectSpellings();
    model.setSpokenForm(QStringLiteral("afk"));
    model.setWrittenForm(QStringLiteral("away from keyboard"));
    // An entry that is not in the file, so the import has something it must keep: a plain
    // overwrite would lose "afk".
    model.addReplacement();

    SignalCounter replacements(&model, &DictionaryPageModel::replacementsChanged);
    SignalCounter spellings(&model, &DictionaryPageModel::spellingsChanged);
    EXPECT_EQ(model.importDictionaryFile(path), std::nullopt);
    // Only a lower bound: the import must announce each list it changed, but the number of signals
    // it takes is left open.
    EXPECT_GE(replacements.count(), 1);
    EXPECT_GE(spellings.count(), 1);
    // What was there stays in front and the imported entry follows it.
    EXPECT_EQ(spokenForms(reloaded()->wordReplacements()), QStringList({ "afk", "btw" }));
    EXPECT_EQ(words(reloaded()->correctSpellings()), QStringList({ "Sayloren" }));
    EXPECT_EQ(reloaded()->correctSpellings().first().variations, QStringList({ "sail oren" }));

    // Again: all of it is there already.
    EXPECT_EQ(model.importDictionaryFile(path), std::nullopt);
    EXPECT_EQ(model.tabTexts(Tab::replacements).countTitle, "Text Replacements (2)");
    EXPECT_EQ(model.tabTexts(Tab::spellings).countTitle, "Custom Spellings (1)");
}

// A file that cannot be taken in changes nothing, and the page says what was wrong with it.
TEST_F(DictionaryPageModelTest, AFailedExportOrImportChangesNothingAndSaysWhy)
{
    model.setSpokenForm(QStringLiteral("btw"));
    model.setWrittenForm(QStringLiteral("by the way"));
    model.addReplacement();
    const QList<WordReplacement> before = dictionary->wordReplacements();
    // The raw stored bytes, so that even rewriting equal entries in a different form would be
    // noticed. Dereferencing relies on the add above having saved a value under this key.
    const QByteArray storedBefore = *UserDefaults::standard().data(UserDictionary::replacementsKey);
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // Writes a file into the temporary folder and returns its full path. The QFile closes when the
    // lambda ends, so the bytes are on disk before an import opens the file.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // One byte over the limit, and nothing but spaces. If the content were looked at before the
    // size, this would be reported as empty, as " \n" is.
    const QByteArray oversized(DictionaryPageModel::kMaximumImportBytes + 1, ' ');

    // The files are written while this table is initialised, so six of them exist before the loop
    // starts; "missing.json" is only a path. The first two parse as JSON and are refused for their
    // content, one of them although it has a "version".
    const struct
    {
        QString path;
        QString message;
    } inputs[] = {
        { write("settings.json", R"({"version": "1.0", "theme": "dark"})"),
            "Couldn't import \"settings.json\": it is not a Sayloren dictionary file. Choose a file made with "
            "Export on this page." },
        { write("list.json", "[1, 2, 3]"),
            "Couldn't import \"list.json\": it is not a Sayloren dictionary file. Choose a file made with Export "
            "on this page." },
        { write("broken.json", R"({"version": "1.0", "exportDate": "2026-01-01T00:00:00Z", "wordReplacements": [)"),
            "Couldn't import \"broken.json\": it is not a JSON file." },
        { write("notes.txt", "buy milk"), "Couldn't import \"notes.txt\": it is not a JSON file." },
        { write("empty.json", " \n"), "Couldn't import \"empty.json\": the file is empty." },
        { write("huge.json", oversized),
            "Couldn't import \"huge.json\": it is larger than 16 MB, too large for a dictionary file." },

        { files.filePath("missing.json"), "Couldn't import \"missing.json\": No such file or directory." },
    };
    SignalCounter redraws(&model, &DictionaryPageModel::replacementsChanged);
    SignalCounter messages(&model, &DictionaryPageModel::fileMessageChanged);
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.path.toStdString());
        EXPECT_EQ(model.importDictionaryFile(input.path), input.message);
        EXPECT_EQ(model.fileMessage(), input.message);
    }
    // Seven inputs give seven signals: each failure replaces the message of the one before and
    // announces it.
    EXPECT_EQ(messages.count(), int(std::size(inputs)));
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_EQ(dictionary->wordReplacements(), before);
    EXPECT_EQ(*UserDefaults::standard().data(UserDictionary::replacementsKey), storedBefore);

    // A folder where the file should go: nothing is written and the folder stays as it was.
    const QString folder = files.filePath("taken.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::optional<QString> failure = model.exportDictionaryFile(folder);
    ASSERT_TRUE(failure.has_value());
    // Only the start is fixed, since the reason that follows depends on how the write failed. The
    // text is streamed so that a mismatch shows it in full.
    EXPECT_TRUE(failure->startsWith("Couldn't export the dictionary to \"taken.json\": ")) << failure->toStdString();
    EXPECT_EQ(model.fileMessage(), failure);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Six is the number of files made by write(); the folder itself is not counted under
    // QDir::Files. Hidden files are included so that a temporary file left by the failed export
    // would be found.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden).size(), 6) << "nothing is left beside them";
    EXPECT_EQ(dictionary->wordReplacements(), before);

    // The next export that works has nothing to say.
    EXPECT_EQ(model.exportDictionaryFile(files.filePath(DictionaryPageModel::fileName)), std::nullopt);
    // Success clears the message left by the failed export, so an outdated error does not stay on
    // the page.
    EXPECT_EQ(model.fileMessage(), std::nullopt);
}
