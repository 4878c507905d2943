#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

class QVariantAnimation;

// How far each row of a list stands open, from 0 (closed) to 1 (open), eased in and out over a fixed
// time when the list is on screen. Rows are known by key; a row at rest closed holds no entry.
class RowOpenness : public QObject
{
    Q_OBJECT
public:
    explicit RowOpenness(int durationMs, QObject* parent = nullptr);

    double value(const QUuid& key) const;
    // Open, or on its way there.
    bool isOpening(const QUuid& key) const;
    QList<QUuid> keys() const { return m_rows.keys(); }

    // From where the row stands; at once when not animated.
    void setOpen(const QUuid& key, bool open, bool animated);
    // The row is gone: no more signals for it.
    void forget(const QUuid& key);

signals:
    void valueChanged(const QUuid& key);
    // Come to rest closed: the row holds no entry any more.
    void closed(const QUuid& key);

private:
    struct Row
    {
        double value = 0;
        bool opening = false;
        QVariantAnimation* animation = nullptr;
    };

    void settle(const QUuid& key);

    const int m_durationMs;
    QHash<QUuid, Row> m_rows;
};
