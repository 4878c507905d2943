#pragma once

#include "platform/SleepInhibitor.h"
#include "support/fakes/CallRecorder.h"

#include <optional>

// Records every hold taken and given back; a test scripts a refusal with `refusal`.
class FakeSleepInhibitor : public SleepInhibitor, public CallRecorder
{
public:
    std::optional<QString> refusal;
    quint32 nextCookie = 41;

    Expected<quint32> inhibit(const QString& reason) override
    {
        record(QStringLiteral("inhibit(%1)").arg(reason));
        if (refusal)
            return unexpected(Error(*refusal));
        return ++nextCookie;
    }
    void uninhibit(quint32 cookie) override { record(QStringLiteral("uninhibit(%1)").arg(cookie)); }
};
