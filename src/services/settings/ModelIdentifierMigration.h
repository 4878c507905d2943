#pragma once

#include <QString>
#include <optional>

// Model ids stored by earlier versions, mapped to the ids this version knows.
namespace ModelIdentifierMigration {

// Maps a retired speech-model id to its current one; other ids come back trimmed.
QString migrateLegacyModelID(const QString& id);
// Maps a stored enhancement-model id to one that can run here, falling back to the hosted model;
// the on-device model's id is kept only while `onDeviceModelAvailable`.
QString normalizeEnhancementModelID(const std::optional<QString>& id, bool onDeviceModelAvailable);

} // namespace ModelIdentifierMigration
