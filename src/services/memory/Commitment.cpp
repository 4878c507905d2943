/*
 * Turns task records into JSON and back, with the status and priority texts taken from two tables
 * that serve both directions. Encoding checks nothing itself, so a caller asks
 * commitmentEncodingProblem() first. Decoding is strict: four keys are required, the others may be
 * absent or null and then get a default or stay unset, and a value that is present but unreadable
 * refuses the record. A list is read whole or not at all. The date style is handed through each
 * call and must be the same for writing and reading, since neither style accepts the other's JSON
 * type.
 */
#include "services/memory/Commitment.h"

#include "core/Identifiers.h"
#include "core/RawValueTable.h"

#include <QJsonValue>
#include <cmath>

namespace {

// These texts are what gets written. Renaming one makes records that hold the old text unreadable,
// because decoding refuses a status it cannot find here, and with it the whole list.
constexpr RawValueTable commitmentStatusTable(std::array {
    std::pair { CommitmentStatus::open, "open" },
    std::pair { CommitmentStatus::completed, "completed" },
    std::pair { CommitmentStatus::dismissed, "dismissed" },
});

// allCommitmentPriorities() takes its list from this table too, so a new priority needs a row here
// to be written, read and listed.
constexpr RawValueTable commitmentPriorityTable(std::array {
    std::pair { CommitmentPriority::low, "low" },
    std::pair { CommitmentPriority::normal, "normal" },
    std::pair { CommitmentPriority::high, "high" },
});

// Expects a valid date and has no way to report another; commitmentEncodingProblem() is the check
// for that.
QJsonValue encodeCommitmentDate(const QDateTime& date, CommitmentDateStyle style)
{
    if (style == CommitmentDateStyle::iso8601)
        return Identifiers::iso8601(date);
    return Identifiers::secondsSinceReferenceDate(date);
}

std::optional<QDateTime> decodeCommitmentDate(const QJsonValue& value, CommitmentDateStyle style)
{
    // The style alone decides which JSON type is accepted: a number in an ISO-8601 document is
    // refused, not taken as seconds.
    if (style == CommitmentDateStyle::referenceSeconds) {
        if (!value.isDouble())
            return std::nullopt;
        return Identifiers::dateFromReferenceSeconds(value.toDouble());
    }
    if (!value.isString())
        return std::nullopt;
    // A date without its zone would be read in the machine's zone: refuse it.
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    // Text with no zone parses as local time, so "2025-03-01T09:00:00" is refused, while the same
    // text ending in "Z" or "+02:00" passes.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    // An offset is converted, not kept: 09:00+02:00 becomes 07:00 UTC.
    return date.toUTC();
}

// The canonical 8-4-4-4-12 hexadecimal form, in either case.
std::optional<QUuid> decodeCommitmentUuid(const QJsonValue& value)
{
    // The form is checked by hand because QUuid::fromString() also takes other spellings, such as
    // one in braces, and answers malformed text with a null UUID instead of an error.
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // 32 hexadecimal digits and 4 dashes.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23; the last group
        // fills 24 to 35.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

// An absent key reads as undefined, and an explicit null is treated the same way.
bool isMissingCommitmentValue(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// Reads the optional `key` with `read`; false when it is present, not null and unreadable.
template <typename T, typename Read>
bool readOptionalCommitmentField(const QJsonObject& object, const QString& key, std::optional<T>& target, Read read)
{
    const QJsonValue value = object.value(key);
    // The target is left untouched here, so the caller sees an empty optional and chooses the
    // default itself.
    if (isMissingCommitmentValue(value))
        return true;
    // An unreadable value leaves the target empty as well; only the returned false tells it from a
    // missing one.
    target = read(value);
    return target.has_value();
}

std::optional<QString> readCommitmentString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString commitmentStatusRawValue(CommitmentStatus status)
{
    return commitmentStatusTable.rawValue(status);
}

std::optional<CommitmentStatus> commitmentStatusFromRawValue(const QString& raw)
{
    return commitmentStatusTable.fromRawValue(raw);
}

QString commitmentPriorityRawValue(CommitmentPriority priority)
{
    return commitmentPriorityTable.rawValue(priority);
}

std::optional<CommitmentPriority> commitmentPriorityFromRawValue(const QString& raw)
{
    return commitmentPriorityTable.fromRawValue(raw);
}

QList<CommitmentPriority> allCommitmentPriorities()
{
    return commitmentPriorityTable.allCases();
}

// The keys written without a condition are there even when their text or list is empty. Dates and
// confidence must already have passed commitmentEncodingProblem().
QJsonObject encodeCommitment(const Commitment& commitment, CommitmentDateStyle style)
{
    QJsonObject object {
        { QStringLiteral("id"), Identifiers::uuidString(commitment.id) },
        { QStringLiteral("title"), commitment.title },
        { QStringLiteral("rawSentence"), commitment.rawSentence },
        { QStringLiteral("createdAt"), encodeCommitmentDate(commitment.createdAt, style) },
        { QStringLiteral("lastMentionedAt"), encodeCommitmentDate(commitment.lastMentionedAt, style) },
        { QStringLiteral("status"), commitmentStatusRawValue(commitment.status) },
        { QStringLiteral("keywords"), QJsonArray::fromStringList(commitment.keywords) },
        { QStringLiteral("priority"), commitmentPriorityRawValue(commitment.priority) },
        { QStringLiteral("confidence"), commitment.confidence },
    };
    // An unset optional is left out instead of written as null. Decoding takes a missing key as
    // unset, so the record comes back equal in these fields.
    if (commitment.dueHint)
        object.insert(QStringLiteral("dueHint"), encodeCommitmentDate(*commitment.dueHint, style));
    if (commitment.completedAt)
        object.insert(QStringLiteral("completedAt"), encodeCommitmentDate(*commitment.completedAt, style));
    if (commitment.completionSentence)
        object.insert(QStringLiteral("completionSentence"), *commitment.completionSentence);
    if (commitment.person)
        object.insert(QStringLiteral("person"), *commitment.person);
    if (commitment.context)
        object.insert(QStringLiteral("context"), *commitment.context);
    if (commitment.sourceEntryID)
        object.insert(QStringLiteral("sourceEntryID"), Identifiers::uuidString(*commitment.sourceEntryID));
    return object;
}

// Keeps the order of the list, which decodeCommitments() restores.
QJsonArray encodeCommitments(const QList<Commitment>& commitments, CommitmentDateStyle style)
{
    QJsonArray array;
    for (const Commitment& commitment : commitments)
        array.append(encodeCommitment(commitment, style));
    return array;
}

// Reports the first problem found, dates before confidence, and names the task by its id so that
// the message can be traced to one record.
QString commitmentEncodingProblem(const Commitment& commitment)
{
    // An unset optional date is no problem; only one that is set and invalid counts.
    const auto invalid = [](const std::optional<QDateTime>& date) { return date && !date->isValid(); };
    if (!commitment.createdAt.isValid() || !commitment.lastMentionedAt.isValid() || invalid(commitment.dueHint)
        || invalid(commitment.completedAt))
        return QStringLiteral("task %1 holds an invalid date").arg(Identifiers::uuidString(commitment.id));
    // JSON has no form for these; written, they would come back as null.
    if (!std::isfinite(commitment.confidence))
        return QStringLiteral("task %1 holds a confidence that is not a finite number")
            .arg(Identifiers::uuidString(commitment.id));
    // The empty string is the answer for a task that can be written.
    return {};
}

// Fields are read one after another and the first failure ends the work, so `error` names a single
// key. It is written only on failure; after a success it still holds whatever the caller had in
// it. Keys not read here are ignored.
std::optional<Commitment> decodeCommitment(const QJsonValue& value, CommitmentDateStyle style, QString* error)
{
    // One message covers a missing required key, a wrong type and a text that no table knows.
    const auto fail = [error](const QString& key) -> std::optional<Commitment> {
        if (error)
            *error = QStringLiteral("the value of \"%1\" is missing or has the wrong type").arg(key);
        return std::nullopt;
    };
    // Checked first because toObject() on any other value gives an empty object, which would be
    // reported as a missing "id".
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("a task is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    Commitment commitment;

    const auto id = decodeCommitmentUuid(object.value(QStringLiteral("id")));
    if (!id)
        return fail(QStringLiteral("id"));
    commitment.id = *id;
    // isString() also refuses a missing key, since that reads as undefined. An empty title is
    // accepted.
    const QJsonValue title = object.value(QStringLiteral("title"));
    if (!title.isString())
        return fail(QStringLiteral("title"));
    commitment.title = title.toString();
    const QJsonValue rawSentence = object.value(QStringLiteral("rawSentence"));
    if (!rawSentence.isString())
        return fail(QStringLiteral("rawSentence"));
    commitment.rawSentence = rawSentence.toString();
    // Has to be read before "lastMentionedAt", which falls back to it.
    const auto createdAt = decodeCommitmentDate(object.value(QStringLiteral("createdAt")), style);
    if (!createdAt)
        return fail(QStringLiteral("createdAt"));
    commitment.createdAt = *createdAt;

    // Binds the style so that the three optional dates fit the one-argument reader
    // readOptionalCommitmentField() calls.
    const auto readDate = [style](const QJsonValue& v) { return decodeCommitmentDate(v, style); };
    std::optional<QDateTime> lastMentionedAt;
    if (!readOptionalCommitmentField(object, QStringLiteral("lastMentionedAt"), lastMentionedAt, readDate))
        return fail(QStringLiteral("lastMentionedAt"));
    // A record without this key counts as last mentioned when it was created.
    commitment.lastMentionedAt = lastMentionedAt.value_or(commitment.createdAt);
    if (!readOptionalCommitmentField(object, QStringLiteral("dueHint"), commitment.dueHint, readDate))
        return fail(QStringLiteral("dueHint"));

    // Read into a local optional because the field itself is a plain value: missing gives open,
    // but an unknown text such as "done" is an error and does not fall back to open.
    std::optional<CommitmentStatus> status;
    if (!readOptionalCommitmentField(object, QStringLiteral("status"), status, [](const QJsonValue& v) {
            return v.isString() ? commitmentStatusFromRawValue(v.toString()) : std::nullopt;
        }))
        return fail(QStringLiteral("status"));
    commitment.status = status.value_or(CommitmentStatus::open);

    if (!readOptionalCommitmentField(object, QStringLiteral("completedAt"), commitment.completedAt, readDate))
        return fail(QStringLiteral("completedAt"));
    if (!readOptionalCommitmentField(
            object, QStringLiteral("completionSentence"), commitment.completionSentence, readCommitmentString))
        return fail(QStringLiteral("completionSentence"));

    // One element that is not a string refuses the whole list, and so the record; nothing is
    // skipped silently.
    std::optional<QStringList> keywords;
    if (!readOptionalCommitmentField(object, QStringLiteral("keywords"), keywords, [](const QJsonValue& v) {
            std::optional<QStringList> list;
            if (!v.isArray())
                return list;
            // Makes the optional hold a list before any element is read, so that an empty array
            // counts as read and not as unreadable.
            list.emplace();
            for (const QJsonValue& element : v.toArray()) {
                // The return type is spelled out because all returns of the lambda must deduce the
                // same type, which std::nullopt would not.
                if (!element.isString())
                    return std::optional<QStringList> {};
                list->append(element.toString());
            }
            return list;
        }))
        return fail(QStringLiteral("keywords"));
    commitment.keywords = keywords.value_or(QStringList {});

    if (!readOptionalCommitmentField(object, QStringLiteral("person"), commitment.person, readCommitmentString))
        return fail(QStringLiteral("person"));
    if (!readOptionalCommitmentField(object, QStringLiteral("context"), commitment.context, readCommitmentString))
        return fail(QStringLiteral("context"));

    // As with the status: missing gives normal, an unknown text fails.
    std::optional<CommitmentPriority> priority;
    if (!readOptionalCommitmentField(object, QStringLiteral("priority"), priority, [](const QJsonValue& v) {
            return v.isString() ? commitmentPriorityFromRawValue(v.toString()) : std::nullopt;
        }))
        return fail(QStringLiteral("priority"));
    commitment.priority = priority.value_or(CommitmentPriority::normal);

    // Any JSON number is taken as it stands, whole or fractional. A missing one means 1.0, which
    // matches the default in the struct.
    std::optional<double> confidence;
    if (!readOptionalCommitmentField(object, QStringLiteral("confidence"), confidence,
            [](const QJsonValue& v) { return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt; }))
        return fail(QStringLiteral("confidence"));
    commitment.confidence = confidence.value_or(1.0);

    // Held to the same canonical form as the record's own id.
    if (!readOptionalCommitmentField(
            object, QStringLiteral("sourceEntryID"), commitment.sourceEntryID, decodeCommitmentUuid))
        return fail(QStringLiteral("sourceEntryID"));
    return commitment;
}

// One unreadable record gives nothing for the whole list, so a caller cannot mistake a shortened
// list for the full one and write it back.
std::optional<QList<Commitment>> decodeCommitments(const QJsonValue& value, CommitmentDateStyle style, QString* error)
{
    if (!value.isArray()) {
        if (error)
            *error = QStringLiteral("the task list is not a JSON array");
        return std::nullopt;
    }
    QList<Commitment> commitments;
    const QJsonArray array = value.toArray();
    commitments.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        // Each record gets its own message buffer; the caller's `error` is touched only once a
        // record has failed.
        QString recordError;
        auto commitment = decodeCommitment(array.at(index), style, &recordError);
        if (!commitment) {
            // The index counts from zero: a third record without a title gives "task 2: the value
            // of "title" is missing or has the wrong type".
            if (error)
                *error = QStringLiteral("task %1: %2").arg(index).arg(recordError);
            return std::nullopt;
        }
        commitments.append(std::move(*commitment));
    }
    return commitments;
}
