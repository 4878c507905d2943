#include "platform/OnDeviceLanguageModel.h"

namespace {

// Linux has no on-device language model.
class UnsupportedOnDeviceLanguageModel final : public OnDeviceLanguageModel
{
public:
    Availability availability() const override { return Availability::unsupportedSystem; }
    QCoro::Task<Expected<QString>> respond(QString, QString) override
    {
        co_return unexpected(Error(QStringLiteral("This computer has no on-device language model.")));
    }
};

OnDeviceLanguageModel* s_replacement = nullptr;

} // namespace

OnDeviceLanguageModel& OnDeviceLanguageModel::shared()
{
    static UnsupportedOnDeviceLanguageModel system;
    return s_replacement ? *s_replacement : system;
}

void OnDeviceLanguageModel::setShared(OnDeviceLanguageModel* model)
{
    s_replacement = model;
}
