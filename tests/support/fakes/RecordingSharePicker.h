#pragma once

#include "platform/SharePicker.h"
#include "support/fakes/CallRecorder.h"

// Offers the services a test chooses and records each file handed to one; `starts` false stands for
// a tool that could not be started.
class RecordingSharePicker final : public SharePicker, public CallRecorder
{
public:
    QList<Service> availableServices() const override { return services; }
    bool share(Service service, const QString& filePath) override
    {
        record(QStringLiteral("SharePicker.share(%1, %2)")
                   .arg(service == Service::email ? QStringLiteral("email") : QStringLiteral("imageViewer"), filePath));
        return starts;
    }

    QList<Service> services { Service::email, Service::imageViewer };
    bool starts = true;
};
