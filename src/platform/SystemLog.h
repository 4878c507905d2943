#pragma once

#include <QLoggingCategory>

// The program's log channels, one per area, each declared here once so that every file of an area
// writes to the same one and a reader of the journal filters an area by one name. Every name begins
// with "com.sayloren.", which tells the program's messages from Qt's.
// The dictation session (app/dictation), the cloud live stream, and developer messages (debugPrint).
Q_DECLARE_LOGGING_CATEGORY(debugLog) // com.sayloren.Sayloren / debug
// Permissions and the desktop's permission prompts (services/permissions, the portals).
Q_DECLARE_LOGGING_CATEGORY(permissionsLog) // com.sayloren.Sayloren / permissions
// The Whisper engine (services/recognition/Whisper*, platform/whisper).
Q_DECLARE_LOGGING_CATEGORY(whisperLog) // com.sayloren.Sayloren / whisper
// The in-app error log's mirror (services/notices/ErrorLogger).
Q_DECLARE_LOGGING_CATEGORY(errorLoggerLog) // com.sayloren.app / ErrorLogger
// The Parakeet engine.
Q_DECLARE_LOGGING_CATEGORY(parakeetLog) // com.sayloren / Parakeet
// The SenseVoice engine; its debug messages are off unless asked for.
Q_DECLARE_LOGGING_CATEGORY(senseVoiceLog) // com.sayloren / SenseVoice
// The preferences file and the value files beside it (platform/UserDefaults*).
Q_DECLARE_LOGGING_CATEGORY(defaultsLog) // com.sayloren.Sayloren / defaults
// The transcription history's store (services/records).
Q_DECLARE_LOGGING_CATEGORY(historyLog) // com.sayloren.Sayloren / history
// The personal memory's store (services/memory/SaylorenMemoryStore).
Q_DECLARE_LOGGING_CATEGORY(memoryLog) // com.sayloren.Sayloren / memory
// Launches: the single instance, later launches and relaunches (app/delegate, platform/InstanceLock).
Q_DECLARE_LOGGING_CATEGORY(launchLog) // com.sayloren.Sayloren / launch
// Waking from sleep (platform/LogindWakeObserver).
Q_DECLARE_LOGGING_CATEGORY(wakeLog) // com.sayloren.Sayloren / wake
// Voice-activity detection (services/audio/VAD*, FluidVAD*).
Q_DECLARE_LOGGING_CATEGORY(vadLog) // com.sayloren.Sayloren / VAD
// The post-transcription shell hook (services/text/CustomCommandRunner).
Q_DECLARE_LOGGING_CATEGORY(hookLog) // com.sayloren.Sayloren / CustomCommandRunner
// Software updates (services/updates).
Q_DECLARE_LOGGING_CATEGORY(updatesLog) // com.sayloren.Sayloren / updates
// What the desktop lacks or refuses: the X11 backends' keys, shortcut and display, the tray and
// the overlays' windows (platform/x11, ui/menubar, ui/overlays).
Q_DECLARE_LOGGING_CATEGORY(desktopLog) // com.sayloren.Sayloren / desktop

namespace SystemLog {
inline constexpr const char* kBundleIdentifier = "com.sayloren.Sayloren";
} // namespace SystemLog

// Developer messages: compiled out of release builds.
#ifdef NDEBUG
#define debugPrint(...)                                                                                                \
    do {                                                                                                               \
    } while (false)
#else
#define debugPrint(...) qCDebug(debugLog, __VA_ARGS__)
#endif
