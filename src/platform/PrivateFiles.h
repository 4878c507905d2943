#pragma once

#include <QString>

// Temporary files of ours (recordings, converted uploads) live in a private per-user folder: the
// shared /tmp would let another local user plant a link under our fixed names or read what was said.
namespace PrivateFiles {

// The owner-only folder ($XDG_RUNTIME_DIR/sayloren, or the redirected test root); empty when no
// folder that only this user can reach can be had.
QString directory();
// `name` inside that folder; empty when there is no private folder.
QString path(const QString& name);

// A file descriptor of a new, empty file `name` with mode 0600, or -1 with `error` set. An entry
// already there under that name is removed first, never followed: a planted link is unlinked, not
// written through.
int createExclusive(const QString& name, QString* error = nullptr);

// Removes `name` when present; a failure is not an error for any caller.
void remove(const QString& name);

} // namespace PrivateFiles
