#pragma once

#include "core/SharedInstance.h"
#include "services/memory/Note.h"

#include <QList>
#include <QObject>
#include <QString>

// The user's notes, kept as one list in the user defaults under notesKey.
class NotesManager : public QObject, public SharedInstance<NotesManager>
{
    Q_OBJECT
public:
    static inline const QString notesKey = QStringLiteral("savedNotes");
    // Where an unreadable stored list is kept aside instead of being written over.
    static inline const QString notesSetAsideKey = QStringLiteral("savedNotesUnreadable");

    using QObject::QObject;

    // In list order: the order of storage, of search results and of the data export.
    virtual QList<Note> notes() const = 0;
    // Empties the list in memory without saving; the erase removes the stored keys itself.
    virtual void clearNotes() = 0;

signals:
    void notesChanged();
};
