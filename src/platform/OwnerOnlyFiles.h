#pragma once

#include <QByteArray>
#include <QString>

// What the user said and did (preferences, history, recordings, record logs) is theirs alone: each
// such file is 0600 in a 0700 folder whatever the umask, and one left with wider modes, by an older
// version or by hand, is narrowed again on the next write.
namespace OwnerOnlyFiles {

// Makes `folder` when missing (parents get the usual modes) and narrows `folder` itself to 0700.
// False, with `cause` set, when it cannot be made.
bool makeFolder(const QString& folder, QString* cause = nullptr);

// Replaces `path` atomically with `bytes` in a folder that exists, which is left as it is: the new
// file is 0600 before its first byte, whatever the file it replaces was. False, with `cause` set,
// when nothing was written.
bool writeFile(const QString& path, const QByteArray& bytes, QString* cause = nullptr);

// A store's file: its folder made and narrowed as by makeFolder, then written as by writeFile.
bool writeStore(const QString& path, const QByteArray& bytes, QString* cause = nullptr);

// Narrows a file made by other means (a copy) to 0600; false when it cannot be.
bool narrow(const QString& path);

} // namespace OwnerOnlyFiles
