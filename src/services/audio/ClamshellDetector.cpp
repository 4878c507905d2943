/*
 * Chooses a replacement input from device names and ids alone, and keeps nothing between calls
 * that depends on them. The name test serves twice: on the current device to decide whether to
 * switch, and on the candidates to pass over built-in ones.
 */
#include "services/audio/ClamshellDetector.h"

namespace ClamshellDetector {

bool isBuiltInMicrophone(const QString& name)
{
    static const QStringList markers = { QStringLiteral("built-in"), QStringLiteral("internal"),
        QStringLiteral("macbook"), QStringLiteral("imac"), QStringLiteral("built in") };
    const QString lowered = name.toLower();
    for (const QString& marker : markers) {
        // A marker may stand anywhere in the name, so "Monitor Internal Mic" counts as built-in.
        if (lowered.contains(marker))
            return true;
    }
    return false;
}

std::optional<Candidate> preferredExternalInput(const std::optional<QString>& currentID, const QString& currentName,
    const QList<Candidate>& candidates, bool lidClosed)
{
    if (!lidClosed || !currentID)
        return std::nullopt;
    // An external input is already in use.
    if (!isBuiltInMicrophone(currentName))
        return std::nullopt;
    for (const Candidate& candidate : candidates) {
        if (!isBuiltInMicrophone(candidate.name) && candidate.id != *currentID)
            return candidate;
    }
    return std::nullopt;
}

} // namespace ClamshellDetector
