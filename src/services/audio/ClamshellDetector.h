#pragma once

#include <QList>
#include <QString>
#include <optional>

// Which input to record from while the lid is closed.
namespace ClamshellDetector {

// A device named like the computer's own microphone ("built-in", "internal", "macbook", "imac",
// "built in"); wider than the display types, since a device named after the computer is one too.
bool isBuiltInMicrophone(const QString& name);

struct Candidate
{
    QString id;
    QString name;
    bool operator==(const Candidate&) const = default;
};

// The first candidate that is not built-in and not the current device, when the lid is closed and
// the current device is built-in; none otherwise.
std::optional<Candidate> preferredExternalInput(const std::optional<QString>& currentID, const QString& currentName,
    const QList<Candidate>& candidates, bool lidClosed);

} // namespace ClamshellDetector
