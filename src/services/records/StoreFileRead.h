#pragma once

#include <QByteArray>
#include <QString>

// What reading a whole store file found: none there yet, its bytes, or a file that is there but
// could not be read (which a store must never mistake for an empty one and overwrite).
enum class StoreFileRead
{
    missing,
    read,
    failed,
};

// Reads the file at `path` whole into `contents`.
StoreFileRead readStoreFile(const QString& path, QByteArray& contents);
