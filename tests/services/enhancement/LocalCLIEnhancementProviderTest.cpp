/*
 * Runs the local enhancement provider against small shell scripts that play the command-line tool,
 * and checks the reply or the error that comes back. A test writes a script, builds a provider for
 * it, waits for the path to be resolved and then asks for a polish; resolving must come first,
 * since an unresolved provider refuses to run anything. Time-outs are driven by advancing the test
 * clock, while process starts and exits happen in real time and are awaited through marker files,
 * process ids and polling. The last two tests cover the search for the executable.
 */
#include "services/enhancement/LocalCLIEnhancementProvider.h"

#include "platform/UserDefaults.h"
#include "services/network/ServerText.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

using CliError = LocalCLIEnhancementProvider::ErrorCase;

// Stand-ins for the Ollama tool: shell scripts that answer as it does. Each records its arguments
// and the input it read beside itself.
class LocalCLIEnhancementProviderTest : public testing::Test
{
protected:
    // Writing under a name used before replaces that script. The file is closed before it can be
    // run, so its whole text is on disk and no writer still holds it; Linux refuses to execute a
    // file that is open for writing.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = env.path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Arguments are recorded one per line, and cat returns only when the provider closes the
    // tool's input. The reply sits inside single quotes in the script, so it must not contain one;
    // printf '%s' then writes it without interpreting backslashes.
    QString recordingTool(const QByteArray& reply)
    {
        return script(QStringLiteral("ollama"),
            "printf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.input\"\nprintf '%s' '" + reply + "'\n");
    }

    // Each call destroys the previous provider, so a reference from an earlier call must not be
    // kept. The strip callback reads the fixture's field when it is called, which lets a test
    // change the setting without building a new provider.
    LocalCLIEnhancementProvider& provider(std::optional<QString> path, QString modelName = {})
    {
        LocalCLIEnhancementProvider::Options options;
        options.modelName = std::move(modelName);
        options.explicitPath = std::move(path);
        options.stripsWrappers = [this] { return strip; };
        made = std::make_unique<LocalCLIEnhancementProvider>(env.clock(), options);
        await(made->resolveExecutablePath());
        return *made;
    }

    Expected<QString> polish(const QString& text = QStringLiteral("hello there"), const QString& prompt = {})
    {
        return await(made->polish(text, prompt));
    }

    // A file that is missing or cannot be opened reads as empty, so comparisons and the pid checks
    // fail plainly instead of crashing.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first so that it is destroyed last: the provider is built on this environment's
    // clock and must be gone before it.
    TestEnvironment env;
    bool strip = true;
    std::unique_ptr<LocalCLIEnhancementProvider> made;
};

TEST_F(LocalCLIEnhancementProviderTest, RunsTheToolWithTheModelAndTheWrappedTranscriptOnItsInput)
{
    const QString tool = recordingTool("\n  Polished text.  \n\n");
    provider(tool, QStringLiteral("mistral:7b "));
    const auto result = polish(QStringLiteral("hello there"), QStringLiteral("Be formal."));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    // The blanks and line breaks around the reply are trimmed, but the two words keep the space
    // between them.
    EXPECT_EQ(*result, QStringLiteral("Polished text."));
    // The model name goes as one argument, its trailing blank included.
    EXPECT_EQ(contents(tool + ".args"), QByteArray("run\nmistral:7b \n"));
    EXPECT_EQ(contents(tool + ".input"),
        QByteArray("Be formal.\n\n<DICTATION>\nhello there\n</DICTATION>\nReturn only the polished text."));

    // A name of nothing but white space selects the default model, whereas the trailing blank in
    // the earlier name was kept.
    made->updateModelName(QStringLiteral(" \n\t"));
    EXPECT_EQ(made->modelName(), QStringLiteral("llama3.2:1b"));
    ASSERT_TRUE(polish());
    EXPECT_EQ(contents(tool + ".args"), QByteArray("run\nllama3.2:1b\n"));

    // No shell sees the name: its metacharacters and a leading dash reach the tool as written.
    const QString pwned = env.path("pwned");
    const QString hostile = QStringLiteral("--x; touch ") + pwned + QStringLiteral(" $(touch ") + pwned + u')';
    made->updateModelName(hostile);
    ASSERT_TRUE(polish());
    EXPECT_EQ(contents(tool + ".args"), "run\n" + hostile.toUtf8() + "\n");
    // Had a shell interpreted the name, either touch command would have created this file.
    EXPECT_FALSE(QFileInfo::exists(pwned));
}

TEST_F(LocalCLIEnhancementProviderTest, NothingRunsBeforeTheToolIsFound)
{
    const QString tool = recordingTool("Polished.");
    // The script exists and is named in the options, but resolveExecutablePath is not called, so
    // polish has no tool to run.
    LocalCLIEnhancementProvider unresolved(env.clock(), { {}, tool, {}, {}, {} });
    const auto result = await(unresolved.polish(QStringLiteral("hello"), QString()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(CliError::unavailable));
    EXPECT_EQ(result.error().message, QStringLiteral("Ollama is not installed. Install it to use local enhancement."));
    EXPECT_FALSE(QFileInfo::exists(tool + ".args"));
}

TEST_F(LocalCLIEnhancementProviderTest, FailuresOfTheToolReadAsTheUserIsShownThem)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        bool strip;
        CliError kind;
        QString message;
    };
    // Doubled backslashes leave one for the shell's printf to interpret. In the second case the
    // line break, tab and CR LF reach the provider as real characters; the message is expected to
    // join the lines with one space, drop the trailing break and keep <model>, since wrapper
    // stripping is not meant for error text. Error text that is not valid UTF-8 falls back to the
    // exit status.
    const Case cases[] = {
        { "error text", "cat >/dev/null; printf 'model \"x\" not found\\n' >&2; exit 1", true, CliError::processFailed,
            QStringLiteral("Ollama failed: model \"x\" not found") },
        { "error text over lines, with a placeholder in angle brackets",
            "printf 'Error: no model\\n\\tusage: ollama run <model>\\r\\n' >&2; exit 1", true, CliError::processFailed,
            QStringLiteral("Ollama failed: Error: no model usage: ollama run <model>") },
        { "silent failure", "exit 1", true, CliError::processFailed, QStringLiteral("Ollama exited with status 1.") },
        { "error text not UTF-8", "printf '\\377\\376 broken' >&2; exit 2", true, CliError::processFailed,
            QStringLiteral("Ollama exited with status 2.") },
        { "blank reply", "printf '  \\n\\n \\n'", true, CliError::emptyOutput,
            QStringLiteral("Ollama returned no enhancement text.") },
        { "reply that sanitises to nothing", "printf '<think>only musing</think>\\n'", true, CliError::emptyOutput,
            QStringLiteral("Ollama returned no enhancement text.") },
        { "reply not UTF-8", "printf 'caf\\351 au lait'", true, CliError::emptyOutput,
            QStringLiteral("Ollama returned no enhancement text.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        strip = c.strip;
        // Every case overwrites the same script and gets a new provider, so nothing carries over
        // from the case before.
        provider(script(QStringLiteral("tool"), c.body));
        const auto result = polish();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, int(c.kind));
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST_F(LocalCLIEnhancementProviderTest, TheStripSettingDecidesWhetherWrappersGo)
{
    provider(script(QStringLiteral("tool"), "printf '<think>musing</think>\\nThe text.\\n'"));
    EXPECT_EQ(*polish(), QStringLiteral("The text."));
    // The same provider is used again, which shows that the setting is consulted for each run.
    // With stripping off the tags stay, but the final line break is still trimmed.
    strip = false;
    EXPECT_EQ(*polish(), QStringLiteral("<think>musing</think>\nThe text."));

    // Read from the stored settings: only a stored Boolean turns stripping off.
    UserDefaults defaults(env.path("config/preferences.json"), env.clock());
    EXPECT_TRUE(LocalCLIEnhancementProvider::storedStripSetting(defaults));
    // The text "false" is not a Boolean, so stripping stays on, just as it does when nothing is
    // stored.
    defaults.setString(QStringLiteral("stripEnhancementWrappers"), QStringLiteral("false"));
    EXPECT_TRUE(LocalCLIEnhancementProvider::storedStripSetting(defaults));
    defaults.setBool(QStringLiteral("stripEnhancementWrappers"), false);
    EXPECT_FALSE(LocalCLIEnhancementProvider::storedStripSetting(defaults));
}

TEST_F(LocalCLIEnhancementProviderTest, AToolThatCannotStartGivesTheSystemsReason)
{
    // An explicit path is not rejected while resolving: the missing file shows up only at launch,
    // hence launchFailed and not unavailable.
    provider(env.path("no-such-tool"));
    const auto result = polish();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(CliError::launchFailed));
    EXPECT_FALSE(result.error().message.isEmpty());
}

// A tool that does not read its input before writing, and writes far more than a pipe holds on both
// streams, finishes and is heard out in full.
TEST_F(LocalCLIEnhancementProviderTest, LargeInputOutputAndErrorStreamsNeverStallTheTool)
{
    // The script fills the error stream first, then its output, and never reads the 400,000
    // characters offered to it. A provider that wrote all its input before reading, or read one
    // stream to its end before the other, would wait on the tool while the tool waited on it.
    provider(script(QStringLiteral("tool"),
        "head -c 300000 /dev/zero | tr '\\0' '.' >&2\n"
        "head -c 200000 /dev/zero | tr '\\0' 'a'\n"
        "printf ' end'\n"));
    const QString text(400'000, u'w');
    const auto result = polish(text);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    // 200,000 letters plus the four characters of " end".
    EXPECT_EQ(result->size(), 200'004);
    EXPECT_TRUE(result->endsWith(QStringLiteral("a end")));

    // Megabytes of error text are still drained to the end; the message shows only their start.
    provider(script(QStringLiteral("tool"), "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2\nexit 3\n"));
    const auto failure = polish();
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error().code, int(CliError::processFailed));
    // The excerpt is cut at maxExcerptLength characters and a single ellipsis marks the cut.
    EXPECT_EQ(failure.error().message,
        QStringLiteral("Ollama failed: ") + QString(ServerText::maxExcerptLength, u'e') + QChar(0x2026));
}

// A tool that floods its output is stopped once it passes the cap, long before its time-out; one that
// writes a little over the cap and exits is refused all the same.
TEST_F(LocalCLIEnhancementProviderTest, AToolWritingMoreThanTheCapIsStoppedWithAClearError)
{
    const QString pidFile = env.path("tool.pid");
    // exec keeps the process id, so the number the shell wrote down is that of the endless yes
    // command itself.
    provider(script(QStringLiteral("tool"), "echo $$ > '" + pidFile.toUtf8() + "'\nexec yes\n"));
    auto task = made->polish(QStringLiteral("hello"), QString());
    // The limit here is real time for moving the data. The test does not advance the clock, so the
    // run has to end through the cap and not through the provider's time-out.
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }, 60'000));
    const auto result = await(std::move(task));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(CliError::outputTooLarge));
    EXPECT_EQ(result.error().message, QStringLiteral("Ollama wrote more than 4 MiB of output; it was stopped."));
    const pid_t tool = contents(pidFile).trimmed().toInt();
    ASSERT_GT(tool, 0);
    // Signal 0 delivers nothing and only asks whether the process exists; the call fails once it
    // has ended and been reaped.
    EXPECT_TRUE(waitUntil([&] { return ::kill(tool, 0) != 0; }));

    // One byte over the cap, from a tool that ends by itself: exactly maxOutputBytes is the most
    // that could be accepted.
    provider(script(QStringLiteral("tool"),
        "head -c " + QByteArray::number(LocalCLIEnhancementProvider::maxOutputBytes + 1)
            + " /dev/zero | tr '\\0' 'a'\n"));
    const auto over = polish();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, int(CliError::outputTooLarge));
}

TEST_F(LocalCLIEnhancementProviderTest, AHungToolIsEndedAtItsLimitCountedFromLaunch)
{
    // The tool never reads its input, so a blocking write would already hang before any deadline.
    const QString started = env.path("started");
    provider(script(QStringLiteral("tool"), "touch '" + started.toUtf8() + "'\nexec sleep 600\n"));
    auto task = made->polish(QString(200'000, u'w'), QString());
    // The marker proves that the tool is running before the clock moves; advancing earlier could
    // pass the time before the deadline was set.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }));
    env.clock().advance(LocalCLIEnhancementProvider::timeoutMs);
    const auto result = await(std::move(task));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(CliError::timedOut));
    EXPECT_EQ(result.error().message, QStringLiteral("Ollama enhancement timed out after 30 seconds."));
}

TEST_F(LocalCLIEnhancementProviderTest, AToolThatIgnoresTheTerminationRequestIsKilledWithWhatItStarted)
{
    const QString started = env.path("started");
    const QString childPid = env.path("child.pid");
    // An ignored signal stays ignored in child processes, so the background sleep disregards TERM
    // as well and only a forced kill ends either of them. The child's id is written before the
    // marker, so once the marker exists the id can be read.
    provider(script(QStringLiteral("tool"),
        "trap '' TERM\n"
        "sleep 600 &\n"
        "echo $! > '"
            + childPid.toUtf8()
            + "'\n"
              "touch '"
            + started.toUtf8()
            + "'\n"
              "while :; do sleep 1; done\n"));
    auto task = made->polish(QStringLiteral("hello"), QString());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }));
    const pid_t child = contents(childPid).trimmed().toInt();
    ASSERT_GT(child, 0);

    env.clock().advance(LocalCLIEnhancementProvider::timeoutMs);
    // The request is ignored: nothing ends until the grace has passed.
    EXPECT_FALSE(waitUntil([&] { return task.isReady(); }, 300));
    // The grace counts from the termination request, so the clock moves in two steps: first to the
    // time-out, then past the grace. The error remains timedOut although it was the kill that
    // ended the tool.
    env.clock().advance(LocalCLIEnhancementProvider::killGraceMs);
    const auto result = await(std::move(task));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(CliError::timedOut));
    // The tool's own child went with it.
    EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0; }));
}

// A child the tool leaves behind with its output still open neither holds up the reply nor is ended
// with it: the tool may have started something the user wants running.
TEST_F(LocalCLIEnhancementProviderTest, AToolThatExitsIsHeardAlthoughItsChildKeepsThePipesOpen)
{
    const QString childPid = env.path("child.pid");
    // The sleep inherits the tool's output pipe, so end of file would not arrive for ten minutes.
    // The reply therefore has to be completed by the tool's exit, with whatever was written until
    // then.
    provider(script(QStringLiteral("tool"), "sleep 600 &\necho $! > '" + childPid.toUtf8() + "'\nprintf 'Done.'\n"));
    auto task = made->polish(QStringLiteral("hello"), QString());
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    const auto result = await(std::move(task));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(*result, QStringLiteral("Done."));
    const pid_t child = contents(childPid).trimmed().toInt();
    ASSERT_GT(child, 0);
    // Zero means the child is still alive. The test then kills it itself, because the provider
    // leaves it running.
    EXPECT_EQ(::kill(child, 0), 0);
    ::kill(child, SIGKILL);
}

// The program quitting mid-run ends the tool (reaped, not left a zombie) and what it started.
TEST_F(LocalCLIEnhancementProviderTest, QuittingWhileTheToolRunsEndsItAndItsChildren)
{
    const QString started = env.path("started");
    const QString pids = env.path("pids");
    // Both ids go on one line, the tool's first and the child's second, and are written before the
    // marker that the test waits for.
    provider(script(QStringLiteral("tool"),
        "trap '' TERM\nsleep 600 &\necho $$ $! > '" + pids.toUtf8() + "'\ntouch '" + started.toUtf8()
            + "'\nwhile :; do sleep 1; done\n"));
    auto task = made->polish(QStringLiteral("hello"), QString());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }));
    const QList<QByteArray> ids = contents(pids).trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2);
    const pid_t tool = ids[0].toInt();
    const pid_t child = ids[1].toInt();
    ASSERT_GT(tool, 0);
    ASSERT_GT(child, 0);

    // Destroying the provider stands for quitting. The tool must be gone and reaped by the time
    // this returns, so it is checked without waiting, and the clock is not advanced to let a grace
    // period pass. The child is not the test's own to reap, so its disappearance is polled for.
    made.reset();
    // A zombie would still answer.
    EXPECT_NE(::kill(tool, 0), 0);
    EXPECT_TRUE(waitUntil([&] { return ::kill(child, 0) != 0; }));
}

TEST(LocalCLIEnhancementProviderSearch, CandidatesFollowTheFixedPlacesThenAbsolutePathEntries)
{
    const QStringList fixed { "/opt/homebrew/bin/ollama", "/usr/local/bin/ollama", "/home/u/.local/bin/ollama",
        "/Applications/Ollama.app/Contents/Resources/ollama" };
    struct Case
    {
        QString path;
        QStringList after;
    };
    // Only entries that begin with a slash are kept. In the last case ".", "bin" and "~/bin" go,
    // the tilde not being expanded, and "/opt/tools/" is joined as written, which gives the double
    // slash.
    const Case cases[] = {
        { "", {} },
        // The empty entry is dropped and /usr/local/bin repeats a fixed place.
        { "/usr/bin::/usr/local/bin", { "/usr/bin/ollama" } },
        // Relative entries would resolve against the working folder.
        { ".:bin:/opt/tools/:~/bin", { "/opt/tools//ollama" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalCLIEnhancementProvider::candidatePaths("/home/u", c.path), fixed + c.after)
            << c.path.toStdString();
}

TEST(LocalCLIEnhancementProviderSearch, TheFirstExecutableCandidateWins)
{
    TestEnvironment env;
    // Creates an empty file and its parent folders; the execute permission is all that separates a
    // tool from an ordinary file here.
    const auto place = [&env](const QString& relative, bool executable) {
        QDir().mkpath(QFileInfo(env.path(relative)).path());
        QFile file(env.path(relative));
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | (executable ? QFileDevice::ExeOwner : QFileDevice::Permissions()));
    };
    place("a/ollama", false);
    place("b/ollama/keep", false); // a folder is no tool
    place("c/ollama", true);
    place("d/ollama", true);
    // Searched in order: a holds a file without execute permission, b a folder with the tool's
    // name, and c the first usable match, so d is not reached.
    const QString path = env.path("a") + ":" + env.path("b") + ":" + env.path("c") + ":" + env.path("d");
    EXPECT_EQ(LocalCLIEnhancementProvider::findExecutable(env.path("home"), path), env.path("c/ollama"));
    EXPECT_EQ(LocalCLIEnhancementProvider::findExecutable(env.path("home"), env.path("a")), std::nullopt);

    // A search that finds nothing replaces an earlier find.
    LocalCLIEnhancementProvider::Options options;
    options.homeDirectory = env.path("home");
    options.pathVariable = path;
    LocalCLIEnhancementProvider provider(env.clock(), options);
    await(provider.resolveExecutablePath());
    EXPECT_EQ(provider.detectedPath(), env.path("c/ollama"));
    // Both usable files have to go; with only c removed, the new search would settle on d.
    QFile::remove(env.path("c/ollama"));
    QFile::remove(env.path("d/ollama"));
    await(provider.resolveExecutablePath());
    EXPECT_EQ(provider.detectedPath(), std::nullopt);
}

} // namespace
