#include "services/models/SystemSpecsAnalyzer.h"

#include "platform/linux/ProcSystemInfo.h"
#include "services/models/SpeechModelCatalog.h"
#include "support/QtPrinters.h"
#include "support/fakes/FakeSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using Chip = SystemSpecsAnalyzer::ChipGeneration;
using Fit = SystemSpecsAnalyzer::FitLevel;

// Found by argument lookup, so outside the anonymous namespace.
static void PrintTo(Chip chip, std::ostream* os)
{
    constexpr const char* names[] = { "older", "mac13", "mac14to15", "mac16", "newest" };
    *os << names[static_cast<int>(chip)];
}

static void PrintTo(Fit fit, std::ostream* os)
{
    constexpr const char* names[] = { "good", "fair", "heavy" };
    *os << names[static_cast<int>(fit)];
}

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

struct Hardware
{
    const char* machine;
    qint64 memory;
    int cores;
    const char* features;
};

// Feature lists as cpuinfo prints them, cut to what matters plus some neighbours.
constexpr const char* kSandyBridge = "fpu sse sse2 ssse3 sse4_1 sse4_2 popcnt aes xsave avx";
constexpr const char* kHaswell = "fpu sse sse2 ssse3 fma sse4_1 sse4_2 avx f16c bmi1 avx2 bmi2";
constexpr const char* kAvx2Fma = "sse4_2 avx fma avx2";
constexpr const char* kZen4 = "sse4_2 fma avx f16c avx2 avx512f avx512dq avx512bw avx512vl avx_vnni";
constexpr const char* kCortexA72 = "fp asimd evtstrm crc32 cpuid";
constexpr const char* kCortexA76
    = "fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics fphp asimdhp cpuid asimdrdm lrcpc dcpop asimddp";

const Hardware kNetbook { "x86_64", 4 * kGiB, 2, kSandyBridge };
const Hardware kOfficePc { "x86_64", 8 * kGiB, 4, kHaswell };
const Hardware kLaptop { "x86_64", 16 * kGiB, 8, kAvx2Fma };
const Hardware kWorkstation { "x86_64", 32 * kGiB, 16, kZen4 };

void setUp(FakeSystemInfo& system, const Hardware& hardware)
{
    system.machineName = hardware.machine;
    system.memory = hardware.memory;
    system.cores = hardware.cores;
    system.features = QString::fromLatin1(hardware.features).split(QLatin1Char(' '));
    // A PC's firmware name, which says nothing of its speed.
    system.model = "20XW0055GE";
}
} // namespace

TEST(SystemSpecsAnalyzer, GradesThisComputerByMemoryCoresAndVectorUnits)
{
    const struct
    {
        Hardware hardware;
        Chip expected;
    } cases[] = {
        { kNetbook, Chip::older },
        { kOfficePc, Chip::mac13 },
        { kLaptop, Chip::mac14to15 },
        { { "x86_64", 16 * kGiB, 12, kHaswell }, Chip::mac16 },
        { kWorkstation, Chip::newest },
        // One need short of the next class.
        { { "x86_64", 32 * kGiB, 16, kHaswell }, Chip::mac16 },
        { { "x86_64", 32 * kGiB, 15, kZen4 }, Chip::mac16 },
        { { "x86_64", 16 * kGiB - 1, 12, kHaswell }, Chip::mac14to15 },
        { { "x86_64", 8 * kGiB, 7, kHaswell }, Chip::mac13 },
        { { "x86_64", 8 * kGiB, 3, kHaswell }, Chip::older },
        { { "x86_64", 8 * kGiB - 1, 4, kHaswell }, Chip::older },
        // Plenty of everything but AVX2 and FMA, or nothing known of the processor.
        { { "x86_64", 64 * kGiB, 32, kSandyBridge }, Chip::older },
        { { "x86_64", 64 * kGiB, 32, "" }, Chip::older },
        { { "x86_64", 64 * kGiB, 0, kZen4 }, Chip::older },
        // ARM: without the dot product the large models crawl; with it and half precision they run.
        { { "aarch64", 8 * kGiB, 4, kCortexA72 }, Chip::older },
        { { "aarch64", 8 * kGiB, 4, kCortexA76 }, Chip::mac13 },
        { { "aarch64", 16 * kGiB, 8, "fp asimd asimddp" }, Chip::mac13 },
        { { "aarch64", 16 * kGiB, 8, kCortexA76 }, Chip::mac14to15 },
        { { "aarch64", 32 * kGiB, 12, kCortexA76 }, Chip::mac16 },
        { { "aarch64", 128 * kGiB, 80, kCortexA76 }, Chip::newest },
        // A 32-bit kernel names NEON differently.
        { { "armv7l", 16 * kGiB, 8, "half thumb vfp edsp neon vfpv4 asimddp asimdhp" }, Chip::mac14to15 },
    };
    for (const auto& c : cases) {
        FakeSystemInfo system;
        setUp(system, c.hardware);
        EXPECT_EQ(SystemSpecsAnalyzer(&system).chipGeneration(), c.expected)
            << c.hardware.machine << " " << c.hardware.memory / double(kGiB) << " GiB, " << c.hardware.cores
            << " cores, " << c.hardware.features;
    }
}

TEST(SystemSpecsAnalyzer, FitLevelsAndBadges)
{
    const struct
    {
        Hardware hardware;
        const char* id;
        Fit fit;
        const char* badge;
    } cases[] = {
        { kLaptop, "openai_whisper-large-v3-v20240930_turbo", Fit::good, "Runs great" },
        { kWorkstation, "openai_whisper-large-v3-turbo", Fit::good, "Runs great" },
        { { "x86_64", 8 * kGiB, 8, kAvx2Fma }, "openai_whisper-large-v3-v20240930_turbo", Fit::fair, "Runs great" },
        { kOfficePc, "openai_whisper-large-v3-v20240930_turbo_632MB", Fit::heavy, "Heavy for this chip" },
        { kOfficePc, "distil-whisper_distil-large-v3", Fit::fair, "Runs great" },
        { { "x86_64", 16 * kGiB, 4, kHaswell }, "distil-whisper_distil-large-v3", Fit::good, "Runs great" },
        { kLaptop, "distil-whisper_distil-large-v3_turbo", Fit::good, "Runs great" },
        { kNetbook, "distil-whisper_distil-large-v3_turbo_600MB", Fit::heavy, "Heavy for this chip" },
        { kNetbook, "openai_whisper-small.en", Fit::good, "Runs great" },
        { kNetbook, "paraformer-large-zh", Fit::fair, "Runs great" },
        // Too little memory for a model makes it heavy however fast the processor.
        { { "x86_64", 6 * kGiB, 16, kZen4 }, "openai_whisper-large-v3-turbo", Fit::heavy, "Heavy for this chip" },
        { { "x86_64", 6 * kGiB, 16, kZen4 }, "distil-whisper_distil-large-v3", Fit::heavy, "Heavy for this chip" },
        { { "x86_64", 2 * kGiB, 16, kZen4 }, "openai_whisper-small", Fit::heavy, "Heavy for this chip" },
        { { "aarch64", 32 * kGiB, 12, kCortexA76 }, "openai_whisper-large-v3-turbo", Fit::good, "Runs great" },
        { { "aarch64", 8 * kGiB, 4, kCortexA72 }, "distil-whisper_distil-large-v3", Fit::heavy, "Heavy for this chip" },
    };
    const QList<AIModel> shown = SpeechModelCatalog::builtInModels();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " with " + std::to_string(c.hardware.memory / kGiB) + " GiB, "
            + std::to_string(c.hardware.cores) + " cores, " + c.hardware.features);
        FakeSystemInfo system;
        setUp(system, c.hardware);
        const SystemSpecsAnalyzer analyzer(&system);
        EXPECT_EQ(analyzer.fitLevel(c.id, c.hardware.memory), c.fit);
        const SystemSpecsAnalyzer::FitBadge badge = analyzer.fitBadge(catalogModel(c.id), shown);
        EXPECT_EQ(badge.text, c.badge);
        EXPECT_EQ(badge.isHeavy, c.fit == Fit::heavy);
        EXPECT_FALSE(badge.isRecommended);
    }
    // The small on-device models need little memory; the built-in one none.
    FakeSystemInfo system;
    setUp(system, kNetbook);
    EXPECT_EQ(SystemSpecsAnalyzer(&system).fitLevel("parakeet-tdt-0.6b-v3", 2 * kGiB), Fit::heavy);
    EXPECT_EQ(SystemSpecsAnalyzer(&system).fitLevel("apple-speech", 1 * kGiB), Fit::good);
}

TEST(SystemSpecsAnalyzer, RecommendationAndBuiltInModel)
{
    FakeSystemInfo system;
    setUp(system, kNetbook);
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
    EXPECT_EQ(info.coreCount(), 0);
    EXPECT_EQ(info.processorCount(), 0);
    EXPECT_EQ(info.cpuFeatures(), QStringList());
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
    // Every processor online, whichever this process may run on; not the slots a virtual machine
    // keeps for processors it may add later.
    EXPECT_EQ(SystemInfo::shared().processorCount(), int(::sysconf(_SC_NPROCESSORS_ONLN)));
}

namespace {
// One processor's entry of /proc/cpuinfo as a 64-bit PC's kernel prints it, without its place
// (the blanks inside the flags are the kernel's).
constexpr const char* kX86Processor
    = "vendor_id\t: GenuineIntel\n"
      "cpu family\t: 6\n"
      "model\t\t: 154\n"
      "model name\t: 12th Gen Intel(R) Core(TM) i7-1260P\n"
      "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat "
      "pse36 clflush dts acpi mmx fxsr sse sse2 ss ht tm pbe syscall nx pdpe1gb rdtscp lm "
      "constant_tsc art arch_perfmon pebs bts rep_good nopl xtopology nonstop_tsc cpuid "
      "aperfmperf tsc_known_freq pni pclmulqdq dtes64 monitor ds_cpl vmx est tm2 ssse3 "
      "sdbg fma cx16 xtpr pdcm sse4_1 sse4_2 x2apic movbe popcnt tsc_deadline_timer aes "
      "xsave avx f16c rdrand lahf_lm abm 3dnowprefetch cpuid_fault epb ssbd ibrs ibpb "
      "stibp ibrs_enhanced tpr_shadow flexpriority ept vpid ept_ad fsgsbase tsc_adjust "
      "bmi1 avx2 smep bmi2 erms invpcid rdseed adx smap clflushopt clwb intel_pt sha_ni "
      "xsaveopt xsavec xgetbv1 xsaves split_lock_detect avx_vnni dtherm ida arat pln pts "
      "hwp hwp_notify hwp_act_window hwp_epp hwp_pkg_req hfi vnmi umip pku ospke waitpkg "
      "gfni vaes vpclmulqdq rdpid movdiri movdir64b fsrm md_clear serialize arch_lbr "
      "ibt flush_l1d arch_capabilities\n"
      "vmx flags\t: vnmi preemption_timer posted_intr invvpid ept_x_only ept_ad\n"
      "bugs\t\t: spectre_v1 spectre_v2 spec_store_bypass swapgs eibrs_pbrsb\n"
      "bogomips\t: 4992.00\n"
      "power management:\n\n";

// The same from a 64-bit ARM board's kernel (a Cortex-A76).
constexpr const char* kArmProcessor = "BogoMIPS\t: 108.00\n"
                                      "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics fphp asimdhp "
                                      "cpuid asimdrdm lrcpc dcpop asimddp\n"
                                      "CPU implementer\t: 0x41\n"
                                      "CPU architecture: 8\n"
                                      "CPU variant\t: 0x4\n"
                                      "CPU part\t: 0xd0b\n"
                                      "CPU revision\t: 1\n\n";

QByteArray cpuInfo(const char* processor, int count, const QByteArray& trailer = {})
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "processor\t: " + QByteArray::number(i) + "\n" + processor;
    return text + trailer;
}

// A PC's cpuinfo: one entry per hardware thread, each saying which package and core it runs on.
QByteArray x86CpuInfo(const QList<std::pair<int, int>>& packageAndCore)
{
    QByteArray text;
    int processor = 0;
    for (const auto& [package, core] : packageAndCore) {
        text += "processor\t: " + QByteArray::number(processor++) + "\nphysical id\t: " + QByteArray::number(package)
            + "\ncore id\t\t: " + QByteArray::number(core) + "\n" + kX86Processor;
    }
    return text;
}

// Linux lists the first thread of every core, then the second ones: four cores with two threads
// each on one package.
const QList<std::pair<int, int>> kFourCoresEightThreads
    = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 } };
} // namespace

TEST(ProcSystemInfo, ReadsProcessorsAndVectorUnitsAndTheAnalyzerGradesThem)
{
    QTemporaryDir root;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QDir().mkpath(root.filePath("proc"));
        QFile file(root.filePath("proc/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    ProcSystemInfo info(root.filePath("proc"), root.filePath("sys"));
    const SystemSpecsAnalyzer analyzer(&info);

    write("cpuinfo", x86CpuInfo(kFourCoresEightThreads));
    write("meminfo", "MemTotal:       16212344 kB\nMemFree:         9001208 kB\n");
    const QStringList x86 = info.cpuFeatures();
    for (const char* flag : { "fpu", "avx2", "fma", "f16c", "arch_capabilities" })
        EXPECT_TRUE(x86.contains(flag)) << flag;
    // Not the virtualisation line, and no empty words from the run of blanks.
    EXPECT_FALSE(x86.contains("ept_x_only"));
    EXPECT_FALSE(x86.contains(""));

    write("cpuinfo", cpuInfo(kArmProcessor, 4, "Revision\t: d04170\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n"));
    write("meminfo", "MemTotal:        8245360 kB\n");
    EXPECT_EQ(info.coreCount(), 4);
    EXPECT_EQ(info.cpuFeatures(),
        QString("fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics fphp asimdhp cpuid asimdrdm lrcpc dcpop asimddp")
            .split(' '));
    EXPECT_EQ(analyzer.chipGeneration(), SystemSpecsAnalyzer::ChipGeneration::mac13);
    EXPECT_EQ(analyzer.fitBadge(catalogModel("openai_whisper-large-v3-turbo"), {}).text, "Heavy for this chip");

    // An older 32-bit ARM kernel also names the chip on a "Processor" line: not a processor.
    write("cpuinfo", "Processor\t: ARMv7 Processor rev 3 (v7l)\nprocessor\t: 0\nFeatures\t: half thumb neon\n");
    EXPECT_EQ(info.coreCount(), 1);
    EXPECT_EQ(info.processorCount(), 1);
    EXPECT_EQ(info.cpuFeatures(), QStringList({ "half", "thumb", "neon" }));
}

// The engines' kernels keep a core's vector units busy, so its second hardware thread adds little:
// a PC is graded by its cores, or two cores with four threads would count as four cores and four
// cores with eight threads would outrank six cores without.
TEST(ProcSystemInfo, CountsCoresNotTheirSecondThreads)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath("proc"));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(root.filePath("proc/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    ProcSystemInfo info(root.filePath("proc"), root.filePath("sys"));
    const SystemSpecsAnalyzer analyzer(&info);
    // 16 GiB with AVX2, FMA and F16C: the cores alone decide.
    write("meminfo", "MemTotal:       16212344 kB\n");

    const struct
    {
        const char* name;
        QByteArray cpuInfo;
        int cores;
        Chip chip;
        // Every hardware thread, as a support request reports them.
        int processors;
    } cases[] = {
        { "two cores, four threads", x86CpuInfo({ { 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 } }), 2, Chip::older, 4 },
        { "four cores, eight threads", x86CpuInfo(kFourCoresEightThreads), 4, Chip::mac13, 8 },
        { "four cores, eight threads, siblings side by side",
            x86CpuInfo({ { 0, 0 }, { 0, 0 }, { 0, 1 }, { 0, 1 }, { 0, 2 }, { 0, 2 }, { 0, 3 }, { 0, 3 } }), 4,
            Chip::mac13, 8 },
        { "six cores, one thread each", x86CpuInfo({ { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 0, 5 } }), 6,
            Chip::mac13, 6 },
        // Four two-threaded performance cores and eight efficiency cores (an i7-1260P).
        { "hybrid",
            x86CpuInfo({ { 0, 0 }, { 0, 0 }, { 0, 4 }, { 0, 4 }, { 0, 8 }, { 0, 8 }, { 0, 12 }, { 0, 12 }, { 0, 16 },
                { 0, 17 }, { 0, 18 }, { 0, 19 }, { 0, 20 }, { 0, 21 }, { 0, 22 }, { 0, 23 } }),
            12, Chip::mac16, 16 },
        { "two packages numbering their cores alike",
            x86CpuInfo({ { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 } }), 8,
            Chip::mac14to15, 8 },
        // A virtual machine or an ARM kernel tells no core: each processor is one.
        { "no places", cpuInfo(kX86Processor, 8), 8, Chip::mac14to15, 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("cpuinfo", c.cpuInfo);
        EXPECT_EQ(info.coreCount(), c.cores);
        EXPECT_EQ(info.processorCount(), c.processors);
        EXPECT_EQ(analyzer.chipGeneration(), c.chip);
    }
}
