#pragma once

#include "services/models/AudioModelPackage.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/Gate.h"

#include <QHash>
#include <QMutex>
#include <QSet>

// The on-device audio package, scripted: which models have their files, what each preparation
// answers, and a gate that holds preparations open. Records "prepare <id>".
class FakeAudioModelPackage : public AudioModelPackage, public CallRecorder
{
public:
    // Ids whose files are present; read from the scan's worker thread, so guarded.
    void setFilesPresent(const QSet<QString>& ids)
    {
        QMutexLocker lock(&m_mutex);
        m_present = ids;
    }
    void setCacheFolders(const QString& id, const QStringList& folders)
    {
        QMutexLocker lock(&m_mutex);
        m_folders.insert(id, folders);
    }
    // A preparation of this id fails with the message.
    QHash<QString, QString> failures;
    std::optional<QString> unavailable;
    Gate gate;

    bool hasModelFiles(const AIModel& model) const override
    {
        QMutexLocker lock(&m_mutex);
        return m_present.contains(model.id);
    }
    QStringList cacheFolders(const AIModel& model) const override
    {
        QMutexLocker lock(&m_mutex);
        return m_folders.value(model.id);
    }
    std::optional<QString> unavailableReason() const override { return unavailable; }
    QCoro::Task<Expected<void>> prepareModel(AIModel model) override
    {
        record(QStringLiteral("prepare ") + model.id);
        co_await gate.pass();
        if (failures.contains(model.id))
            co_return unexpected(Error(failures.value(model.id)));
        co_return {};
    }

private:
    mutable QMutex m_mutex;
    QSet<QString> m_present;
    QHash<QString, QStringList> m_folders;
};
