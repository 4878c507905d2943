#pragma once

#include "platform/IntentServer.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AppCoordinator;
class AppState;
class Pasteboard;
class TranscriptionHistoryManager;

// What the four App Intents do in the running instance, and the dialog each answers with. The
// dictation intents hand over to the coordinator; the copy intent reads the history.
class AppIntents
{
public:
    struct Dependencies
    {
        AppCoordinator& coordinator;
        AppState& appState;
        Pasteboard& pasteboard;
        // Absent until the history is registered: then there is nothing to copy.
        std::function<TranscriptionHistoryManager*()> history;
    };

    static inline const QString kToggledDialog = QStringLiteral("Toggled Sayloren dictation.");
    static inline const QString kListeningDialog = QStringLiteral("Sayloren is listening.");
    static inline const QString kStartRefusedDialog = QStringLiteral("Sayloren could not start dictation.");
    static inline const QString kStoppedDialog = QStringLiteral("Stopped Sayloren dictation.");
    static inline const QString kCopiedDialog = QStringLiteral("Copied your last transcript.");
    static inline const QString kNothingToCopyDialog = QStringLiteral("There is no transcript to copy yet.");

    explicit AppIntents(Dependencies dependencies);

    IntentServer::Answer perform(IntentServer::Intent intent);

    // The trimmed text of the newest item (the first of equal dates); absent when it is blank or the
    // list is empty.
    static std::optional<QString> lastTranscriptText(const QList<TranscriptionHistoryItem>& transcriptions);

private:
    IntentServer::Answer startDictation();
    IntentServer::Answer copyLastTranscript();

    Dependencies m_deps;
};
