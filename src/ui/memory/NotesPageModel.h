#pragma once

#include "core/EnhancementModel.h"
#include "services/memory/Note.h"
#include "ui/memory/NoteAIAction.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AIEnhancementEngine;
class AppSettings;
class Clock;
class NotesManager;

// What the notes page shows and does: the sidebar's list and its texts, the editor's copy of the
// selected note, the AI rewrite's busy state and error. Every edit is written to the store at once.
class NotesPageModel : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        NotesManager& notes;
        Clock& clock;
        AppSettings& settings;
        AIEnhancementEngine& engine;
    };

    static inline const QString noModelMessage = QStringLiteral("No enhancement model configured.");
    static inline const QString hostedNotSetUpMessage
        = QStringLiteral("Nothing was sent: Sayloren Hosted is not set up. To use it, switch on \"Enable AI "
                         "Enhancement globally\" in Settings > Automation, or choose another enhancement model there.");
    static inline const QString deletedDuringRewriteMessage
        = QStringLiteral("The note was deleted before the AI rewrite finished.");
    static inline const QString changedDuringRewriteMessage
        = QStringLiteral("The note changed while the AI was working; the rewrite was not applied.");

    explicit NotesPageModel(Dependencies deps, QObject* parent = nullptr);

    NotesManager& notesManager() const { return m_deps.notes; }
    const std::optional<Note>& selectedNote() const { return m_selectedNote; }
    QString searchText() const { return m_searchText; }
    bool aiBusy() const { return m_aiBusy; }
    const std::optional<QString>& aiError() const { return m_aiError; }

    // The sidebar's notes: the store's search while the search text has a character, else every note.
    QList<Note> filteredNotes() const;
    // Shown in place of an empty list.
    QString emptyListMessage() const;
    static QString rowTitle(const Note& note);
    static QString rowBody(const Note& note);
    bool isSelected(const Note& note) const;
    // Both AI menus: off while a rewrite runs and while the body is blank.
    bool aiMenusEnabled() const;
    // The favourite button's symbol for the selected note.
    QString favoriteSymbol() const;

    // The page came into view: with nothing selected, the first stored note is.
    void appear();
    void setSearchText(const QString& text);
    void select(const Note& note);
    void createNote();
    void editTitle(const QString& title);
    void editContent(const QString& content);
    void toggleFavorite();
    void deleteSelectedNote();
    void dismissError();

    // Starts a rewrite of `note`'s body (the copy taken at the click). The rewrite runs to its end even
    // when the page is gone; its reply is stored only if the note is still there with the body it had.
    // Nothing is sent to a service the user has not set up; the banner says how to set it up.
    void runAIAction(NoteAIAction action, const Note& note);

signals:
    // The editor's copy was replaced by another note, or by the same note with text the editor does
    // not hold yet (a rewrite landed); the editor loads its fields again.
    void selectionReplaced();
    // The copy changed in place (typing, the favourite flag).
    void selectedNoteEdited();
    void listChanged();
    void aiStateChanged();

private:
    static QCoro::Task<> rewrite(QPointer<NotesPageModel> page, QPointer<NotesManager> store,
        QPointer<AIEnhancementEngine> engine, Clock* clock, NoteAIAction action, Note note, QString text,
        EnhancementModel model, QString apiKey);
    void setSelectedNote(std::optional<Note> note, bool reloadEditor);
    // A change the page did not make itself (a rewrite that outlived the page that started it): the
    // editor takes the stored note, so that its next edit does not write the older text back.
    void followStoredNote();
    void setAIState(bool busy, std::optional<QString> error);

    Dependencies m_deps;
    std::optional<Note> m_selectedNote;
    QString m_searchText;
    bool m_aiBusy = false;
    std::optional<QString> m_aiError;
    // True while the page writes its own edit to the store.
    bool m_writing = false;
};
