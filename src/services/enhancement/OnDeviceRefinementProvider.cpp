/*
 * Cleans up a transcript by passing it to the system language model and turns failures into an
 * Error with a readable message. A call to refine() checks in order: blank text, availability, the
 * model's answer, then whether that answer holds anything. The only state is a reference to the
 * model, which must outlive the provider and its running calls.
 */
#include "services/enhancement/OnDeviceRefinementProvider.h"

#include "core/TextMetrics.h"
#include "platform/OnDeviceLanguageModel.h"

namespace {

using Availability = OnDeviceLanguageModel::Availability;

// The desktop's own wording: Linux offers no operating-system language model to run the cleanup.
const QString kUnsupportedSystem
    = QStringLiteral("On-device cleanup needs the system's own language model, which Linux does not have.");

// The enum value becomes the error code, so reordering ErrorCase changes the codes callers see:
// modelUnavailable is 0, unsupportedOS 1 and emptyResponse 2. The reason shows up only in the text
// for modelUnavailable.
Error refinementError(OnDeviceRefinementProvider::ErrorCase kind, const QString& reason = {})
{
    return Error(OnDeviceRefinementProvider::description(kind, reason), static_cast<int>(kind));
}

} // namespace

OnDeviceRefinementProvider::OnDeviceRefinementProvider(OnDeviceLanguageModel& model)
    : m_model(model)
{ }

QString OnDeviceRefinementProvider::description(ErrorCase kind, const QString& reason)
{
    switch (kind) {
    case ErrorCase::modelUnavailable:
        return QStringLiteral("The on-device model is not available: ") + reason;
    case ErrorCase::unsupportedOS:
        return kUnsupportedSystem;
    case ErrorCase::emptyResponse:
        return QStringLiteral("The on-device model returned nothing. Using the original text.");
    }
    return QString();
}

std::optional<QString> OnDeviceRefinementProvider::unavailabilityMessage() const
{
    switch (m_model.availability()) {
    case Availability::available:
        return std::nullopt;
    case Availability::unsupportedSystem:
        return kUnsupportedSystem;
    case Availability::deviceNotEligible:
        return QStringLiteral("This computer cannot run the system language model.");
    case Availability::intelligenceNotEnabled:
        return QStringLiteral("The system language model is turned off on this computer.");
    case Availability::modelNotReady:
        return QStringLiteral("The on-device model is still preparing. Try again shortly.");
    case Availability::otherReason:
        break;
    }
    return QStringLiteral("The on-device model is unavailable.");
}

// Both strings are taken by value so that the coroutine keeps its own copies while it waits for
// the model.
QCoro::Task<Expected<QString>> OnDeviceRefinementProvider::refine(QString text, QString instructions)
{
    const QString trimmedText = TextMetrics::trimmed(text);
    if (trimmedText.isEmpty())
        co_return text;
    if (m_model.availability() == Availability::unsupportedSystem)
        co_return unexpected(refinementError(ErrorCase::unsupportedOS));
    if (m_model.availability() != Availability::available) {
        // The model may have become ready between the two reads.
        co_return unexpected(
            refinementError(ErrorCase::modelUnavailable, unavailabilityMessage().value_or(QStringLiteral("unknown"))));
    }

    const Expected<QString> answer = co_await m_model.respond(instructions, trimmedText);
    // The model's own message is kept, and -1 lies outside the ErrorCase values 0 to 2, so the two
    // kinds of failure stay apart.
    if (!answer)
        co_return unexpected(Error(answer.error().message, -1));
    const QString refined = TextMetrics::trimmed(*answer);
    if (refined.isEmpty())
        co_return unexpected(refinementError(ErrorCase::emptyResponse));
    co_return refined;
}
