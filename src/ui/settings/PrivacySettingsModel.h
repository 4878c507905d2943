#pragma once

#include "services/settings/SetAsideCopies.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

class AudioCleanupManager;
class CommitmentMemoryManager;
class CorrectionLearner;
class ErrorLogger;
class NotesManager;
class SaylorenMemoryManager;
class TranscriptionHistoryManager;
class UserDefaults;

// What the Privacy tab shows and does with the stores of local data, apart from its widgets.
namespace PrivacySettingsModel {

struct RetentionOption
{
    QString label;
    qint64 days = 0;
};
// The choices of how long kept recordings stay; "Indefinitely" is an ordinary 9999 days.
const QList<RetentionOption>& retentionOptions();
// The position of `days` among the options, -1 for a number none of them holds.
int retentionIndex(qint64 days);

// The stores that hold the user's local data; a store this build does not run yet is null, and
// nothing is claimed about what it would hold.
struct LocalStores
{
    TranscriptionHistoryManager* history = nullptr;
    AudioCleanupManager* audioCleanup = nullptr;
    SaylorenMemoryManager* memory = nullptr;
    NotesManager* notes = nullptr;
    CommitmentMemoryManager* commitments = nullptr;
    CorrectionLearner* corrections = nullptr;
    ErrorLogger* errorLog = nullptr;
};

// The kinds of local data, in the order the erase message names them.
enum class LocalData
{
    transcriptions,
    memory,
    notes,
    tasks,
    learnedCorrections,
    audio,
    logs
};
QString localDataName(LocalData data);

struct EraseOutcome
{
    QList<LocalData> erased;
    QList<LocalData> notReached;
    // Erased in the running store, but the removal or the write did not reach the disk: what they
    // held may still be there.
    QList<LocalData> notRemoved;
};

// Erases recordings, history, memory, notes, tasks, learned corrections and the error log, in that
// order, then every copy a store kept aside of data it could not read, in `defaults` and beside the
// files of `setAsideFiles`. Settings, API keys, the dictionary, power modes, trigger and filler
// rules, statistics and records stay. The outcome comes once the history's writes and the
// preferences file have reached the disk or failed; the stores and `defaults` must outlive the wait,
// or what is gone by then counts as not removed.
QCoro::Task<EraseOutcome> eraseAllLocalData(
    LocalStores stores, UserDefaults& defaults, SetAsideCopies::StoreFiles setAsideFiles);

// The export's parts that no running store could give.
QList<LocalData> unavailableForExport(const LocalStores& stores);

QString setupExportedText(const QString& fileName);
QString dataExportedText(const QString& fileName, const QList<LocalData>& notIncluded);
QString exportFailedText(const QString& description);
QString encodeFailedText();
QString importFailedText(const QString& description);
QString audioDeletedText(int files);
QString erasingText();
QString erasedText(const EraseOutcome& outcome);

} // namespace PrivacySettingsModel
