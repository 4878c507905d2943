#include "ui/settings/PrivacySettingsModel.h"

#include "platform/UserDefaults.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/NotesManager.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/records/AudioCleanupManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/text/CorrectionLearner.h"

#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

// The kinds of local data a copy kept aside by `store` may hold: a copy of the whole preferences
// file holds all they hold, an earlier version's history included, and the performance records keep
// each take's transcript.
QList<PrivacySettingsModel::LocalData> partsHeldBy(SetAsideCopies::Store store)
{
    using PrivacySettingsModel::LocalData;
    using Store = SetAsideCopies::Store;
    switch (store) {
    case Store::settings:
        return { LocalData::transcriptions, LocalData::memory, LocalData::notes, LocalData::tasks,
            LocalData::learnedCorrections, LocalData::logs };
    case Store::history:
    case Store::performanceRecords:
        return { LocalData::transcriptions };
    case Store::notes:
        return { LocalData::notes };
    case Store::tasks:
        return { LocalData::tasks };
    case Store::memory:
        return { LocalData::memory };
    case Store::learnedCorrections:
        return { LocalData::learnedCorrections };
    default:
        return {};
    }
}

QString privacyNameList(const QList<PrivacySettingsModel::LocalData>& parts)
{
    QStringList names;
    for (PrivacySettingsModel::LocalData part : parts)
        names.append(PrivacySettingsModel::localDataName(part));
    return names.join(QStringLiteral(", "));
}

} // namespace

namespace PrivacySettingsModel {

const QList<RetentionOption>& retentionOptions()
{
    static const QList<RetentionOption> options {
        { QStringLiteral("1 Day"), 1 },
        { QStringLiteral("7 Days"), 7 },
        { QStringLiteral("30 Days"), 30 },
        { QStringLiteral("Indefinitely"), 9999 },
    };
    return options;
}

int retentionIndex(qint64 days)
{
    const QList<RetentionOption>& options = retentionOptions();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].days == days)
            return i;
    }
    return -1;
}

QString localDataName(LocalData data)
{
    switch (data) {
    case LocalData::transcriptions:
        return QStringLiteral("transcriptions");
    case LocalData::memory:
        return QStringLiteral("memory");
    case LocalData::notes:
        return QStringLiteral("notes");
    case LocalData::tasks:
        return QStringLiteral("tasks");
    case LocalData::learnedCorrections:
        return QStringLiteral("learned corrections");
    case LocalData::audio:
        return QStringLiteral("audio");
    case LocalData::logs:
        return QStringLiteral("logs");
    }
    return {};
}

QCoro::Task<EraseOutcome> eraseAllLocalData(
    LocalStores stores, UserDefaults& defaults, SetAsideCopies::StoreFiles setAsideFiles)
{
    EraseOutcome outcome;
    const auto step = [&outcome](LocalData part, auto* store, auto&& erase) {
        if (store) {
            erase(*store);
            outcome.erased.append(part);
        } else {
            outcome.notReached.append(part);
        }
    };
    if (!stores.audioCleanup)
        outcome.notReached.append(LocalData::audio);
    else if (stores.audioCleanup->deleteAllArchivedAudio().remaining > 0)
        outcome.notRemoved.append(LocalData::audio);
    else
        outcome.erased.append(LocalData::audio);
    // A history the store could not read stays on disk whatever the list shows; it is not called erased.
    if (stores.history && !stores.history->holdsWholeHistory()) {
        stores.history->clearAll();
        outcome.notReached.append(LocalData::transcriptions);
    } else {
        step(LocalData::transcriptions, stores.history,
            [](TranscriptionHistoryManager& history) { history.clearAll(); });
    }
    // The memory's journal is deleted at once; what stays is said below.
    bool memoryLeft = false;
    step(LocalData::memory, stores.memory,
        [&memoryLeft](SaylorenMemoryManager& memory) { memoryLeft = !memory.clearMemory(); });
    step(LocalData::notes, stores.notes, [](NotesManager& notes) { notes.clearNotes(); });
    // What the stores keep under their keys goes whether or not a store runs, set-aside copies too:
    // they hold dictated text just the same.
    defaults.remove(NotesManager::notesKey);
    step(LocalData::tasks, stores.commitments, [](CommitmentMemoryManager& tasks) { tasks.clearAll(); });
    // Every copy a store kept of data it could not read goes as well, whichever store kept it: the
    // copies hold dictated words, tasks, settings and logs just as the stores did. So does the
    // history an earlier version kept here, which stays until the journal has taken it in.
    SetAsideCopies setAside(defaults, std::move(setAsideFiles));
    const QList<SetAsideCopies::Copy> copies = setAside.find();
    const bool historyInPreferences = defaults.contains(TranscriptionHistoryStore::historyKey)
        || std::any_of(copies.cbegin(), copies.cend(), [](const SetAsideCopies::Copy& copy) {
               return !copy.key.isEmpty() && copy.store == SetAsideCopies::Store::history;
           });
    defaults.remove(TranscriptionHistoryStore::historyKey);
    const QList<SetAsideCopies::Copy> copiesLeft = setAside.eraseAll();
    step(LocalData::learnedCorrections, stores.corrections,
        [](CorrectionLearner& corrections) { corrections.resetLearning(); });
    step(LocalData::logs, stores.errorLog, [](ErrorLogger& log) { log.clearLogs(); });

    // Erased means gone from the disk: the history is written on its own thread, the memory's journal
    // is deleted at once, the rest is in the preferences file, whose write is made now rather than
    // after its usual delay.
    const auto notRemoved = [&outcome](LocalData part) {
        if (outcome.erased.removeOne(part))
            outcome.notRemoved.append(part);
    };
    const QPointer<UserDefaults> preferences(&defaults);
    if (const QPointer<TranscriptionHistoryManager> history(stores.history);
        history && outcome.erased.contains(LocalData::transcriptions)) {
        if (!co_await history->writesSettled())
            notRemoved(LocalData::transcriptions);
    }
    if (memoryLeft)
        notRemoved(LocalData::memory);
    if (!preferences || !preferences->flush()) {
        for (LocalData part :
            { LocalData::memory, LocalData::notes, LocalData::tasks, LocalData::learnedCorrections, LocalData::logs })
            notRemoved(part);
        if (historyInPreferences)
            notRemoved(LocalData::transcriptions);
    }
    for (const SetAsideCopies::Copy& copy : copiesLeft) {
        for (LocalData part : partsHeldBy(copy.store))
            notRemoved(part);
    }
    std::sort(outcome.erased.begin(), outcome.erased.end());
    std::sort(outcome.notReached.begin(), outcome.notReached.end());
    std::sort(outcome.notRemoved.begin(), outcome.notRemoved.end());
    co_return outcome;
}

QList<LocalData> unavailableForExport(const LocalStores& stores)
{
    QList<LocalData> missing;
    if (!stores.history || !stores.history->holdsWholeHistory())
        missing.append(LocalData::transcriptions);
    if (!stores.notes)
        missing.append(LocalData::notes);
    if (!stores.commitments)
        missing.append(LocalData::tasks);
    return missing;
}

QString setupExportedText(const QString& fileName)
{
    return QStringLiteral("Exported your setup to %1.").arg(fileName);
}

QString dataExportedText(const QString& fileName, const QList<LocalData>& notIncluded)
{
    const QString text = QStringLiteral("Exported to %1.").arg(fileName);
    if (notIncluded.isEmpty())
        return text;
    return text + QStringLiteral(" Not included, as they are not available: %1.").arg(privacyNameList(notIncluded));
}

QString exportFailedText(const QString& description)
{
    return QStringLiteral("Export failed: %1").arg(description);
}

QString encodeFailedText()
{
    return QStringLiteral("Failed to encode export file.");
}

QString importFailedText(const QString& description)
{
    return QStringLiteral("Import failed: %1").arg(description);
}

QString audioDeletedText(int files)
{
    return QStringLiteral("Deleted %1 cached audio file(s).").arg(files);
}

QString erasingText()
{
    return QStringLiteral("Erasing…");
}

QString erasedText(const EraseOutcome& outcome)
{
    if (outcome.notReached.isEmpty() && outcome.notRemoved.isEmpty())
        return QStringLiteral("All local transcriptions, notes, tasks, audio, and logs have been erased.");
    if (outcome.erased.isEmpty()) {
        QStringList causes;
        if (!outcome.notReached.isEmpty())
            causes << QStringLiteral("%1 are not available").arg(privacyNameList(outcome.notReached));
        if (!outcome.notRemoved.isEmpty())
            causes << QStringLiteral("%1 could not be removed from the disk").arg(privacyNameList(outcome.notRemoved));
        return QStringLiteral("Nothing was erased: %1.").arg(causes.join(QStringLiteral("; ")));
    }
    QString text = QStringLiteral("Erased %1.").arg(privacyNameList(outcome.erased));
    if (!outcome.notReached.isEmpty())
        text += QStringLiteral(" Not erased, as they are not available: %1.").arg(privacyNameList(outcome.notReached));
    if (!outcome.notRemoved.isEmpty())
        text += QStringLiteral(" Not erased, as they could not be removed from the disk: %1.")
                    .arg(privacyNameList(outcome.notRemoved));
    return text;
}

} // namespace PrivacySettingsModel
