/*
 * Checks the rules behind the automation settings as plain functions, with no widgets. Offered
 * models and the state of the local tool become picker options, and a stored raw value becomes an
 * index into them. The same raw value, with the key, tool and system model states, decides the
 * note lines below the picker. A last test covers when a rule draft may be added.
 */
#include "ui/settings/AIAutomationSettingsModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace AIAutomationSettingsModel {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; in the anonymous namespace below it would be missed and failures would be harder to read.
void PrintTo(const NoteLine& line, std::ostream* os)
{
    *os << '{' << line.symbol.toStdString() << ", \"" << line.text.toStdString() << '"'
        << (line.warning ? ", warning}" : "}");
}
void PrintTo(const PickerOption& option, std::ostream* os)
{
    *os << '{' << option.rawValue.toStdString() << (option.enabled ? "}" : ", disabled}");
}
} // namespace AIAutomationSettingsModel

namespace {

using namespace AIAutomationSettingsModel;

TEST(AIAutomationSettingsModel, PickerOffersTheListedModelsAndTheLocalOneOnlyOnceItsToolIsFound)
{
    // The options must come out in this order, since the indexes checked below are positions in
    // this list.
    const QList<EnhancementModel> offered { EnhancementModel::hosted, EnhancementModel::localOllama,
        EnhancementModel::appleOnDevice };
    const QList<PickerOption> withoutTool = pickerOptions(offered, false);
    EXPECT_EQ(withoutTool,
        (QList<PickerOption> { { "sayloren-hosted", "Sayloren Hosted · Free (Recommended)", true },
            { "ollama-local", "Local · Ollama (no network)", false },
            { "apple-on-device", "On-device · System language model (no network)", true } }));
    // With the tool found, the same option at index 1 becomes enabled; its place does not depend
    // on the tool.
    EXPECT_TRUE(pickerOptions(offered, true).at(1).enabled);

    // A value no option shows selects nothing, whatever its likeness to one.
    EXPECT_EQ(selectedIndex(withoutTool, "apple-on-device"), 2);
    // A disabled option can still be the selected one, so a stored local model stays visible when
    // its tool is missing.
    EXPECT_EQ(selectedIndex(withoutTool, "ollama-local"), 1);
    // The match is exact: a different letter case or a leading space gives -1, as an empty value
    // does.
    for (const char* stored : { "", "gpt-4", "Sayloren-Hosted", " sayloren-hosted" })
        EXPECT_EQ(selectedIndex(withoutTool, stored), -1) << stored;
    // A model that is not offered now has no option either.
    EXPECT_EQ(selectedIndex(withoutTool, "gemini-2.5-flash"), -1);
}

TEST(AIAutomationSettingsModel, EachModelHasItsNote)
{
    const NoteLine groqKey { "key", "Uses your own Groq API key (Settings › AI Models).", false };
    const NoteLine geminiKey { "key", "Uses your own Gemini API key (Settings › AI Models).", false };
    const NoteLine noGroqKey { "exclamationmark.triangle",
        "No Groq key found — add one in Settings › AI Models, or choose Sayloren Hosted.", true };
    const NoteLine noGeminiKey { "exclamationmark.triangle",
        "No Gemini key found — add one in Settings › AI Models, or choose Sayloren Hosted.", true };
    const NoteLine onDevice { "lock.shield",
        "Runs on this computer with the system's language model — no network, nothing to download, no key.", false };
    // The inputs are, in order, the key, whether the local tool was found, and the message saying
    // why the system model cannot run. Empty braces therefore mean no key, no tool and a system
    // model that is ready.
    struct Case
    {
        const char* name;
        QString selected;
        NoteInputs inputs;
        QList<NoteLine> note;
    };
    // For the key-based models the first line stays in both states and the warning is added after
    // it. The local model instead swaps one line for another. The last case fills in a key and a
    // tool to show that an unknown value gets no note whatever the inputs are.
    const Case cases[] = {
        { "hosted", "sayloren-hosted", {},
            { { "sparkles", "Free — no key needed. Includes a daily fair-use allowance.", false } } },
        { "Groq without a key", "llama-3.3-70b-versatile", {}, { groqKey, noGroqKey } },
        // White space is a key as far as the note goes: the key card decides what a key is.
        { "Groq with a key", "llama-3.3-70b-versatile", { " ", false, std::nullopt }, { groqKey } },
        { "Gemini without a key", "gemini-2.5-flash", {}, { geminiKey, noGeminiKey } },
        { "Gemini Lite with a key", "gemini-2.5-flash-lite", { "AIza", false, std::nullopt }, { geminiKey } },
        { "local tool found", "ollama-local", { {}, true, std::nullopt },
            { { "checkmark.circle", "Local Ollama detected — no network used.", false } } },
        { "local tool missing", "ollama-local", {},
            { { "arrow.down.circle", "Ollama not found — install Ollama to enable local enhancement.", true } } },
        { "system model ready", "apple-on-device", {}, { onDevice } },
        { "system model missing", "apple-on-device",
            { {}, false, QStringLiteral("The on-device model is still preparing. Try again shortly.") },
            { onDevice,
                { "exclamationmark.triangle", "The on-device model is still preparing. Try again shortly.", true } } },
        { "a value that is no model", "gpt-4", { "key", true, std::nullopt }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modelNote(c.selected, c.inputs), c.note);
        // The field depends on the chosen model alone: it shows for the local model in both the
        // found and the missing case.
        EXPECT_EQ(showsLocalModelField(c.selected), c.selected == "ollama-local");
    }
}

TEST(AIAutomationSettingsModel, AddNeedsAPhraseAndAPromptAsTyped)
{
    struct Case
    {
        QString phrase;
        QString prompt;
        bool enabled;
    };
    const Case cases[] = {
        { "", "", false },
        { "fix grammar", "", false },
        { "", "Fix the grammar.", false },
        // Untrimmed: spaces alone enable Add, which then adds nothing.
        { "   ", "x", true },
        { "fix grammar", "Fix the grammar.", true },
    };
    // Both switches stay on in each case, so the two texts alone account for the results. Three
    // spaces with the prompt "x" count as filled in, because only emptiness is tested.
    for (const Case& c : cases)
        EXPECT_EQ(canAddRule({ c.phrase, c.prompt, true, true }), c.enabled) << c.phrase.toStdString();
}

} // namespace
