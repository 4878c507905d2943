/*
 * Holds the wording of the AI rewrites: for each action the instruction to the engine and a title
 * for each of two menus. The order in allCases is the order in which a menu built from it lists
 * its items. The switches have no default branch, so a compiler that warns about unhandled enum
 * values points out where a new action needs text; allCases gets no such warning and has to be
 * extended by hand.
 */
#include "ui/memory/NoteAIAction.h"

namespace NoteAIActions {

QList<NoteAIAction> allCases()
{
    return { NoteAIAction::summarize, NoteAIAction::todo, NoteAIAction::cleanup, NoteAIAction::keyPoints,
        NoteAIAction::professional };
}

// Each instruction ends with a "Content:" line, so a note's body can follow directly.
QString prompt(NoteAIAction action)
{
    switch (action) {
    case NoteAIAction::summarize:
        return QStringLiteral("Summarize the following note content into a tight paragraph (max 5 sentences). "
                              "Reply with ONLY the summary.\n\nContent:\n");
    case NoteAIAction::todo:
        // The fallback to three points keeps the answer a list even when the note holds no tasks.
        return QStringLiteral(
            "Extract an actionable to-do list from the following note. Output ONLY the list as lines starting "
            "with '- [ ] '. Each item short and action-first. If there are no actionable items, output the 3 "
            "most important points as '- [ ]' items.\n\nContent:\n");
    case NoteAIAction::cleanup:
        return QStringLiteral("Clean up the following dictated note: fix grammar, remove filler words and "
                              "repetitions, keep the structure and meaning. Reply with ONLY the cleaned "
                              "note.\n\nContent:\n");
    case NoteAIAction::keyPoints:
        return QStringLiteral("Condense the following note into key points as bullet lines starting with '- '. "
                              "Reply with ONLY the bullets.\n\nContent:\n");
    case NoteAIAction::professional:
        return QStringLiteral("Rewrite the following note in a professional, well-structured form. Reply with "
                              "ONLY the rewrite.\n\nContent:\n");
    }
    // Reached only by a value outside the enum, which gets an empty prompt.
    return {};
}

QString firstMenuTitle(NoteAIAction action)
{
    switch (action) {
    case NoteAIAction::summarize:
        return QStringLiteral("Summarize");
    case NoteAIAction::todo:
        return QStringLiteral("To-Do List");
    case NoteAIAction::cleanup:
        return QStringLiteral("Clean Up Dictation");
    case NoteAIAction::keyPoints:
        return QStringLiteral("Key Points");
    case NoteAIAction::professional:
        return QStringLiteral("Make Professional");
    }
    return {};
}

QString secondMenuTitle(NoteAIAction action)
{
    switch (action) {
    case NoteAIAction::summarize:
        return QStringLiteral("Summarize");
    case NoteAIAction::todo:
        return QStringLiteral("Extract To-Do List");
    case NoteAIAction::cleanup:
        return QStringLiteral("Clean Up & Format");
    case NoteAIAction::keyPoints:
        return QStringLiteral("Key Points Bullets");
    case NoteAIAction::professional:
        return QStringLiteral("Rewrite Professionally");
    }
    return {};
}

} // namespace NoteAIActions
