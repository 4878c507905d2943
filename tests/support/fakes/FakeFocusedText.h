#pragma once

#include "platform/FocusedText.h"
#include "support/fakes/CallRecorder.h"

// The focused field's text as a test sets it; every read is recorded.
class FakeFocusedText : public FocusedText, public CallRecorder
{
public:
    std::optional<QString> text;

    QCoro::Task<std::optional<QString>> readFocusedText() override
    {
        record(QStringLiteral("FocusedText.readFocusedText"));
        co_return text;
    }
};
