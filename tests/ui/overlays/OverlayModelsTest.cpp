/*
 * Pins down the logic behind the overlays without opening a window: which texts the mini recorder
 * shows and when they clear, the height it asks for, how audio levels become bar heights, and what
 * the slim indicator shows in each state. Notices and state changes go in, and the models are read
 * back right after, so the tests rely on both being delivered synchronously. Delays run on the
 * test environment's clock, which moves only when a test advances it. Most checks are tables whose
 * rows carry the input and the expected result.
 */
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/overlays/MiniRecorderContentModel.h"
#include "ui/overlays/RecordingIndicatorModel.h"
#include "ui/overlays/WaveformModel.h"

#include <gtest/gtest.h>

using Face = MiniRecorderContentModel::RecordButton::Face;

class MiniRecorderContentModelTest : public testing::Test
{
protected:
    TestEnvironment env;
    AppState appState { UserDefaults::standard(), env.clock() };
    // A centre of its own rather than the shared one, so that only this test's posts reach the
    // model. The model is declared last because it is built from the members above it.
    NotificationCenter notices;
    MiniRecorderContentModel model { appState, notices, env.clock() };
};

TEST_F(MiniRecorderContentModelTest, NoticesChangeOnlyTheTextsTheyCarryAsStrings)
{
    struct Case
    {
        const char* what;
        const char* notice;
        QVariantMap userInfo;
        QString live;
        QString pending;
    };
    // Every case starts from live "before" and pending "tail".
    const Case cases[] = {
        { "both texts", "LiveTranscriptionUpdate", { { "text", "hello" }, { "pending", "wor" } }, "hello", "wor" },
        { "only pending", "LiveTranscriptionUpdate", { { "pending", "next" } }, "before", "next" },
        { "only text", "LiveTranscriptionUpdate", { { "text", "hello" } }, "hello", "tail" },
        { "a number is no text", "LiveTranscriptionUpdate", { { "text", 42 }, { "pending", "p" } }, "before", "p" },
        { "a byte array is no text", "LiveTranscriptionUpdate", { { "text", QByteArray("raw") } }, "before", "tail" },
        { "a list is no pending text", "LiveTranscriptionUpdate", { { "pending", QStringList { "a" } } }, "before",
            "tail" },
        { "empty strings clear", "LiveTranscriptionUpdate", { { "text", "" }, { "pending", "" } }, "", "" },
        { "markup stays text", "LiveTranscriptionUpdate", { { "text", "<b>bold</b>" } }, "<b>bold</b>", "tail" },
        { "completion replaces and ends pending", "TranscriptionComplete", { { "text", "Final." } }, "Final.", "" },
        { "completion without a string text changes nothing", "TranscriptionComplete", { { "text", 7 } }, "before",
            "tail" },
        { "completion without text changes nothing", "TranscriptionComplete", {}, "before", "tail" },
        { "another notice is ignored", "SomethingElse", { { "text", "x" } }, "before", "tail" },
    };
    // The first post puts both texts back to known values, so no row depends on the one before it.
    // That is also what makes "before" and "tail" in a row mean that the notice left that text
    // alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices.post("LiveTranscriptionUpdate", { { "text", "before" }, { "pending", "tail" } });
        notices.post(c.notice, c.userInfo);
        EXPECT_EQ(model.liveText(), c.live);
        EXPECT_EQ(model.pendingText(), c.pending);
        EXPECT_EQ(model.showsPendingText(), !c.pending.isEmpty());
        EXPECT_EQ(model.hasTranscript(), !c.live.isEmpty() || !c.pending.isEmpty());
    }
}

TEST_F(MiniRecorderContentModelTest, TextsClearThreeSecondsAfterIdleUnlessANewTakeStarted)
{
    notices.post("LiveTranscriptionUpdate", { { "text", "first take" }, { "pending", "end" } });
    appState.setRecordingState(RecordingState::processing());
    appState.setRecordingState(RecordingState::idle());
    env.clock().advance(1000);
    // A take started within the three seconds keeps the previous text until its own first update.
    appState.setRecordingState(RecordingState::recording());
    // By now 6000 ms have passed since the first idle, twice the delay, so a clear still pending
    // from that take would have fired.
    env.clock().advance(5000);
    EXPECT_EQ(model.liveText(), "first take");
    EXPECT_EQ(model.pendingText(), "end");

    appState.setRecordingState(RecordingState::processing());
    appState.setRecordingState(RecordingState::idle());
    // Connected only now, so the list starts after the earlier updates and holds nothing but what
    // the clock sets off. The second idle starts a fresh count: 2999 ms must leave the text alone
    // and one more must clear it.
    QList<MiniRecorderContentModel::TextChange> changes;
    QObject::connect(&model, &MiniRecorderContentModel::textsChanged, &model,
        [&changes](MiniRecorderContentModel::TextChange change) { changes << change; });
    env.clock().advance(2999);
    EXPECT_EQ(model.liveText(), "first take");
    env.clock().advance(1);
    EXPECT_TRUE(model.liveText().isEmpty());
    EXPECT_TRUE(model.pendingText().isEmpty());
    EXPECT_FALSE(model.hasTranscript());
    // Told apart from the take's own updates, so the view can let the old text fade.
    EXPECT_EQ(changes, QList { MiniRecorderContentModel::TextChange::clearedAfterIdle });
    notices.post("LiveTranscriptionUpdate", { { "text", "" }, { "pending", "next" } });
    EXPECT_EQ(changes.last(), MiniRecorderContentModel::TextChange::update);
}

TEST_F(MiniRecorderContentModelTest, MeasuredTextAsksForThePanelHeightOnlyWhenItChanges)
{
    QList<double> asked;
    QObject::connect(
        &model, &MiniRecorderContentModel::heightRequested, &model, [&asked](double height) { asked << height; });
    struct Case
    {
        double measured;
        double area;
        double requested;
    };
    // The area is the measured height capped at 200, and the request adds 60 to it: 120 gives 180,
    // while 450 is cut to 200 and gives 260. The row after that measures 200 and asks for 260 once
    // more, so a change is judged by the raw measure and not by the capped area. The rows
    // therefore depend on their order.
    const Case cases[] = { { 120, 120, 180 }, { 450, 200, 260 }, { 200, 200, 260 }, { 16, 16, 76 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measured);
        asked.clear();
        model.reportTextHeight(c.measured);
        EXPECT_EQ(model.transcriptAreaHeight(), c.area);
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked.first(), c.requested);
        model.reportTextHeight(c.measured);
        EXPECT_EQ(asked.count(), 1) << "the same measure asks nothing again";
    }
    EXPECT_EQ(MiniRecorderContentModel::initialHeight(), 52);

    // Once the transcript is gone, the same height measured again is news.
    notices.post("LiveTranscriptionUpdate", { { "text", "x" } });
    notices.post("LiveTranscriptionUpdate", { { "text", "" }, { "pending", "" } });
    // The loop above ended with a measure of 16. Emptying both texts sets the remembered height
    // back to 0, which is why the 16 reported below counts as a change and is asked for again.
    EXPECT_EQ(model.textContentHeight(), 0);
    notices.post("LiveTranscriptionUpdate", { { "text", "again" } });
    asked.clear();
    model.reportTextHeight(16);
    EXPECT_EQ(asked.count(), 1);
}

// Tenths are cut off rather than rounded, so 59.96 stays at 0:59.9 and does not jump to the next
// minute. Minutes run on past the hour: 3725.5 seconds are 62 minutes and 5.5 seconds. Negative,
// infinite and NaN input gives zero time.
TEST(MiniRecorderContentModelFormatTest, ElapsedTimeShowsMinutesSecondsAndTruncatedTenths)
{
    const std::pair<double, const char*> cases[] = { { 0, "0:00.0" }, { 0.99, "0:00.9" }, { 59.96, "0:59.9" },
        { 75.34, "1:15.3" }, { 600.0, "10:00.0" }, { 3725.5, "62:05.5" }, { -3, "0:00.0" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00.0" }, { std::numeric_limits<double>::infinity(), "0:00.0" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(MiniRecorderContentModel::formatElapsed(seconds), text) << seconds;
}

TEST_F(MiniRecorderContentModelTest, ControlsFollowTheSessionState)
{
    struct Case
    {
        RecordingState state;
        bool elapsed;
        Face face;
        bool red;
        QString symbol;
    };
    // Loading a model and an error look like idle here, and the red stop button with the elapsed
    // time belongs to recording alone. The spinner has no symbol, hence the empty string.
    const Case cases[] = {
        { RecordingState::idle(), false, Face::microphone, false, "mic.fill" },
        { RecordingState::recording(), true, Face::stop, true, "stop.fill" },
        { RecordingState::processing(), false, Face::spinner, false, "" },
        { RecordingState::loadingModel("Base"), false, Face::microphone, false, "mic.fill" },
        { RecordingState::error("no mic"), false, Face::microphone, false, "mic.fill" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.displayText().toStdString());
        appState.setRecordingState(c.state);
        EXPECT_EQ(model.showsElapsedTime(), c.elapsed);
        EXPECT_EQ(model.recordButton().face, c.face);
        EXPECT_EQ(model.recordButton().red, c.red);
        EXPECT_EQ(model.recordButton().symbol(), c.symbol);
    }
}

TEST(WaveformModelTest, LevelsMapOntoBarsNewestAtTheRight)
{
    struct Case
    {
        float level;
        float normalised;
        double height;
    };
    // The rows fit (level - 0.0005) * 20 held between 0 and 1, with a full bar 20 high: 0.03 gives
    // 0.59 and a height of 11.8. Anything that comes out lower than 2 is drawn 2 high, and NaN
    // counts as silence.
    const Case cases[] = {
        { 0.03f, 0.59f, 11.8 },
        // Raised to the floor (1.6), then to the least height.
        { 0.001f, 0.01f, 2 },
        { 0.0005f, 0, 2 },
        { -1, 0, 2 },
        { 0.0505f, 1, 20 },
        { 3, 1, 20 },
        { std::numeric_limits<float>::quiet_NaN(), 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(WaveformModel::normalisedLevel(c.level), c.normalised, 1e-5);
        // A new model for each level, so the last bar, 19, holds the only level and its neighbour
        // must still be at the least height.
        WaveformModel model(WaveformStyle::miniRecorder());
        model.setRecordingState(RecordingState::recording());
        ASSERT_TRUE(model.appendLevel(c.level));
        EXPECT_NEAR(model.barHeight(19), c.height, 1e-4);
        EXPECT_EQ(model.barHeight(18), 2);
    }

    WaveformModel model(WaveformStyle::miniRecorder());
    model.setRecordingState(RecordingState::recording());
    for (float level : { 0.0105f, 0.0205f, 0.0305f, 0.0405f, 0.0505f })
        model.appendLevel(level);
    for (int bar = 0; bar < 15; ++bar)
        EXPECT_EQ(model.barHeight(bar), 2) << bar;
    // The five levels normalise to 0.2, 0.4, 0.6, 0.8 and 1, which makes heights of 4, 8, 12, 16
    // and 20. They fill bars 15 to 19 in the order they came, and the bars to their left stay at
    // the least height.
    for (int bar = 15; bar < 20; ++bar)
        EXPECT_NEAR(model.barHeight(bar), (bar - 14) * 4.0, 1e-4) << bar;

    // The history keeps the last bar count of levels, the oldest dropped first.
    for (int i = 0; i < 30; ++i)
        model.appendLevel(i == 29 ? 0.0505f : 0.0205f);
    // Of the 35 levels appended so far only the last 20 remain: 19 times 0.0205, which is 0.4 or a
    // height of 8, and then the full level at the right end.
    EXPECT_EQ(model.levelHistory().size(), 20);
    EXPECT_NEAR(model.barHeight(19), 20, 1e-4);
    EXPECT_NEAR(model.barHeight(0), 8, 1e-4);
}

TEST(WaveformModelTest, OnlyARecordingTakeDrawsLevelsAndEachTakeStartsEmpty)
{
    WaveformModel model(WaveformStyle::indicator());
    EXPECT_FALSE(model.appendLevel(0.05f)) << "no take, no history";
    EXPECT_TRUE(model.levelHistory().isEmpty());
    EXPECT_EQ(model.tone(), WaveformModel::Tone::idle);

    model.setRecordingState(RecordingState::recording());
    model.appendLevel(0.0505f);
    // The indicator strip has 14 bars of at most 14 high, so the newest level sits at index 13 and
    // a full level reaches 14.
    EXPECT_EQ(model.barHeight(13), 14);
    EXPECT_EQ(model.tone(), WaveformModel::Tone::quiet);
    model.setSpeechDetected(true);
    EXPECT_EQ(model.tone(), WaveformModel::Tone::speech);
    // Recording again while recording keeps what the take heard.
    model.setRecordingState(RecordingState::recording());
    EXPECT_EQ(model.levelHistory().size(), 1);

    model.setRecordingState(RecordingState::processing());
    EXPECT_EQ(model.barHeight(13), 2) << "flat bars outside recording";
    EXPECT_EQ(model.tone(), WaveformModel::Tone::idle);
    // Levels are refused outside recording as well as drawn flat. The take that starts below must
    // not bring back the old one's level, unlike the repeated recording state above, which kept
    // it.
    EXPECT_FALSE(model.appendLevel(0.05f));

    model.setRecordingState(RecordingState::recording());
    EXPECT_TRUE(model.levelHistory().isEmpty()) << "a new take starts with no levels";
    EXPECT_EQ(model.barHeight(13), 2);
}

TEST(WaveformModelTest, StylesAndColoursOfTheTwoStrips)
{
    // Width is the bars plus the gaps between them, one gap fewer than bars: 20 * 3 + 19 * 1.5 =
    // 88.5 for the panel and 14 * 2 + 13 * 1 = 41 for the indicator. The second number is the full
    // bar height.
    EXPECT_EQ(WaveformStyle::miniRecorder().size(), QSizeF(20 * 3 + 19 * 1.5, 20));
    EXPECT_EQ(WaveformStyle::indicator().size(), QSizeF(14 * 2 + 13, 14));
    const WaveformModel::Gradient speech = WaveformModel::gradient(WaveformModel::Tone::speech);
    const WaveformModel::Gradient quiet = WaveformModel::gradient(WaveformModel::Tone::quiet);
    const WaveformModel::Gradient idle = WaveformModel::gradient(WaveformModel::Tone::idle);
    EXPECT_GT(speech.bottom.green(), speech.bottom.red());
    EXPECT_NEAR(speech.bottom.alphaF(), 0.9, 0.01);
    EXPECT_NEAR(speech.top.alphaF(), 0.5, 0.01);
    EXPECT_EQ(quiet.bottom.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(quiet.bottom.alphaF(), 0.5, 0.01);
    EXPECT_NEAR(quiet.top.alphaF(), 0.2, 0.01);
    EXPECT_EQ(idle.bottom.red(), idle.bottom.green());
    EXPECT_NEAR(idle.bottom.alphaF(), 0.3, 0.01);
    EXPECT_NEAR(idle.top.alphaF(), 0.15, 0.01);
}

TEST(RecordingIndicatorModelTest, DotTextBarsAndButtonFollowTheState)
{
    struct Case
    {
        RecordingState state;
        double seconds;
        bool red;
        QString text;
        bool bars;
        QString button;
    };
    // The indicator shows whole seconds, cut off and not rounded, so 75.9 reads 1:15. The duration
    // is ignored outside recording, as the processing row shows, and an empty symbol stands for
    // having no button.
    const Case cases[] = {
        { RecordingState::recording(), 0.4, true, "0:00", true, "stop.fill" },
        { RecordingState::recording(), 75.9, true, "1:15", true, "stop.fill" },
        { RecordingState::processing(), 75.9, false, "Processing...", false, "hourglass" },
        { RecordingState::idle(), 0, false, "Ready", false, "" },
        { RecordingState::loadingModel("Base"), 0, false, "Ready", false, "" },
        { RecordingState::error("x"), 0, false, "Ready", false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const RecordingIndicatorModel model = RecordingIndicatorModel::forState(c.state, c.seconds);
        EXPECT_EQ(model.redDot, c.red);
        EXPECT_EQ(model.statusText, c.text);
        EXPECT_EQ(model.showsBars, c.bars);
        EXPECT_EQ(model.buttonSymbol, c.button);
    }
}
