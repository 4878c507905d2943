#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// How a note's item is marked; stored as its raw value.
enum class NoteItemType
{
    bullet,
    checkbox,
    numbered
};

// One entry of a note's item list.
struct NoteItem
{
    QUuid id;
    QString text;
    bool isCompleted = false;
    NoteItemType type = NoteItemType::bullet;

    bool operator==(const NoteItem&) const = default;
};

// One of the user's notes. Its JSON form is the same wherever a note is written; only the dates
// differ: the stored list keeps seconds since 2001-01-01 UTC, the data export ISO-8601 text.
struct Note
{
    enum class DateForm
    {
        referenceSeconds,
        iso8601
    };

    QUuid id;
    QString title;
    QString content;
    QList<NoteItem> items;
    QDateTime dateCreated;
    QDateTime dateModified;
    bool isFavorite = false;
    QStringList tags;

    bool operator==(const Note&) const = default;

    QJsonObject toJson(DateForm dates) const;
    // Every key is required; nothing when one is missing or of the wrong kind. Unknown keys are ignored.
    static std::optional<Note> fromJson(const QJsonObject& object, DateForm dates);

    // The stored list: one compact JSON array, each note's keys and each item's keys in the order of
    // the record's fields (QJsonObject would sort them). Nothing when a date cannot be written.
    static std::optional<QByteArray> encodeStoredList(const QList<Note>& notes);
    // The whole list or nothing: one note that does not read makes the stored list unreadable.
    static std::optional<QList<Note>> decodeStoredList(const QByteArray& data);
};
