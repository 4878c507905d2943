#include "support/StandInTools.h"

#include "support/WaitUntil.h"

#include <QFile>

StandInTools::StandInTools(const QStringList& names)
{
    for (const QString& name : names) {
        QFile script(m_dir.filePath(name));
        if (!script.open(QIODevice::WriteOnly))
            continue;
        // Each argument ends with a NUL, so spaces and newlines come back exactly; the rename makes
        // the record appear whole.
        const QByteArray record = recordPath(name).toUtf8();
        script.write("#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '" + record
            + ".part'\n/bin/mv '" + record + ".part' '" + record + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_path = std::make_unique<ScopedVariable>("PATH", m_dir.path().toUtf8().constData());
}

QString StandInTools::recordPath(const QString& name) const
{
    return m_dir.filePath(name + QStringLiteral(".arguments"));
}

bool StandInTools::wasStarted(const QString& name) const
{
    return QFile::exists(recordPath(name));
}

std::optional<QStringList> StandInTools::awaitArguments(const QString& name) const
{
    if (!waitUntil([&] { return wasStarted(name); }))
        return std::nullopt;
    QFile record(recordPath(name));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList arguments;
    const QList<QByteArray> pieces = record.readAll().split('\0');
    // The last piece is what follows the final NUL: nothing.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        arguments << QString::fromUtf8(pieces[i]);
    return arguments;
}
