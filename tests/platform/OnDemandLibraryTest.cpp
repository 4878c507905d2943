/*
 * Checks that OnDemandLibrary runs its opening function once, keeps the outcome, success or error,
 * and gives it to later callers. get() waits for the opening, while outcome() answers at once and
 * is empty until the opening has ended. The first test holds the opening on a promise to look at
 * the state in between.
 */
#include "platform/OnDemandLibrary.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

struct OpenedLibrary
{
    int id = 0;
};

using Opening = OnDemandLibrary<OpenedLibrary>::Outcome;

TEST(OnDemandLibrary, WorkersAskingAtOnceShareOneOpeningThatDoesNotHoldUpAskingWhatItGave)
{
    std::promise<void> openingStarted;
    std::promise<void> letOpeningFinish;
    std::shared_future<void> finish = letOpeningFinish.get_future().share();
    std::atomic<int> openings = 0;
    OnDemandLibrary<OpenedLibrary> library([&]() -> Opening {
        // Only the first opening signals, as a second set_value would throw before the count could
        // be checked.
        if (++openings == 1)
            openingStarted.set_value();
        finish.wait();
        return std::make_shared<const OpenedLibrary>(OpenedLibrary { 7 });
    });
    EXPECT_FALSE(library.outcome());

    std::future<Opening> first = std::async(std::launch::async, [&] { return library.get(); });
    openingStarted.get_future().wait();
    // May reach get() during or after the opening; both must give the same object.
    std::future<Opening> second = std::async(std::launch::async, [&] { return library.get(); });

    // The main thread asks whether the library is known while a worker opens it: it must not wait
    // for the opening, which may take seconds.
    std::future<bool> known = std::async(std::launch::async, [&] { return library.outcome().has_value(); });
    // The limit turns a blocking outcome() into a failure instead of a hang. The opening is
    // released before the assertion, because futures from std::async wait for their tasks when
    // destroyed.
    const bool answered = known.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    letOpeningFinish.set_value();
    ASSERT_TRUE(answered) << "outcome() waited for the opening";
    EXPECT_FALSE(known.get());

    const Opening a = first.get();
    const Opening b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(openings.load(), 1);
    ASSERT_TRUE(library.outcome() && *library.outcome());
    EXPECT_EQ((**library.outcome())->id, 7);
}

TEST(OnDemandLibrary, AFailedOpeningIsEveryCallersOutcomeAndNotRepeated)
{
    int openings = 0;
    OnDemandLibrary<OpenedLibrary> library([&]() -> Opening {
        ++openings;
        return unexpected(Error(QStringLiteral("libx.so: cannot open shared object file")));
    });
    for (int i = 0; i < 2; ++i) {
        const Opening outcome = library.get();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, QStringLiteral("libx.so: cannot open shared object file"));
    }
    EXPECT_EQ(openings, 1);
    // The outer optional is set because the opening ended; the inner value is false because it
    // failed.
    ASSERT_TRUE(library.outcome());
    EXPECT_FALSE(*library.outcome());
}

} // namespace
