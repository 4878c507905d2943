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
    // Looked up on first use; by default the process-wide instance.
    ServiceProvider<PermissionsManager> permissionsManager = [] { return &PermissionsManager::shared(); };
    ServiceProvider<ShortcutManager> shortcutManager = [] { return &ShortcutManager::shared(); };
    // Made by this first read, once onboarding is complete.
    ServiceProvider<MultiHotkeyManager> multiHotkeyManager = &MultiHotkeyManager::shared;
    ServiceProvider<AudioManager> audioManager = &AudioManager::shared;
    ServiceProvider<VADManager> vadManager = &VADManager::shared;
    ServiceProvider<SoundManager> soundManager = &SoundManager::shared;
    ServiceProvider<SystemAudioManager> systemAudioManager = &SystemAudioManager::shared;
    ServiceProvider<TranscriptionEngine> transcriptionEngine = &TranscriptionEngine::shared;
    ServiceProvider<WhisperEngine> whisperEngine = &WhisperEngine::shared;
    ServiceProvider<ParakeetEngine> parakeetEngine = &ParakeetEngine::shared;
    ServiceProvider<SenseVoiceEngine> senseVoiceEngine = &SenseVoiceEngine::shared;
    ServiceProvider<ParaformerEngine> paraformerEngine = &ParaformerEngine::shared;
    ServiceProvider<TextInsertionManager> textInsertionManager = &TextInsertionManager::shared;
    ServiceProvider<AIEnhancementEngine> enhancementEngine = &AIEnhancementEngine::shared;
    ServiceProvider<TranscriptionHistoryManager> historyManager = &TranscriptionHistoryManager::shared;
    ServiceProvider<AudioCleanupManager> audioCleanupManager = &AudioCleanupManager::shared;
    ServiceProvider<PerformanceMonitor> performanceMonitor = &PerformanceMonitor::shared;
    ServiceProvider<UsageMeter> usageMeter = &UsageMeter::shared;
    ServiceProvider<GroqTranscriptionService> groqTranscriptionService = &GroqTranscriptionService::shared;
    ServiceProvider<DeepgramTranscriptionService> deepgramTranscriptionService = &DeepgramTranscriptionService::shared;
    // The live streams of cloud takes; without it a cloud take is transcribed by upload alone.
    ServiceProvider<DeepgramStreamingSessions> liveStreamingSessions = &DeepgramStreamingSessions::shared;
};
