#pragma once

#include "core/Identifiers.h"
#include "services/records/JournalFile.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <utility>

// A list of items, each with an `id`, kept in a JournalFile, so that saving a change writes one line
// instead of the whole list.
//
// A line holding an item appends that item to the list; a rewrite writes the whole list so, in order.
// A line {"edits":[{"at":i,"remove":[ids],"insert":[items]}, ...]} holds the changes of one save,
// applied in order: the items at `at` with the listed ids are replaced by the inserted ones.
//
// `Codec` spells one item: `static void append(QByteArray& out, const Item&)` adds it as one compact
// JSON object, and `static std::optional<Item> decode(const QJsonValue&)` reads it back, nothing when
// it is no item.
template <typename Item, typename Codec> class ListJournal : public JournalFile
{
public:
    struct Edit
    {
        qsizetype at = 0;
        QList<QUuid> removed;
        QList<Item> inserted;

        bool operator==(const Edit&) const = default;
    };

    struct Contents
    {
        QList<Item> items;
        // A line or an item could not be read, or a change did not fit the items before it. A last
        // line cut short before its line end (a crash mid-write) is only dropped.
        bool damaged = false;
        // The last line has no line end, so nothing may be appended before a rewrite.
        bool unterminated = false;
        // Items written by lines of changes: what a rewrite would save on the next start.
        qsizetype editedItems = 0;
    };

    using JournalFile::JournalFile;

    // The list the journal's bytes describe. Damage costs only what it touches: an unreadable line
    // is skipped, and a change whose items are no longer where it says is applied by their ids.
    static Contents parse(const QByteArray& bytes)
    {
        Contents contents;
        const Lines lines = readLines(bytes, [&contents](const QJsonObject& object) {
            const QJsonValue edits = object.value(QLatin1String("edits"));
            if (!edits.isUndefined())
                return applyEditsLine(edits, contents);
            std::optional<Item> item = Codec::decode(object);
            if (!item)
                return false;
            contents.items.append(std::move(*item));
            return true;
        });
        contents.damaged = lines.damaged;
        contents.unterminated = lines.unterminated;
        return contents;
    }

    // The changes that turn `before` into `after`: the unchanged items at both ends are kept, and
    // in between, when both have the same length, only the items that differ are written.
    static QList<Edit> diff(const QList<Item>& before, const QList<Item>& after)
    {
        const qsizetype m = before.size();
        const qsizetype n = after.size();
        qsizetype prefix = 0;
        while (prefix < m && prefix < n && sameItem(before[prefix], after[prefix]))
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < m - prefix && suffix < n - prefix && sameItem(before[m - 1 - suffix], after[n - 1 - suffix]))
            ++suffix;
        const qsizetype oldCount = m - prefix - suffix;
        const qsizetype newCount = n - prefix - suffix;
        if (oldCount == 0 && newCount == 0)
            return {};
        if (oldCount != newCount)
            return { { prefix, idsOf(before, prefix, oldCount), after.mid(prefix, newCount) } };

        // Items changed in place (a sweep of old recordings): each run of changed items on its own.
        QList<Edit> edits;
        qsizetype i = prefix;
        while (i < prefix + oldCount) {
            if (sameItem(before[i], after[i])) {
                ++i;
                continue;
            }
            qsizetype runEnd = i + 1;
            while (runEnd < prefix + oldCount && !sameItem(before[runEnd], after[runEnd]))
                ++runEnd;
            edits.append({ i, idsOf(before, i, runEnd - i), after.mid(i, runEnd - i) });
            i = runEnd;
        }
        return edits;
    }

    // Whether applying `edits` drops an item rather than replacing it.
    static bool removesItems(const QList<Edit>& edits)
    {
        for (const Edit& edit : edits) {
            if (edit.removed.isEmpty())
                continue;
            if (edit.removed.size() > edit.inserted.size())
                return true;
            QSet<QUuid> kept;
            for (const Item& item : edit.inserted)
                kept.insert(item.id);
            for (const QUuid& id : edit.removed) {
                if (!kept.contains(id))
                    return true;
            }
        }
        return false;
    }

    static QByteArray encodeEdits(const QList<Edit>& edits)
    {
        QByteArray line = "{\"edits\":[";
        for (qsizetype e = 0; e < edits.size(); ++e) {
            const Edit& edit = edits[e];
            if (e > 0)
                line += ',';
            line += "{\"at\":";
            line += QByteArray::number(edit.at);
            line += ",\"remove\":[";
            for (qsizetype i = 0; i < edit.removed.size(); ++i) {
                if (i > 0)
                    line += ',';
                line += '"';
                line += Identifiers::uuidString(edit.removed[i]).toLatin1();
                line += '"';
            }
            line += "],\"insert\":[";
            for (qsizetype i = 0; i < edit.inserted.size(); ++i) {
                if (i > 0)
                    line += ',';
                Codec::append(line, edit.inserted[i]);
            }
            line += "]}";
        }
        line += "]}\n";
        return line;
    }

    static QByteArray encodeItems(const QList<Item>& items)
    {
        QByteArray bytes;
        for (const Item& item : items) {
            Codec::append(bytes, item);
            bytes += '\n';
        }
        return bytes;
    }

    // Appends one save's line and syncs it to the disk.
    bool append(const QList<Edit>& edits) { return appendLine(encodeEdits(edits)); }
    // Replaces the journal by the whole list, atomically and synced.
    bool rewrite(const QList<Item>& items) { return replaceAll(encodeItems(items)); }

private:
    static bool sameItem(const Item& a, const Item& b) { return a.id == b.id && a == b; }

    static QList<QUuid> idsOf(const QList<Item>& items, qsizetype from, qsizetype count)
    {
        QList<QUuid> ids;
        ids.reserve(count);
        for (qsizetype i = from; i < from + count; ++i)
            ids.append(items[i].id);
        return ids;
    }

    // The nil identifier is one an item may hold too.
    static std::optional<QUuid> readId(const QJsonValue& value)
    {
        if (!value.isString())
            return std::nullopt;
        const QString text = value.toString();
        const QUuid id = QUuid::fromString(text);
        if (id.isNull() && text.compare(QUuid().toString(QUuid::WithoutBraces), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return id;
    }

    // Applies one change; false when its items were not where it said and it went by their ids.
    static bool applyEdit(QList<Item>& items, const Edit& edit)
    {
        const qsizetype removedCount = edit.removed.size();
        bool fits = edit.at >= 0 && edit.at <= items.size() && removedCount <= items.size() - edit.at;
        for (qsizetype i = 0; fits && i < removedCount; ++i)
            fits = items[edit.at + i].id == edit.removed[i];
        qsizetype position = edit.at;
        if (fits) {
            const qsizetype replaced = std::min(removedCount, edit.inserted.size());
            for (qsizetype i = 0; i < replaced; ++i)
                items[position + i] = edit.inserted[i];
            items.remove(position + replaced, removedCount - replaced);
            for (qsizetype i = replaced; i < edit.inserted.size(); ++i)
                items.insert(position + i, edit.inserted[i]);
            return true;
        }
        position = -1;
        for (const QUuid& id : edit.removed) {
            const auto found
                = std::find_if(items.cbegin(), items.cend(), [&](const Item& item) { return item.id == id; });
            if (found == items.cend())
                continue;
            const qsizetype index = found - items.cbegin();
            items.removeAt(index);
            position = position < 0 ? index : std::min(position, index);
        }
        if (position < 0)
            position = std::clamp<qsizetype>(edit.at, 0, items.size());
        for (qsizetype i = 0; i < edit.inserted.size(); ++i)
            items.insert(position + i, edit.inserted[i]);
        return false;
    }

    // Reads and applies the changes of one line; false when any part of it could not be read or applied.
    static bool applyEditsLine(const QJsonValue& value, Contents& contents)
    {
        if (!value.isArray())
            return false;
        bool whole = true;
        for (const QJsonValue& element : value.toArray()) {
            const QJsonObject object = element.toObject();
            const QJsonValue at = object.value(QLatin1String("at"));
            const QJsonValue removed = object.value(QLatin1String("remove"));
            const QJsonValue inserted = object.value(QLatin1String("insert"));
            if (!element.isObject() || !at.isDouble() || at.toDouble() != double(at.toInteger()) || !removed.isArray()
                || !inserted.isArray()) {
                whole = false;
                continue;
            }
            Edit edit;
            edit.at = at.toInteger();
            for (const QJsonValue& idValue : removed.toArray()) {
                if (const std::optional<QUuid> id = readId(idValue))
                    edit.removed.append(*id);
                else
                    whole = false;
            }
            for (const QJsonValue& itemValue : inserted.toArray()) {
                if (std::optional<Item> item = Codec::decode(itemValue))
                    edit.inserted.append(std::move(*item));
                else
                    whole = false;
            }
            contents.editedItems += edit.inserted.size();
            whole = applyEdit(contents.items, edit) && whole;
        }
        return whole;
    }
};
