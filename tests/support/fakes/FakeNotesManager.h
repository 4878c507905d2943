#pragma once

#include "services/memory/NotesManager.h"
#include "support/fakes/CallRecorder.h"

class FakeNotesManager : public NotesManager, public CallRecorder
{
public:
    QList<Note> notes() const override { return m_notes; }
    void setNotes(const QList<Note>& notes)
    {
        m_notes = notes;
        emit notesChanged();
    }
    void clearNotes() override
    {
        record(QStringLiteral("NotesManager.clearNotes"));
        setNotes({});
    }

private:
    QList<Note> m_notes;
};
