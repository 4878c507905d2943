/*
 * Checks how a provider refines text with a language model on the machine itself, using a fake
 * that records questions as strings such as respond(instructions|text). A test sets the fake's
 * state or queues its answers, builds the provider over it, awaits the task a call returns and
 * compares the text or the error. The last test replaces the fake with the shared model of the
 * running system, so its result depends on the platform.
 */
#include "services/enhancement/OnDeviceRefinementProvider.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/fakes/FakeOnDeviceLanguageModel.h"

#include <gtest/gtest.h>

namespace {

// Used both as the readiness message and as the refusal, and compared word for word, so a change
// of wording in the provider has to be made here too.
const QString kUnsupported
    = QStringLiteral("On-device cleanup needs the system's own language model, which Linux does not have.");

using Availability = OnDeviceLanguageModel::Availability;
using RefineError = OnDeviceRefinementProvider::ErrorCase;

// The text, or the failure's text in angle brackets.
QString textOf(QCoro::Task<Expected<QString>>&& task)
{
    // The task is consumed here, so a caller passes a fresh one. A failure turns into marked text
    // such as <Guardrail.>, and a failed comparison then shows the reason.
    const Expected<QString> result = await(std::move(task));
    return result ? *result : QStringLiteral("<") + result.error().message + QStringLiteral(">");
}

TEST(OnDeviceRefinementProvider, ReadinessAndRefusalFollowTheModelsAvailability)
{
    struct Case
    {
        Availability state;
        // An optional, because a model that is ready has no message at all rather than an empty
        // one.
        std::optional<QString> message;
        RefineError refusal;
        QString refusalText;
    };
    // A refusal puts this in front of the readiness message in four of the five cases. The
    // unsupported system is the exception: its message comes back unchanged and with its own error
    // code.
    const QString prefix = QStringLiteral("The on-device model is not available: ");
    const Case cases[] = {
        { Availability::unsupportedSystem, kUnsupported, RefineError::unsupportedOS, kUnsupported },
        { Availability::deviceNotEligible, QStringLiteral("This computer cannot run the system language model."),
            RefineError::modelUnavailable, prefix + "This computer cannot run the system language model." },
        { Availability::intelligenceNotEnabled,
            QStringLiteral("The system language model is turned off on this computer."), RefineError::modelUnavailable,
            prefix + "The system language model is turned off on this computer." },
        { Availability::modelNotReady, QStringLiteral("The on-device model is still preparing. Try again shortly."),
            RefineError::modelUnavailable, prefix + "The on-device model is still preparing. Try again shortly." },
        { Availability::otherReason, QStringLiteral("The on-device model is unavailable."),
            RefineError::modelUnavailable, prefix + "The on-device model is unavailable." },
    };
    for (const Case& c : cases) {
        // A new fake for each state keeps the calls recorded for one case out of the count of the
        // next.
        FakeOnDeviceLanguageModel model;
        model.state = c.state;
        OnDeviceRefinementProvider provider(model);
        EXPECT_EQ(provider.unavailabilityMessage(), c.message);
        const auto result = await(provider.refine(QStringLiteral("hello there"), QStringLiteral("Be brief.")));
        // Stops the test here, because the lines below read an error that exists only when the
        // call failed.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, int(c.refusal));
        EXPECT_EQ(result.error().message, c.refusalText);
        // The refusal has to come before the model is asked, so no such question may be recorded.
        EXPECT_EQ(model.count(QStringLiteral("respond(Be brief.|hello there)")), 0);
    }

    FakeOnDeviceLanguageModel ready;
    EXPECT_EQ(OnDeviceRefinementProvider(ready).unavailabilityMessage(), std::nullopt);
}

TEST(OnDeviceRefinementProvider, ABlankTextComesBackUntouchedWhateverTheModel)
{
    FakeOnDeviceLanguageModel model;
    // With this state any other text is refused, so getting the blanks back shows that blank input
    // is handled before availability matters.
    model.state = Availability::unsupportedSystem;
    OnDeviceRefinementProvider provider(model);
    EXPECT_EQ(textOf(provider.refine(QStringLiteral(" \n \n"), QStringLiteral("x"))), QStringLiteral(" \n \n"));
    EXPECT_TRUE(model.calls.isEmpty());
}

TEST(OnDeviceRefinementProvider, EachRefinementIsItsOwnSessionAndItsAnswerIsTrimmed)
{
    FakeOnDeviceLanguageModel model;
    // The answers are used up in order: the refine call gets the first and the polish call the
    // second. The line breaks around the first must be gone from the result.
    model.answers
        = { Expected<QString>(QStringLiteral("\n\nFirst answer.\n")), Expected<QString>(QStringLiteral("Second.")) };
    OnDeviceRefinementProvider provider(model);
    EXPECT_EQ(textOf(provider.refine(QStringLiteral("  one \n"), QStringLiteral("Rules A"))),
        QStringLiteral("First answer."));
    EXPECT_EQ(textOf(provider.polish(QStringLiteral("two"), QStringLiteral("Rules B"))), QStringLiteral("Second."));
    // The model is given the trimmed text and only the instructions of its own call.
    EXPECT_EQ(model.count(QStringLiteral("respond(Rules A|one)")), 1);
    // A count of one for this exact string also shows that nothing from the first call, neither
    // "Rules A" nor "one", was carried into the second.
    EXPECT_EQ(model.count(QStringLiteral("respond(Rules B|two)")), 1);
}

TEST(OnDeviceRefinementProvider, AnEmptyAnswerOrTheModelsOwnFailureIsReported)
{
    FakeOnDeviceLanguageModel model;
    // The first answer has only whitespace, so trimming leaves nothing and it counts as empty. The
    // second is a failure of the model, whose message must arrive without a prefix.
    model.answers = { Expected<QString>(QStringLiteral(" \n\t ")), unexpected(Error(QStringLiteral("Guardrail."))) };
    OnDeviceRefinementProvider provider(model);
    const auto empty = await(provider.refine(QStringLiteral("hello"), QString()));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, int(RefineError::emptyResponse));
    EXPECT_EQ(empty.error().message, QStringLiteral("The on-device model returned nothing. Using the original text."));
    const auto failed = await(provider.refine(QStringLiteral("hello"), QString()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("Guardrail."));
}

TEST(OnDeviceRefinementProvider, ThisSystemHasNoOnDeviceModel)
{
    // No fake here: the shared model itself has to report the unsupported state, so this test
    // holds only on a system without such a model.
    OnDeviceRefinementProvider provider(OnDeviceLanguageModel::shared());
    EXPECT_EQ(provider.unavailabilityMessage(), kUnsupported);
    EXPECT_FALSE(OnDeviceLanguageModel::isAvailable());
}

} // namespace
