/*
 * Checks the functions that turn plain input structs into what the menu card displays: status line
 * and subtitle, engine label, banners, tab buttons and the decision to measure the card again.
 * Most tests walk a table whose rows pair inputs with the expected outputs, and SCOPED_TRACE names
 * the row that fails. No widget and no service is built; values go in and values come out. Only
 * the remeasure watch remembers something between calls, so its steps depend on their order.
 */
#include "ui/menubar/SaylorenMenuCardModel.h"

#include <QDateTime>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Color = MenuCardColor;

// The default name matches none of the fixed engine labels, so a row that wrongly falls back to
// the name shows "Catalog Name" in its failure.
AIModel model(const QString& id, ModelCategory category, const QString& name = QStringLiteral("Catalog Name"))
{
    AIModel m;
    m.id = id;
    m.category = category;
    m.name = name;
    return m;
}

// The id is random on each call, so a test that must recognise a candidate later has to keep the
// returned value. The time is fixed and never tells two candidates apart.
CorrectionCandidate candidate(const QString& spoken, const QString& written, qint64 count)
{
    return { QUuid::createUuid(), spoken, written, count, QDateTime::fromSecsSinceEpoch(1'800'000'000) };
}

} // namespace

// The recording state picks the sentence and both colours. A running download replaces only the
// sentence, so a download during a recording stays red.
TEST(SaylorenMenuCardModelTest, StatusLineFollowsTheStateAndADownloadWinsInTheStatesColour)
{
    struct Case
    {
        const char* what;
        MenuCardStatusInputs inputs;
        QString text;
        Color dot;
        Color textColor;
    };
    // Leaves the recording mode at its default, which the rows expect to read as "Hold"; the
    // toggle rows set it themselves.
    auto inputs = [](RecordingState state) {
        MenuCardStatusInputs in;
        in.state = std::move(state);
        in.shortcutDisplay = QStringLiteral("Ctrl+Space");
        return in;
    };
    // Takes the inputs by value, so the change lands on a copy and no row can affect another.
    auto with = [](MenuCardStatusInputs in, auto change) {
        change(in);
        return in;
    };
    // Seconds are cut, not rounded: 7.9 reads 0:07. Minutes run on past 59 instead of turning into
    // hours: 3675 is 61 × 60 + 15, hence 61:15. The model name and the error text carry % signs,
    // %1 and tags on purpose; passing the finished sentence through another arg() would damage
    // them.
    const Case cases[] = {
        { "idle, hold", inputs(RecordingState::idle()), "Ready · Hold Ctrl+Space to dictate", Color::green,
            Color::secondaryLabel },
        { "idle, toggle",
            with(inputs(RecordingState::idle()), [](auto& in) { in.recordingMode = RecordingMode::toggle; }),
            "Ready · Press Ctrl+Space to start and again to stop", Color::green, Color::secondaryLabel },
        { "no shortcut text, hold", with(inputs(RecordingState::idle()), [](auto& in) { in.shortcutDisplay.clear(); }),
            "Ready · Hold Alt to dictate", Color::green, Color::secondaryLabel },
        { "no shortcut text, toggle",
            with(inputs(RecordingState::idle()),
                [](auto& in) {
                    // An empty shortcut text reads as Alt in the sentences of both modes.
                    in.shortcutDisplay.clear();
                    in.recordingMode = RecordingMode::toggle;
                }),
            "Ready · Press Alt to start and again to stop", Color::green, Color::secondaryLabel },
        { "recording", with(inputs(RecordingState::recording()), [](auto& in) { in.recordingDuration = 7.9; }),
            "Recording 0:07 · Speak now", Color::red, Color::red },
        { "recording past an hour",
            with(inputs(RecordingState::recording()), [](auto& in) { in.recordingDuration = 3675; }),
            "Recording 61:15 · Speak now", Color::red, Color::red },
        { "processing", inputs(RecordingState::processing()), "Transcribing audio…", Color::blue,
            Color::secondaryLabel },
        { "processing with a step",
            with(inputs(RecordingState::processing()),
                [](auto& in) { in.statusDetail = QStringLiteral("Enhancing with AI..."); }),
            "Enhancing with AI...", Color::blue, Color::secondaryLabel },
        { "loading a model", inputs(RecordingState::loadingModel("Whisper 50% %1")), "Warming up Whisper 50% %1…",
            Color::orange, Color::secondaryLabel },
        { "error", inputs(RecordingState::error("Microphone <b>%1</b> gone")), "Microphone <b>%1</b> gone",
            Color::orange, Color::orange },
        { "download while recording",
            with(inputs(RecordingState::recording()),
                [](auto& in) {
                    in.isDownloading = true;
                    // 42.99 percent is cut to 42, not rounded to 43.
                    in.downloadProgress = 0.4299;
                }),
            "Downloading model (42%)…", Color::red, Color::red },
        { "download nearly done",
            with(inputs(RecordingState::idle()),
                [](auto& in) {
                    in.isDownloading = true;
                    // Rounding 99.9 would claim 100% while the download still runs.
                    in.downloadProgress = 0.999;
                }),
            "Downloading model (99%)…", Color::green, Color::secondaryLabel },
        { "download reports nonsense",
            with(inputs(RecordingState::processing()),
                [](auto& in) {
                    in.isDownloading = true;
                    // Converting NaN to an integer is undefined behaviour in C++, and a plain
                    // range check lets it through because its comparisons are false. It has to
                    // come out as 0.
                    in.downloadProgress = std::nan("");
                }),
            "Downloading model (0%)…", Color::blue, Color::secondaryLabel },
        { "finished download no longer shows",
            with(inputs(RecordingState::idle()), [](auto& in) { in.downloadProgress = 1.0; }),
            "Ready · Hold Ctrl+Space to dictate", Color::green, Color::secondaryLabel },
    };
    // The dot and the text have separate colours: an idle card has a green dot beside grey-role
    // text, while an error colours both orange.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MenuCardStatus status = SaylorenMenuCardModel::status(c.inputs);
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.dotColor, c.dot);
        EXPECT_EQ(status.textColor, c.textColor);
    }
}

TEST(SaylorenMenuCardModelTest, SubtitleNamesTheEngineAndTheShortcut)
{
    // Without a model the engine half of the subtitle falls back to Parakeet v3.
    MenuCardStatusInputs in;
    in.shortcutDisplay = QStringLiteral("Alt");
    EXPECT_EQ(SaylorenMenuCardModel::status(in).subtitle, "Parakeet v3 · Alt");
    in.shortcutDisplay.clear();
    // The label comes from the id here; the catalog name stays unused.
    in.currentModel = model(QStringLiteral("deepgram-nova-3"), ModelCategory::cloud);
    EXPECT_EQ(SaylorenMenuCardModel::status(in).subtitle, "Deepgram · Alt");
}

// Rule order matters because one id can fit several rules: groq-small-turbo contains "groq",
// "small" and "turbo". An id that no rule claims shows its catalog name, as parakeet-tdt-0.6b-v2
// does.
TEST(SaylorenMenuCardModelTest, EngineLabelTakesTheFirstRuleThatMatchesTheId)
{
    struct Case
    {
        std::optional<AIModel> model;
        QString label;
    };
    const Case cases[] = {
        { std::nullopt, "Parakeet v3" },
        { model("sherpa-parakeet-tdt-0.6b-v3-int8", ModelCategory::recommended), "Parakeet v3" },
        { model("parakeet-tdt-0.6b-v2", ModelCategory::local, "Parakeet v2"), "Parakeet v2" },
        { model("whisper-small.en", ModelCategory::local), "Whisper Small" },
        // "small" comes before "turbo" and before the cloud names.
        { model("groq-small-turbo", ModelCategory::cloud), "Whisper Small" },
        { model("whisper-large-v3-turbo", ModelCategory::local), "Large v3 Turbo" },
        // Turbo is named so only for a local model.
        { model("groq-whisper-large-v3-turbo", ModelCategory::cloud), "Groq Cloud" },
        { model("whisper-large-v3-turbo", ModelCategory::recommended, "Turbo (recommended)"), "Turbo (recommended)" },
        { model("deepgram-nova-3", ModelCategory::cloud), "Deepgram" },
        // Literal and case-sensitive.
        { model("whisper-Small", ModelCategory::local, "Whisper Small (EN)"), "Whisper Small (EN)" },
        { model("apple-speech", ModelCategory::recommended, "System Speech"), "System Speech" },
    };
    for (const Case& c : cases) {
        // The first row has no model, and so no id to read.
        SCOPED_TRACE(c.model ? c.model->id.toStdString() : "none");
        EXPECT_EQ(SaylorenMenuCardModel::engineLabel(c.model), c.label);
    }
}

// The three banners are decided independently, but there is only one permission banner: with both
// permissions missing it speaks of the microphone, and accessibility gets its turn once that is
// granted.
TEST(SaylorenMenuCardModelTest, EachBannerShowsOnlyUnderItsCondition)
{
    // The first candidate has the lower count, 3 against 7, so choosing by count instead of by
    // position would fail.
    const CorrectionCandidate newest = candidate("teh", "the", 3);
    const CorrectionCandidate older = candidate("recieve", "receive", 7);
    struct Case
    {
        const char* what;
        MenuCardBannerInputs inputs;
        std::optional<QString> permission;
        // Compared only when a permission banner is expected; in the other rows the value is
        // filler.
        bool asksForMicrophone;
        std::optional<QString> correctionDetail;
        std::optional<QString> commitments;
    };
    // The inputs are filled by position: microphone, accessibility, suggestions, pending
    // proposals. Zero proposals give no banner, 1 gives the singular and 2 the plural.
    const Case cases[] = {
        { "all granted, nothing waiting", { true, true, {}, 0 }, std::nullopt, false, std::nullopt, std::nullopt },
        { "both permissions missing", { false, false, {}, 0 }, "Microphone permission needed", true, std::nullopt,
            std::nullopt },
        { "microphone missing", { false, true, {}, 0 }, "Microphone permission needed", true, std::nullopt,
            std::nullopt },
        { "accessibility missing", { true, false, {}, 0 }, "Accessibility needed for auto-type", false, std::nullopt,
            std::nullopt },
        { "a suggestion", { true, true, { newest, older }, 0 }, std::nullopt, false,
            "Corrected 3× · Add to dictionary?", std::nullopt },
        { "one proposal", { true, true, {}, 1 }, std::nullopt, false, std::nullopt, "1 commitment ready to review" },
        { "two proposals", { true, true, {}, 2 }, std::nullopt, false, std::nullopt, "2 commitments ready to review" },
        { "everything at once", { false, false, { older }, 12 }, "Microphone permission needed", true,
            "Corrected 7× · Add to dictionary?", "12 commitments ready to review" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MenuCardBanners banners = SaylorenMenuCardModel::banners(c.inputs);
        // A mismatch ends the whole test here, before an empty optional is dereferenced below.
        ASSERT_EQ(banners.permission.has_value(), c.permission.has_value());
        if (banners.permission) {
            EXPECT_EQ(banners.permission->text, *c.permission);
            EXPECT_EQ(banners.permission->asksForMicrophone, c.asksForMicrophone);
        }
        ASSERT_EQ(banners.correction.has_value(), c.correctionDetail.has_value());
        if (banners.correction) {
            EXPECT_EQ(banners.correction->detail, *c.correctionDetail);
            EXPECT_EQ(banners.correction->candidate, c.inputs.suggestions.first()) << "the first suggestion";
        }
        ASSERT_EQ(banners.commitments.has_value(), c.commitments.has_value());
        if (banners.commitments)
            EXPECT_EQ(banners.commitments->text, *c.commitments);
    }
}

// Two arg() calls in a row would fail the second pair: filling “%1” → “%2” with the spoken "%2"
// gives “%2” → “%2”, and the next call would then replace both.
TEST(SaylorenMenuCardModelTest, CorrectionPairQuotesTheWordsAsTheyAre)
{
    const auto banner = [](const QString& spoken, const QString& written) {
        // The list holds one suggestion, so the correction banner is present and is read without a
        // check.
        return SaylorenMenuCardModel::banners({ true, true, { candidate(spoken, written, 4) }, 0 }).correction->pair;
    };
    EXPECT_EQ(banner("jon", "john"), "“jon” → “john”");
    // One word's placeholder-looking text is not filled with the other.
    EXPECT_EQ(banner("%2", "%1"), "“%2” → “%1”");
}

TEST(SaylorenMenuCardModelTest, TabHeaderListsTheThreeTabsWithTheSelectedOneMarked)
{
    // The lists are compared whole, so order, icon name, title and mark all count. Choosing the
    // middle tab shows that the mark follows the argument and not the first position.
    const QList<MenuCardTabButton> expected {
        { SaylorenMenuCardTab::overview, "chart.bar.xaxis", "Overview", false },
        { SaylorenMenuCardTab::controls, "slider.horizontal.3", "Controls", true },
        { SaylorenMenuCardTab::recent, "clock.arrow.circlepath", "Recent", false },
    };
    EXPECT_EQ(SaylorenMenuCardModel::tabButtons(SaylorenMenuCardTab::controls), expected);
}

// The watch compares each update with the one before it, not with the counts it was built with. A
// fall counts like a rise: suggestions going from 1 to 0 ask for a new measurement.
TEST(SaylorenMenuCardModelTest, RemeasureOnlyWhenACountMovesFromTheLastOneSeen)
{
    using Counts = MenuCardRemeasureWatch::Counts;
    MenuCardRemeasureWatch watch(Counts { 0, 0, 5 });
    // All steps run on one watch, so moving or removing one changes what the next should return.
    const std::pair<Counts, bool> steps[] = {
        { { 0, 0, 5 }, false }, // the card's first values
        { { 0, 0, 6 }, true }, // a new dictation
        { { 0, 0, 6 }, false }, // an edit of one: the same count
        { { 1, 0, 6 }, true },
        { { 1, 2, 6 }, true },
        { { 0, 2, 6 }, true }, // a dismissed suggestion
        { { 0, 2, 6 }, false },
    };
    for (const auto& [counts, remeasures] : steps)
        EXPECT_EQ(watch.update(counts), remeasures)
            << counts.suggestions << " " << counts.pendingProposals << " " << counts.transcriptions;
}
