/*
 * Keeps the dictation entries, the profile computed from them and the coach hint, and announces
 * each assignment with a signal. Entries live in a journal file beside the preferences; a list
 * still held in the user defaults is moved into the journal at load. The profile stays in the
 * defaults. Data flows one way, from entries to profile to hint, so after a change to the entries
 * rebuildProfile must run before refreshCoachInsight. Data that does not read whole is set aside
 * and reported, and clearMemory removes those copies too.
 */
#include "services/memory/SaylorenMemoryStore.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "core/JsonFields.h"
#include "core/JsonText.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/notices/ErrorLogger.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <cmath>

namespace {

// Like the two readers below, it returns false and leaves the target untouched when the key is
// missing or of the wrong kind. A number that dateFromReferenceSeconds cannot turn into a date
// fails as well.
bool readMemoryDate(const QJsonObject& object, const char* key, QDateTime& target)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return false;
    const std::optional<QDateTime> date = Identifiers::dateFromReferenceSeconds(value.toDouble());
    if (!date)
        return false;
    target = *date;
    return true;
}

bool readMemoryBool(const QJsonObject& object, const char* key, bool& target)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        return false;
    target = value.toBool();
    return true;
}

bool readMemoryNumber(const QJsonObject& object, const char* key, double& target)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return false;
    target = value.toDouble();
    return true;
}

// A JSON number always holds a finite value; a duration that is not one is stored as 0, as the
// history stores it.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// The shortest digits that read back as the same double, so an entry keeps its exact date and
// duration through a save and a load.
void appendMemoryJsonNumber(QByteArray& out, double value)
{
    out += QByteArray::number(finiteOrZero(value), 'g', QLocale::FloatingPointShortest);
}

// Starts with a comma, so another field must already stand in the object. The key is not escaped
// and must be a plain literal.
void appendMemoryJsonField(QByteArray& out, const char* key, const QString& value)
{
    out += ",\"";
    out += key;
    out += "\":";
    JsonText::appendString(out, value);
}

// A value passed as a char pointer would choose this overload, since a pointer converts to bool
// before it converts to QString; text must be passed as a QString.
void appendMemoryJsonField(QByteArray& out, const char* key, bool value)
{
    out += ",\"";
    out += key;
    out += value ? "\":true" : "\":false";
}

} // namespace

SaylorenMemoryStore::SaylorenMemoryStore(Dependencies deps, QObject* parent)
    : SaylorenMemoryManager(parent)
    , m_deps(deps)
    , m_profile(SaylorenProfile::empty(deps.clock.now()))
    , m_list(journalFilePath(deps.defaults.filePath()), QStringLiteral("memory"), memoryLog,
          QStringLiteral("com.sayloren.memory"))
{
    // The order matters: the rebuild counts the entries just loaded and replaces the stored
    // profile, and the hint is chosen from the rebuilt profile.
    loadEntries();
    loadProfile();
    rebuildProfile();
    refreshCoachInsight();
}

// The journal sits in the directory of the preferences file: for /a/b.conf the path is /a/
// followed by journalFileName.
QString SaylorenMemoryStore::journalFilePath(const QString& preferencesFile)
{
    return QFileInfo(preferencesFile).absolutePath() + u'/' + journalFileName;
}

// Changes the list in memory only. Saving it, rebuilding the profile and refreshing the hint are
// separate calls.
void SaylorenMemoryStore::setEntries(const QList<SaylorenMemoryEntry>& entries)
{
    m_entries = entries;
    emit entriesChanged();
}

void SaylorenMemoryStore::loadEntries()
{
    JournaledList<SaylorenMemoryEntry, EntryCodec>::Loaded loaded = m_list.load();
    // Returns before the earlier list is looked at, so a list in the defaults also stays as it is
    // when the journal cannot be read.
    if (loaded.outcome == StoreFileRead::failed) {
        m_entries.clear();
        emit entriesChanged();
        m_deps.errorLogger.logWarning(QStringLiteral("The stored memory could not be read; it is left as it is and "
                                                     "nothing is saved to it until the next start"),
            logCategory);
        return;
    }
    // Starts from the journal's own damage; takeEarlierList can only raise the flag, so one
    // warning covers both sources.
    bool setAside = loaded.damaged;
    const std::optional<QList<SaylorenMemoryEntry>> earlier = takeEarlierList(setAside);
    if (loaded.outcome == StoreFileRead::read) {
        m_entries = std::move(loaded.items);
        // Beside a journal, the earlier list is what a crash left between the journal's first write
        // and its removal.
        if (earlier)
            m_deps.defaults.remove(entriesKey);
    } else {
        // Without a journal the earlier list is the memory, and with neither the memory starts
        // empty. If adopt fails, the key stays in the defaults, so the entries are still there for
        // the next start.
        m_entries = earlier.value_or(QList<SaylorenMemoryEntry>());
        // Once, on the first start with a journal; the earlier list goes only once the journal holds it.
        if (earlier && m_list.adopt(m_entries))
            m_deps.defaults.remove(entriesKey);
    }
    emit entriesChanged();
    // Comes after m_entries is filled, because the warning states how many entries were kept.
    if (setAside)
        reportSetAside();
}

// Nothing means that no earlier list is stored; an unreadable one gives an empty list instead. The
// key itself is left in place, and loadEntries removes it once the journal holds the entries.
std::optional<QList<SaylorenMemoryEntry>> SaylorenMemoryStore::takeEarlierList(bool& setAside)
{
    UserDefaults& defaults = m_deps.defaults;
    if (!defaults.contains(entriesKey))
        return std::nullopt;
    // A stored value that is no data at all reads as nothing, and is set aside like a list that does
    // not read whole.
    const std::optional<QByteArray> data = defaults.data(entriesKey);
    QList<SaylorenMemoryEntry> entries;
    bool unreadable = true;
    if (data) {
        // The elements that do read are kept even when others do not: of three elements with one
        // broken, two entries are returned and the value still counts as unreadable.
        auto [decoded, rest] = decodeEntries(*data);
        entries = std::move(decoded);
        unreadable = rest.has_value();
    }
    if (unreadable) {
        // Only the latest unreadable list is kept: an older copy gives way to it.
        if (defaults.value(unreadableEntriesKey) != defaults.value(entriesKey))
            defaults.remove(unreadableEntriesKey);
        defaults.keepAside(entriesKey, unreadableEntriesKey);
        setAside = true;
    }
    return entries;
}

void SaylorenMemoryStore::reportSetAside()
{
    // Says how much was kept, never what was said.
    m_deps.errorLogger.logWarning(
        QStringLiteral("Part of the stored memory could not be read: %1 entries were kept and the unreadable data "
                       "was set aside")
            .arg(m_entries.size()),
        logCategory);
}

void SaylorenMemoryStore::saveEntries()
{
    m_list.save(m_entries);
}

// Without a stored value the empty profile from the constructor stays and no signal is sent. A
// value that does not decode is replaced by an empty profile, since the entries can always give a
// new one.
void SaylorenMemoryStore::loadProfile()
{
    const std::optional<QByteArray> data = m_deps.defaults.data(profileKey);
    if (!data)
        return;
    if (std::optional<SaylorenProfile> profile = decodeProfile(*data)) {
        m_profile = *profile;
    } else {
        debugPrint("SaylorenMemoryManager: failed to decode profile: the stored value is not a profile");
        m_profile = SaylorenProfile::empty(m_deps.clock.now());
    }
    emit profileChanged();
}

void SaylorenMemoryStore::saveProfile()
{
    m_deps.defaults.setData(profileKey, encodeProfile(m_profile));
}

// Counts from the full list each time instead of adjusting the old profile, so removed entries
// leave no trace in the totals. The hint is not touched; callers refresh it afterwards.
void SaylorenMemoryStore::rebuildProfile()
{
    m_profile = m_profileBuilder.build(m_entries, m_deps.clock.now());
    emit profileChanged();
    saveProfile();
}

// Reads m_profile as it stands, so a stale profile gives a stale hint.
void SaylorenMemoryStore::refreshCoachInsight()
{
    m_coachInsight = chooseCoachInsight(!m_entries.isEmpty(), m_profile);
    emit coachInsightChanged();
}

bool SaylorenMemoryStore::clearMemory()
{
    m_entries.clear();
    emit entriesChanged();
    m_profile = SaylorenProfile::empty(m_deps.clock.now());
    emit profileChanged();
    m_coachInsight.reset();
    emit coachInsightChanged();
    // Now rather than on the writer, so an erase that follows finds nothing left of the entries.
    const bool erased = m_list.erase();
    // An earlier list left here would be taken up again by loadEntries at the next start without a
    // journal.
    m_deps.defaults.remove(entriesKey);
    // Overwrites the stored profile with the empty one, so no old topics stay under the key.
    saveProfile();
    if (m_deps.tasks)
        m_deps.tasks->clearAll();

    // What was set aside holds dictated text and tasks as well; an erase leaves none of it behind.
    const QString datedUnreadablePrefix = unreadableEntriesKey + u'-';
    // Matches the plain key, or the key followed by a hyphen and more; a key that merely begins
    // with the same letters is kept. Unreadable copies of tasks are found by their own prefix.
    for (const QString& key : m_deps.defaults.keys()) {
        if (key == unreadableEntriesKey || key.startsWith(datedUnreadablePrefix)
            || key.startsWith(unreadableTasksPrefix))
            m_deps.defaults.remove(key);
    }
    for (const QString& key : { entriesKey, profileKey, unreadableEntriesKey })
        m_deps.defaults.removeSetAsideFiles(key);
    // Reports only the journal's erase. The steps above run even when it failed, so as much as
    // possible is gone.
    return erased;
}

void SaylorenMemoryStore::forgetEntries(const QList<QUuid>& ids)
{
    // A set lets one pass over the entries test each id quickly. Every entry with a listed id
    // goes, also when several share it.
    const QSet<QUuid> forgotten(ids.cbegin(), ids.cend());
    const qsizetype removed
        = m_entries.removeIf([&forgotten](const SaylorenMemoryEntry& entry) { return forgotten.contains(entry.id); });
    // When no entry matches, nothing is signalled or written.
    if (removed == 0)
        return;
    emit entriesChanged();
    // The journal is written whole without them, so their words leave the disk.
    saveEntries();
    // The topics are counted again without the forgotten words.
    rebuildProfile();
    // Must follow the rebuild, since the hint depends on the new totals.
    refreshCoachInsight();
}

// The second value is the complete input, not just the broken elements, so the caller can set
// aside exactly what was stored. It is absent only when every element was read; an empty array
// counts as that.
std::pair<QList<SaylorenMemoryEntry>, std::optional<QByteArray>> SaylorenMemoryStore::decodeEntries(
    const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Data that is no array yields no entries and is handed back whole.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return { {}, data };
    const QJsonArray array = document.array();
    QList<SaylorenMemoryEntry> entries;
    entries.reserve(array.size());
    bool skipped = false;
    for (const QJsonValue& element : array) {
        if (std::optional<SaylorenMemoryEntry> entry = decodeEntry(element))
            entries.append(std::move(*entry));
        else
            skipped = true;
    }
    if (skipped)
        return { entries, data };
    return { entries, std::nullopt };
}

QByteArray SaylorenMemoryStore::encodeEntries(const QList<SaylorenMemoryEntry>& entries)
{
    QByteArray out;
    // A size estimate only: an entry with 100 characters of text adds 420 to the 2 for the
    // brackets. Longer output just makes the buffer grow.
    qsizetype expected = 2;
    for (const SaylorenMemoryEntry& entry : entries)
        expected += entry.text.size() + 320;
    out.reserve(expected);
    out += '[';
    for (const SaylorenMemoryEntry& entry : entries) {
        // The buffer holds only the opening bracket before the first entry, so its size is 1 and
        // no comma is written.
        if (out.size() > 1)
            out += ',';
        EntryCodec::append(out, entry);
    }
    out += ']';
    return out;
}

// Writes one object and no separator after it; encodeEntries adds the commas. The id comes first
// and is written by hand because the field helpers begin with a comma.
void SaylorenMemoryStore::EntryCodec::append(QByteArray& out, const SaylorenMemoryEntry& entry)
{
    out += "{\"id\":\"";
    out += Identifiers::uuidString(entry.id).toLatin1();
    out += "\",\"date\":";
    // Seconds that are not finite are written as 0, so the entry stays readable at the cost of its
    // date.
    appendMemoryJsonNumber(out, Identifiers::secondsSinceReferenceDate(entry.date));
    appendMemoryJsonField(out, "text", entry.text);
    out += ",\"duration\":";
    appendMemoryJsonNumber(out, entry.duration);
    appendMemoryJsonField(out, "wasEdited", entry.wasEdited);
    appendMemoryJsonField(out, "wasAccepted", entry.wasAccepted);
    appendMemoryJsonField(out, "wasRejected", entry.wasRejected);
    // An absent optional leaves its key out.
    const std::pair<const char*, const std::optional<QString>*> optionals[]
        = { { "modelID", &entry.modelID }, { "provider", &entry.provider }, { "frontmostApp", &entry.frontmostApp },
              { "windowTitle", &entry.windowTitle } };
    // Each pointer leads to an optional, so the text takes two dereferences. A present but empty
    // text is still written and stays distinct from an absent one.
    for (const auto& [key, value] : optionals) {
        if (*value)
            appendMemoryJsonField(out, key, **value);
    }
    out += '}';
}

// Gives a complete entry or nothing. One required field that is missing or of the wrong kind
// rejects the entry, but decodeEntries goes on with the others.
std::optional<SaylorenMemoryEntry> SaylorenMemoryStore::decodeEntry(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SaylorenMemoryEntry entry;

    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isString())
        return std::nullopt;
    entry.id = QUuid::fromString(id.toString());
    // fromString also returns the null id for text it cannot read; only text that spells the
    // all-zero id may give it.
    if (entry.id.isNull() && id.toString().compare(QUuid().toString(QUuid::WithoutBraces), Qt::CaseInsensitive) != 0)
        return std::nullopt;

    const QJsonValue text = object.value(QLatin1String("text"));
    if (!text.isString())
        return std::nullopt;
    entry.text = text.toString();

    using JsonFields::readOptionalString;
    // The first field that fails ends the chain and the partly filled entry is discarded. The
    // unset optionals that append left out must pass here as absent.
    if (!readMemoryDate(object, "date", entry.date) || !readMemoryNumber(object, "duration", entry.duration)
        || !readMemoryBool(object, "wasEdited", entry.wasEdited)
        || !readMemoryBool(object, "wasAccepted", entry.wasAccepted)
        || !readMemoryBool(object, "wasRejected", entry.wasRejected)
        || !readOptionalString(object, "modelID", entry.modelID)
        || !readOptionalString(object, "provider", entry.provider)
        || !readOptionalString(object, "frontmostApp", entry.frontmostApp)
        || !readOptionalString(object, "windowTitle", entry.windowTitle))
        return std::nullopt;
    return entry;
}

QByteArray SaylorenMemoryStore::encodeProfile(const SaylorenProfile& profile)
{
    QJsonObject object { { QStringLiteral("totalTranscriptions"), profile.totalTranscriptions },
        { QStringLiteral("totalDuration"), finiteOrZero(profile.totalDuration) },
        { QStringLiteral("averageLength"), finiteOrZero(profile.averageLength) },
        { QStringLiteral("frequentTopics"), QJsonArray::fromStringList(profile.frequentTopics) },
        { QStringLiteral("lastUpdated"), Identifiers::secondsSinceReferenceDate(profile.lastUpdated) } };
    // Left out when no model is known; decodeProfile reads this key as optional.
    if (profile.mostUsedModel)
        object.insert(QStringLiteral("mostUsedModel"), *profile.mostUsedModel);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SaylorenProfile> SaylorenMemoryStore::decodeProfile(const QByteArray& data)
{
    // No parse error is asked for: a failed parse gives a null document, which is not an object
    // either.
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SaylorenProfile profile;

    // Read as a double first, then checked: 12 passes, 2.5 differs from its truncated value and
    // fails, and 0x1p63 is the first positive value too large for qint64.
    double total = 0;
    // A count past what a 64-bit integer holds is no count: converting it would be undefined.
    if (!readMemoryNumber(object, "totalTranscriptions", total) || total != std::trunc(total)
        || std::abs(total) >= 0x1p63)
        return std::nullopt;
    profile.totalTranscriptions = static_cast<qint64>(total);

    const QJsonValue topics = object.value(QLatin1String("frequentTopics"));
    if (!topics.isArray())
        return std::nullopt;
    for (const QJsonValue& topic : topics.toArray()) {
        if (!topic.isString())
            return std::nullopt;
        profile.frequentTopics << topic.toString();
    }

    if (!readMemoryNumber(object, "totalDuration", profile.totalDuration)
        || !readMemoryNumber(object, "averageLength", profile.averageLength)
        || !readMemoryDate(object, "lastUpdated", profile.lastUpdated)
        || !JsonFields::readOptionalString(object, "mostUsedModel", profile.mostUsedModel))
        return std::nullopt;
    return profile;
}

// The first matching case wins, so the order decides. With entries present, a total of 12 and an
// average of 15 words gives the advice on short dictations, while 12 with an average of 30 gives
// the keep-going text. From 5 to 9 the average does not matter, and up to 4 the welcome is shown.
SaylorenCoachInsight SaylorenMemoryStore::chooseCoachInsight(bool hasEntries, const SaylorenProfile& profile)
{
    const qint64 total = profile.totalTranscriptions;
    const QString keepGoing = QStringLiteral("You've transcribed %1 times. Keep going \u2014 the more you use "
                                             "Sayloren, the better it understands your voice.")
                                  .arg(total);
    QString message;
    if (!hasEntries)
        message = QStringLiteral("Start dictating to build your Sayloren profile.");
    else if (total >= 10 && profile.averageLength < 20)
        message = QStringLiteral(
            "Your transcriptions are quite short. Consider dictating full sentences for better context.");
    else if (total <= 4)
        message = QStringLiteral("Welcome! Your Sayloren profile is being built as you dictate.");
    else if (total <= 19)
        message = keepGoing;
    else if (!profile.mostUsedModel)
        // Only a memory in which no entry names a model gets here; how many models were used is not asked.
        message
            = QStringLiteral("You're using multiple models \u2014 try sticking to one for more consistent results.");
    else
        message = keepGoing;
    // These hints carry a message only, without an action or its title.
    return { message, std::nullopt, std::nullopt };
}

// Instantiates the journal template for this entry type and codec here, where the codec's
// functions are defined, so a mismatch between the two shows when this source is compiled.
template class ListJournal<SaylorenMemoryEntry, SaylorenMemoryStore::EntryCodec>;
