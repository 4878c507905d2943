#pragma once

#include "platform/Updater.h"

#include <QHostAddress>
#include <memory>

// Lets a test serve the update feed over plain HTTP from 127.0.0.1; any other address needs HTTPS.
class LoopbackFeedAddresses final : public FeedAddressPolicy
{
public:
    bool allows(const QUrl& url) const override
    {
        if (url.scheme() == u"https")
            return true;
        return url.scheme() == u"http" && QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
    }

    static std::shared_ptr<const FeedAddressPolicy> make() { return std::make_shared<LoopbackFeedAddresses>(); }
};
