#pragma once

#include "core/SharedInstance.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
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

// The personal memory: one entry per dictation, the profile built from them and the coach hint.
class SaylorenMemoryManager : public QObject, public SharedInstance<SaylorenMemoryManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Newest first.
    virtual QList<SaylorenMemoryEntry> entries() const = 0;
    virtual void setEntries(const QList<SaylorenMemoryEntry>& entries) = 0;
    virtual void saveEntries() = 0;
    virtual void rebuildProfile() = 0;
    virtual void refreshCoachInsight() = 0;
    virtual void clearMemory() = 0;

signals:
    void entriesChanged();
};
