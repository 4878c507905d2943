#include "services/text/TextInsertionManager.h"

QString TextInsertionErrors::description(TextInsertionError error)
{
    switch (error) {
    case TextInsertionError::noPermission:
        return QStringLiteral("Accessibility permission required to insert text directly. Using clipboard instead.");
    case TextInsertionError::insertionFailed:
        return QStringLiteral("Failed to insert text. Please paste manually with ⌘V.");
    case TextInsertionError::noTargetApplication:
        return QStringLiteral("No text field is focused. Please click in a text field and try again.");
    }
    return {};
}
