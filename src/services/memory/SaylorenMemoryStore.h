#pragma once

#include "services/memory/SaylorenMemoryManager.h"
#include "services/memory/SaylorenProfileBuilder.h"
#include "services/records/JournaledList.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <utility>

class Clock;
class CommitmentMemoryManager;
class ErrorLogger;
class UserDefaults;

// The memory: the entries, newest first, in a journal file beside the preferences (written as
// JournaledList says: a dictation appends one line on a writer thread, a forgotten entry rewrites the
// file so its words leave the disk), and the profile as a JSON data value in the user defaults. A
// journal that does not read whole keeps every entry that reads and is copied aside first, so nothing
// is lost to the next save.
class SaylorenMemoryStore final : public SaylorenMemoryManager
{
    Q_OBJECT
public:
    // How the journal spells one entry.
    struct EntryCodec
    {
        static void append(QByteArray& out, const SaylorenMemoryEntry& entry);
        static std::optional<SaylorenMemoryEntry> decode(const QJsonValue& value) { return decodeEntry(value); }
    };
    using Journal = ListJournal<SaylorenMemoryEntry, EntryCodec>;

    // The journal's name, in the folder of the preferences file.
    static inline const QString journalFileName = QStringLiteral("memory-entries.jsonl");
    // Where earlier versions kept the entries, as one JSON array in the user defaults: read once when
    // there is no journal yet, then removed.
    static inline const QString entriesKey = QStringLiteral("saylorenMemoryData");
    static inline const QString profileKey = QStringLiteral("saylorenProfileData");
    // The last list in the user defaults that did not read whole; written, never read.
    static inline const QString unreadableEntriesKey = QStringLiteral("saylorenMemoryDataUnreadable");
    // The task store's copies of task lists it could not read.
    static inline const QString unreadableTasksPrefix = QStringLiteral("commitmentMemoryDataCorrupt-");
    static inline const QString logCategory = QStringLiteral("Memory");

    struct Dependencies
    {
        UserDefaults& defaults;
        Clock& clock;
        ErrorLogger& errorLogger;
        // Emptied with the memory; null while the program keeps no tasks.
        CommitmentMemoryManager* tasks = nullptr;
    };

    // Loads the entries and the profile, then rebuilds the profile and chooses a hint.
    explicit SaylorenMemoryStore(Dependencies deps, QObject* parent = nullptr);

    // The journal of the memory whose preferences are in `preferencesFile`.
    static QString journalFilePath(const QString& preferencesFile);
    QString journalFilePath() const { return m_list.filePath(); }
    // Blocks until every save so far has reached the disk (or failed).
    void waitForWrites() { m_list.waitForWrites(); }

    QList<SaylorenMemoryEntry> entries() const override { return m_entries; }
    void setEntries(const QList<SaylorenMemoryEntry>& entries) override;
    SaylorenProfile profile() const override { return m_profile; }
    std::optional<SaylorenCoachInsight> coachInsight() const override { return m_coachInsight; }

    void loadEntries();
    void saveEntries() override;
    void loadProfile();
    void saveProfile();
    void rebuildProfile() override;
    void refreshCoachInsight() override;
    // Forgets the entries, the profile, the hint, the tasks and every copy set aside of them; the
    // journal is deleted before this returns.
    bool clearMemory() override;
    void forgetEntries(const QList<QUuid>& ids) override;

    // The entries that read, in stored order, and the data to set aside when any did not.
    static std::pair<QList<SaylorenMemoryEntry>, std::optional<QByteArray>> decodeEntries(const QByteArray& data);
    // The list as earlier versions stored it in the user defaults.
    static QByteArray encodeEntries(const QList<SaylorenMemoryEntry>& entries);
    static std::optional<SaylorenMemoryEntry> decodeEntry(const QJsonValue& value);
    static QByteArray encodeProfile(const SaylorenProfile& profile);
    static std::optional<SaylorenProfile> decodeProfile(const QByteArray& data);

    // The hint for `profile`; `hasEntries` tells an empty memory apart.
    static SaylorenCoachInsight chooseCoachInsight(bool hasEntries, const SaylorenProfile& profile);

private:
    // The entries that read of the list earlier versions kept in the user defaults, none when there is
    // none; a list that does not read whole is first copied aside, and `setAside` set.
    std::optional<QList<SaylorenMemoryEntry>> takeEarlierList(bool& setAside);
    // Tells the error log that part of the stored memory was set aside.
    void reportSetAside();

    Dependencies m_deps;
    QList<SaylorenMemoryEntry> m_entries;
    SaylorenProfile m_profile;
    std::optional<SaylorenCoachInsight> m_coachInsight;
    SaylorenProfileBuilder m_profileBuilder;
    // Writes what is still pending when the store goes.
    JournaledList<SaylorenMemoryEntry, EntryCodec> m_list;
};

extern template class ListJournal<SaylorenMemoryEntry, SaylorenMemoryStore::EntryCodec>;
