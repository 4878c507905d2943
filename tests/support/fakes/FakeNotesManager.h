/*
 * Keeps the notes in a list that tests fill with setNotes, while edits look a note up by id,
 * change the first match and emit notesChanged.
 */
#pragma once

#include "services/memory/NotesManager.h"
#include "support/fakes/CallRecorder.h"

// Holds notes in memory and records the calls that change them; nothing is stored.
class FakeNotesManager : public NotesManager, public CallRecorder
{
public:
    QList<Note> notes() const override { return m_notes; }
    void setNotes(const QList<Note>& notes) override
    {
        m_notes = notes;
        emit notesChanged();
    }
    void updateNote(const Note& note) override
    {
        // Logged before the lookup, so an unknown id still shows in the log although nothing
        // changes and no signal follows; the note is not added.
        record(QStringLiteral("NotesManager.updateNote"));
        for (Note& stored : m_notes) {
            if (stored.id == note.id) {
                stored = note;
                emit notesChanged();
                return;
            }
        }
    }
    void toggleFavorite(const Note& note) override
    {
        record(QStringLiteral("NotesManager.toggleFavorite"));
        for (Note& stored : m_notes) {
            if (stored.id == note.id) {
                // Flips the stored note's flag, not the one in the argument, so a stale copy still
                // toggles the current state.
                stored.isFavorite = !stored.isFavorite;
                emit notesChanged();
                return;
            }
        }
    }
    QList<Note> searchNotes(const QString& query) const override
    {
        // Matches title or content regardless of case and keeps the stored order; an empty query
        // matches every note.
        QList<Note> found;
        for (const Note& note : m_notes) {
            if (note.title.contains(query, Qt::CaseInsensitive) || note.content.contains(query, Qt::CaseInsensitive))
                found.append(note);
        }
        return found;
    }
    void saveNotes() override { record(QStringLiteral("NotesManager.saveNotes")); }
    void clearNotes() override
    {
        record(QStringLiteral("NotesManager.clearNotes"));
        // Goes through setNotes so that listeners get notesChanged, even if the list was already
        // empty.
        setNotes({});
    }

private:
    QList<Note> m_notes;
};
