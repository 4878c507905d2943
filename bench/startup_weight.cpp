// The weight of a start, against a bare Qt Widgets program that shows a tray icon and answers on a
// local socket (bench/bare_tray): the time from launch until the single-instance socket answers a
// line, and the resident memory once the process is idle. The program starts as a user who finished
// setting up with System Speech selected and nothing downloaded, in a fresh home each launch; both
// run on one private Xvfb and sound server. The ratios of the medians are printed at the end.
#include "platform/UserDefaults.h"
#include "support/PulseAudioServer.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

PulseAudioServer* g_sound = nullptr;

struct Samples
{
    std::vector<double> launchMs;
    // CPU time the process used until its socket answered: steadier than the wall time on a busy machine.
    std::vector<double> cpuMs;
    std::vector<double> residentMiB;
};
std::map<std::string, Samples> g_samples;

constexpr int kAnswerLimitMs = 60000;
// Idle: no CPU time used for this long, or at most kIdleLimitMs after the answer.
constexpr int kQuietMs = 1000;
constexpr int kIdleLimitMs = 20000;

// This build's program, or another build of it named by SAYLOREN_BENCH_PROGRAM, to compare the two.
QString programPath()
{
    const QString other = qEnvironmentVariable("SAYLOREN_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(SAYLOREN_PROGRAM) : other;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// utime + stime of a process, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 13 ? -1 : fields[11].toLongLong() + fields[12].toLongLong();
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Whether something answers a line at `path` (the program answers "unknown" to a message it does not know).
bool answers(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(100))
        return false;
    socket.write("ping\n");
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerLimitMs))
            return false;
    }
    return true;
}

void waitUntilIdle(qint64 pid)
{
    QElapsedTimer since;
    since.start();
    long long last = cpuTicks(pid);
    QElapsedTimer quiet;
    quiet.start();
    while (since.elapsed() < kIdleLimitMs && quiet.elapsed() < kQuietMs) {
        QThread::msleep(100);
        const long long now = cpuTicks(pid);
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
}

struct Launch
{
    double launchMs = 0;
    double cpuMs = 0;
    double residentMiB = 0;
};

// One launch in a fresh home; nothing when the socket never answered.
std::optional<Launch> launchOnce(bool application)
{
    QTemporaryDir root;
    for (const char* folder : { "home", "runtime/sayloren", "config/Sayloren", "data", "cache" })
        QDir(root.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (application) {
        UserDefaults preferences(root.filePath("config/Sayloren/preferences.json"));
        preferences.setBool("hasCompletedOnboarding", true);
        preferences.setBool("hasLaunchedBefore", true);
        preferences.setString("defaultTranscriptionModel", "apple-speech");
        preferences.setBool("automaticUpdatesEnabled", false);
    }
    const QString socketPath = root.filePath("runtime/sayloren/instance");

    QProcessEnvironment environment = g_sound->clientEnvironment();
    for (const char* name : { "SAYLOREN_TEST_HOST", "SAYLOREN_AUDIO_INPUT_FILE", "QT_LOGGING_RULES" })
        environment.remove(QString::fromLatin1(name));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("HOME", root.filePath("home"));
    environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
    environment.insert("XDG_DATA_HOME", root.filePath("data"));
    environment.insert("XDG_CACHE_HOME", root.filePath("cache"));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.filePath("no-bus"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    if (application)
        process.start(programPath(), {});
    else
        process.start(QStringLiteral(SAYLOREN_BARE_TRAY_PROGRAM), { socketPath });
    bool answered = false;
    while (!answered && clock.elapsed() < kAnswerLimitMs && process.state() != QProcess::NotRunning) {
        answered = answers(socketPath);
        if (!answered)
            QThread::msleep(2);
    }
    std::optional<Launch> launch;
    if (answered) {
        launch = Launch {};
        launch->launchMs = double(clock.nsecsElapsed()) / 1e6;
        launch->cpuMs = double(cpuTicks(process.processId())) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        waitUntilIdle(process.processId());
        launch->residentMiB = residentMiB(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return launch;
}

// Each iteration launches the bare program, then this one, so that the load of a busy machine weighs
// on both alike; the iteration's time is this program's.
void LaunchAgainstBareTrayProgram(benchmark::State& state)
{
    for (auto _ : state) {
        const std::optional<Launch> bare = launchOnce(false);
        const std::optional<Launch> program = launchOnce(true);
        if (!bare || !program) {
            state.SkipWithError("a socket never answered");
            break;
        }
        state.SetIterationTime(program->launchMs / 1000.0);
        for (const auto& [name, launch] : { std::pair { "bare", *bare }, std::pair { "sayloren", *program } }) {
            Samples& samples = g_samples[name];
            samples.launchMs.push_back(launch.launchMs);
            samples.cpuMs.push_back(launch.cpuMs);
            samples.residentMiB.push_back(launch.residentMiB);
        }
    }
    state.counters["resident_MiB"] = median(g_samples["sayloren"].residentMiB);
    state.counters["bare_resident_MiB"] = median(g_samples["bare"].residentMiB);
}
BENCHMARK(LaunchAgainstBareTrayProgram)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    XvfbServer display;
    PulseAudioServer sound;
    QString error;
    if (!display.start(&error) || !sound.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    g_sound = &sound;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const Samples& bare = g_samples["bare"];
    const Samples& program = g_samples["sayloren"];
    if (!bare.launchMs.empty() && !program.launchMs.empty()) {
        const double bareLaunch = median(bare.launchMs);
        const double programLaunch = median(program.launchMs);
        const double bareResident = median(bare.residentMiB);
        const double programResident = median(program.residentMiB);
        std::printf("launch until the socket answers (median): %.0f ms vs %.0f ms, %.1f x\n", programLaunch, bareLaunch,
            programLaunch / bareLaunch);
        std::printf("CPU time until the socket answers (median): %.0f ms vs %.0f ms, %.1f x\n", median(program.cpuMs),
            median(bare.cpuMs), median(program.cpuMs) / median(bare.cpuMs));
        std::printf("idle resident memory (median): %.1f MiB vs %.1f MiB, %.1f x\n", programResident, bareResident,
            programResident / bareResident);
    }
    return 0;
}
