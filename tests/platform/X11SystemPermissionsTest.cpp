#include "platform/x11/X11SystemPermissions.h"

#include "platform/pulse/PulseAudioDevices.h"
#include "support/PulseAudioServer.h"
#include "support/ScopedVariable.h"
#include "support/XvfbServer.h"

#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The microphone is there when a real sound server lists an input device: the monitor of its output
// does not count. Of a server that went away nothing is known: the press goes on to the capture, which
// says that the server cannot be reached.
TEST(X11SystemPermissionsTest, TheMicrophoneIsAuthorizedWhileTheSoundServerListsAnInput)
{
    PulseAudioServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    X11SystemPermissions permissions(std::make_unique<PulseAudioDevices>(server.serverAddress().toUtf8()));
    const auto answer = [&permissions] {
        bool granted = false;
        permissions.requestMicrophoneAccess([&granted](bool given) { granted = given; });
        return std::pair { permissions.microphoneAuthorization(), granted };
    };

    EXPECT_EQ(answer(), std::pair(MicrophoneAuthorization::denied, false)) << "only the output's monitor";

    ASSERT_TRUE(server.pactl(
        { "load-module", "module-remap-source", "master=" + server.monitorSourceName(), "source_name=test_microphone" },
        &error))
        << error.toStdString();
    EXPECT_EQ(answer(), std::pair(MicrophoneAuthorization::authorized, true));

    server.stop();
    EXPECT_EQ(answer(), std::pair(MicrophoneAuthorization::authorized, true)) << "the server is gone";
}

// A server that hangs holds each question until its deadline; it is asked once, not at every app
// activation, menu opening and press that follow, and no microphone is reported missing meanwhile.
TEST(X11SystemPermissionsTest, AHungServerIsWaitedForOnce)
{
    PulseAudioServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    X11SystemPermissions permissions(std::make_unique<PulseAudioDevices>(server.serverAddress().toUtf8()));
    ASSERT_EQ(permissions.microphoneAuthorization(), MicrophoneAuthorization::denied) << "only the output's monitor";

    ASSERT_EQ(::kill(pid_t(server.processId()), SIGSTOP), 0);
    EXPECT_EQ(permissions.microphoneAuthorization(), MicrophoneAuthorization::authorized);
    QElapsedTimer elapsed;
    elapsed.start();
    for (int question = 0; question < 3; ++question)
        EXPECT_EQ(permissions.microphoneAuthorization(), MicrophoneAuthorization::authorized);
    EXPECT_LT(elapsed.elapsed(), PulseConnection::kRequestTimeoutMs / 2);
    ::kill(pid_t(server.processId()), SIGCONT);
}

// Window titles come from the X11 window list: screen capture can be had while a display answers
// (an X11 session or XWayland), and not where none does.
TEST(X11SystemPermissionsTest, ScreenCaptureIsAvailableOnlyWhileAnX11DisplayAnswers)
{
    X11SystemPermissions permissions;
    XvfbServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_TRUE(permissions.screenCaptureAvailable());
    EXPECT_TRUE(permissions.screenCapturePreflight());

    const QByteArray gone = server.displayName();
    server.stop();
    for (const char* display : { gone.constData(), static_cast<const char*>(nullptr) }) {
        SCOPED_TRACE(display ? display : "DISPLAY unset");
        ScopedVariable variable("DISPLAY", display);
        EXPECT_FALSE(permissions.screenCaptureAvailable());
        EXPECT_FALSE(permissions.screenCapturePreflight());
    }
}

} // namespace
