/*
 * Checks the performance tab from its row texts up to the drawn widget. The model tests pass
 * records and amounts straight to the formatting functions. The store tests write records to
 * files, read them back through fresh stores and let the model's load() turn them into figures,
 * and the view tests put the widget on top of the same stores. The records are dated relative to
 * one fixed instant, which the stores' clock is also set to, so the thirty-day window falls in the
 * same place on every run.
 */
#include "ui/settings/PerformanceDashboardView.h"

#include "platform/UserDefaults.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/PerfStore.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "ui/settings/PerformanceDashboardModel.h"
#include "ui/settings/SettingsTabContent.h"
#include "ui/settings/SymbolTextLine.h"

#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

namespace {

using PerfTabRow = PerformanceDashboardModel::MetricRow;

// Passed explicitly to the model functions and made the default locale for the view tests, so
// expected texts do not depend on the machine's locale.
const QLocale kPerfTabAmerican(QLocale::English, QLocale::UnitedStates);
const QDateTime kPerfTabNow(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

// Builds a record with a fresh id, so two sessions with equal times and durations still differ
// when lists are compared. Leaving enhancementMs out means the session had no enhancement, which
// is not the same as one of 0 ms.
PerfStore::SessionRecord perfTabSession(const QDateTime& at, double decodeMs, std::optional<double> enhancementMs = {})
{
    PerfStore::SessionRecord record;
    record.id = QUuid::createUuid();
    record.recordedAt = at;
    record.engine = QStringLiteral("whisper");
    record.modelID = QStringLiteral("base.en");
    record.decodeMs = decodeMs;
    record.enhancementMs = enhancementMs;
    return record;
}

// The time defaults to kPerfTabNow, so only cases about old usage need to name one.
UsageRecord perfTabUsage(
    const QString& provider, const QString& model, double seconds, const QDateTime& at = kPerfTabNow)
{
    return { provider, model, seconds, at, QStringLiteral("streamed") };
}

TEST(PerformanceDashboardModel, LastSessionLines)
{
    PerfStore::SessionRecord full
        = perfTabSession(QDateTime(QDate(2026, 3, 5), QTime(9, 41), QTimeZone::utc()), 812.26, 140);
    full.fixtureDurationSeconds = 4.126;
    full.firstTickMs = 95.04;
    full.p50TickMs = 120;
    // Only one of the two percentiles is missing, to show that each half of the "Tick p50 / p95"
    // row falls back to "Not recorded" by itself.
    full.p95TickMs = std::nullopt;
    full.vadMethod = QStringLiteral("silero");
    // The VAD row shows the sum over all kinds of decision: 12 + 30 = 42.
    full.vadDecisionCounts = { { QStringLiteral("speech"), 12 }, { QStringLiteral("silence"), 30 } };
    full.agreementDisposition = QStringLiteral("agreed");
    full.provider = QStringLiteral("Groq");
    // The zone is passed so that 9:41 UTC is also shown as 9:41. The later calls leave it out, as
    // they do not look at the "Recorded" row.
    const QList<PerfTabRow> fullRows
        = PerformanceDashboardModel::lastSessionRows(full, kPerfTabAmerican, QTimeZone::utc());
    ASSERT_EQ(fullRows.size(), 9);
    EXPECT_EQ(fullRows[0].label, "Recorded");
    // Only the date and the hour with minutes are pinned; what the locale's time format puts
    // around them is left open.
    EXPECT_TRUE(fullRows[0].value.startsWith("Mar 5, 2026, ")) << fullRows[0].value.toStdString();
    EXPECT_TRUE(fullRows[0].value.contains("9:41")) << fullRows[0].value.toStdString();
    // Durations get one decimal in milliseconds (812.26 becomes 812.3ms) and two in seconds (4.126
    // becomes 4.13s).
    EXPECT_EQ(fullRows.mid(1),
        (QList<PerfTabRow> {
            { "Engine / model", "whisper / base.en" },
            { "Recording", "4.13s" },
            { "Decode wall time", "812.3ms" },
            { "First tick", "95.0ms" },
            { "Tick p50 / p95", "120.0ms / Not recorded" },
            { "VAD", "silero (42 decisions)" },
            { "Agreement", "agreed" },
            { "Enhancement", "140.0ms via Groq" },
        }));

    // What the live monitor records: no VAD decisions, agreement or enhancement, and here no names.
    PerformanceMonitor::TranscriptionMetrics metrics;
    metrics.transcriptionProcessingTime = 0.5;
    PerfStore::SessionRecord monitored = PerfStore::SessionRecord::fromMetrics(metrics, kPerfTabNow);
    monitored.engine.clear();
    monitored.modelID.clear();
    const QList<PerfTabRow> monitoredRows = PerformanceDashboardModel::lastSessionRows(monitored, kPerfTabAmerican);
    // One row fewer than above: without an enhancement time its row is left out altogether, while
    // the other missing values keep their row and say so.
    ASSERT_EQ(monitoredRows.size(), 8);
    EXPECT_EQ(monitoredRows[1], (PerfTabRow { "Engine / model", "Unknown / Unknown" }));
    EXPECT_EQ(monitoredRows[4], (PerfTabRow { "First tick", "Not recorded" }));
    EXPECT_EQ(monitoredRows[5], (PerfTabRow { "Tick p50 / p95", "Not recorded / Not recorded" }));
    EXPECT_EQ(monitoredRows[6], (PerfTabRow { "VAD", "unknown (0 decisions)" }));
    EXPECT_EQ(monitoredRows[7], (PerfTabRow { "Agreement", "Not recorded" }));

    PerfStore::SessionRecord noProvider = perfTabSession(kPerfTabNow, 10, 33.333);
    // The enhancement row, when there is one, comes last, so last() finds it.
    EXPECT_EQ(PerformanceDashboardModel::lastSessionRows(noProvider, kPerfTabAmerican).last(),
        (PerfTabRow { "Enhancement", "33.3ms via unknown provider" }));

    // Names come from the records file and are shown as they are, whatever they hold.
    PerfStore::SessionRecord oddNames = perfTabSession(kPerfTabNow, 10);
    // The markers would show up a text built by chained QString::arg calls: after the name is
    // filled in, the count 3 would replace the name's own %1 and give "vad 3 %2" instead of the
    // name as recorded.
    oddNames.vadMethod = QStringLiteral("vad %1 %2");
    oddNames.vadDecisionCounts = { { QStringLiteral("speech"), 3 } };
    EXPECT_EQ(PerformanceDashboardModel::lastSessionRows(oddNames, kPerfTabAmerican)[6],
        (PerfTabRow { "VAD", "vad %1 %2 (3 decisions)" }));
}

TEST(PerformanceDashboardModel, CostTextsFollowTheLocaleButAlwaysUseTheDollarSign)
{
    struct Case
    {
        QLocale locale;
        const char* amount;
        const char* text;
    };
    const Case cases[] = {
        { kPerfTabAmerican, "0.0231", "$0.0231 estimated" },
        { kPerfTabAmerican, "0", "$0.0000 estimated" },
        { kPerfTabAmerican, "1234.56789", "$1,234.5679 estimated" },
        { QLocale(QLocale::German, QLocale::Germany), "1234.5", "$1.234,5000 estimated" },
        { QLocale(QLocale::French, QLocale::France), "0.0231", "$0,0231 estimated" },
    };
    for (const Case& c : cases) {
        // Two cases share the amount 0.0231, so within a trace it is the expected text that tells
        // the locales apart.
        SCOPED_TRACE(c.amount);
        // Parsed from text rather than from a double, so the amount is exact before formatting
        // rounds it to four places: 1234.56789 becomes 1,234.5679.
        const Decimal amount = Decimal::fromString(QString::fromLatin1(c.amount)).value();
        EXPECT_EQ(PerformanceDashboardModel::formatCost(amount, c.locale), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(PerformanceDashboardModel::cloudRows(Decimal::fromString(u"0.0231").value(), kPerfTabAmerican),
        (QList<PerfTabRow> { { "Estimated total", "$0.0231 estimated" },
            { "Basis", "Local UsageMeter seconds × configured provider estimate" } }));
}

// The stores as the program keeps them, in a temporary folder.
class PerformanceStoresTest : public testing::Test
{
protected:
    // Puts the stores' clock at the instant the test records are dated from, so record ages can be
    // counted from kPerfTabNow.
    PerformanceStoresTest() { env.clock().setNow(kPerfTabNow); }

    QString usagePath() const { return env.path("usage-meter.json"); }
    // The store reads its file once, when made: records written before come back from the file.
    std::unique_ptr<PerfStore> perfStoreWith(const QList<PerfStore::SessionRecord>& records)
    {
        {
            // The empty path makes the store use its default file, which resultsVariable places in
            // the temporary folder. The inner block destroys the writer before the reader below is
            // made.
            PerfStore writer({}, PerfStore::kDefaultMaximumRecords, defaults, env.clock());
            for (const PerfStore::SessionRecord& record : records)
                writer.append(record);
        }
        return std::make_unique<PerfStore>(QString(), PerfStore::kDefaultMaximumRecords, defaults, env.clock());
    }
    // Works like perfStoreWith, but with an explicit path. Records already in the file stay there,
    // so a test that calls either helper repeatedly must remove the file first.
    std::unique_ptr<CloudUsageMeter> meterWith(const QList<UsageRecord>& records)
    {
        {
            CloudUsageMeter writer(usagePath(), CloudUsageMeter::kDefaultMaximumRecords, env.clock());
            for (const UsageRecord& record : records)
                writer.record(record);
        }
        return std::make_unique<CloudUsageMeter>(usagePath(), CloudUsageMeter::kDefaultMaximumRecords, env.clock());
    }

    TestEnvironment env;
    // The order of these members matters: they are initialised from top to bottom, and
    // resultsVariable takes its pointer from the bytes held here, which in turn need env for the
    // path.
    QByteArray resultsDir = env.path("results").toUtf8();
    ScopedVariable resultsVariable { "SAYLOREN_RESULTS_DIR", resultsDir.constData() };
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
};

TEST_F(PerformanceStoresTest, FiguresOverTheThirtyDayWindowAndEveryUsageRecord)
{
    // The first second that still counts. The cases place records exactly here and one second
    // earlier to pin both sides of the edge.
    const QDateTime windowStart = kPerfTabNow.addSecs(-PerformanceDashboardModel::kWindowSeconds);
    struct Case
    {
        const char* name;
        QList<PerfStore::SessionRecord> records;
        QList<PerfTabRow> lines;
    };
    // For an even count the median is the mean of the middle two, (10 + 20) / 2 = 15, while p95
    // gives the larger, 20. Enhancement figures cover just the sessions that have one: 100 and 300
    // give 200 and 300. With no sessions the decode figures are zero, but the enhancement ones
    // read "Not recorded".
    const Case cases[] = {
        { "nothing in the window",
            { perfTabSession(windowStart.addSecs(-1), 50, 5), perfTabSession(windowStart.addDays(-3), 70) },
            { { "Sessions", "0" }, { "Decode median / p95", "0.0ms / 0.0ms" },
                { "Enhancement median / p95", "Not recorded / Not recorded" } } },
        { "an even count, the window's first second included",
            { perfTabSession(windowStart.addSecs(-1), 900, 900), perfTabSession(windowStart, 20),
                perfTabSession(kPerfTabNow, 10) },
            { { "Sessions", "2" }, { "Decode median / p95", "15.0ms / 20.0ms" },
                { "Enhancement median / p95", "Not recorded / Not recorded" } } },
        { "enhancement on some",
            { perfTabSession(kPerfTabNow.addDays(-2), 30, 100), perfTabSession(kPerfTabNow.addDays(-1), 10),
                perfTabSession(kPerfTabNow, 20, 300) },
            { { "Sessions", "3" }, { "Decode median / p95", "20.0ms / 30.0ms" },
                { "Enhancement median / p95", "200.0ms / 300.0ms" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the reader would also load the records of the case before.
        QFile::remove(PerfStore::defaultFilePath());
        const auto store = perfStoreWith(c.records);
        const auto meter = meterWith({});
        const PerformanceDashboardModel::Figures figures
            = PerformanceDashboardModel::load(*store, *meter, env.clock().now());
        // The loaded list holds all records in stored order, including those outside the window;
        // the window limits the aggregate alone.
        EXPECT_EQ(figures.records, c.records);
        EXPECT_EQ(PerformanceDashboardModel::lastThirtyDaysRows(figures.aggregate), c.lines);
    }
    // Confirms that the default path follows the environment variable, so the removals above
    // touched the temporary folder's file.
    EXPECT_TRUE(PerfStore::defaultFilePath().startsWith(env.path("results")));
}

TEST_F(PerformanceStoresTest, TheEstimateSumsEveryPricedUsageRecordExactly)
{
    const auto store = perfStoreWith({});
    struct Case
    {
        const char* name;
        QList<UsageRecord> usage;
        const char* total;
        const char* text;
    };
    // Provider and model match regardless of case and surrounding spaces, as " Deepgram " with
    // "Nova-3" shows. The priced case adds 0.01155 and 0.0006666667 to 0.0122166667; the xAI
    // record has no price and adds nothing.
    const Case cases[] = {
        { "no records", {}, "0", "$0.0000 estimated" },
        { "only unpriced", { perfTabUsage("xAI", "grok-stt", 600), perfTabUsage("Deepgram", "enhanced", 60) }, "0",
            "$0.0000 estimated" },
        // 90 s of nova-3 (0.01155), a minute of Groq's turbo, one a year old: all count.
        { "priced, old and new",
            { perfTabUsage(" Deepgram ", "Nova-3", 90, kPerfTabNow.addYears(-1)),
                perfTabUsage("groq", "whisper-large-v3-turbo", 60), perfTabUsage("xAI", "grok-stt", 60) },
            "0.0122166667", "$0.0122 estimated" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(usagePath());
        const auto meter = meterWith(c.usage);
        const PerformanceDashboardModel::Figures figures
            = PerformanceDashboardModel::load(*store, *meter, env.clock().now());
        // Unpriced records are counted too, though they leave the sum unchanged.
        EXPECT_EQ(figures.usageRecordCount, c.usage.size());
        EXPECT_EQ(figures.estimatedCloudCost.toString(), c.total);
        EXPECT_EQ(PerformanceDashboardModel::formatCost(figures.estimatedCloudCost, kPerfTabAmerican), c.text);
    }
}

class PerformanceDashboardViewTest : public PerformanceStoresTest
{
protected:
    // The view is given no locale, so the process-wide default is set before one is made. It is
    // shared by every test in the program, hence the reset in the destructor.
    PerformanceDashboardViewTest() { QLocale::setDefault(kPerfTabAmerican); }
    ~PerformanceDashboardViewTest() override { QLocale::setDefault(QLocale::system()); }

    static void expectDrawn(PerformanceDashboardView& view, const QString& name)
    {
        // Takes the height the content asks for at this moment, so call it after the view has
        // built the rows that the picture should hold.
        view.resize(520, view.sizeHint().height());
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image));
    }
    static bool showsText(const QWidget& view, const QString& text)
    {
        // The whole text must match. isVisibleTo asks whether the label would show if the view
        // did, so a label hidden by itself or by a section around it does not count.
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&view))
                return true;
        return false;
    }
};

TEST_F(PerformanceDashboardViewTest, WithoutRecordsOnlyTheEmptyStateEvenWithCloudUsage)
{
    const auto store = perfStoreWith({});
    // A priced minute of usage, so the missing estimate below comes from having no sessions and
    // not from having no usage.
    const auto meter = meterWith({ perfTabUsage("deepgram", "nova-3", 60) });
    PerformanceDashboardView view(*store, *meter, env.clock());
    view.show();

    const SymbolTextLine* empty = view.findChild<SymbolTextLine*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), PerformanceDashboardModel::kEmptyText);
    EXPECT_EQ(empty->symbol(), "chart.bar.xaxis");
    EXPECT_TRUE(showsText(view, "Performance"));
    EXPECT_TRUE(showsText(view, PerformanceDashboardModel::kFooter));
    EXPECT_TRUE(PerformanceDashboardModel::kFooter.contains("this computer"));
    for (const char* heading : { "Last session", "Last 30 days", "Cloud usage estimate" })
        EXPECT_FALSE(showsText(view, heading)) << heading;
    // metricValue answers null for a row that is not there, which is how these tests check for
    // absence.
    EXPECT_EQ(view.metricValue("Estimated total"), nullptr);
    expectDrawn(view, "settings-performance-empty");
}

TEST_F(PerformanceDashboardViewTest, ShowsTheNewestRecordAndReadsTheStoresAgainOnlyWhenShownAgain)
{
    PerfStore::SessionRecord older = perfTabSession(kPerfTabNow.addDays(-1), 40);
    PerfStore::SessionRecord newest = perfTabSession(kPerfTabNow.addSecs(-60), 60, 250);
    newest.provider = QStringLiteral("Gemini");
    // Stored oldest first, the order in which sessions would be appended; the "Last session" rows
    // must come from the later one.
    const auto store = perfStoreWith({ older, newest });
    const auto meter = meterWith({ perfTabUsage("deepgram", "nova-3", 120) });
    PerformanceDashboardView view(*store, *meter, env.clock());
    view.show();

    for (const char* heading : { "Last session", "Last 30 days", "Cloud usage estimate" })
        EXPECT_TRUE(showsText(view, heading)) << heading;
    // Fatal on failure, since the next line dereferences the result.
    ASSERT_NE(view.metricValue("Enhancement"), nullptr);
    EXPECT_EQ(view.metricValue("Enhancement")->text(), "250.0ms via Gemini");
    EXPECT_EQ(view.metricValue("Decode wall time")->text(), "60.0ms");
    EXPECT_EQ(view.metricValue("Sessions")->text(), "2");
    // Decode times of 40 and 60 give a median of 50 and a p95 of 60.
    EXPECT_EQ(view.metricValue("Decode median / p95")->text(), "50.0ms / 60.0ms");
    EXPECT_EQ(view.metricValue("Estimated total")->text(), "$0.0154 estimated");
    expectDrawn(view, "settings-performance");

    // A dictation and a cloud take while the tab is open show up only at its next showing.
    store->append(perfTabSession(kPerfTabNow, 80));
    meter->record(perfTabUsage("groq", "whisper-large-v3-turbo", 60));
    // The stores have changed by now, but the view still shows what it loaded when it was first
    // shown.
    EXPECT_EQ(view.metricValue("Sessions")->text(), "2");
    EXPECT_EQ(view.metricValue("Decode wall time")->text(), "60.0ms");
    EXPECT_NE(view.metricValue("Enhancement"), nullptr);

    // Hiding first is needed: show() on a widget that is already visible would not count as a new
    // showing.
    view.hide();
    view.show();
    EXPECT_EQ(view.metricValue("Sessions")->text(), "3");
    EXPECT_EQ(view.metricValue("Decode wall time")->text(), "80.0ms");
    // The newest session has no enhancement, so the row is gone, not just emptied. Value labels
    // are therefore looked up afresh after each showing.
    EXPECT_EQ(view.metricValue("Enhancement"), nullptr);
    // The Groq minute adds 0.0006666667 to 0.0154, and 0.0160666667 rounds to 0.0161.
    EXPECT_EQ(view.metricValue("Estimated total")->text(), "$0.0161 estimated");
    EXPECT_EQ(view.figures().records.size(), 3);
}

TEST_F(PerformanceDashboardViewTest, TheSettingsRouterShowsItOverTheSharedStores)
{
    const auto store = perfStoreWith({ perfTabSession(kPerfTabNow, 12) });
    const auto meter = meterWith({});
    // The router takes no stores as arguments, so the shared ones must be set before it makes the
    // tab.
    PerfStore::setShared(store.get());
    UsageMeter::setShared(meter.get());
    std::unique_ptr<QWidget> tab(makeSettingsTabContent(SettingsTab::performance));
    // Cleared so that no later test finds pointers to stores that die with this one. It happens
    // before the view is shown, so the view must have kept the stores it got when made.
    PerfStore::setShared(nullptr);
    UsageMeter::setShared(nullptr);

    // The cast gives null if the router returned another kind of widget. The unique_ptr keeps
    // ownership, and being declared after the stores it destroys the tab before them.
    auto* view = qobject_cast<PerformanceDashboardView*>(tab.get());
    ASSERT_NE(view, nullptr);
    view->show();
    EXPECT_EQ(view->metricValue("Decode wall time")->text(), "12.0ms");
    // No usage recorded: no cloud section.
    EXPECT_FALSE(showsText(*view, "Cloud usage estimate"));
    EXPECT_EQ(view->metricValue("Estimated total"), nullptr);
}

} // namespace
