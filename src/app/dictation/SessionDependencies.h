#pragma once

#include "core/Clock.h"
#include "services/audio/AudioManager.h"
#include "services/audio/SoundManager.h"
#include "services/audio/SystemAudioManager.h"
#include "services/audio/VADManager.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/models/ModelManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/permissions/PermissionsManager.h"
#include "services/recognition/DeepgramStreamingService.h"
#include "services/recognition/DeepgramTranscriptionService.h"
#include "services/recognition/GroqTranscriptionService.h"
#include "services/recognition/ParaformerEngine.h"
#include "services/recognition/ParakeetEngine.h"
#include "services/recognition/SenseVoiceEngine.h"
#include "services/recognition/TranscriptionEngine.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/AnalyticsManager.h"
#include "services/records/AudioCleanupManager.h"
#include "services/records/PerformanceMonitor.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/UsageMeter.h"
#include "services/text/TextInsertionManager.h"

#include <functional>

class AnalyticsManager;
class AppSettings;
class AppState;
class ErrorLogger;
class NotificationCenter;
class NotificationManager;
class SystemPermissions;
class SystemWakeObserver;
class UserDefaults;

// Everything a dictation session works with: the coordinator holds it, and the classes it hands the
// steps of a take to read from it.
struct SessionDependencies
{
    // Gives the service when it exists; asked again until it does.
    template <typename T> using ServiceProvider = std::function<T*()>;

    AppState& appState;
    AppSettings& settings;
    NotificationManager& notificationManager;
    ErrorLogger& errorLogger;
    UserDefaults& defaults;
    Clock& clock;
    NotificationCenter& notificationCenter;
    // Tells whether the user was ever asked for the microphone.
    SystemPermissions& systemPermissions;
    SystemWakeObserver& wakeObserver;
    // Held from construction on.
    ModelManager* modelManager = nullptr;
    AnalyticsManager* analyticsManager = nullptr;
    // Looked up on first use; the composition root gives them.
    ServiceProvider<PermissionsManager> permissionsManager = {};
    ServiceProvider<ShortcutManager> shortcutManager = {};
    // Made by this first read, once onboarding is complete.
    ServiceProvider<MultiHotkeyManager> multiHotkeyManager = {};
    ServiceProvider<AudioManager> audioManager = {};
    ServiceProvider<VADManager> vadManager = {};
    ServiceProvider<SoundManager> soundManager = {};
    ServiceProvider<SystemAudioManager> systemAudioManager = {};
    ServiceProvider<TranscriptionEngine> transcriptionEngine = {};
    ServiceProvider<WhisperEngine> whisperEngine = {};
    ServiceProvider<ParakeetEngine> parakeetEngine = {};
    ServiceProvider<SenseVoiceEngine> senseVoiceEngine = {};
    ServiceProvider<ParaformerEngine> paraformerEngine = {};
    ServiceProvider<TextInsertionManager> textInsertionManager = {};
    ServiceProvider<AIEnhancementEngine> enhancementEngine = {};
    ServiceProvider<TranscriptionHistoryManager> historyManager = {};
    ServiceProvider<AudioCleanupManager> audioCleanupManager = {};
    ServiceProvider<PerformanceMonitor> performanceMonitor = {};
    ServiceProvider<UsageMeter> usageMeter = {};
    ServiceProvider<GroqTranscriptionService> groqTranscriptionService = {};
    ServiceProvider<DeepgramTranscriptionService> deepgramTranscriptionService = {};
    // The live streams of cloud takes; without it a cloud take is transcribed by upload alone.
    ServiceProvider<DeepgramStreamingSessions> liveStreamingSessions = {};
};
