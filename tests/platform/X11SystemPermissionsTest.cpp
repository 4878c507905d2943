#include "platform/x11/X11SystemPermissions.h"

#include "platform/pulse/PulseAudioDevices.h"
#include "support/PulseAudioServer.h"

#include <gtest/gtest.h>

namespace {

// The microphone is there when a real sound server lists an input device: the monitor of its output
// does not count, a server that went away lists nothing.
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
    EXPECT_EQ(answer(), std::pair(MicrophoneAuthorization::denied, false)) << "the server is gone";
}

} // namespace
