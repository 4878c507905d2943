#pragma once

#include "platform/ScreenContext.h"
#include "support/fakes/CallRecorder.h"

#include <QHash>

// The windows a test puts on screen. Each listing is recorded; `listingFails` makes it fail.
class FakeScreenContext : public ScreenContext, public CallRecorder
{
public:
    bool access = true;
    bool listingFails = false;
    QList<ScreenWindow> windows;

    bool hasAccess() override { return access; }
    QCoro::Task<std::optional<QList<ScreenWindow>>> shareableWindows() override
    {
        record(QStringLiteral("ScreenContext.shareableWindows"));
        if (listingFails)
            co_return std::nullopt;
        // A copy: QCoro's co_return moves from a non-const lvalue, which would empty `windows`.
        co_return QList<ScreenWindow>(windows);
    }
    std::optional<QString> windowTitle(quint64 windowId) override
    {
        for (const ScreenWindow& window : windows)
            if (window.id == windowId)
                return window.title;
        return std::nullopt;
    }
};
