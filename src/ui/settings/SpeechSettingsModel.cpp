/*
 * Turns the Speech tab's state into finished texts and flags. The functions keep nothing between
 * calls and touch no widget, so the view can ask again after each change and copy the answer into
 * its labels and buttons.
 */
#include "ui/settings/SpeechSettingsModel.h"

namespace SpeechSettingsModel {

bool canAddFiller(const QString& typed)
{
    return !typed.trimmed().isEmpty();
}

QString removeFillerHelp(const QString& word)
{
    return QStringLiteral("Stop treating \"%1\" as a filler.").arg(word);
}

QString builtInLine(const QStringList& builtIn)
{
    return QStringLiteral("Built in: ") + builtIn.join(QStringLiteral(", "));
}

QString methodCaption(VADManager::DetectionMethod method)
{
    switch (method) {
    case VADManager::DetectionMethod::sileroVAD:
        return QStringLiteral("More accurate speech detection; downloads a small model on first use.");
    case VADManager::DetectionMethod::energyBased:
        // Leaves for the return below the switch, which also gives a value outside the enumeration
        // a caption.
        break;
    }
    return QStringLiteral("Fast fallback using microphone energy; no model download.");
}

SileroStatus sileroStatus(bool sileroReady, bool isPreparing)
{
    SileroStatus status;
    status.ready = sileroReady;
    // Ready wins over preparing: sileroStatus(true, true) still hides the button, whose fields
    // keep their defaults.
    if (sileroReady) {
        status.text = QStringLiteral("Silero model ready");
        status.symbol = QStringLiteral("checkmark.circle.fill");
        return status;
    }
    status.text = QStringLiteral("Silero model not ready");
    status.symbol = QStringLiteral("arrow.down.circle");
    status.showsButton = true;
    status.buttonTitle = isPreparing ? QStringLiteral("Preparing…") : QStringLiteral("Prepare now");
    status.buttonEnabled = !isPreparing;
    return status;
}

} // namespace SpeechSettingsModel
