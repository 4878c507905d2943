#pragma once

#include <QString>
#include <QStringList>

// What a fake was asked, in order. Fakes of one test can also write to a shared log so the test
// sees the order of calls across services.
class CallRecorder
{
public:
    // Mutable so that const operations of a fake are recorded too.
    mutable QStringList calls;
    QStringList* sharedLog = nullptr;

    void record(const QString& call) const
    {
        calls << call;
        if (sharedLog)
            sharedLog->append(call);
    }
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};
