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

#include <QString>
#include <functional>

class AnalyticsManager;
class AppSettings;
class AppState;
class AutoSendService;
class CorrectionLearner;
class DictionaryManager;
class ErrorLogger;
class NotificationCenter;
class NotificationManager;
class PowerModeManager;
class ScreenContextManager;
class SystemPermissions;
class SystemWakeObserver;
class TranscriptChain;
class UserDefaults;
class Workspace;

// Everything a dictation session works with: the composition root gives each service, and the
// coordinator and the classes it hands the steps of a take to keep references to them.
struct SessionDependencies
{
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
    ModelManager& modelManager;
    AnalyticsManager& analyticsManager;
    PermissionsManager& permissionsManager;
    ShortcutManager& shortcutManager;
    AudioManager& audioManager;
    VADManager& vadManager;
    SoundManager& soundManager;
    SystemAudioManager& systemAudioManager;
    // System Speech, which also transcribes when a chosen model cannot.
    TranscriptionEngine& transcriptionEngine;
    TextInsertionManager& textInsertionManager;
    AIEnhancementEngine& enhancementEngine;
    TranscriptionHistoryManager& historyManager;
    AudioCleanupManager& audioCleanupManager;
    PerformanceMonitor& performanceMonitor;
    UsageMeter& usageMeter;
    GroqTranscriptionService& groqTranscriptionService;
    DeepgramTranscriptionService& deepgramTranscriptionService;
    // The live streams of cloud takes.
    DeepgramStreamingSessions& liveStreamingSessions;
    // What a take's text goes through: every change made to its words (the guards, the cleaning and
    // the hook, the text replacements at the insertion), the vocabulary and the screen read for the
    // enhancement, the power modes; after the insertion the correction learner, auto-send and the
    // frontmost application. What is kept of a delivered take is not the session's: the stores
    // subscribe to the coordinator's takeDelivered.
    TranscriptChain& transcriptChain;
    DictionaryManager& dictionaryManager;
    ScreenContextManager& screenContextManager;
    CorrectionLearner& correctionLearner;
    AutoSendService& autoSendService;
    // The power modes, made on their first use: from then on they follow every switch of the front
    // application, so the composition root leaves them to the first dictation.
    std::function<PowerModeManager&()> powerModeManager;
    Workspace& workspace;
    // Makes the extra hotkeys' manager once onboarding is complete; asked again until it gives one.
    std::function<MultiHotkeyManager*()> makeMultiHotkeyManager;
    // The on-device engines; a build without one of them has none, and its models say so at the press.
    WhisperEngine* whisperEngine = nullptr;
    ParakeetEngine* parakeetEngine = nullptr;
    SenseVoiceEngine* senseVoiceEngine = nullptr;
    ParaformerEngine* paraformerEngine = nullptr;
};
