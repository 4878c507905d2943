#pragma once

#include "ui/common/KeyedListModel.h"
#include "ui/main/home/HomeModel.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <QUuid>

// One row of the home page's history: a day's heading, or one of that day's dictations.
struct HomeListEntry
{
    QDate day;
    // The heading's text, in capitals; empty for a dictation.
    QString heading;
    // The dictation, in the days the model keeps; null for a heading.
    const TranscriptionHistoryItem* item = nullptr;

    // The same row reading the same: a dictation that changed reads differently.
    bool operator==(const HomeListEntry& other) const;
};

// The home page's history by day as one list: each day's heading, then its dictations, newest day
// first. Headings are no row of their own to the keyboard: it passes over them.
class HomeListModel : public KeyedListModel<HomeListEntry, QUuid>
{
public:
    enum Role
    {
        IsHeadingRole = Qt::UserRole + 1,
        IdRole,
        TimeTextRole,
        WordsTextRole,
        DurationTextRole,
    };

    using KeyedListModel::KeyedListModel;

    // The days as grouped, their headings said as of `today`, times of day in `zone`.
    void setGroups(const QList<HomeModel::DayGroup>& groups, QDate today, const QTimeZone& zone);
    // The dictation of `row`; none for a heading.
    const TranscriptionHistoryItem* dictationAt(int row) const;
    int rowOfDictation(const QUuid& id) const { return rowOf(id); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    QUuid keyOf(const HomeListEntry& entry) const override;

private:
    // The days the rows' dictations stand in: a row points into them rather than holding a copy, so
    // thousands of rows are cheap to lay out again, and rows of days that did not change point to the
    // same dictations as before.
    QList<HomeModel::DayGroup> m_groups;
    QTimeZone m_zone;
    // The days' headings as said on `m_headingsDay`: a history of two years has hundreds of days.
    QHash<QDate, QString> m_headings;
    QDate m_headingsDay;
};
