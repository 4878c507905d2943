#include "platform/TerminationSignal.h"

#include "support/WaitUntil.h"

#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

// SIGTERM reaches the main loop as a call, from whichever thread it was raised on, and once the
// object is gone the signal has its default action again.
TEST(TerminationSignalTest, SigtermBecomesACallOnTheMainThreadUntilDestroyed)
{
    int calls = 0;
    Qt::HANDLE calledOn = nullptr;
    {
        TerminationSignal signal([&] {
            ++calls;
            calledOn = QThread::currentThreadId();
        });
        ASSERT_TRUE(signal.isActive());
        std::unique_ptr<QThread> sender(QThread::create([] { ::kill(::getpid(), SIGTERM); }));
        sender->start();
        ASSERT_TRUE(sender->wait(kEventWaitLimitMs));
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
        EXPECT_EQ(calledOn, QThread::currentThreadId());

        ::raise(SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    }
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}
