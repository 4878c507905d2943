#pragma once

#include "platform/OnDeviceLanguageModel.h"
#include "support/fakes/CallRecorder.h"

#include <QList>

// An on-device model that is as available as a test says and answers from a script. Each session
// is recorded as "respond(<instructions>|<prompt>)".
class FakeOnDeviceLanguageModel : public OnDeviceLanguageModel, public CallRecorder
{
public:
    Availability state = Availability::available;
    // Given out in order; once used up every answer is the last one.
    QList<Expected<QString>> answers { Expected<QString>(QStringLiteral("Refined.")) };

    Availability availability() const override
    {
        record(QStringLiteral("availability"));
        return state;
    }
    QCoro::Task<Expected<QString>> respond(QString instructions, QString prompt) override
    {
        record(QStringLiteral("respond(") + instructions + u'|' + prompt + u')');
        const Expected<QString> answer = answers.size() > 1 ? answers.takeFirst() : answers.first();
        co_return answer;
    }
};
