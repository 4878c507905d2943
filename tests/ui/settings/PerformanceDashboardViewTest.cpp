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

using Row = PerformanceDashboardModel::MetricRow;

namespace {

const QLocale kAmerican(QLocale::English, QLocale::UnitedStates);
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

PerfStore::SessionRecord sessionAt(const QDateTime& at, double decodeMs, std::optional<double> enhancementMs = {})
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

UsageRecord take(const QString& provider, const QString& model, double seconds, const QDateTime& at = kNow)
{
    return { provider, model, seconds, at, QStringLiteral("streamed") };
}

TEST(PerformanceDashboardModel, LastSessionLines)
{
    PerfStore::SessionRecord full
        = sessionAt(QDateTime(QDate(2026, 3, 5), QTime(9, 41), QTimeZone::utc()), 812.26, 140);
    full.fixtureDurationSeconds = 4.126;
    full.firstTickMs = 95.04;
    full.p50TickMs = 120;
    full.p95TickMs = std::nullopt;
    full.vadMethod = QStringLiteral("silero");
    full.vadDecisionCounts = { { QStringLiteral("speech"), 12 }, { QStringLiteral("silence"), 30 } };
    full.agreementDisposition = QStringLiteral("agreed");
    full.provider = QStringLiteral("Groq");
    const QList<Row> fullRows = PerformanceDashboardModel::lastSessionRows(full, kAmerican, QTimeZone::utc());
    ASSERT_EQ(fullRows.size(), 9);
    EXPECT_EQ(fullRows[0].label, "Recorded");
    EXPECT_TRUE(fullRows[0].value.startsWith("Mar 5, 2026, ")) << fullRows[0].value.toStdString();
    EXPECT_TRUE(fullRows[0].value.contains("9:41")) << fullRows[0].value.toStdString();
    EXPECT_EQ(fullRows.mid(1),
        (QList<Row> {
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
    PerfStore::SessionRecord monitored = PerfStore::SessionRecord::fromMetrics(metrics, kNow);
    monitored.engine.clear();
    monitored.modelID.clear();
    const QList<Row> monitoredRows = PerformanceDashboardModel::lastSessionRows(monitored, kAmerican);
    ASSERT_EQ(monitoredRows.size(), 8);
    EXPECT_EQ(monitoredRows[1], (Row { "Engine / model", "Unknown / Unknown" }));
    EXPECT_EQ(monitoredRows[4], (Row { "First tick", "Not recorded" }));
    EXPECT_EQ(monitoredRows[5], (Row { "Tick p50 / p95", "Not recorded / Not recorded" }));
    EXPECT_EQ(monitoredRows[6], (Row { "VAD", "unknown (0 decisions)" }));
    EXPECT_EQ(monitoredRows[7], (Row { "Agreement", "Not recorded" }));

    PerfStore::SessionRecord noProvider = sessionAt(kNow, 10, 33.333);
    EXPECT_EQ(PerformanceDashboardModel::lastSessionRows(noProvider, kAmerican).last(),
        (Row { "Enhancement", "33.3ms via unknown provider" }));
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
        { kAmerican, "0.0231", "$0.0231 estimated" },
        { kAmerican, "0", "$0.0000 estimated" },
        { kAmerican, "1234.56789", "$1,234.5679 estimated" },
        { QLocale(QLocale::German, QLocale::Germany), "1234.5", "$1.234,5000 estimated" },
        { QLocale(QLocale::French, QLocale::France), "0.0231", "$0,0231 estimated" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const Decimal amount = Decimal::fromString(QString::fromLatin1(c.amount)).value();
        EXPECT_EQ(PerformanceDashboardModel::formatCost(amount, c.locale), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(PerformanceDashboardModel::cloudRows(Decimal::fromString(u"0.0231").value(), kAmerican),
        (QList<Row> { { "Estimated total", "$0.0231 estimated" },
            { "Basis", "Local UsageMeter seconds × configured provider estimate" } }));
}

// The stores as the program keeps them, in a temporary folder.
class PerformanceStoresTest : public testing::Test
{
protected:
    PerformanceStoresTest() { env.clock().setNow(kNow); }

    QString usagePath() const { return env.path("usage-meter.json"); }
    // The store reads its file once, when made: records written before come back from the file.
    std::unique_ptr<PerfStore> perfStoreWith(const QList<PerfStore::SessionRecord>& records)
    {
        {
            PerfStore writer({}, PerfStore::kDefaultMaximumRecords, defaults, env.clock());
            for (const PerfStore::SessionRecord& record : records)
                writer.append(record);
        }
        return std::make_unique<PerfStore>(QString(), PerfStore::kDefaultMaximumRecords, defaults, env.clock());
    }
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
    QByteArray resultsDir = env.path("results").toUtf8();
    ScopedVariable resultsVariable { "SAYLOREN_RESULTS_DIR", resultsDir.constData() };
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
};

TEST_F(PerformanceStoresTest, FiguresOverTheThirtyDayWindowAndEveryUsageRecord)
{
    const QDateTime windowStart = kNow.addSecs(-PerformanceDashboardModel::kWindowSeconds);
    struct Case
    {
        const char* name;
        QList<PerfStore::SessionRecord> records;
        QList<Row> lines;
    };
    const Case cases[] = {
        { "nothing in the window",
            { sessionAt(windowStart.addSecs(-1), 50, 5), sessionAt(windowStart.addDays(-3), 70) },
            { { "Sessions", "0" }, { "Decode median / p95", "0.0ms / 0.0ms" },
                { "Enhancement median / p95", "Not recorded / Not recorded" } } },
        { "an even count, the window's first second included",
            { sessionAt(windowStart.addSecs(-1), 900, 900), sessionAt(windowStart, 20), sessionAt(kNow, 10) },
            { { "Sessions", "2" }, { "Decode median / p95", "15.0ms / 20.0ms" },
                { "Enhancement median / p95", "Not recorded / Not recorded" } } },
        { "enhancement on some",
            { sessionAt(kNow.addDays(-2), 30, 100), sessionAt(kNow.addDays(-1), 10), sessionAt(kNow, 20, 300) },
            { { "Sessions", "3" }, { "Decode median / p95", "20.0ms / 30.0ms" },
                { "Enhancement median / p95", "200.0ms / 300.0ms" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(PerfStore::defaultFilePath());
        const auto store = perfStoreWith(c.records);
        const auto meter = meterWith({});
        const PerformanceDashboardModel::Figures figures
            = PerformanceDashboardModel::load(*store, *meter, env.clock().now());
        EXPECT_EQ(figures.records, c.records);
        EXPECT_EQ(PerformanceDashboardModel::lastThirtyDaysRows(figures.aggregate), c.lines);
    }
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
    const Case cases[] = {
        { "no records", {}, "0", "$0.0000 estimated" },
        { "only unpriced", { take("xAI", "grok-stt", 600), take("Deepgram", "enhanced", 60) }, "0",
            "$0.0000 estimated" },
        // 90 s of nova-3 (0.01155), a minute of Groq's turbo, one a year old: all count.
        { "priced, old and new",
            { take(" Deepgram ", "Nova-3", 90, kNow.addYears(-1)), take("groq", "whisper-large-v3-turbo", 60),
                take("xAI", "grok-stt", 60) },
            "0.0122166667", "$0.0122 estimated" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(usagePath());
        const auto meter = meterWith(c.usage);
        const PerformanceDashboardModel::Figures figures
            = PerformanceDashboardModel::load(*store, *meter, env.clock().now());
        EXPECT_EQ(figures.usageRecordCount, c.usage.size());
        EXPECT_EQ(figures.estimatedCloudCost.toString(), c.total);
        EXPECT_EQ(PerformanceDashboardModel::formatCost(figures.estimatedCloudCost, kAmerican), c.text);
    }
}

class PerformanceDashboardViewTest : public PerformanceStoresTest
{
protected:
    PerformanceDashboardViewTest() { QLocale::setDefault(kAmerican); }
    ~PerformanceDashboardViewTest() override { QLocale::setDefault(QLocale::system()); }

    static void expectDrawn(PerformanceDashboardView& view, const QString& name)
    {
        view.resize(520, view.sizeHint().height());
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image));
    }
    static bool showsText(const QWidget& view, const QString& text)
    {
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&view))
                return true;
        return false;
    }
};

TEST_F(PerformanceDashboardViewTest, WithoutRecordsOnlyTheEmptyStateEvenWithCloudUsage)
{
    const auto store = perfStoreWith({});
    const auto meter = meterWith({ take("deepgram", "nova-3", 60) });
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
    EXPECT_EQ(view.metricValue("Estimated total"), nullptr);
    expectDrawn(view, "settings-performance-empty");
}

TEST_F(PerformanceDashboardViewTest, ShowsTheNewestRecordAndReadsTheStoresAgainOnlyWhenShownAgain)
{
    PerfStore::SessionRecord older = sessionAt(kNow.addDays(-1), 40);
    PerfStore::SessionRecord newest = sessionAt(kNow.addSecs(-60), 60, 250);
    newest.provider = QStringLiteral("Gemini");
    const auto store = perfStoreWith({ older, newest });
    const auto meter = meterWith({ take("deepgram", "nova-3", 120) });
    PerformanceDashboardView view(*store, *meter, env.clock());
    view.show();

    for (const char* heading : { "Last session", "Last 30 days", "Cloud usage estimate" })
        EXPECT_TRUE(showsText(view, heading)) << heading;
    ASSERT_NE(view.metricValue("Enhancement"), nullptr);
    EXPECT_EQ(view.metricValue("Enhancement")->text(), "250.0ms via Gemini");
    EXPECT_EQ(view.metricValue("Decode wall time")->text(), "60.0ms");
    EXPECT_EQ(view.metricValue("Sessions")->text(), "2");
    EXPECT_EQ(view.metricValue("Decode median / p95")->text(), "50.0ms / 60.0ms");
    EXPECT_EQ(view.metricValue("Estimated total")->text(), "$0.0154 estimated");
    expectDrawn(view, "settings-performance");

    // A dictation and a cloud take while the tab is open show up only at its next showing.
    store->append(sessionAt(kNow, 80));
    meter->record(take("groq", "whisper-large-v3-turbo", 60));
    EXPECT_EQ(view.metricValue("Sessions")->text(), "2");
    EXPECT_EQ(view.metricValue("Decode wall time")->text(), "60.0ms");
    EXPECT_NE(view.metricValue("Enhancement"), nullptr);

    view.hide();
    view.show();
    EXPECT_EQ(view.metricValue("Sessions")->text(), "3");
    EXPECT_EQ(view.metricValue("Decode wall time")->text(), "80.0ms");
    EXPECT_EQ(view.metricValue("Enhancement"), nullptr);
    EXPECT_EQ(view.metricValue("Estimated total")->text(), "$0.0161 estimated");
    EXPECT_EQ(view.figures().records.size(), 3);
}

TEST_F(PerformanceDashboardViewTest, TheSettingsRouterShowsItOverTheSharedStores)
{
    const auto store = perfStoreWith({ sessionAt(kNow, 12) });
    const auto meter = meterWith({});
    PerfStore::setShared(store.get());
    UsageMeter::setShared(meter.get());
    std::unique_ptr<QWidget> tab(makeSettingsTabContent(SettingsTab::performance));
    PerfStore::setShared(nullptr);
    UsageMeter::setShared(nullptr);

    auto* view = qobject_cast<PerformanceDashboardView*>(tab.get());
    ASSERT_NE(view, nullptr);
    view->show();
    EXPECT_EQ(view->metricValue("Decode wall time")->text(), "12.0ms");
    // No usage recorded: no cloud section.
    EXPECT_FALSE(showsText(*view, "Cloud usage estimate"));
    EXPECT_EQ(view->metricValue("Estimated total"), nullptr);
}

} // namespace
