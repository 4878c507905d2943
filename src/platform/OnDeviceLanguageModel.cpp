/*
 * Supplies the process-wide model: availability() gives unsupportedSystem, which makes
 * isAvailable() false, and respond() ends in an error whatever it is asked.
 */
#include "platform/OnDeviceLanguageModel.h"

namespace {

// Linux has no on-device language model.
class UnsupportedOnDeviceLanguageModel final : public OnDeviceLanguageModel
{
public:
    Availability availability() const override { return Availability::unsupportedSystem; }
    QCoro::Task<Expected<QString>> respond(QString, QString) override
    {
        // The failure comes as the task's result, so callers meet it by awaiting, not by catching.
        co_return unexpected(Error(QStringLiteral("This computer has no on-device language model.")));
    }
};

} // namespace

OnDeviceLanguageModel& OnDeviceLanguageModel::shared()
{
    static UnsupportedOnDeviceLanguageModel system;
    return system;
}
