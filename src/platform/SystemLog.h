#pragma once

#include <QLoggingCategory>

// System-log channels, named "<subsystem>.<category>" so the journal can filter them.
Q_DECLARE_LOGGING_CATEGORY(debugLog) // com.sayloren.Sayloren / debug
Q_DECLARE_LOGGING_CATEGORY(permissionsLog) // com.sayloren.Sayloren / permissions
Q_DECLARE_LOGGING_CATEGORY(whisperLog) // com.sayloren.Sayloren / whisper
Q_DECLARE_LOGGING_CATEGORY(errorLoggerLog) // com.sayloren.app / ErrorLogger

namespace SystemLog {
inline constexpr const char* kBundleIdentifier = "com.sayloren.Sayloren";
// A channel for any other subsystem and category; the same pair always gives the same channel.
const QLoggingCategory& channel(const QString& subsystem, const QString& category);
} // namespace SystemLog

// Developer messages: compiled out of release builds.
#ifdef NDEBUG
#define debugPrint(...)                                                                                                \
    do {                                                                                                               \
    } while (false)
#else
#define debugPrint(...) qCDebug(debugLog, __VA_ARGS__)
#endif
