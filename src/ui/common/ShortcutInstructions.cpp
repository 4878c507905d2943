/*
 * Builds the toggle-mode instruction by putting the given key into a sentence.
 */
#include "ui/common/ShortcutInstructions.h"

namespace ShortcutInstructions {

QString pressToStartAndStop(const QString& key)
{
    return QStringLiteral("Press %1 to start and again to stop").arg(key);
}

} // namespace ShortcutInstructions
