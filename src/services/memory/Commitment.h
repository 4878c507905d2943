#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// A task the user said they would do, as the task store keeps it and the data export writes it.

enum class CommitmentStatus
{
    open,
    completed,
    dismissed,
};

enum class CommitmentPriority
{
    low,
    normal,
    high,
};

QString commitmentStatusRawValue(CommitmentStatus status);
std::optional<CommitmentStatus> commitmentStatusFromRawValue(const QString& raw);
QString commitmentPriorityRawValue(CommitmentPriority priority);
std::optional<CommitmentPriority> commitmentPriorityFromRawValue(const QString& raw);
// Low, normal, high: the order the proposal editor offers them in.
QList<CommitmentPriority> allCommitmentPriorities();

// One accepted task.
struct Commitment
{
    QUuid id;
    QString title;
    QString rawSentence;
    QDateTime createdAt;
    QDateTime lastMentionedAt;
    std::optional<QDateTime> dueHint;
    CommitmentStatus status = CommitmentStatus::open;
    std::optional<QDateTime> completedAt;
    std::optional<QString> completionSentence;
    QStringList keywords;
    std::optional<QString> person;
    std::optional<QString> context;
    CommitmentPriority priority = CommitmentPriority::normal;
    double confidence = 1.0;
    std::optional<QUuid> sourceEntryID;

    bool operator==(const Commitment&) const = default;
};

// A task found in a dictation, waiting for the user; only ever held in memory.
struct CommitmentProposal
{
    QUuid id;
    QString task;
    // Empty means none.
    QString person;
    QString context;
    std::optional<QDateTime> dueDate;
    CommitmentPriority priority = CommitmentPriority::normal;
    double confidence = 0.0;
    QString sourceSentence;
    std::optional<QUuid> sourceEntryID;
    QDateTime proposedAt;

    bool operator==(const CommitmentProposal&) const = default;
};

// What the last acceptance added.
struct CommitmentIngestSummary
{
    QList<Commitment> added;
    QList<Commitment> completed;

    bool operator==(const CommitmentIngestSummary&) const = default;
};

// How dates are written: the store keeps seconds since 2001-01-01 UTC, the data export ISO-8601 text.
enum class CommitmentDateStyle
{
    referenceSeconds,
    iso8601,
};

QJsonObject encodeCommitment(const Commitment& commitment, CommitmentDateStyle style);
QJsonArray encodeCommitments(const QList<Commitment>& commitments, CommitmentDateStyle style);
// Why a task cannot be written (a date that is no date, a confidence that is no number); empty when it can.
QString commitmentEncodingProblem(const Commitment& commitment);

// Nothing when the value is no object, a required key is missing, any key has the wrong JSON type,
// or a status, priority or UUID is not one this system writes; `error` then says which.
std::optional<Commitment> decodeCommitment(
    const QJsonValue& value, CommitmentDateStyle style, QString* error = nullptr);
// The whole list, or nothing when any record cannot be read.
std::optional<QList<Commitment>> decodeCommitments(
    const QJsonValue& value, CommitmentDateStyle style, QString* error = nullptr);
