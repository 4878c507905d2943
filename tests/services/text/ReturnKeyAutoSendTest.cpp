#include "services/text/ReturnKeyAutoSend.h"

#include "platform/EventTap.h"
#include "platform/SerialQueue.h"
#include "support/QtPrinters.h"
#include "support/fakes/FakeKeySynthesizer.h"
#include "support/fakes/ManualClock.h"

#include <gtest/gtest.h>

namespace {

constexpr quint64 kChat = 0x2200004;
constexpr quint64 kTerminal = 0x1e00003;

class ReturnKeyAutoSendTest : public testing::Test
{
protected:
    ReturnKeyAutoSendTest() { keys.setFocus({ kChat, false }); }

    QStringList sentAfter(Clock::Milliseconds elapsed)
    {
        clock.advance(elapsed);
        typingQueue.waitUntilIdle();
        return keys.calls();
    }

    ManualClock clock;
    FakeKeySynthesizer keys;
    SerialQueue typingQueue { QStringLiteral("com.sayloren.typing") };
    ReturnKeyAutoSend autoSend { { keys, clock, typingQueue } };
};

TEST_F(ReturnKeyAutoSendTest, ReturnReachesTheDictationsWindowAfterTheDelay)
{
    autoSend.scheduleSend(false, 0.2, { kChat });
    EXPECT_EQ(sentAfter(199), QStringList {});
    EXPECT_EQ(sentAfter(1), QStringList { QStringLiteral("key(36,0x0)@%1").arg(kChat) });

    // Two in a row: each its own Return at its own time; Shift+Return carries the Shift flag.
    autoSend.scheduleSend(true, 0.2, { kChat });
    clock.advance(100);
    autoSend.scheduleSend(false, 0.2, { kChat });
    EXPECT_EQ(sentAfter(100).mid(1), QStringList { QStringLiteral("key(36,0x20000)@%1").arg(kChat) });
    EXPECT_EQ(sentAfter(100).mid(2), QStringList { QStringLiteral("key(36,0x0)@%1").arg(kChat) });
}

TEST_F(ReturnKeyAutoSendTest, NoReturnWhenTheDictationsWindowLostTheFocus)
{
    autoSend.scheduleSend(false, 0.2, { kChat });
    // The user switched to a terminal meanwhile: it must not receive the Return.
    keys.setFocus({ kTerminal, false });
    EXPECT_EQ(sentAfter(200), QStringList {});

    // A take whose window was unknown sends nothing anywhere.
    autoSend.scheduleSend(false, 0.2, {});
    EXPECT_EQ(sentAfter(200), QStringList {});
}

} // namespace
