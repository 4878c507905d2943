#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Reads the text of the field that has the keyboard focus in the front application, where that
// application exposes it to assistive technology. On Linux that is AT-SPI over D-Bus; an application
// that does not take part, or a desktop without the accessibility bus, yields nothing.
class FocusedText
{
public:
    static std::unique_ptr<FocusedText> create();
    virtual ~FocusedText() = default;

    // Nothing when no focused field can be read.
    virtual QCoro::Task<std::optional<QString>> readFocusedText() = 0;
};
