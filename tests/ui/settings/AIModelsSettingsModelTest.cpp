/*
 * Checks the functions that decide what the AI models settings show: which models are listed, the
 * facts, badges and action of a row, what selecting a model leads to, and the texts for progress
 * and failure. The tests call these functions directly with plain values, so no widget, engine or
 * download runs. Models come from the built-in catalog through catalogModel, which ties the
 * expected names, languages and sizes to the catalog's entries. Larger tests walk a table of
 * cases, and a trace with the case's name or keys tells which one failed.
 */
#include "ui/settings/AIModelsSettingsModel.h"

#include "services/models/SpeechModelCatalog.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace AIModelsSettingsModel;
using Kind = ActionArea::Kind;

// Searches the catalog in order and returns a copy of the first model with this id. An unknown id
// records a failure and yields a default-made model, so the calling test carries on and may report
// further mismatches. ADD_FAILURE is used because the fatal gtest macros cannot stand in a
// function that returns a value.
AIModel catalogModel(const QString& id)
{
    for (const AIModel& model : SpeechModelCatalog::builtInModels()) {
        if (model.id == id)
            return model;
    }
    ADD_FAILURE() << "no catalog model " << id.toStdString();
    return {};
}

// Reduces models to their display names, keeping order and duplicates, so a failed comparison
// prints readable lists.
QStringList names(const QList<AIModel>& models)
{
    QStringList shown;
    for (const AIModel& model : models)
        shown << model.name;
    return shown;
}

TEST(AIModelsSettingsModel, CardsListTheCatalogInOrderAndCloudModelsOnlyWithAKey)
{
    const QList<AIModel> catalog = SpeechModelCatalog::builtInModels();
    EXPECT_EQ(names(localModels(catalog)),
        QStringList({ "Parakeet TDT v3", "Small (English)", "Large v3 Turbo (slim)", "Paraformer Large (中文)",
            "Parakeet 0.6B (日本語)", "System Speech" }));

    // Pairs the ids that have a key with the cloud names expected. The fourth pair gives Deepgram
    // before Groq and still expects Groq first: the result follows the catalog's order, not the
    // order of the keys.
    const QList<std::pair<QStringList, QStringList>> cases = {
        { {}, {} },
        { { "groq-whisper-large-v3-turbo" }, { "Groq Whisper / Grok STT" } },
        { { "deepgram-nova" }, { "Deepgram Nova" } },
        { { "deepgram-nova", "groq-whisper-large-v3-turbo" }, { "Groq Whisper / Grok STT", "Deepgram Nova" } },
        // A key asked about for a local model does not move it into the cloud card.
        { { "openai_whisper-small.en" }, {} },
    };
    for (const auto& c : cases) {
        const QStringList& keyed = c.first;
        SCOPED_TRACE(keyed.join(',').toStdString());
        EXPECT_EQ(names(cloudModels(catalog, [&keyed](const AIModel& m) { return keyed.contains(m.id); })), c.second);
    }
}

TEST(AIModelsSettingsModel, RowFactsFollowTheManagerAndTheEngine)
{
    const AIModel small = catalogModel("openai_whisper-small.en");
    ManagerState state;
    state.currentModelId = small.id;
    state.engineLoading = true;
    // The second argument is the model's availability, passed in by the caller; the manager's
    // state supplies the rest.
    RowFacts facts = rowFacts(small, true, state);
    EXPECT_TRUE(facts.available && facts.current && facts.loading && facts.highlighted());
    EXPECT_FALSE(facts.downloading || facts.pending);

    // Loading belongs to the current model only; a download to the model being fetched only.
    const AIModel large = catalogModel("openai_whisper-large-v3-v20240930_turbo");
    // The state still names the small model as current and the engine as loading. The large
    // model's row must therefore show no load, although engineLoading is true.
    state.isDownloading = true;
    state.downloadingModelId = large.id;
    state.pendingSelectionId = large.id;
    facts = rowFacts(large, false, state);
    EXPECT_FALSE(facts.current || facts.loading || facts.available);
    // A pending model is highlighted without being current; the small model above was highlighted
    // without being pending.
    EXPECT_TRUE(facts.downloading && facts.pending && facts.highlighted());
    // A download mark left over after the manager stopped downloading is not a download.
    state.isDownloading = false;
    EXPECT_FALSE(rowFacts(large, false, state).downloading);
}

TEST(AIModelsSettingsModel, BadgesComeInTheirOrderWithTheirColours)
{
    // The two flags pick the colour of the fit badge: the first gives green, the second orange,
    // and neither gives accent, as the cases below expect.
    const SystemSpecsAnalyzer::FitBadge recommendedFit { "Recommended", true, false };
    const SystemSpecsAnalyzer::FitBadge heavyFit { "Heavy for this chip", false, true };
    const SystemSpecsAnalyzer::FitBadge goodFit { "Runs great", false, false };
    RowFacts current;
    current.current = true;
    RowFacts pending;
    pending.pending = true;
    RowFacts currentAndPending = current;
    currentAndPending.pending = true;
    const struct
    {
        const char* name;
        QString id;
        RowFacts facts;
        SystemSpecsAnalyzer::FitBadge fit;
        // List equality compares position by position, so a right set of badges in the wrong order
        // fails too. A default-made fit adds no badge, as the built-in and cloud cases show.
        QList<Badge> badges;
    } cases[] = {
        // The recommended model carries "Recommended" twice: by its id and as its fit.
        { "recommended", "parakeet-tdt-0.6b-v3", {}, recommendedFit,
            { { "Recommended", BadgeColor::green }, { "Recommended", BadgeColor::green } } },
        { "built-in and current", "apple-speech", current, {},
            { { "Built-in", BadgeColor::secondary }, { "Active", BadgeColor::red } } },
        { "pending download", "openai_whisper-large-v3-v20240930_turbo", pending, heavyFit,
            { { "Selected", BadgeColor::accent }, { "Heavy for this chip", BadgeColor::orange } } },
        // "Selected" gives way to "Active" once the model is current.
        { "pending and current", "openai_whisper-small.en", currentAndPending, goodFit,
            { { "Active", BadgeColor::red }, { "Runs great", BadgeColor::accent } } },
        { "cloud", "groq-whisper-large-v3-turbo", {}, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(badges(catalogModel(c.id), c.facts, c.fit), c.badges);
    }
}

TEST(AIModelsSettingsModel, FactsLineShowsLanguageAndSize)
{
    const QList<std::pair<QString, QString>> cases = {
        { "apple-speech", "English • Built-in" },
        // Cloud models have no size either, though they carry no "Built-in" badge.
        { "groq-whisper-large-v3-turbo", "English • Built-in" },
        { "parakeet-tdt-0.6b-v3", "English • 629.1 MB" },
        { "paraformer-large-zh", "Mandarin (zh) • 435.7 MB" },
    };
    for (const auto& [id, line] : cases)
        EXPECT_EQ(factsLine(catalogModel(id)), line) << id.toStdString();
}

TEST(AIModelsSettingsModel, ActionAreaTakesTheFirstCaseThatApplies)
{
    const AIModel builtIn = catalogModel("apple-speech");
    const AIModel cloud = catalogModel("groq-whisper-large-v3-turbo");
    const AIModel local = catalogModel("openai_whisper-small.en");
    // Builds facts from positional flags, with the two rarer ones defaulting to false. For
    // example, facts(true, true, false, true) is an available, current model that is loading but
    // not downloading.
    const auto facts = [](bool available, bool current, bool downloading = false, bool loading = false) {
        RowFacts f;
        f.available = available;
        f.current = current;
        f.downloading = downloading;
        f.loading = loading;
        return f;
    };
    const struct
    {
        const char* name;
        AIModel model;
        RowFacts facts;
        // True while the manager downloads whichever model, unlike facts.downloading, which
        // concerns this row. It disables "Download & Use" but leaves "Select" enabled on a model
        // already downloaded.
        bool anyDownloading;
        // Expected values in the order kind, button title, enabled, prominent, shows delete.
        ActionArea area;
    } cases[] = {
        { "built-in", builtIn, facts(true, false), false, { Kind::selectBuiltIn, "Select", true, false, false } },
        { "built-in current", builtIn, facts(true, true), true,
            { Kind::selectBuiltIn, "Select", false, false, false } },
        { "cloud", cloud, facts(true, false), false, { Kind::useCloud, "Use", true, true, false } },
        { "cloud current", cloud, facts(true, true), false, { Kind::useCloud, "Active", false, true, false } },
        { "downloaded", local, facts(true, false), true, { Kind::selectDownloaded, "Select", true, true, true } },
        { "downloaded current", local, facts(true, true), false,
            { Kind::selectDownloaded, "Active", false, true, true } },
        // Loading replaces the button; "Delete" stays beside the progress.
        { "loading", local, facts(true, true, false, true), false, { Kind::loadProgress, "", false, false, true } },
        { "downloading", local, facts(false, false, true), true, { Kind::downloadProgress, "", false, false, false } },
        { "not on disk", local, facts(false, false), false, { Kind::download, "Download & Use", true, true, false } },
        { "not on disk while another downloads", local, facts(false, false), true,
            { Kind::download, "Download & Use", false, true, false } },
        // A cloud model whose install the manager has not seen yet falls through to a download.
        { "cloud not yet usable", cloud, facts(false, false), false,
            { Kind::download, "Download & Use", true, true, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ActionArea area = actionArea(c.model, c.facts, c.anyDownloading);
        // Fields are compared one at a time so that a failure names the one that differs.
        EXPECT_EQ(area.kind, c.area.kind);
        EXPECT_EQ(area.buttonTitle, c.area.buttonTitle);
        EXPECT_EQ(area.buttonEnabled, c.area.buttonEnabled);
        EXPECT_EQ(area.prominent, c.area.prominent);
        EXPECT_EQ(area.showsDelete, c.area.showsDelete);
    }
}

TEST(AIModelsSettingsModel, SelectionDecidesBetweenNothingUseAndDownload)
{
    const AIModel builtIn = catalogModel("apple-speech");
    const AIModel local = catalogModel("openai_whisper-small.en");
    const struct
    {
        const char* name;
        AIModel model;
        // Empty when no model is current; a model that is not on disk then still leads to a
        // download.
        std::optional<QString> current;
        // The built-in case sets this to false and still expects useNow, even during another
        // download: a built-in model needs no file.
        bool available;
        bool anyDownloading;
        Selection selection;
    } cases[] = {
        { "current", local, local.id, true, false, Selection::nothing },
        { "built-in", builtIn, local.id, false, true, Selection::useNow },
        { "available while another downloads", local, builtIn.id, true, true, Selection::useNow },
        { "not on disk", local, builtIn.id, false, false, Selection::download },
        { "not on disk, no current model", local, std::nullopt, false, false, Selection::download },
        // One download at a time, refused without a word.
        { "not on disk while another downloads", local, builtIn.id, false, true, Selection::nothing },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selection(c.model, c.current, c.available, c.anyDownloading), c.selection);
    }
}

TEST(AIModelsSettingsModel, PercentIsCutToAWholeNumber)
{
    // The fraction is cut, not rounded: 0.427 gives 42.7 and shows 42%, and 0.999 shows 99%, so an
    // unfinished download does not read as complete. NaN needs its own case because converting it
    // to an integer is undefined in C++.
    const QList<std::pair<double, QString>> cases
        = { { 0.0, "0%" }, { 0.427, "42%" }, { 0.999, "99%" }, { 1.0, "100%" }, { std::nan(""), "0%" } };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(percentText(fraction), text) << fraction;
    // The reason goes in as given, with its own full stop, so the message adds none.
    EXPECT_EQ(downloadFailedMessage("Small (English)", "The download stopped."),
        "Small (English) could not be downloaded: The download stopped.");
}

} // namespace
