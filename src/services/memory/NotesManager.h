#pragma once

#include "core/SharedInstance.h"
#include "services/memory/Note.h"

#include <QList>
#include <QObject>
#include <QString>

// The user's notes, kept as one list in the user defaults under notesKey. Every operation acts on the
// first note in list order with the given id; ids are not checked for uniqueness.
class NotesManager : public QObject, public SharedInstance<NotesManager>
{
    Q_OBJECT
public:
    static inline const QString notesKey = QStringLiteral("savedNotes");
    // Copies of stored lists that could not be read start with this, followed by "-<unix seconds>".
    static inline const QString notesSetAsidePrefix = QStringLiteral("savedNotesUnreadable");

    using QObject::QObject;

    // In list order: the order of storage, of search results and of the data export.
    virtual QList<Note> notes() const = 0;
    // Replaces the list in one change without saving; the notes page saves after creating or deleting.
    virtual void setNotes(const QList<Note>& notes) = 0;
    // Replaces the stored note with this id, stamped with the current time, and saves; nothing when
    // no note has the id.
    virtual void updateNote(const Note& note) = 0;
    // Flips the favourite flag of the stored note with this id and saves; only the id is read.
    virtual void toggleFavorite(const Note& note) = 0;
    // Case-insensitive substring search of titles, bodies and tags, in list order; an empty query
    // gives every note.
    virtual QList<Note> searchNotes(const QString& query) const = 0;
    virtual void saveNotes() = 0;
    // Empties the list in memory without saving; the erase removes the stored keys itself.
    virtual void clearNotes() = 0;

signals:
    void notesChanged();
};
