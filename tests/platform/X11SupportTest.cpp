#include "platform/x11/X11Support.h"

#include "support/XvfbServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

// Two threads, each with its own connection and trap, make requests that fail: each trap catches its
// own connection's errors, and none reaches Xlib's default handler (which would end the process).
TEST(X11ErrorTrapTest, TrapsOnTwoThreadsEachCatchTheirOwnErrors)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start(&error)) << error.toStdString();

    std::atomic<int> caught[2] = { 0, 0 };
    std::atomic<int> wrong[2] = { 0, 0 };
    constexpr int kRounds = 300;
    auto failRequests = [&](int index) {
        Display* display = X11Support::openDisplay(xvfb.displayName());
        ASSERT_NE(display, nullptr);
        for (int round = 0; round < kRounds; ++round) {
            X11Support::ScopedErrorTrap trap(display);
            // No window has this id.
            XMapWindow(display, 0x3fffffff);
            const int code = trap.sync();
            (code == BadWindow ? caught : wrong)[index]++;
            // An error-free request in a trap of its own reports none.
            X11Support::ScopedErrorTrap clean(display);
            XNoOp(display);
            if (clean.sync() != 0)
                wrong[index]++;
        }
        X11Support::closeDisplay(display);
    };
    std::thread first(failRequests, 0);
    std::thread second(failRequests, 1);
    first.join();
    second.join();
    EXPECT_EQ(caught[0], kRounds);
    EXPECT_EQ(caught[1], kRounds);
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}
