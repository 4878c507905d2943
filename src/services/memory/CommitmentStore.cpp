/*
 * Keeps the accepted tasks, the pending proposals and a summary of the last accepted task, and
 * stores the tasks alone as JSON in the preferences; proposals live in memory only. A dictation
 * enters through ingest, addProposals drops what is already known, and acceptProposal turns a
 * proposal into a task at the front of the list. Later status changes go through changeCommitment.
 * Signals go out before the list is saved, so a listener sees the new list in memory while the
 * stored one may still be old. No lock guards this state.
 */
#include "services/memory/CommitmentStore.h"

#include "core/CalendarDays.h"
#include "core/Clock.h"
#include "core/Identifiers.h"
#include "core/MediumDate.h"
#include "core/TextMetrics.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentExtraction.h"
#include "services/memory/CommitmentKeywords.h"
#include "services/memory/CommitmentProposals.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <vector>

namespace {

// Tasks and proposals are told apart from each other by their keywords joined into one string.
QString commitmentKeywordKey(const QString& text)
{
    // The stems keep their order of first occurrence, so the same words in another order give
    // another key. Tokens contain no spaces, which makes the space a clear separator.
    return commitmentKeywords(text).join(u' ');
}

} // namespace

// The day is the one in the shared clock's zone, not in the date's own: 23:30 UTC reads as the
// next day in a zone two hours ahead.
QString CommitmentDateFormatter::string(const QDateTime& date) const
{
    return formatMediumDate(date.toTimeZone(Clock::shared().timeZone()).date(), QLocale());
}

const CommitmentDateFormatter& commitmentDateFormatter()
{
    static const CommitmentDateFormatter formatter;
    return formatter;
}

CommitmentStore::CommitmentStore(UserDefaults& defaults, Clock& clock, QObject* parent)
    : CommitmentMemoryManager(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    // Signals sent while loading reach nobody, since nothing can be connected yet; users must read
    // the list once after construction.
    load();
}

CommitmentStore::~CommitmentStore()
{
    // The store must be destroyed on the thread it belongs to; the check is active in debug builds
    // only.
    Q_ASSERT(QThread::currentThread() == thread());
}

// Replaces the list and signals without saving; callers that want the change stored call save()
// afterwards.
void CommitmentStore::setCommitments(const QList<Commitment>& commitments)
{
    m_commitments = commitments;
    emit commitmentsChanged();
}

void CommitmentStore::setPendingProposals(const QList<CommitmentProposal>& proposals)
{
    m_pendingProposals = proposals;
    emit pendingProposalsChanged();
}

void CommitmentStore::setLastIngest(const std::optional<CommitmentIngestSummary>& summary)
{
    m_lastIngest = summary;
    emit lastIngestChanged();
}

QList<Commitment> CommitmentStore::openCommitments() const
{
    QList<Commitment> open;
    std::copy_if(m_commitments.cbegin(), m_commitments.cend(), std::back_inserter(open),
        [](const Commitment& commitment) { return commitment.status == CommitmentStatus::open; });
    return open;
}

QList<Commitment> CommitmentStore::completedCommitments() const
{
    QList<Commitment> completed;
    std::copy_if(m_commitments.cbegin(), m_commitments.cend(), std::back_inserter(completed),
        [](const Commitment& commitment) { return commitment.status == CommitmentStatus::completed; });
    return completed;
}

QList<Commitment> CommitmentStore::dueCommitments() const
{
    const QTimeZone zone = m_clock.timeZone();
    // Both sides are cut to the start of their day in the same zone, so a task due at 18:00 today
    // counts from midnight on, and overdue ones stay included.
    const QDateTime today = CalendarDays::startOfDay(m_clock.now(), zone);
    QList<Commitment> due;
    for (const Commitment& commitment : openCommitments()) {
        if (commitment.dueHint && CalendarDays::startOfDay(*commitment.dueHint, zone) <= today)
            due.append(commitment);
    }
    return due;
}

void CommitmentStore::load()
{
    // A missing key is the normal state before the first save and must not be reported as a
    // failure, as a stored value of the wrong type is below.
    if (!m_defaults.contains(kStorageKey))
        return;
    QString error;
    std::optional<QList<Commitment>> decoded;
    // Three things can fail: the value is not data, the bytes are not JSON, or the JSON does not
    // decode as tasks. Each leaves `decoded` empty, which leads to the path that keeps a copy.
    if (const std::optional<QByteArray> bytes = m_defaults.data(kStorageKey)) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            error = parseError.errorString();
        else
            decoded
                = decodeCommitments(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()),
                    CommitmentDateStyle::referenceSeconds, &error);
    } else {
        error = QStringLiteral("the stored value is not data");
    }
    if (decoded) {
        // Ticking, dismissing or deleting a task finds it by id: a repeat gets one of its own, kept
        // from now on.
        const bool renamed = Identifiers::giveRepeatedIdsTheirOwn(*decoded);
        // Has to come before save(), which writes m_commitments and not the decoded list.
        setCommitments(*decoded);
        if (renamed)
            save();
        return;
    }

    debugPrint("CommitmentMemoryManager: failed to decode commitments: %s", qUtf8Printable(error));
    // The unreadable value stays under its key until the next save; a copy keeps it for good. A
    // value already copied at an earlier launch is not copied again.
    const QJsonValue stored = m_defaults.value(kStorageKey);
    const QStringList keys = m_defaults.keys();
    // Compares the values, not the keys, as each copy's key carries the time it was made. Without
    // this check, launches would add copy after copy until a save replaces the unreadable value.
    const bool kept = std::any_of(keys.cbegin(), keys.cend(), [this, &stored](const QString& key) {
        return key.startsWith(kUnreadableKeyPrefix) && m_defaults.value(key) == stored;
    });
    if (!kept)
        m_defaults.keepAside(kStorageKey, kUnreadableKeyPrefix + QString::number(m_clock.now().toSecsSinceEpoch()));
    setCommitments({});
}

void CommitmentStore::save()
{
    // All tasks are checked before anything is written: one that cannot be encoded stops the save,
    // and the previously stored list remains whole.
    for (const Commitment& commitment : std::as_const(m_commitments)) {
        const QString problem = commitmentEncodingProblem(commitment);
        if (!problem.isEmpty()) {
            debugPrint("CommitmentMemoryManager: failed to encode commitments: %s", qUtf8Printable(problem));
            return;
        }
    }
    // load() decodes with the same date style; changing one without the other would misread stored
    // dates.
    const QJsonArray array = encodeCommitments(m_commitments, CommitmentDateStyle::referenceSeconds);
    m_defaults.setData(kStorageKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void CommitmentStore::ingest(
    const QString& text, const std::optional<QUuid>& sourceEntryID, const QDateTime& now, const QTimeZone& timeZone)
{
    // `now` serves both as the reference for due-date hints and as the time of the proposals. The
    // calendar uses the caller's zone, not that of m_clock.
    addProposals(extractCommitmentProposals(text, now, CommitmentCalendar(timeZone)), sourceEntryID, now);
}

void CommitmentStore::addProposals(
    const QList<CommitmentProposal>& proposals, const std::optional<QUuid>& sourceEntryID, const QDateTime& now)
{
    if (proposals.isEmpty())
        return;
    // Each title's and pending task's keywords once per dictation, not once per proposal: a long
    // dictation against a full list would otherwise extract them thousands of times.
    QSet<QString> openKeys;
    // Only open tasks block a proposal, so one that was completed or dismissed can be proposed
    // again.
    for (const Commitment& commitment : std::as_const(m_commitments)) {
        if (commitment.status == CommitmentStatus::open)
            openKeys.insert(commitmentKeywordKey(commitment.title));
    }
    QSet<QString> pendingKeys;
    QSet<QString> pendingSentences;
    for (const CommitmentProposal& pending : std::as_const(m_pendingProposals)) {
        pendingKeys.insert(commitmentKeywordKey(pending.task));
        pendingSentences.insert(pending.sourceSentence);
    }

    bool added = false;
    for (CommitmentProposal proposal : proposals) {
        proposal.sourceEntryID = sourceEntryID;
        proposal.proposedAt = now;
        // Trimmed before the comparison, so that outer spaces do not hide a repeated sentence.
        proposal.sourceSentence = TextMetrics::trimmed(proposal.sourceSentence);
        const QString key = commitmentKeywordKey(proposal.task);
        // A task without keywords is left out, as acceptProposal would refuse it anyway. For the
        // rest, one match is enough: the same keywords pending or open, or the same sentence
        // pending.
        if (key.isEmpty() || pendingKeys.contains(key) || pendingSentences.contains(proposal.sourceSentence)
            || openKeys.contains(key))
            continue;
        // The sets grow with the loop, so repeats within one dictation are caught too; of two
        // proposals with the same sentence, the first is kept.
        pendingKeys.insert(key);
        pendingSentences.insert(proposal.sourceSentence);
        m_pendingProposals.append(proposal);
        added = true;
    }
    if (added)
        emit pendingProposalsChanged();
}

void CommitmentStore::updateProposal(const CommitmentProposal& proposal)
{
    // The proposal is replaced whole and keeps its place. One that was accepted or withdrawn in
    // the meantime is not brought back.
    const auto found = std::find_if(m_pendingProposals.begin(), m_pendingProposals.end(),
        [&proposal](const CommitmentProposal& pending) { return pending.id == proposal.id; });
    if (found == m_pendingProposals.end())
        return;
    *found = proposal;
    emit pendingProposalsChanged();
}

void CommitmentStore::removePendingProposals(const QUuid& id)
{
    // Signals even when no proposal had this id, unlike withdrawProposals.
    m_pendingProposals.removeIf([&id](const CommitmentProposal& pending) { return pending.id == id; });
    emit pendingProposalsChanged();
}

std::optional<Commitment> CommitmentStore::acceptProposal(const CommitmentProposal& proposal, const QDateTime& now)
{
    const bool pending = std::any_of(m_pendingProposals.cbegin(), m_pendingProposals.cend(),
        [&proposal](const CommitmentProposal& other) { return other.id == proposal.id; });
    // Accepting the same proposal twice ends here the second time, so it cannot create two tasks.
    if (!pending)
        return std::nullopt;

    // The proposal as given carries the user's edits; the pending copy may be older.
    const QString title = cleanCommitmentTitle(proposal.task);
    const QStringList keywords = commitmentKeywords(title);
    // The user may have edited the task down to nothing or to filler words; the proposal is then
    // used up without a task.
    if (title.isEmpty() || keywords.isEmpty()) {
        removePendingProposals(proposal.id);
        return std::nullopt;
    }
    const QString key = keywords.join(u' ');
    // Checked again although addProposals did so, because an edit or another accepted proposal may
    // have made the titles equal since. The existing task is returned unchanged: the proposal's
    // due date and other details are not merged into it.
    for (const Commitment& existing : std::as_const(m_commitments)) {
        if (existing.status == CommitmentStatus::open && commitmentKeywordKey(existing.title) == key) {
            removePendingProposals(proposal.id);
            return existing;
        }
    }

    Commitment commitment;
    commitment.id = QUuid::createUuid();
    commitment.title = title;
    commitment.rawSentence = proposal.sourceSentence;
    commitment.createdAt = now;
    commitment.lastMentionedAt = now;
    commitment.dueHint = proposal.dueDate;
    commitment.status = CommitmentStatus::open;
    commitment.keywords = keywords;
    if (!proposal.person.isEmpty())
        commitment.person = proposal.person;
    if (!proposal.context.isEmpty())
        commitment.context = proposal.context;
    commitment.priority = proposal.priority;
    // Written this way a NaN becomes 0 instead of passing both comparisons.
    commitment.confidence = proposal.confidence > 0.0 ? std::min(proposal.confidence, 1.0) : 0.0;
    commitment.sourceEntryID = proposal.sourceEntryID;

    m_commitments.prepend(commitment);
    // Runs before save() so that the shortened list is stored. The new task is open and therefore
    // cannot be the one removed. When something is removed, commitmentsChanged goes out here and
    // again below.
    enforceCapacity();
    emit commitmentsChanged();
    save();
    // Comes after the task is in the list, so a listener that reacts to the vanished proposal
    // already finds the task.
    removePendingProposals(proposal.id);
    setLastIngest(CommitmentIngestSummary { { commitment }, {} });
    return commitment;
}

void CommitmentStore::enforceCapacity()
{
    if (m_commitments.size() <= kCapacity)
        return;
    // Only finished tasks make room. With 3 too many and 2 finished, both go and the list stays
    // one over the limit; with none finished it stays as it is.
    const qsizetype excess = m_commitments.size() - kCapacity;
    // Positions, not ids: a stored list may hold an id twice, and an open task that shares its id with
    // a finished one must stay.
    QList<qsizetype> finished;
    for (qsizetype i = 0; i < m_commitments.size(); ++i) {
        if (m_commitments.at(i).status != CommitmentStatus::open)
            finished.append(i);
    }
    const auto finishedAt = [this](qsizetype i) {
        // dismiss() sets no date, so a dismissed task is ranked by its creation unless it had been
        // completed before.
        const Commitment& commitment = m_commitments.at(i);
        return commitment.completedAt.value_or(commitment.createdAt);
    };
    // Oldest first, so that the resize below keeps those to be removed. Equal times stay in list
    // order.
    std::stable_sort(finished.begin(), finished.end(),
        [&finishedAt](qsizetype a, qsizetype b) { return finishedAt(a) < finishedAt(b); });
    finished.resize(std::min(excess, finished.size()));
    if (finished.isEmpty())
        return;
    // Marking positions and then copying once keeps the list order; removing one at a time would
    // shift the positions still to come.
    std::vector<bool> removed(std::size_t(m_commitments.size()), false);
    for (qsizetype i : std::as_const(finished))
        removed[std::size_t(i)] = true;
    QList<Commitment> kept;
    kept.reserve(m_commitments.size() - finished.size());
    for (qsizetype i = 0; i < m_commitments.size(); ++i) {
        if (!removed[std::size_t(i)])
            kept.append(m_commitments.at(i));
    }
    m_commitments = std::move(kept);
    emit commitmentsChanged();
}

// Applies `change` to the first task with this id, then signals and saves; an unknown id does
// neither. `found` must not be used after the signal, as a listener may alter the list.
template <typename Change> void CommitmentStore::changeCommitment(const QUuid& id, Change change)
{
    const auto found = std::find_if(m_commitments.begin(), m_commitments.end(),
        [&id](const Commitment& commitment) { return commitment.id == id; });
    if (found == m_commitments.end())
        return;
    change(*found);
    emit commitmentsChanged();
    save();
}

void CommitmentStore::markCompleted(const QUuid& id, const QDateTime& date)
{
    changeCommitment(id, [&date](Commitment& commitment) {
        commitment.status = CommitmentStatus::completed;
        commitment.completedAt = date;
    });
}

void CommitmentStore::reopen(const QUuid& id)
{
    // Both completion fields are cleared, or an open task would still carry the date and sentence
    // of its earlier completion. The task keeps its place in the list, and a dismissed one can be
    // reopened the same way.
    changeCommitment(id, [](Commitment& commitment) {
        commitment.status = CommitmentStatus::open;
        commitment.completedAt.reset();
        commitment.completionSentence.reset();
    });
}

void CommitmentStore::dismiss(const QUuid& id)
{
    changeCommitment(id, [](Commitment& commitment) { commitment.status = CommitmentStatus::dismissed; });
}

void CommitmentStore::withdrawProposals(const QList<QUuid>& sourceEntryIDs)
{
    const QSet<QUuid> sources(sourceEntryIDs.cbegin(), sourceEntryIDs.cend());
    const qsizetype removed = m_pendingProposals.removeIf([&sources](const CommitmentProposal& pending) {
        // Proposals without a source entry belong to no deleted dictation and stay.
        return pending.sourceEntryID && sources.contains(*pending.sourceEntryID);
    });
    if (removed > 0)
        emit pendingProposalsChanged();
}

void CommitmentStore::clearAll()
{
    // The three setters signal one after the other, so a listener to the first still sees the old
    // proposals. save() then writes an empty array instead of removing the key, replacing whatever
    // was stored there.
    setCommitments({});
    setPendingProposals({});
    setLastIngest(std::nullopt);
    save();
    // An unreadable value file of the list, moved aside by the preferences, holds tasks as well.
    m_defaults.removeSetAsideFiles(kStorageKey);
}
