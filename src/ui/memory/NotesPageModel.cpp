/*
 * Keeps an editing copy of one stored note, writes each edit to the store and tells the view by
 * signals what to redraw. An edit changes a fresh copy, hands it to the store and then makes it
 * the selection. The store's change signal comes back through followStoredNote, which m_writing
 * silences during updates the page makes from the editor. An AI action passes its checks in order,
 * then continues in a static coroutine that looks the note up again once the reply arrives,
 * because note, page and store may all have changed by then.
 */
#include "ui/memory/NotesPageModel.h"

#include "core/Clock.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/memory/NotesManager.h"
#include "services/settings/AppSettings.h"

#include <QScopedValueRollback>
#include <algorithm>

namespace {

// The key the engine needs for a model; the others send none.
QString notesApiKeyFor(EnhancementModel model, const AppSettings& settings)
{
    // There is no default label, so a compiler that checks enum switches can report a model
    // missing here. Such a model would get the empty key below.
    switch (model) {
    case EnhancementModel::groqLlama:
        return settings.apiKey(EnhancementProviderKind::groq);
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
        return settings.apiKey(EnhancementProviderKind::gemini);
    case EnhancementModel::hosted:
    case EnhancementModel::localOllama:
    case EnhancementModel::appleOnDevice:
        break;
    }
    return {};
}

QString notesRewriteFailure(EnhancementModel model, const QString& description)
{
    if (model == EnhancementModel::hosted)
        return QStringLiteral("AI request failed: ") + description;
    return QStringLiteral("AI failed (") + EnhancementModels::providerLabel(model) + QStringLiteral("): ") + description
        + QStringLiteral(". Add a key in Settings > Intelligence, or switch to Sayloren Hosted (free).");
}

// What the banner says when the chosen service is not set up. A keyed service reads as the engine's own
// missing-key failure would; the hosted service needs the switch that makes it the user's choice.
QString notesNotSetUpMessage(EnhancementModel model)
{
    if (model == EnhancementModel::hosted)
        return NotesPageModel::hostedNotSetUpMessage;
    return notesRewriteFailure(model,
        AIEnhancementEngine::EnhancementError(AIEnhancementEngine::EnhancementError::Case::noAPIKey).description());
}

std::optional<Note> notesStoredNote(const NotesManager& store, const QUuid& id)
{
    // The caller gets a copy, so later changes in the store do not show in it; a note that may
    // have changed has to be looked up again by id.
    const QList<Note> notes = store.notes();
    const auto found = std::find_if(notes.cbegin(), notes.cend(), [&id](const Note& note) { return note.id == id; });
    return found == notes.cend() ? std::nullopt : std::optional<Note>(*found);
}

} // namespace

NotesPageModel::NotesPageModel(Dependencies deps, QObject* parent)
    : QObject(parent)
    , m_deps(deps)
{
    // Directly connected slots run in the order of connection: the selected copy is brought up to
    // date before listChanged lets the sidebar draw again.
    connect(&m_deps.notes, &NotesManager::notesChanged, this, &NotesPageModel::followStoredNote);
    connect(&m_deps.notes, &NotesManager::notesChanged, this, &NotesPageModel::listChanged);
}

void NotesPageModel::followStoredNote()
{
    // During an edit the store already holds the new text and m_selectedNote still the old.
    // Without this guard a signal from updateNote would look like an outside change and reload the
    // editor at each keystroke, losing the cursor.
    if (m_writing || !m_selectedNote)
        return;
    // A note that is gone stays in the editor as it was.
    const std::optional<Note> stored = notesStoredNote(m_deps.notes, m_selectedNote->id);
    if (!stored || *stored == *m_selectedNote)
        return;
    // Only a different title or body reloads the editor's fields. A changed flag or date goes out
    // as an edit in place, which leaves the typing position alone.
    const bool textChanged = stored->title != m_selectedNote->title || stored->content != m_selectedNote->content;
    setSelectedNote(*stored, textChanged);
    // The incoming body may have turned blank or stopped being blank, which decides
    // aiMenusEnabled.
    emit aiStateChanged();
}

QList<Note> NotesPageModel::filteredNotes() const
{
    return m_searchText.isEmpty() ? m_deps.notes.notes() : m_deps.notes.searchNotes(m_searchText);
}

QString NotesPageModel::emptyListMessage() const
{
    return m_searchText.isEmpty() ? QStringLiteral("No notes created") : QStringLiteral("No matches found");
}

QString NotesPageModel::rowTitle(const Note& note)
{
    return note.title.isEmpty() ? QStringLiteral("Untitled Note") : note.title;
}

QString NotesPageModel::rowBody(const Note& note)
{
    return note.content.isEmpty() ? QStringLiteral("No content") : note.content;
}

bool NotesPageModel::isSelected(const Note& note) const
{
    return m_selectedNote && m_selectedNote->id == note.id;
}

bool NotesPageModel::aiMenusEnabled() const
{
    // A body of spaces or line breaks counts as blank, by the same trimmed test that runAIAction
    // makes.
    return !m_aiBusy && m_selectedNote && !m_selectedNote->content.trimmed().isEmpty();
}

QString NotesPageModel::favoriteSymbol() const
{
    return m_selectedNote && m_selectedNote->isFavorite ? QStringLiteral("star.fill") : QStringLiteral("star");
}

void NotesPageModel::setSelectedNote(std::optional<Note> note, bool reloadEditor)
{
    // The copy is replaced before either signal goes out, so a slot that reads selectedNote() gets
    // the new one.
    m_selectedNote = std::move(note);
    if (reloadEditor)
        emit selectionReplaced();
    else
        emit selectedNoteEdited();
}

void NotesPageModel::setAIState(bool busy, std::optional<QString> error)
{
    // Both values are set together: passing no error clears the banner's earlier one.
    m_aiBusy = busy;
    m_aiError = std::move(error);
    emit aiStateChanged();
}

void NotesPageModel::appear()
{
    if (m_selectedNote)
        return;
    // The whole store is asked, not filteredNotes, so a search text has no say in this choice.
    const QList<Note> notes = m_deps.notes.notes();
    if (!notes.isEmpty())
        setSelectedNote(notes.first(), true);
}

void NotesPageModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit listChanged();
}

void NotesPageModel::select(const Note& note)
{
    // The note already in the editor, with the same texts, keeps the editor's cursor and undo history.
    const bool sameTexts = m_selectedNote && m_selectedNote->id == note.id && m_selectedNote->title == note.title
        && m_selectedNote->content == note.content;
    setSelectedNote(note, !sameTexts);
}

void NotesPageModel::createNote()
{
    const QDateTime now = m_deps.clock.now();
    const Note note { QUuid::createUuid(), QStringLiteral("New Note"), QString(), {}, now, now, false, {} };
    QList<Note> notes = m_deps.notes.notes();
    notes.prepend(note);
    m_deps.notes.setNotes(notes);
    m_deps.notes.saveNotes();
    // Selected after it is stored, so that followStoredNote, run by the store's signal, still
    // deals with the former selection.
    setSelectedNote(note, true);
}

void NotesPageModel::editTitle(const QString& title)
{
    if (!m_selectedNote)
        return;
    Note copy = *m_selectedNote;
    copy.title = title;
    copy.dateModified = m_deps.clock.now();
    {
        // The rollback ends with this block, so outside changes are followed again before
        // setSelectedNote runs its slots.
        const QScopedValueRollback writing(m_writing, true);
        m_deps.notes.updateNote(copy);
    }
    setSelectedNote(copy, false);
}

void NotesPageModel::editContent(const QString& content)
{
    if (!m_selectedNote)
        return;
    Note copy = *m_selectedNote;
    copy.content = content;
    copy.dateModified = m_deps.clock.now();
    {
        const QScopedValueRollback writing(m_writing, true);
        m_deps.notes.updateNote(copy);
    }
    // The menus follow whether the body is blank.
    const bool wasBlank = m_selectedNote->content.trimmed().isEmpty();
    setSelectedNote(copy, false);
    // Signals only when blankness flips: going from an empty body to "a" does, going from "a" to
    // "ab" does not.
    if (wasBlank != copy.content.trimmed().isEmpty())
        emit aiStateChanged();
}

void NotesPageModel::toggleFavorite()
{
    if (!m_selectedNote)
        return;
    {
        const QScopedValueRollback writing(m_writing, true);
        m_deps.notes.toggleFavorite(*m_selectedNote);
    }
    // The store was given the note with its old flag; the editor's copy is flipped here by itself
    // and keeps its dateModified.
    Note copy = *m_selectedNote;
    copy.isFavorite = !copy.isFavorite;
    setSelectedNote(copy, false);
}

void NotesPageModel::deleteSelectedNote()
{
    if (!m_selectedNote)
        return;
    const QUuid id = m_selectedNote->id;
    QList<Note> notes = m_deps.notes.notes();
    notes.removeIf([&id](const Note& note) { return note.id == id; });
    m_deps.notes.setNotes(notes);
    m_deps.notes.saveNotes();
    // followStoredNote leaves a missing note in the editor, so the selection has to be cleared
    // here.
    setSelectedNote(std::nullopt, true);
}

void NotesPageModel::dismissError()
{
    setAIState(m_aiBusy, std::nullopt);
}

void NotesPageModel::runAIAction(NoteAIAction action, const Note& note)
{
    // The trimmed text is what the engine gets, while `note` keeps its exact body for the
    // comparison after the reply.
    const QString text = note.content.trimmed();
    if (text.isEmpty() || m_aiBusy)
        return;
    const std::optional<EnhancementModel> model
        = EnhancementModels::fromRawValue(m_deps.settings.selectedEnhancementModel());
    if (!model) {
        setAIState(false, noModelMessage);
        return;
    }
    // A note, like a dictation, leaves this computer only for a service the user has set up.
    if (!m_deps.settings.isEnhancementProviderSetUp(*model)) {
        setAIState(false, notesNotSetUpMessage(*model));
        return;
    }
    // Model and key are read once and passed by value, so a settings change during the rewrite
    // does not affect it.
    const QString apiKey = notesApiKeyFor(*model, m_deps.settings);
    // Busy has to be set before the call: the coroutine starts running at once and may finish,
    // clearing the flag, before it returns. Dropping the returned task does not stop it.
    setAIState(true, std::nullopt);
    static_cast<void>(rewrite(this, &m_deps.notes, &m_deps.engine, &m_deps.clock, action, note, text, *model, apiKey));
}

// Being static and taking its arguments by value, the coroutine stays valid after the caller's
// references and the page are gone. QPointers turn null when their object is destroyed; the clock
// is a plain pointer and must outlive the rewrite.
QCoro::Task<> NotesPageModel::rewrite(QPointer<NotesPageModel> page, QPointer<NotesManager> store,
    QPointer<AIEnhancementEngine> engine, Clock* clock, NoteAIAction action, Note note, QString text,
    EnhancementModel model, QString apiKey)
{
    if (!engine) {
        if (page)
            page->setAIState(false, std::nullopt);
        co_return;
    }
    // Other code runs during this wait, so page and store are tested again before each use below.
    const Expected<QString, AIEnhancementEngine::EnhancementError> reply
        = co_await engine->enhance(text, model, apiKey, NoteAIActions::prompt(action), std::nullopt, std::nullopt);
    if (!reply) {
        if (page)
            page->setAIState(false, notesRewriteFailure(model, reply.error().description()));
        co_return;
    }
    // The reply was made from the body at the click: it must not replace what was typed since, nor
    // bring back a note deleted meanwhile.
    const std::optional<Note> stored = store ? notesStoredNote(*store, note.id) : std::nullopt;
    // A store that no longer exists ends here too, as if the note were deleted.
    if (!stored) {
        if (page)
            page->setAIState(false, deletedDuringRewriteMessage);
        co_return;
    }
    // Compares untrimmed bodies. With "milk " at the click, "milk" was sent; a stored "milk "
    // still matches, whereas "milk tea" drops the reply.
    if (stored->content != note.content) {
        if (page)
            page->setAIState(false, changedDuringRewriteMessage);
        co_return;
    }
    // Starting from the stored note, not the copy from the click, keeps a title or favourite flag
    // changed during the wait.
    Note rewritten = *stored;
    rewritten.content = *reply;
    rewritten.dateModified = clock->now();
    // Written before the page is tested, so the rewrite is kept even if the page has closed.
    // m_writing is not set, so a page showing this note follows the change.
    store->updateNote(rewritten);
    if (!page)
        co_return;
    page->setAIState(false, std::nullopt);
    // Read back so that the editor holds what the store holds; the local copy serves if the note
    // is not found.
    page->setSelectedNote(notesStoredNote(*store, note.id).value_or(rewritten), true);
}
