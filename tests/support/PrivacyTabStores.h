#pragma once

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/memory/CommitmentStore.h"
#include "services/memory/NotesStore.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/AudioRetentionSweep.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/settings/AppSettings.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/EditCorrectionLearner.h"
#include "services/text/FillerWords.h"
#include "services/text/TriggerWordRules.h"
#include "services/text/UserDictionary.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeFocusedText.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/RecordingFileChooser.h"
#include "ui/settings/PrivacySettingsView.h"

#include <QDir>

// One user's profile under `root`: the real stores of settings, dictionary, rules, history with its
// recordings, memory, notes, tasks, learned corrections and error log, each over the profile's own
// preferences file, as a separate computer would have them.
struct PrivacyTabStores
{
    // Members are built in the order of their declaration, whatever the order here. Inside this
    // list `clock` means the parameter, so the stores can use it although the member of that name
    // is set last. With a root of /tmp/a, the preferences are in /tmp/a/config/preferences.json
    // and the recordings in /tmp/a/data/Recordings.
    PrivacyTabStores(const QString& root, Clock& clock)
        : defaults(root + QStringLiteral("/config/preferences.json"), clock)
        , settings(defaults, keychain, clock)
        , dictionary(defaults, clock)
        , fillerWords(defaults)
        , triggerRules(defaults)
        , powerModes(defaults, clock, workspace, inspector, settings, NotificationCenter::shared())
        , backups({ dictionary, fillerWords, triggerRules, [this]() -> PowerModeManager& { return powerModes; },
              settings, defaults, clock, QStringLiteral("2.4.0") })
        , recordingsFolder(root + QStringLiteral("/data/Recordings"))
        , history({ defaults, recordingsFolder, {} })
        , audioCleanup({ history, settings, defaults, clock, {} })
        , corrections(defaults, clock, dictionary, focusedText)
        , errorLog(defaults, clock)
        , commitments(defaults, clock)
        , memory({ defaults, clock, errorLog, &commitments })
        , notes(defaults, clock, errorLog)
        , clock(clock)
    { }

    PrivacySettingsModel::LocalStores stores()
    {
        // These are the addresses of members, valid as long as this object stays where it is.
        return { &history, &audioCleanup, &memory, &notes, &commitments, &corrections, &errorLog };
    }
    PrivacySettingsView::Services viewServices()
    {
        return { settings, backups, files, defaults, clock, stores(), { history.historyFilePath(), {}, {} } };
    }
    // The files left in the recordings folder.
    QStringList recordings() const { return QDir(recordingsFolder).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    // Declared first because most members below are built on it; being first, it is also destroyed
    // last.
    UserDefaults defaults;
    InMemoryKeychainStore keychain;
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    // Set up here rather than in the constructor, from the two fakes above it; it has to come
    // before powerModes, which takes it.
    ActiveBrowserInspector inspector { workspace, reader };
    AppSettings settings;
    UserDictionary dictionary;
    FillerWords fillerWords;
    TriggerWordRules triggerRules;
    PowerModeManager powerModes;
    ConfigurationBackupManager backups;
    // Has to stay above history, whose constructor reads it.
    QString recordingsFolder;
    TranscriptionHistoryStore history;
    AudioRetentionSweep audioCleanup;
    FakeFocusedText focusedText;
    EditCorrectionLearner corrections;
    // errorLog and commitments come before memory, which receives both when it is built.
    ErrorLogger errorLog;
    CommitmentStore commitments;
    SaylorenMemoryStore memory;
    NotesStore notes;
    RecordingFileChooser files;
    // Belongs to the caller and has to outlive this object.
    Clock& clock;
};
