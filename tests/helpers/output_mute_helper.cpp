// A run of the app that is killed during a take, for the test of giving muted streams back after a
// crash.
//   output_mute_helper <journal path>   mute the sound server's other streams as a take does, print
//                                       "muted <count>", then wait for standard input to close
#include "services/audio/OutputStreamMuter.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2)
        return 64;
    OutputStreamMuter muter(PlaybackStreams::create(), app.arguments().at(1));
    muter.muteOutputDevices();
    std::printf("muted %d\n", int(muter.mutedDeviceIDs().size()));
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
    return 0;
}
