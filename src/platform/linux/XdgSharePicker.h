#pragma once

#include "platform/SharePicker.h"

// Shares through the freedesktop tools: xdg-email for a mail with an attachment, xdg-open for the
// default application. Each is looked up on PATH when asked, so installing one later is seen.
class XdgSharePicker final : public SharePicker
{
public:
    QList<Service> availableServices() const override;
    bool share(Service service, const QString& filePath) override;
};
