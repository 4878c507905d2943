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
#include <unistd.h>
#include <vector>

namespace {

XvfbServer* g_display = nullptr;
PulseAudioServer* g_sound = nullptr;

struct Samples
{
    std::vector<double> launchMs;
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

void launch(benchmark::State& state, bool application)
{
    Samples& samples = g_samples[application ? "sayloren" : "bare"];
    for (auto _ : state) {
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
        const double launchMs = double(clock.nsecsElapsed()) / 1e6;
        if (!answered) {
            state.SkipWithError("the socket never answered");
            break;
        }
        state.SetIterationTime(launchMs / 1000.0);
        waitUntilIdle(process.processId());
        samples.launchMs.push_back(launchMs);
        samples.residentMiB.push_back(residentMiB(process.processId()));
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    state.counters["resident_MiB"] = median(samples.residentMiB);
}

void LaunchBareTrayProgram(benchmark::State& state)
{
    launch(state, false);
}
void LaunchSayloren(benchmark::State& state)
{
    launch(state, true);
}
BENCHMARK(LaunchBareTrayProgram)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(LaunchSayloren)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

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
    g_display = &display;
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
        std::printf("idle resident memory (median): %.1f MiB vs %.1f MiB, %.1f x\n", programResident, bareResident,
            programResident / bareResident);
    }
    return 0;
}
