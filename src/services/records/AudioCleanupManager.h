#pragma once

#include "core/SharedInstance.h"

#include <QDateTime>
#include <QObject>
#include <optional>

// The retention sweep of kept recordings.
class AudioCleanupManager : public QObject, public SharedInstance<AudioCleanupManager>
{
    Q_OBJECT
public:
    struct DeletedAudio
    {
        int files = 0;
        qint64 bytes = 0;
        // Recordings still in the folder afterwards: they could not be removed.
        int remaining = 0;
    };

    using QObject::QObject;

    // Arms the daily sweep (replacing a previous timer).
    virtual void startSweepTimer() = 0;
    // Removes every recording (also files no item refers to) and clears the items' paths.
    virtual DeletedAudio deleteAllArchivedAudio() = 0;
    // When the last sweep or delete-all completed.
    virtual std::optional<QDateTime> lastSweepDate() const = 0;

signals:
    void lastSweepDateChanged();
};
