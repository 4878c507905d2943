/*
 * Reads a file whole, testing existence before opening and the error state after reading, so a
 * partial read counts as failed, not read.
 */
#include "services/records/StoreFileRead.h"

#include <QFile>
#include <QFileInfo>

StoreFileRead readStoreFile(const QString& path, QByteArray& contents)
{
    if (!QFileInfo::exists(path))
        return StoreFileRead::missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StoreFileRead::failed;
    contents = file.readAll();
    return file.error() == QFileDevice::NoError ? StoreFileRead::read : StoreFileRead::failed;
}
