/*
 * Checks the functions that turn app state into what the sidebar and the model loading toast show:
 * labels, symbol names, colours, row styles and percentages. Most tests walk a table whose rows
 * pair an input with its expected result, and SCOPED_TRACE names the failing row. No sidebar
 * widget is built, since the functions are called directly on values. Symbol names are also run
 * through SymbolIcon, because a name can match its table and still have no drawing.
 */
#include "ui/main/SidebarModel.h"

#include "support/QtPrinters.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/ModelLoadingToast.h"

#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// The id is the name in lower case, and the fields not set here keep the defaults of AIModel.
AIModel model(const QString& name, bool builtIn)
{
    AIModel result;
    result.id = name.toLower();
    result.name = name;
    result.isBuiltIn = builtIn;
    return result;
}
} // namespace

TEST(SidebarModelTest, EveryPageHasItsRawValueAsLabelAndADrawnSymbol)
{
    const struct
    {
        NavigationItem item;
        const char* label;
        const char* symbol;
    } cases[] = {
        { NavigationItem::home, "Home", "house.fill" },
        { NavigationItem::history, "History", "clock.arrow.circlepath" },
        { NavigationItem::dictionary, "Dictionary", "book.fill" },
        { NavigationItem::notes, "Notes", "note.text" },
        { NavigationItem::tasks, "Tasks", "checklist" },
        { NavigationItem::settings, "Settings", "gearshape.fill" },
        { NavigationItem::share, "Share", "square.and.arrow.up.fill" },
        { NavigationItem::help, "Help", "questionmark.circle" },
    };
    // A page added to the navigation without a row here fails at once, before the loop runs. The
    // count has to be changed together with the table.
    ASSERT_EQ(NavigationTargets::allNavigationItems().size(), qsizetype(std::size(cases)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SidebarModel::pageLabel(c.item), QString::fromLatin1(c.label));
        EXPECT_EQ(SidebarModel::pageSymbol(c.item), QString::fromLatin1(c.symbol));
        // A null icon means SymbolIcon has nothing to draw for the name, which would leave the
        // page's row without a picture.
        EXPECT_FALSE(SymbolIcon::icon(SidebarModel::pageSymbol(c.item)).isNull());
    }
}

TEST(SidebarModelTest, ModelLineNamesTheSystemSpeechOrTheCurrentModel)
{
    // Without a current model the line falls back to a fixed text. With one, the text is the
    // model's name and isBuiltIn picks the symbol, so the first two rows share theirs.
    const struct
    {
        std::optional<AIModel> current;
        SidebarModel::ModelLine line;
    } cases[] = {
        { std::nullopt, { "apple.logo", "System Speech" } },
        { model("Speech Recognizer", true), { "apple.logo", "Speech Recognizer" } },
        { model("Whisper Large v3 Turbo", false), { "cpu", "Whisper Large v3 Turbo" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.text.toStdString());
        EXPECT_EQ(SidebarModel::modelLine(c.current), c.line);
        EXPECT_FALSE(SymbolIcon::icon(c.line.symbol).isNull());
    }
}

TEST(SidebarModelTest, RewriteLineNamesTheServiceThatRewritesOrNone)
{
    const struct
    {
        std::optional<EnhancementModel> inForce;
        QString text;
    } cases[] = {
        { std::nullopt, "AI Enhancement off" },
        { EnhancementModel::hosted, "AI Enhancement: Sayloren Hosted" },
        { EnhancementModel::groqLlama, "AI Enhancement: Groq" },
        { EnhancementModel::localOllama, "AI Enhancement: Ollama (local)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The table fixes the text alone. The symbol only has to be one that can be drawn, so it
        // may change without an edit here.
        const SidebarModel::ModelLine line = SidebarModel::rewriteLine(c.inForce);
        EXPECT_EQ(line.text, c.text);
        EXPECT_FALSE(SymbolIcon::icon(line.symbol).isNull());
    }
}

TEST(SidebarModelTest, QuickRecordReadsStopOnlyWhileRecording)
{
    // A look is symbol, label and colour together, so a state that mixes parts of the two looks
    // fails the comparison.
    const SidebarModel::QuickRecordLook stop { "stop.circle.fill", "Stop", ViewStyle::recordingRed() };
    const SidebarModel::QuickRecordLook start { "mic.circle.fill", "Quick Record", ViewStyle::systemBlue() };
    const struct
    {
        RecordingState state;
        SidebarModel::QuickRecordLook look;
    } cases[] = {
        { RecordingState::idle(), start },
        { RecordingState::recording(), stop },
        { RecordingState::processing(), start },
        { RecordingState::loadingModel("Whisper Base"), start },
        { RecordingState::error("No microphone"), start },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.displayText().toStdString());
        EXPECT_EQ(SidebarModel::quickRecordLook(c.state), c.look);
    }
}

TEST(SidebarModelTest, RowStyleByStateWithSelectedWinningOverHovered)
{
    // The same palette goes into rowStyle and into the expected colours, so the test holds under
    // whatever theme it runs.
    const QPalette palette = QApplication::palette();
    const QColor clear(0, 0, 0, 0);
    const QColor blue = ViewStyle::systemBlue();
    const QColor gray = ViewStyle::systemGray();
    // The first two rows differ only in `hovered` and expect the same style, which is how
    // selection is shown to win. Only the row that is hovered and not selected grows, to 1.02.
    const struct
    {
        bool selected;
        bool hovered;
        QColor background;
        QColor tile;
        QColor icon;
        QColor label;
        QFont::Weight weight;
        double scale;
        bool bar;
    } cases[] = {
        { true, false, ViewStyle::withAlpha(blue, 0.1), blue, Qt::white, ViewStyle::primary(palette), QFont::DemiBold,
            1.0, true },
        { true, true, ViewStyle::withAlpha(blue, 0.1), blue, Qt::white, ViewStyle::primary(palette), QFont::DemiBold,
            1.0, true },
        { false, true, ViewStyle::withAlpha(gray, 0.05), ViewStyle::withAlpha(gray, 0.1), ViewStyle::primary(palette),
            ViewStyle::secondaryLabel(palette), QFont::Normal, 1.02, false },
        { false, false, clear, clear, ViewStyle::secondaryLabel(palette), ViewStyle::secondaryLabel(palette),
            QFont::Normal, 1.0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << ", hovered " << c.hovered);
        const SidebarModel::RowStyle style = SidebarModel::rowStyle(c.selected, c.hovered, palette);
        EXPECT_EQ(style.background, c.background);
        EXPECT_EQ(style.tileFill, c.tile);
        EXPECT_EQ(style.iconColor, c.icon);
        EXPECT_EQ(style.labelColor, c.label);
        EXPECT_EQ(style.labelWeight, c.weight);
        EXPECT_DOUBLE_EQ(style.scale, c.scale);
        EXPECT_EQ(style.showsSelectionBar, c.bar);
    }
}

TEST(SidebarModelTest, BlendRunsFromOneStyleToTheOtherWithoutPassingThroughBlack)
{
    const QPalette palette = QApplication::palette();
    // The plain tile is black with zero alpha. Mixing its channels with blue's one by one would
    // give a half-dark blue at 0.5, which the comparison of rgb() below rules out.
    const SidebarModel::RowStyle plain = SidebarModel::rowStyle(false, false, palette);
    const SidebarModel::RowStyle selected = SidebarModel::rowStyle(true, false, palette);
    EXPECT_EQ(SidebarModel::blend(plain, selected, 0.0), plain);
    EXPECT_EQ(SidebarModel::blend(plain, selected, 1.0), selected);
    const SidebarModel::RowStyle halfway = SidebarModel::blend(plain, selected, 0.5);
    // The clear tile fades into blue: blue's hue at half its opacity.
    EXPECT_EQ(halfway.tileFill.rgb(), ViewStyle::systemBlue().rgb());
    // Alpha runs from 0 to 1, so halfway is 0.5. The tolerance allows for the limited precision in
    // which QColor stores it.
    EXPECT_NEAR(halfway.tileFill.alphaF(), 0.5, 0.01);
    // The bar is a yes or no and cannot be mixed: it already shows at the halfway point, although
    // one of the two ends has none.
    EXPECT_TRUE(halfway.showsSelectionBar);
    // A spring passes its end before settling: the scale overshoots, colours stay in range.
    const SidebarModel::RowStyle hovered = SidebarModel::rowStyle(false, true, palette);
    // Going 1.1 of the way from 1.0 to 1.02 gives a scale of 1.022, while the background's alpha
    // has to stay within what a colour can hold.
    const SidebarModel::RowStyle past = SidebarModel::blend(plain, hovered, 1.1);
    EXPECT_GT(past.scale, 1.02);
    EXPECT_LE(past.background.alphaF(), 1.0);
}

TEST(SidebarModelTest, VersionLineShowsUnknownForAMissingVersion)
{
    EXPECT_EQ(SidebarModel::versionLine(QStringLiteral("1.4.2")), "Version 1.4.2");
    EXPECT_EQ(SidebarModel::versionLine(QString()), "Version Unknown");
}

TEST(SidebarModelTest, ToastPercentageIsTruncatedTowardZero)
{
    // 0.456 gives 45 and 0.999 gives 99, so 100% appears only when loading is complete. 0.29
    // guards against plain truncation: in doubles 0.29 * 100 is slightly below 29 and would be cut
    // to 28. NaN and infinity need their own branch, as converting them to an integer is undefined
    // in C++.
    const struct
    {
        double progress;
        const char* text;
    } cases[] = {
        { 0.0, "0%" },
        { 0.456, "45%" },
        { 0.29, "29%" },
        { 0.999, "99%" },
        { 1.0, "100%" },
        { std::numeric_limits<double>::quiet_NaN(), "0%" },
        { std::numeric_limits<double>::infinity(), "0%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(ModelLoadingToast::percentText(c.progress), QString::fromLatin1(c.text));
    }
}
