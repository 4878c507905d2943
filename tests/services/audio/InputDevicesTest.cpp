/*
 * Checks how input devices are classified, listed and chosen, and how a closed lid or a pick made
 * during a take changes the choice. The first tests are pure or use a made-up lid folder; the rest
 * talk to a real PulseAudio server. In the fixture the devices are real sources on that server,
 * but the recorded sound comes from a file, so frame counts can be exact. The tests read the
 * default source back from the server to confirm that a switch really took place.
 */
#include "CaptureTestSupport.h"
#include "platform/LidState.h"
#include "platform/pulse/PulseAudioDevices.h"
#include "platform/pulse/PulseAudioInput.h"
#include "services/audio/CaptureAudioManager.h"
#include "services/audio/ClamshellDetector.h"
#include "support/AudioFixtures.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/UnpacedFileAudioInput.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <gtest/gtest.h>

namespace {

// Order decides when a name holds several fragments: "USB Bluetooth Adapter" is Bluetooth, not
// USB. Case does not matter, as "INTERNAL Microphone" shows. A name without a known fragment, such
// as "Podcast Mic Stereo", falls back to External with the plain "mic" icon. "MacBook Pro
// Microphone" does so too, while "External Mic" has the same type but another icon, so both fields
// are compared.
TEST(InputDevicesTest, devicesAreTypedByTheFirstFragmentOfTheirName)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* icon;
    };
    const Case cases[] = {
        { "AirPods Pro", "Bluetooth", "airpodspro" },
        { "Bluetooth Headset", "Bluetooth", "wave.3.right" },
        { "USB Bluetooth Adapter", "Bluetooth", "wave.3.right" },
        { "Studio Display Microphone", "Display", "display" },
        { "HDMI Audio", "Display", "display" },
        { "MacBook Pro Microphone", "External", "mic" },
        { "Built-in Microphone", "Internal", "mic.fill" },
        { "INTERNAL Microphone", "Internal", "mic.fill" },
        { "USB Audio CODEC", "USB", "mic.badge.plus" },
        { "External Mic", "External", "mic.badge.plus" },
        { "Podcast Mic Stereo", "External", "mic" },
    };
    for (const Case& c : cases) {
        const CaptureAudioManager::DeviceClass kind = CaptureAudioManager::classifyDevice(QString::fromUtf8(c.name));
        EXPECT_EQ(kind.type, QLatin1String(c.type)) << c.name;
        EXPECT_EQ(kind.icon, QLatin1String(c.icon)) << c.name;
    }
}

TEST(InputDevicesTest, aClosedLidPrefersTheFirstOtherInputOnlyOverABuiltInMicrophone)
{
    using ClamshellDetector::Candidate;
    // Device 2 is skipped although it is not the current one, because its name also counts as
    // built in. Of the two left, 3 wins over 4 by its place in the list.
    const QList<Candidate> devices = { { "1", "MacBook Pro Microphone" }, { "2", "iMac Microphone" },
        { "3", "USB Audio CODEC" }, { "4", "Jabra Headset" } };
    EXPECT_EQ(ClamshellDetector::preferredExternalInput(QStringLiteral("1"), "MacBook Pro Microphone", devices, true),
        (Candidate { "3", "USB Audio CODEC" }));
    // An external input already in use stays; an open lid or no current device changes nothing.
    EXPECT_FALSE(ClamshellDetector::preferredExternalInput(QStringLiteral("3"), "USB Audio CODEC", devices, true));
    EXPECT_FALSE(
        ClamshellDetector::preferredExternalInput(QStringLiteral("1"), "MacBook Pro Microphone", devices, false));
    EXPECT_FALSE(ClamshellDetector::preferredExternalInput(std::nullopt, "MacBook Pro Microphone", devices, true));
    // Only built-in microphones: nothing to move to.
    EXPECT_FALSE(ClamshellDetector::preferredExternalInput(
        QStringLiteral("1"), "Built in Mic", { { "1", "Built in Mic" }, { "2", "Internal Microphone" } }, true));
}

// A folder laid out as /proc's ACPI lid buttons.
class FakeProc
{
public:
    // Writing the same lid again replaces its state, while lids written earlier stay in the
    // folder. A test can therefore change one lid step by step or add a second one.
    void setLid(const QString& lid, const QByteArray& state)
    {
        const QString folder = m_dir.filePath(QStringLiteral("acpi/button/lid/") + lid);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/state"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(state);
    }
    QString root() const { return m_dir.path(); }

private:
    // Removes the folder when the object goes, so it has to outlive the LidState that reads from
    // it.
    QTemporaryDir m_dir;
};

TEST(InputDevicesTest, theLidIsClosedOnlyWhenTheFirstLidSaysSo)
{
    FakeProc proc;
    EXPECT_FALSE(LidState(proc.root()).isLidClosed()) << "no lid button";
    proc.setLid(QStringLiteral("LID0"), "state:      closed\n");
    EXPECT_TRUE(LidState(proc.root()).isLidClosed());
    proc.setLid(QStringLiteral("LID0"), "state:      open\n");
    EXPECT_FALSE(LidState(proc.root()).isLidClosed());
    // The word "closed" alone is not enough: without the "state:" label the lid counts as open,
    // which leaves the input device alone.
    proc.setLid(QStringLiteral("LID0"), "closed but garbled\n");
    EXPECT_FALSE(LidState(proc.root()).isLidClosed());
    proc.setLid(QStringLiteral("LID0"), "state: open\n");
    proc.setLid(QStringLiteral("LID1"), "state: closed\n");
    EXPECT_FALSE(LidState(proc.root()).isLidClosed()) << "the first lid by name decides";
}

TEST(InputDevicesTest, aSoundServerThatRestartedIsReachedOnTheFirstRequestAfter)
{
    PulseAudioServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    PulseAudioDevices devices(server.serverAddress().toUtf8());
    // This request succeeds before the restart, so the same object then has to recover from a
    // server that went away.
    ASSERT_TRUE(devices.inputDevices());

    // The server restarts (as after an upgrade) while nothing is asked of it.
    server.stop();
    // The object keeps the address it was constructed with, so the restarted server has to answer
    // there again.
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_TRUE(devices.inputDevices());
    EXPECT_TRUE(devices.defaultSourceName());
}

// Two microphones of a real PulseAudio server: one named like the computer's own, one on USB.
class ServerInputDevicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The server is shared between tests, so whatever a test loads into it must be unloaded in
        // TearDown.
        server = PulseAudioServer::shared();
        ASSERT_TRUE(server) << PulseAudioServer::sharedStartError().toStdString();
        builtIn = addSource(QStringLiteral("sayloren_builtin_mic"), QStringLiteral("MacBook Pro Microphone"));
        usb = addSource(QStringLiteral("sayloren_usb_mic"), QStringLiteral("USB Audio CODEC"));
        // addSource reports trouble by an empty id, and its own EXPECT does not stop the test, so
        // the check is repeated here as a fatal one.
        ASSERT_FALSE(builtIn.isEmpty());
        ASSERT_FALSE(usb.isEmpty());
        // Makes every test start from the built-in microphone. The source has to be loaded before
        // it can be named as the default.
        ASSERT_TRUE(server->pactl({ QStringLiteral("set-default-source"), QStringLiteral("sayloren_builtin_mic") }));
    }
    // GoogleTest calls this even after a fatal failure in SetUp. If there was no server, the list
    // is empty and the null pointer is not used.
    void TearDown() override
    {
        for (const QByteArray& module : modules)
            server->pactl({ QStringLiteral("unload-module"), QString::fromLatin1(module) });
    }

    // Loads a null source and returns its id (its index) in decimal.
    QString addSource(const QString& name, const QString& description)
    {
        QString error;
        // pactl prints the index of the loaded module, the number that unload-module needs later.
        // The quotes keep a description with spaces together as one module argument.
        const std::optional<QByteArray> module = server->pactl(
            { QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                QStringLiteral("source_name=") + name, QStringLiteral("description='%1'").arg(description) },
            &error);
        EXPECT_TRUE(module) << error.toStdString();
        if (!module)
            return {};
        // Recorded before the device is looked up, so the module is unloaded even if the lookup
        // below fails.
        modules.append(module->trimmed());
        const std::optional<QList<AudioInputDeviceInfo>> all = devices.inputDevices();
        if (!all)
            return {};
        // The device list carries the description as its name, not the source_name, so that is
        // what is matched.
        for (const AudioInputDeviceInfo& device : *all) {
            if (device.name == description)
                return QString::number(device.id);
        }
        return {};
    }

    // Asks the server through pactl and not through the manager, so a manager that only believes
    // it has switched is caught.
    QString defaultSource() const
    {
        const std::optional<QByteArray> info = server->pactl({ QStringLiteral("get-default-source") });
        return info ? QString::fromUtf8(info->trimmed()) : QString();
    }

    // The manager gets the address of `lid`, so the caller must keep it alive longer than the
    // manager; the tests do this by declaring it first.
    std::unique_ptr<CaptureAudioManager> makeManager(const QString& inputFile, const LidState& lid)
    {
        CaptureAudioManager::Dependencies deps;
        deps.makeInput = [this, inputFile]() -> std::unique_ptr<AudioInput> {
            auto input = std::make_unique<UnpacedFileAudioInput>(inputFile);
            // Not owned here: it points at the newest input and may be used only while the manager
            // still holds that input.
            lastInput = input.get();
            return input;
        };
        // Both optional helpers are given as null, so the tests run without voice detection and
        // without holding the screen awake.
        deps.vadManager = [] { return static_cast<VADManager*>(nullptr); };
        deps.sleepPreventer = [] { return static_cast<ScreenSleepPreventer*>(nullptr); };
        deps.clock = &env.clock();
        deps.devices = &devices;
        deps.lidState = &lid;
        return std::make_unique<CaptureAudioManager>(std::move(deps));
    }

    PulseAudioServer* server = nullptr;
    PulseAudioDevices devices;
    TestEnvironment env;
    UnpacedFileAudioInput* lastInput = nullptr;
    QList<QByteArray> modules;
    QString builtIn;
    QString usb;
};

TEST_F(ServerInputDevicesTest, theListHoldsTheServersMicrophonesWithTheDefaultMarked)
{
    // No lid is ever set, so it reads as open and cannot influence the choice.
    FakeProc proc;
    const LidState lid(proc.root());
    auto manager = makeManager(env.path(QStringLiteral("none.wav")), lid);
    const QList<AudioDevice> listed = manager->listInputDevices();
    // The monitor of the test sink records an output: it is not listed.
    for (const AudioDevice& device : listed)
        EXPECT_FALSE(device.name.startsWith(QStringLiteral("Monitor of"))) << device.name.toStdString();
    const AudioDevice expectedBuiltIn { builtIn, QStringLiteral("MacBook Pro Microphone"), QStringLiteral("External"),
        QStringLiteral("mic"), true };
    const AudioDevice expectedUsb { usb, QStringLiteral("USB Audio CODEC"), QStringLiteral("USB"),
        QStringLiteral("mic.badge.plus"), false };
    EXPECT_TRUE(listed.contains(expectedBuiltIn));
    EXPECT_TRUE(listed.contains(expectedUsb));
    EXPECT_EQ(manager->currentInputDevice(), expectedBuiltIn);

    // With no take running, the pick goes to the server's default at once and the manager's
    // current device follows.
    manager->setInputDevice(usb);
    EXPECT_EQ(defaultSource(), QStringLiteral("sayloren_usb_mic"));
    ASSERT_TRUE(manager->currentInputDevice());
    EXPECT_EQ(manager->currentInputDevice()->id, usb);
    EXPECT_TRUE(manager->currentInputDevice()->isDefault);
    // The next take records from it at once.
    const std::unique_ptr<AudioInput> input = AudioInput::create();
    auto* pulseInput = dynamic_cast<PulseAudioInput*>(input.get());
    ASSERT_TRUE(pulseInput);
    ASSERT_TRUE(pulseInput->deviceFormat());
    EXPECT_EQ(pulseInput->sourceName(), QByteArray("sayloren_usb_mic"));

    // Texts that are no device id, and an id the server does not have, change nothing.
    for (const QString& text : { QStringLiteral("abc"), QString(), QStringLiteral(" 1"), QStringLiteral("-1"),
             QStringLiteral("4294967296"), QStringLiteral("999999") }) {
        // 4294967296 is 2^32, one more than a 32-bit index can hold, and must not wrap round to 0.
        // 999999 is a valid number that no source has. After each text both the server and the
        // manager must still be on the USB source.
        manager->setInputDevice(text);
        EXPECT_EQ(defaultSource(), QStringLiteral("sayloren_usb_mic")) << text.toStdString();
        EXPECT_EQ(manager->currentInputDevice()->id, usb) << text.toStdString();
    }
}

TEST_F(ServerInputDevicesTest, aClosedLidMovesTheTakeFromTheBuiltInMicrophoneBeforeItStarts)
{
    const QString tone = env.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(tone, 440.0, 0.5, 0.2, 16000, 1, QStringLiteral("16")));
    FakeProc proc;
    proc.setLid(QStringLiteral("LID0"), "state:      open\n");
    const LidState lid(proc.root());
    auto manager = makeManager(tone, lid);

    // With the lid open the method returns before it asks for devices, so the manager does not yet
    // know a current one.
    EXPECT_FALSE(manager->routeInputForClosedLid());
    EXPECT_FALSE(manager->currentInputDevice()) << "an open lid does not even list the devices";

    proc.setLid(QStringLiteral("LID0"), "state:      closed\n");
    // Nothing else is called between closing the lid and this line, so startRecording itself does
    // the routing.
    ASSERT_TRUE(manager->startRecording().isStarted());
    EXPECT_EQ(defaultSource(), QStringLiteral("sayloren_usb_mic"));
    ASSERT_TRUE(manager->currentInputDevice());
    EXPECT_EQ(manager->currentInputDevice()->name, QStringLiteral("USB Audio CODEC"));
    ASSERT_TRUE(lastInput->waitUntilFinished(kEventWaitLimitMs));
    ASSERT_TRUE(manager->stopRecording(AudioManager::AudioEngine::whisper));

    // Already on the external input: the next take changes nothing.
    EXPECT_FALSE(manager->routeInputForClosedLid());
    EXPECT_EQ(defaultSource(), QStringLiteral("sayloren_usb_mic"));
}

TEST_F(ServerInputDevicesTest, aDevicePickedDuringATakeWaitsForItsEndAndTheTakeLosesNothing)
{
    const QString tone = env.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(AudioFixtures::makeTone(tone, 440.0, 0.5, 0.5, 16000, 1, QStringLiteral("float")));
    FakeProc proc;
    const LidState lid(proc.root());
    auto manager = makeManager(tone, lid);
    // Lets the manager learn its current device, which is compared with the built-in one further
    // down.
    manager->listInputDevices();
    ASSERT_TRUE(manager->startRecording().isStarted());
    const std::optional<AudioFormat> format = manager->recordingFormat();

    // During a take the pick is only stored as pending. Switching now would change the device, and
    // perhaps the format, in the middle of the recording.
    manager->setInputDevice(usb);
    // The take goes on as it was: still recording, same device, same format.
    EXPECT_TRUE(manager->isRecording());
    EXPECT_EQ(manager->recordingFormat(), format);
    EXPECT_EQ(defaultSource(), QStringLiteral("sayloren_builtin_mic"));
    EXPECT_EQ(manager->pendingInputDevice(), usb);
    EXPECT_EQ(manager->currentInputDevice()->id, builtIn);

    // The file must be delivered to its end before the stop; otherwise the frame count would
    // depend on timing.
    ASSERT_TRUE(lastInput->waitUntilFinished(kEventWaitLimitMs));
    const std::optional<QByteArray> bytes = manager->stopRecording(AudioManager::AudioEngine::whisper);
    ASSERT_TRUE(bytes);
    auto recorded = readAudioBytes(env.root(), *bytes, "caf");
    ASSERT_TRUE(recorded);
    // 8000 frames are half a second at 16000 Hz, the full length of the tone.
    EXPECT_EQ(recorded->frameCount(), 8000) << "every frame said before and after the pick is kept";

    // The take is over: the picked device is the default for the next one.
    EXPECT_EQ(defaultSource(), QStringLiteral("sayloren_usb_mic"));
    EXPECT_FALSE(manager->pendingInputDevice());
    EXPECT_EQ(manager->currentInputDevice()->id, usb);
}

} // namespace
