#pragma once

#include "core/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/IntentServer.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppCoordinator;
class AppState;
class Clock;
class Pasteboard;
class TranscriptionHistoryManager;

// What the four App Intents do in the running instance, and the dialog each answers with. The
// dictation intents hand over to the coordinator and answer with what came of it; the copy intent
// reads the history.
class AppIntents
{
public:
    struct Dependencies
    {
        AppCoordinator& coordinator;
        AppState& appState;
        Pasteboard& pasteboard;
        TranscriptionHistoryManager& history;
        Clock& clock;
    };

    static inline const QString kToggledDialog = QStringLiteral("Toggled Sayloren dictation.");
    static inline const QString kListeningDialog = QStringLiteral("Sayloren is listening.");
    static inline const QString kStartRefusedDialog = QStringLiteral("Sayloren could not start dictation.");
    static inline const QString kStoppedDialog = QStringLiteral("Stopped Sayloren dictation.");
    static inline const QString kCopiedDialog = QStringLiteral("Copied your last transcript.");
    static inline const QString kNothingToCopyDialog = QStringLiteral("There is no transcript to copy yet.");

    // How long a start waits for the model load it began before it answers: as long as a toggle-mode
    // take still starts by itself once its model is loaded.
    static constexpr Clock::Milliseconds kLoadWaitMs = 10000;
    static_assert(kLoadWaitMs < InstanceLock::kReplyTimeoutMs, "the command line must outwait the load");

    explicit AppIntents(Dependencies dependencies);

    void perform(IntentServer::Intent intent, const IntentServer::Reply& reply);

    // The refused start's dialog, with the reason when one is known.
    static QString startRefusedDialog(const QString& reason);
    // The trimmed text of the newest item (the first of equal dates); absent when it is blank or the
    // list is empty.
    static std::optional<QString> lastTranscriptText(const QList<TranscriptionHistoryItem>& transcriptions);

private:
    void toggleDictation(const IntentServer::Reply& reply);
    // Runs `start` and replies with `listening` once a take records, or with why none does.
    void answerStart(const std::function<void()>& start, const QString& listening, const IntentServer::Reply& reply);
    IntentServer::Answer copyLastTranscript();

    Dependencies m_deps;
};
