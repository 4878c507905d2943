#pragma once

#include "services/audio/VADManager.h"

#include <QString>
#include <QStringList>

// What the Speech tab shows for its state: whether a typed filler word can be added, the texts of
// the filler list, the caption of each detection method and the Silero model's status row.
namespace SpeechSettingsModel {
// Only a word with something besides white space can be added.
bool canAddFiller(const QString& typed);
// The help of a custom word's remove button.
QString removeFillerHelp(const QString& word);
// "Built in: " then the words joined by ", ".
QString builtInLine(const QStringList& builtIn);
QString methodCaption(VADManager::DetectionMethod method);

struct SileroStatus
{
    QString text;
    QString symbol;
    // Green when ready, the secondary colour otherwise.
    bool ready = false;
    // The button is offered only while the model is not ready.
    bool showsButton = false;
    QString buttonTitle;
    bool buttonEnabled = false;
};
SileroStatus sileroStatus(bool sileroReady, bool isPreparing);
} // namespace SpeechSettingsModel
