/*
 * Words insertion errors for the user and reconciles text typed ahead with the final text, through
 * the prologue and BackSpace operations that subclasses implement.
 */
#include "services/text/TextInsertionManager.h"

#include "core/TextMetrics.h"

QString TextInsertionErrors::description(TextInsertionError error)
{
    switch (error) {
    case TextInsertionError::noPermission:
        return QStringLiteral("Typing into other applications needs the X11 display or the desktop's keyboard "
                              "portal. Using clipboard instead.");
    case TextInsertionError::insertionFailed:
        return QStringLiteral("Failed to insert text. Please paste manually with Ctrl+V.");
    case TextInsertionError::noTargetApplication:
        return QStringLiteral("No text field is focused. Please click in a text field and try again.");
    }
    return {};
}

QString TextInsertionManager::takeRemainderAfterPrologue(const QString& outputText, const TargetWindow& target)
{
    const QString prologue = streamedPrologue();
    // Must come after the read above, which would otherwise get the emptied prologue.
    setStreamedPrologue(QString());
    if (prologue.isEmpty())
        return outputText;
    const QString common = TextMetrics::commonPrefix(prologue, outputText);
    const int typedTooMuch = TextMetrics::graphemeCount(prologue) - TextMetrics::graphemeCount(common);
    if (typedTooMuch > 0)
        pressBackspace(typedTooMuch, target);
    return outputText.mid(common.size());
}
