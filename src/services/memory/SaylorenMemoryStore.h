#pragma once

#include "services/memory/SaylorenMemoryManager.h"
#include "services/memory/SaylorenProfileBuilder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <utility>

class Clock;
class CommitmentMemoryManager;
class ErrorLogger;
class UserDefaults;

// The memory in the user defaults: the entry list and the profile as JSON data values (the list in a
// file of its own once large, so a dictation never rewrites the preferences). A list that does not
// read whole keeps every entry that reads, and the stored value is copied aside unchanged; loading
// never writes the list back, so nothing is lost before the next dictation saves it.
class SaylorenMemoryStore final : public SaylorenMemoryManager
{
    Q_OBJECT
public:
    static inline const QString entriesKey = QStringLiteral("saylorenMemoryData");
    static inline const QString profileKey = QStringLiteral("saylorenProfileData");
    // The last stored list that did not read whole; written, never read.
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
    // Forgets the entries, the profile, the hint, the tasks and every copy set aside of them.
    void clearMemory() override;
    void forgetEntries(const QList<QUuid>& ids) override;

    // The entries that read, in stored order, and the data to set aside when any did not.
    static std::pair<QList<SaylorenMemoryEntry>, std::optional<QByteArray>> decodeEntries(const QByteArray& data);
    static QByteArray encodeEntries(const QList<SaylorenMemoryEntry>& entries);
    static std::optional<SaylorenMemoryEntry> decodeEntry(const QJsonValue& value);
    static QByteArray encodeProfile(const SaylorenProfile& profile);
    static std::optional<SaylorenProfile> decodeProfile(const QByteArray& data);

    // The hint for `profile`; `hasEntries` tells an empty memory apart.
    static SaylorenCoachInsight chooseCoachInsight(bool hasEntries, const SaylorenProfile& profile);

private:
    Dependencies m_deps;
    QList<SaylorenMemoryEntry> m_entries;
    SaylorenProfile m_profile;
    std::optional<SaylorenCoachInsight> m_coachInsight;
    SaylorenProfileBuilder m_profileBuilder;
};
