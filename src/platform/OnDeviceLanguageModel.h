#pragma once

#include "core/Expected.h"

#include <QString>
#include <qcoro/qcorotask.h>

// The system's on-device language model. Linux offers no such model, so this system's layer reports
// itself unsupported.
class OnDeviceLanguageModel
{
public:
    enum class Availability
    {
        available,
        // The system has no on-device model at all.
        unsupportedSystem,
        deviceNotEligible,
        intelligenceNotEnabled,
        modelNotReady,
        otherReason
    };

    static OnDeviceLanguageModel& shared();
    static bool isAvailable() { return shared().availability() == Availability::available; }

    virtual ~OnDeviceLanguageModel() = default;

    virtual Availability availability() const = 0;
    // Answers `prompt` in a new session made with `instructions` and the model's default generation
    // options; nothing carries over between calls. A failure carries the model's own text.
    virtual QCoro::Task<Expected<QString>> respond(QString instructions, QString prompt) = 0;
};
