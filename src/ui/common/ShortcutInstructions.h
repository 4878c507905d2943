#pragma once

#include <QString>

// How the dictation shortcut is used in the recording mode in force, for the texts that tell it.
// In toggle mode a take runs from one press to the next: a text that says "hold" there leaves the
// user recording after letting go of the key.
namespace ShortcutInstructions {

// "Press <key> to start and again to stop", the sentence every toggle-mode instruction gives.
QString pressToStartAndStop(const QString& key);

} // namespace ShortcutInstructions
