#include "services/memory/NotesStore.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"

#include <QThread>
#include <algorithm>

NotesStore::NotesStore(UserDefaults& defaults, Clock& clock, ErrorLogger& errorLogger, QObject* parent)
    : NotesManager(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_errorLogger(errorLogger)
{
    loadNotes();
}

NotesStore::~NotesStore()
{
    Q_ASSERT(QThread::currentThread() == thread());
}

void NotesStore::setNotes(const QList<Note>& notes)
{
    m_notes = notes;
    emit notesChanged();
}

qsizetype NotesStore::indexOf(const QUuid& id) const
{
    const auto found
        = std::find_if(m_notes.cbegin(), m_notes.cend(), [&id](const Note& note) { return note.id == id; });
    return found == m_notes.cend() ? -1 : std::distance(m_notes.cbegin(), found);
}

void NotesStore::updateNote(const Note& note)
{
    const qsizetype index = indexOf(note.id);
    if (index < 0)
        return;
    Note stamped = note;
    stamped.dateModified = m_clock.now();
    m_notes[index] = std::move(stamped);
    emit notesChanged();
    saveNotes();
}

void NotesStore::toggleFavorite(const Note& note)
{
    const qsizetype index = indexOf(note.id);
    if (index < 0)
        return;
    m_notes[index].isFavorite = !m_notes[index].isFavorite;
    emit notesChanged();
    saveNotes();
}

QList<Note> NotesStore::searchNotes(const QString& query) const
{
    if (query.isEmpty())
        return m_notes;
    const QString needle = query.toLower();
    QList<Note> found;
    for (const Note& note : m_notes) {
        const bool matches = note.title.toLower().contains(needle) || note.content.toLower().contains(needle)
            || std::any_of(note.tags.cbegin(), note.tags.cend(),
                [&needle](const QString& tag) { return tag.toLower().contains(needle); });
        if (matches)
            found.append(note);
    }
    return found;
}

void NotesStore::saveNotes()
{
    // A note whose date cannot be written leaves the earlier stored list as it was.
    if (const std::optional<QByteArray> bytes = Note::encodeStoredList(m_notes))
        m_defaults.setData(notesKey, *bytes);
}

void NotesStore::clearNotes()
{
    setNotes({});
    // An unreadable value file of the list, moved aside by the preferences, holds notes as well.
    m_defaults.removeSetAsideFiles(notesKey);
}

void NotesStore::loadNotes()
{
    if (!m_defaults.contains(notesKey))
        return;
    if (const std::optional<QByteArray> bytes = m_defaults.data(notesKey)) {
        if (std::optional<QList<Note>> decoded = Note::decodeStoredList(*bytes)) {
            // The new ids of repeats are kept from now on.
            const bool renamed = Identifiers::giveRepeatedIdsTheirOwn(*decoded);
            setNotes(*decoded);
            if (renamed)
                saveNotes();
            return;
        }
    }
    // The next note saved writes the key again; the copy keeps every earlier note for good. A value
    // copied at an earlier launch is not copied again.
    const QJsonValue stored = m_defaults.value(notesKey);
    const QStringList keys = m_defaults.keys();
    const bool kept = std::any_of(keys.cbegin(), keys.cend(), [this, &stored](const QString& key) {
        return key.startsWith(notesSetAsidePrefix) && m_defaults.value(key) == stored;
    });
    if (!kept)
        m_defaults.keepAside(notesKey, notesSetAsidePrefix + u'-' + QString::number(m_clock.now().toSecsSinceEpoch()));
    m_errorLogger.logWarning(QStringLiteral("Notes could not be read; a copy was kept"), logCategory);
}
