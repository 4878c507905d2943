/*
 * Checks the help page's model without opening a window: the cards and their links, the questions
 * and which one is open, the support report, and the mail that carries it. The report and mail
 * tests start from the literal values of fixedFacts(), alter a few of them and look at the text
 * that supportReport() returns, so the computer running them does not matter there. The last two
 * tests take the whole path from the services through currentFacts(), first on the fakes of
 * HelpServices and then with the real SystemInfo in place of the fake computer.
 */
#include "ui/main/help/HelpModel.h"

#include "platform/SystemInfo.h"
#include "services/updates/UpdateManager.h"
#include "support/QtPrinters.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/help/HelpServices.h"

#include <QLocale>
#include <QSysInfo>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// One permission is granted and the other refused, and one setting is on and the other off, so a
// report that mixed up the two lines of a pair would not match. The default model is also the
// second installed one, which keeps its name apart from that of the first in the list.
HelpModel::SystemFacts fixedFacts()
{
    HelpModel::SystemFacts facts;
    facts.processor = QStringLiteral("Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    facts.processorCount = 8;
    // This is 16 * 1073741824 bytes, which the report has to show as "16.0 GB".
    facts.physicalMemory = 17179869184;
    facts.architecture = QStringLiteral("x86_64");
    facts.operatingSystem = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    facts.appVersion = QStringLiteral("2.4.1");
    facts.microphoneGranted = true;
    facts.accessibilityGranted = false;
    facts.defaultModel = QStringLiteral("Large v3 Turbo");
    facts.installedModels = { QStringLiteral("Base"), QStringLiteral("Large v3 Turbo") };
    facts.smartCapitalization = true;
    facts.insertSpaceAfterText = false;
    return facts;
}

} // namespace

TEST(HelpModelTest, TheCardsLinkToTheSitesHelpPages)
{
    const QList<HelpModel::Resource> resources = HelpModel::resources();
    const struct
    {
        const char* title;
        const char* icon;
        const char* path;
    } expected[] = {
        { "User Guide & Docs", "book.fill", "/docs" },
        { "Troubleshooting", "exclamationmark.shield.fill", "/troubleshoot" },
        { "Frequently Asked Questions", "questionmark.circle.fill", "/faq" },
        { "Privacy & Security", "hand.raised.fill", "/privacy" },
    };
    // The loop indexes both lists with one counter, so a difference in length has to end the test
    // here rather than read past the shorter one.
    ASSERT_EQ(resources.size(), std::size(expected));
    for (qsizetype i = 0; i < resources.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(resources[i].title, expected[i].title);
        EXPECT_EQ(resources[i].icon, expected[i].icon);
        EXPECT_FALSE(resources[i].description.isEmpty());
        const QUrl url = HelpModel::resourceUrl(resources[i].url);
        ASSERT_TRUE(url.isValid());
        // The full address is compared, so an extra slash or a changed path fails just as a
        // different site would.
        EXPECT_EQ(url.toString(), ProductLinks::siteAddress() + expected[i].path);
        EXPECT_EQ(url.scheme(), "https");
    }
    // Text that is no address opens nothing.
    for (const char* address : { "https://exa mple.com/docs", "http://[::1/docs", "" })
        EXPECT_FALSE(HelpModel::resourceUrl(QString::fromUtf8(address)).isValid()) << address;
}

TEST(HelpModelTest, TheQuestionsKeepTheirTextsAndTheAnswersSpeakOfThisComputer)
{
    const QList<FaqItem> faqs = HelpModel::defaultFaqs();
    const QStringList questions { "How do I configure keyboard shortcuts?",
        "Does Sayloren transcribe entirely offline?", "Why isn't text inserting directly into my text editor?",
        "How do I improve transcription accuracy for jargon?" };
    // Fatal for the same reason as with the cards: the loop below reads both lists at the same
    // index.
    ASSERT_EQ(faqs.size(), questions.size());
    for (qsizetype i = 0; i < faqs.size(); ++i) {
        SCOPED_TRACE(questions[i].toStdString());
        EXPECT_EQ(faqs[i].question, questions[i]);
        // contains() minds upper and lower case here, so "options" in an answer passes while
        // "Option" or "Optional" fails. Keep that in mind when rewording an answer.
        for (const char* otherDesktop :
            { "Mac", "Apple", "Neural Engine", "System Settings", "Command", "Option", "TCC" })
            EXPECT_FALSE(faqs[i].answer.contains(QLatin1String(otherDesktop))) << otherDesktop;
    }
    EXPECT_TRUE(faqs[1].answer.contains("System Speech"));
    // The engine's name is taken from ProductLinks, so renaming it there without the answer
    // following is noticed.
    EXPECT_TRUE(faqs[1].answer.contains(ProductLinks::onDeviceEngineName()));
    // Cleanup by a cloud provider sends the text out: the answer says so.
    EXPECT_TRUE(faqs[1].answer.contains("AI enhancement"));
    for (const HelpModel::Resource& resource : HelpModel::resources())
        EXPECT_FALSE(resource.description.contains("TCC")) << resource.title.toStdString();
}

// Replays a series of taps on a new model. In { 0, 3, 0 } the first tap opens 0, the second puts 3
// in its place, and the third opens 0 again: it counts as a first tap, because 0 had been closed
// by the other question.
TEST(HelpModelTest, AtMostOneAnswerIsOpen)
{
    const struct
    {
        const char* name;
        std::vector<int> taps;
        std::optional<int> open;
    } cases[] = {
        { "at first", {}, std::nullopt },
        { "a tap opens", { 2 }, 2 },
        { "a second tap closes", { 2, 2 }, std::nullopt },
        { "another question replaces the open one", { 0, 3 }, 3 },
        { "and opens again after it", { 0, 3, 0 }, 0 },
        { "closing the replacement leaves none", { 0, 3, 3 }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so that an answer left open by one series does not turn the
        // next series' first tap into a closing one.
        HelpModel model;
        for (int tap : c.taps)
            model.toggleFaq(tap);
        EXPECT_EQ(model.expandedFaq(), c.open);
        // An empty optional compares unequal to each number, so with std::nullopt all four
        // questions must be closed; with 3, just the last may be open.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(model.isExpanded(i), c.open == i) << i;
    }
}

TEST(HelpModelTest, TheReportOfFixedFacts)
{
    // The decimal sign is support's, not the sender's language's.
    const QLocale saved;
    // German writes "16,0", so the "16.0 GB" expected below can only match if the number is
    // formatted without the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString report = HelpModel::supportReport(fixedFacts());
    // The default locale belongs to the whole process; left German, it would change how tests run
    // later in the same process format their numbers and dates.
    QLocale::setDefault(saved);
    // Compared as one text, so the blank lines between the sections, the order of the lines and
    // the missing line break at the end are all fixed here.
    EXPECT_EQ(report,
        "[Please describe your issue or feedback above this line]\n\n---\nSystem Information (auto-generated):\n\n"
        "Hardware:\n- Processor: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n- Cores: 8\n- RAM: 16.0 GB\n"
        "- Architecture: x86_64\n\nSoftware:\n- OS: Debian GNU/Linux 12 (bookworm)\n- Sayloren Version: 2.4.1\n\n"
        "Permissions:\n- Microphone: Granted\n- Accessibility: Not Granted\n\nCurrent Settings:\n"
        "- Default Model: Large v3 Turbo\n- Installed Models: Base, Large v3 Turbo\n- Smart Capitalization: On\n"
        "- Insert Space After Text: Off");
}

// Each case changes the fixed facts and looks for the lines this affects. The memory in tenths is
// 8 * 1073741824 plus 536870912, half of one more, hence 8.5.
TEST(HelpModelTest, TheReportsLinesForMissingAndOtherValues)
{
    const struct
    {
        const char* name;
        std::function<void(HelpModel::SystemFacts&)> change;
        // The line breaks around the text pin whole lines, so extra words after "Unknown" would
        // not match. The last setting has none behind it, since the report ends there.
        const char* line;
    } cases[] = {
        { "no default model", [](auto& f) { f.defaultModel.reset(); }, "\n- Default Model: None\n" },
        { "no installed models", [](auto& f) { f.installedModels.clear(); }, "\n- Installed Models: \n" },
        { "unknown processor count", [](auto& f) { f.processorCount = 0; }, "\n- Cores: Unknown\n" },
        { "unknown memory", [](auto& f) { f.physicalMemory = 0; }, "\n- RAM: 0.0 GB\n" },
        { "memory in tenths", [](auto& f) { f.physicalMemory = 8LL * 1073741824 + 536870912; }, "\n- RAM: 8.5 GB\n" },
        { "permissions the other way round",
            [](auto& f) {
                f.microphoneGranted = false;
                f.accessibilityGranted = true;
            },
            "\n- Microphone: Not Granted\n- Accessibility: Granted\n" },
        { "settings the other way round",
            [](auto& f) {
                f.smartCapitalization = false;
                f.insertSpaceAfterText = true;
            },
            "\n- Smart Capitalization: Off\n- Insert Space After Text: On" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy, so that one case's change does not show up in the next.
        HelpModel::SystemFacts facts = fixedFacts();
        c.change(facts);
        const QString report = HelpModel::supportReport(facts);
        EXPECT_TRUE(report.contains(QString::fromUtf8(c.line))) << report.toStdString();
        EXPECT_FALSE(report.endsWith(u'\n'));
    }
}

// Field separators within the body have to be encoded: a bare & would start a new field, so it
// becomes %26, and a + becomes %2B because some readers take a bare one for a space. The é turns
// into %C3%A9, its two bytes in UTF-8.
TEST(HelpModelTest, TheMailKeepsItsFieldsWhateverTheReportHolds)
{
    // Exactly what reaches the mail application: only unreserved characters stay as they are.
    EXPECT_EQ(HelpModel::supportMailUrl(QStringLiteral("a & b=c?d/e+f #1\n~x_y.z-é")).toEncoded(),
        "mailto:support@sayloren.app?subject=Sayloren%20Support%20Request&body="
        "a%20%26%20b%3Dc%3Fd%2Fe%2Bf%20%231%0A~x_y.z-%C3%A9");

    // A model name that looks like more fields stays inside the body.
    HelpModel::SystemFacts facts = fixedFacts();
    // Left unencoded, the second name would add a cc field and a second subject, and the list of
    // keys below would have four entries instead of two.
    facts.installedModels = { QStringLiteral("Large & Turbo"), QStringLiteral("x&cc=evil@example.com&subject=Hi") };
    // These characters take two, three and four bytes in UTF-8, and the bare percent sign has to
    // be encoded itself so that it is not read as the start of an escape.
    facts.defaultModel = QStringLiteral("Modèle 日本語 😀 100%");
    const QString report = HelpModel::supportReport(facts);
    const QUrl mail = HelpModel::supportMailUrl(report);
    ASSERT_TRUE(mail.isValid());
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), ProductLinks::supportEmailAddress());
    const QUrlQuery query(mail);
    QStringList keys;
    for (const auto& [key, value] : query.queryItems())
        keys << key;
    // Equality with the list also settles that each field occurs once, subject first.
    EXPECT_EQ(keys, QStringList({ "subject", "body" }));
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Sayloren Support Request");
    // The round trip: decoding the body gives back the report character for character, with its
    // line breaks.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), report);
}

TEST(HelpModelTest, TheFactsAreReadFromTheServicesAndThisComputer)
{
    HelpServices services;
    // The blanks around the brand are there to be cut off, as the expected processor name shows.
    services.systemInfo.brand = QStringLiteral("  AMD Ryzen 7  ");
    HelpModel::SystemFacts facts = HelpModel::currentFacts(services.sources());
    EXPECT_EQ(facts.processor, "AMD Ryzen 7");
    EXPECT_EQ(facts.processorCount, 16);
    EXPECT_EQ(facts.physicalMemory, 17179869184);
    // Architecture and system are compared with what QSysInfo says on the machine at hand, since
    // the fake computer does not supply them.
    EXPECT_EQ(facts.architecture, QSysInfo::currentCpuArchitecture());
    EXPECT_EQ(facts.operatingSystem, QSysInfo::prettyProductName());
    // The release's version alone, without its build number.
    EXPECT_EQ(facts.appVersion, UpdateManager::shortVersion());
    EXPECT_FALSE(facts.appVersion.contains(u'('));
    EXPECT_TRUE(facts.microphoneGranted);
    EXPECT_FALSE(facts.accessibilityGranted);
    EXPECT_EQ(facts.defaultModel, "Large v3 & Turbo");
    EXPECT_EQ(facts.installedModels, QStringList({ "Base (English)", "Large v3 & Turbo" }));

    // A second reading from the same services, now without models: the missing default has to
    // arrive as an empty optional, which the report writes as "None".
    services.models.setCurrentModel(std::nullopt);
    services.models.setInstalledModels({});
    services.systemInfo.brand.clear();
    facts = HelpModel::currentFacts(services.sources());
    EXPECT_EQ(facts.defaultModel, std::nullopt);
    EXPECT_TRUE(facts.installedModels.isEmpty());
    // A processor that names no brand is named by its family.
    EXPECT_FALSE(facts.processor.isEmpty());
}

TEST(HelpModelTest, ThisComputersReportNamesItsProcessorAndMemory)
{
    HelpServices services;
    // SystemInfo::shared() replaces the fake computer here, while permissions and models still
    // come from the prepared services.
    const HelpModel::SystemFacts facts = HelpModel::currentFacts(
        { services.permissions, AppSettings::shared(), services.models, SystemInfo::shared() });
    EXPECT_FALSE(facts.processor.isEmpty());
    EXPECT_GT(facts.processorCount, 0);
    // 1073741824 bytes is what the report counts as 1 GB, so this test needs a machine with at
    // least that much memory.
    EXPECT_GE(facts.physicalMemory, 1073741824);
    const QString report = HelpModel::supportReport(facts);
    // The expected lines are put together from the same facts, so the test holds on different
    // machines; it still requires the three lines to follow one another directly.
    EXPECT_TRUE(
        report.contains("\n- Processor: " + facts.processor + "\n- Cores: " + QString::number(facts.processorCount)
            + "\n- RAM: " + HelpModel::formatMemory(facts.physicalMemory) + " GB\n"))
        << report.toStdString();
    // The line above would also match if formatMemory() gave 0.0 on both sides, so the figure
    // shown for unknown memory is ruled out separately.
    EXPECT_FALSE(report.contains("- RAM: 0.0 GB"));
}
