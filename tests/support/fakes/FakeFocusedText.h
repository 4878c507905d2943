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
        // A copy: QCoro moves from a non-const lvalue handed to co_return.
        co_return std::optional<QString>(text);
    }
};
