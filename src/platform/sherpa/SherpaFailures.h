#pragma once

#include "core/Expected.h"
#include "platform/AudioMLPackage.h"

#include <QString>
#include <exception>

// How the sherpa-onnx package and its parts word what failed.
namespace SherpaFailures {

inline Unexpected<Error> failure(const QString& message)
{
    return unexpected(Error(message));
}

// What a request fails with when the library does not open, as the package that stands in for a
// missing library says it.
inline QString unavailableMessage(const Error& why)
{
    return UnavailableAudioMLPackage::unavailableMessage() + QLatin1Char(' ') + why.message;
}

// The library reports some faults by throwing; none may cross into the event loop.
inline QString exceptionText(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace SherpaFailures
