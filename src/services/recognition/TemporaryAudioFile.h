#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A recording handed to a recognizer as a file: written under a fresh name in the private
// temporary folder, owner-only, and removed when this object goes away, whatever the outcome.
class TemporaryAudioFile
{
public:
    // Writes `data` as `prefix` + "-" + a new UUID + ".caf"; a write failure is the error.
    static Expected<std::shared_ptr<TemporaryAudioFile>> write(const QString& prefix, const QByteArray& data);
    ~TemporaryAudioFile();
    TemporaryAudioFile(const TemporaryAudioFile&) = delete;
    TemporaryAudioFile& operator=(const TemporaryAudioFile&) = delete;

    QString path() const { return m_path; }

private:
    explicit TemporaryAudioFile(QString name, QString path);
    QString m_name;
    QString m_path;
};
