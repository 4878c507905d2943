#include "services/models/SystemSpecsAnalyzer.h"

#include "platform/linux/ProcSystemInfo.h"
#include "services/models/SpeechModelCatalog.h"
#include "support/QtPrinters.h"
#include "support/fakes/FakeSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Chip = SystemSpecsAnalyzer::ChipGeneration;
using Fit = SystemSpecsAnalyzer::FitLevel;

namespace {
constexpr qint64 kGiB = 1'073'741'824;

AIModel catalogModel(const QString& id)
{
    for (const AIModel& model : SpeechModelCatalog::builtInModels()) {
        if (model.id == id)
            return model;
    }
    AIModel model;
    model.id = id;
    return model;
}
} // namespace

TEST(SystemSpecsAnalyzer, ChipGenerationFromTheModelIdentifier)
{
    const struct
    {
        const char* model;
        const char* machine;
        Chip expected;
    } cases[] = {
        { "Mac14,2", "x86_64", Chip::mac14to15 },
        { "Mac15,3", "x86_64", Chip::mac14to15 },
        { "Mac13,1", "x86_64", Chip::mac13 },
        { "Mac16,10", "x86_64", Chip::mac16 },
        { "Mac17,1", "x86_64", Chip::newest },
        { "Mac12,1", "arm64", Chip::older },
        { "Mac+16", "x86_64", Chip::mac16 },
        { "MacBookPro18,3", "arm64", Chip::newest },
        { "MacBookPro18,3", "x86_64", Chip::older },
        { "iMac21,1", "aarch64", Chip::newest },
        { "Mac 14,2", "x86_64", Chip::older },
        { "Mac99999999999999999999,1", "x86_64", Chip::older },
        { "", "aarch64", Chip::newest },
        { "ThinkPad X1 Carbon", "x86_64", Chip::older },
    };
    for (const auto& c : cases) {
        FakeSystemInfo system;
        system.model = c.model;
        system.machineName = c.machine;
        EXPECT_EQ(SystemSpecsAnalyzer(&system).chipGeneration(), c.expected) << c.model << " on " << c.machine;
    }
}

TEST(SystemSpecsAnalyzer, FitLevelsAndBadges)
{
    const struct
    {
        const char* model;
        const char* id;
        qint64 memory;
        Fit fit;
        const char* badge;
    } cases[] = {
        { "Mac14,2", "openai_whisper-large-v3-v20240930_turbo", 8 * kGiB, Fit::fair, "Runs great" },
        { "Mac14,2", "openai_whisper-large-v3-turbo", 16 * kGiB, Fit::good, "Runs great" },
        { "Mac13,1", "openai_whisper-large-v3-v20240930_turbo", 64 * kGiB, Fit::heavy, "Heavy for this chip" },
        { "Mac16,1", "openai_whisper-large-v3-v20240930_turbo_632MB", 8 * kGiB, Fit::good, "Runs great" },
        { "Mac13,1", "distil-whisper_distil-large-v3", 16 * kGiB, Fit::good, "Runs great" },
        { "Mac13,1", "distil-whisper_distil-large-v3", 16 * kGiB - 1, Fit::fair, "Runs great" },
        { "Mac12,1", "distil-whisper_distil-large-v3_turbo_600MB", 64 * kGiB, Fit::heavy, "Heavy for this chip" },
        { "Mac12,1", "openai_whisper-small.en", 1 * kGiB, Fit::good, "Runs great" },
        { "Mac12,1", "paraformer-large-zh", 1 * kGiB, Fit::fair, "Runs great" },
    };
    const QList<AIModel> shown = SpeechModelCatalog::builtInModels();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.id);
        FakeSystemInfo system;
        system.model = c.model;
        system.memory = c.memory;
        const SystemSpecsAnalyzer analyzer(&system);
        EXPECT_EQ(analyzer.fitLevel(c.id, c.memory), c.fit);
        const SystemSpecsAnalyzer::FitBadge badge = analyzer.fitBadge(catalogModel(c.id), shown);
        EXPECT_EQ(badge.text, c.badge);
        EXPECT_EQ(badge.isHeavy, c.fit == Fit::heavy);
        EXPECT_FALSE(badge.isRecommended);
    }
}

TEST(SystemSpecsAnalyzer, RecommendationAndBuiltInModel)
{
    FakeSystemInfo system;
    system.model = "Mac12,1";
    const SystemSpecsAnalyzer analyzer(&system);
    const QList<AIModel> catalog = SpeechModelCatalog::builtInModels();

    EXPECT_EQ(analyzer.recommendedModel(catalog)->id, "parakeet-tdt-0.6b-v3");
    // Without it: the first local, downloadable model; none when only built-in and cloud remain.
    const QList<AIModel> withoutParakeet = catalog.mid(1);
    EXPECT_EQ(analyzer.recommendedModel(withoutParakeet)->id, "openai_whisper-small.en");
    EXPECT_EQ(analyzer.recommendedModel(catalog.mid(5)), std::nullopt);

    const SystemSpecsAnalyzer::FitBadge recommended { "Recommended", true, false };
    EXPECT_EQ(analyzer.fitBadge(catalogModel("parakeet-tdt-0.6b-v3"), {}), recommended);
    // The recommended model of the list wins over a heavy fit.
    AIModel heavy = catalogModel("openai_whisper-large-v3-v20240930_turbo");
    EXPECT_EQ(analyzer.fitBadge(heavy, { heavy }), recommended);

    system.calls.clear();
    EXPECT_EQ(analyzer.fitBadge(catalogModel("apple-speech"), catalog), SystemSpecsAnalyzer::FitBadge {});
    EXPECT_TRUE(system.calls.isEmpty());
}

TEST(SystemSpecsAnalyzer, ChipNameFallsBackToTheArchitecture)
{
    FakeSystemInfo system;
    const SystemSpecsAnalyzer analyzer(&system);
    system.brand = "  AMD Ryzen 7 7840U w/ Radeon 780M Graphics \n";
    EXPECT_EQ(analyzer.chipName(), "AMD Ryzen 7 7840U w/ Radeon 780M Graphics");
    system.brand.clear();
    EXPECT_EQ(analyzer.chipName(), "x86 Processor");
    system.machineName = "aarch64";
    EXPECT_TRUE(analyzer.isAppleSilicon());
    EXPECT_EQ(analyzer.chipName(), "ARM Processor");
}

TEST(ProcSystemInfo, ReadsProcAndFirmwareFiles)
{
    QTemporaryDir root;
    const auto write = [&](const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(root.filePath(relative)).absolutePath());
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QString proc = root.filePath("proc");
    const QString sys = root.filePath("sys");
    ProcSystemInfo info(proc, sys);
    EXPECT_EQ(info.hardwareModel(), "");
    EXPECT_EQ(info.cpuBrandString(), "");
    EXPECT_EQ(info.physicalMemory(), 0);
    EXPECT_FALSE(info.machine().isEmpty());

    write("proc/cpuinfo",
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 140\n"
        "model name\t: 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n\nprocessor\t: 1\n"
        "model name\t: second\n");
    write("sys/class/dmi/id/product_name", "20XW0055GE\n");
    // 16 GiB of memory of which the kernel keeps some: counted as 16 GiB.
    write("proc/meminfo", "MemFree:  100 kB\nMemTotal:       16212344 kB\n");
    EXPECT_EQ(info.cpuBrandString(), "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    EXPECT_EQ(info.hardwareModel(), "20XW0055GE");
    EXPECT_EQ(info.physicalMemory(), 16 * kGiB);

    // A board names itself in cpuinfo.
    write("proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 108.00\n\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n");
    EXPECT_EQ(info.hardwareModel(), "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_EQ(info.cpuBrandString(), "");

    write("proc/meminfo", "MemTotal:       garbage kB\n");
    EXPECT_EQ(info.physicalMemory(), 0);
    write("proc/meminfo", "MemTotal:       8388608 kB\n");
    EXPECT_EQ(info.physicalMemory(), 8 * kGiB);

    // The real files, which report no size.
    EXPECT_GE(SystemInfo::shared().physicalMemory(), kGiB);
}
