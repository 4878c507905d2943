#pragma once

#include <QString>
#include <optional>

// Whether a folder holds a usable Whisper model. A model folder holds whisper.cpp's ggml model file,
// named "ggml-<variant>.bin"; the vocabulary and the model's settings are inside that file.
//
// The checks read only file-system metadata (existence, kind, size), never open or write a file and
// report nothing: the caller turns a "no" into its own message. They keep no state and may run on
// any thread. Symbolic links are followed.
namespace WhisperModelFolderValidator {

// A model file smaller than this cannot be a Whisper model (the basic check).
inline constexpr qint64 kMinimumModelFileBytes = 51'200;

// Basic check, for everything that looks for an installed model: a model file of at least
// kMinimumModelFileBytes.
bool isValidModelFolder(const QString& folder);

// The root when it passes the basic check, else the first direct, non-hidden subfolder in listing
// order that does; only one level is searched.
std::optional<QString> findValidModelFolder(const QString& root);

// For downloaded and staged files: a regular, non-empty model file.
bool hasCoreArtifacts(const QString& folder);

// The core artifacts plus the tokenizer; whisper.cpp keeps the tokenizer inside the model file, so
// this is the core-artifact check.
bool isCompleteModelFolder(const QString& folder);

} // namespace WhisperModelFolderValidator
