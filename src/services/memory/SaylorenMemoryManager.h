#pragma once

#include "core/SharedInstance.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// One dictation's memory record.
struct SaylorenMemoryEntry
{
    QUuid id;
    QDateTime date;
    QString text;
    double duration = 0.0;
    std::optional<QString> modelID;
    std::optional<QString> provider;
    bool wasEdited = false;
    bool wasAccepted = false;
    bool wasRejected = false;
    std::optional<QString> frontmostApp;
    std::optional<QString> windowTitle;

    bool operator==(const SaylorenMemoryEntry&) const = default;
};

// What the memory tells about its user, computed from all entries.
struct SaylorenProfile
{
    qint64 totalTranscriptions = 0;
    // Seconds.
    double totalDuration = 0.0;
    // Words per entry.
    double averageLength = 0.0;
    std::optional<QString> mostUsedModel;
    // At most five, most frequent first.
    QStringList frequentTopics;
    QDateTime lastUpdated;

    // Nothing counted yet, computed at `now`.
    static SaylorenProfile empty(const QDateTime& now) { return { 0, 0.0, 0.0, std::nullopt, {}, now }; }

    bool operator==(const SaylorenProfile&) const = default;
};

// One hint for the user; held in memory only.
struct SaylorenCoachInsight
{
    QString message;
    std::optional<QString> actionTitle;
    std::optional<QString> action;

    bool operator==(const SaylorenCoachInsight&) const = default;
};

// The personal memory: one entry per dictation, the profile built from them and the coach hint.
class SaylorenMemoryManager : public QObject, public SharedInstance<SaylorenMemoryManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Newest first.
    virtual QList<SaylorenMemoryEntry> entries() const = 0;
    virtual void setEntries(const QList<SaylorenMemoryEntry>& entries) = 0;
    virtual SaylorenProfile profile() const = 0;
    // Absent after clearMemory until the next refreshCoachInsight.
    virtual std::optional<SaylorenCoachInsight> coachInsight() const = 0;
    virtual void saveEntries() = 0;
    virtual void rebuildProfile() = 0;
    virtual void refreshCoachInsight() = 0;
    // Empties the memory; false when some of it could not be removed from the disk.
    virtual bool clearMemory() = 0;
    // Forgets the entries with these ids, as their dictations were deleted, and updates the profile
    // and the hint to what remains.
    virtual void forgetEntries(const QList<QUuid>& ids) = 0;

signals:
    // Each is emitted on every assignment, also of an equal value.
    void entriesChanged();
    void profileChanged();
    void coachInsightChanged();
};
