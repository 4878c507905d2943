#pragma once

#include <QList>
#include <QString>

// The AI rewrites the notes page offers; each sends the note's body with its own instruction.
enum class NoteAIAction
{
    summarize,
    todo,
    cleanup,
    keyPoints,
    professional
};

namespace NoteAIActions {
QList<NoteAIAction> allCases();
// The instruction sent with the body as the engine's custom prompt.
QString prompt(NoteAIAction action);
// The item of the toolbar's "sparkles" menu and of its "AI" menu that starts the action.
QString firstMenuTitle(NoteAIAction action);
QString secondMenuTitle(NoteAIAction action);
} // namespace NoteAIActions
