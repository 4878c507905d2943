#pragma once

#include "services/memory/NotesManager.h"

class Clock;
class ErrorLogger;
class UserDefaults;

// The notes in the user defaults: the whole list as one data value (a file of its own once large),
// rewritten on every change. A stored list that does not read is copied aside before anything can
// write over it, and the store starts empty.
class NotesStore final : public NotesManager
{
    Q_OBJECT
public:
    static inline const QString logCategory = QStringLiteral("Notes");

    NotesStore(UserDefaults& defaults, Clock& clock, ErrorLogger& errorLogger, QObject* parent = nullptr);
    ~NotesStore() override;

    QList<Note> notes() const override { return m_notes; }
    void setNotes(const QList<Note>& notes) override;
    void updateNote(const Note& note) override;
    void toggleFavorite(const Note& note) override;
    QList<Note> searchNotes(const QString& query) const override;
    void saveNotes() override;
    void clearNotes() override;

    // Called once, when the store is made.
    void loadNotes();

private:
    qsizetype indexOf(const QUuid& id) const;

    UserDefaults& m_defaults;
    Clock& m_clock;
    ErrorLogger& m_errorLogger;
    QList<Note> m_notes;
};
