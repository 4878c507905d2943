#pragma once

#include <QString>
#include <optional>

// The one settings object.
class AppSettings
{
public:
    // Maps a retired speech-model id to its current one; other ids come back trimmed.
    static QString migrateLegacyModelID(const QString& id);
    // Maps a stored enhancement-model id to one that can run here, falling back to the hosted model.
    static QString normalizeEnhancementModelID(const std::optional<QString>& id);
};
