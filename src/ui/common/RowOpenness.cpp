/*
 * Moves each row's openness between 0 and 1, by animation or at once. setOpen starts the change,
 * the animation's steps store the value and emit valueChanged, and settle then drops a row that
 * has come to rest closed and emits closed. A row at rest open keeps its entry in m_rows, since a
 * missing key reads as 0.
 */
#include "ui/common/RowOpenness.h"

#include <QEasingCurve>
#include <QVariantAnimation>

RowOpenness::RowOpenness(int durationMs, QObject* parent)
    : QObject(parent)
    , m_durationMs(durationMs)
{ }

double RowOpenness::value(const QUuid& key) const
{
    const auto row = m_rows.constFind(key);
    return row == m_rows.cend() ? 0.0 : row->value;
}

bool RowOpenness::isOpening(const QUuid& key) const
{
    const auto row = m_rows.constFind(key);
    return row != m_rows.cend() && row->opening;
}

void RowOpenness::setOpen(const QUuid& key, bool open, bool animated)
{
    auto row = m_rows.find(key);
    if (row == m_rows.end()) {
        if (!open)
            return;
        row = m_rows.insert(key, Row());
    }
    // A row already at its target or moving there is left alone, so a repeated call does not
    // restart the animation.
    if (row->opening == open && (row->animation || row->value == (open ? 1.0 : 0.0)))
        return;
    row->opening = open;
    delete std::exchange(row->animation, nullptr);
    const double target = open ? 1.0 : 0.0;
    if (!animated) {
        row->value = target;
        emit valueChanged(key);
        settle(key);
        return;
    }
    // From where it stands, so a second click while it moves turns it round.
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(row->value);
    animation->setEndValue(target);
    animation->setDuration(m_durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    row->animation = animation;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, key](const QVariant& value) {
        const auto moving = m_rows.find(key);
        if (moving == m_rows.end())
            return;
        moving->value = value.toDouble();
        emit valueChanged(key);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, key, animation] {
        const auto moving = m_rows.find(key);
        if (moving == m_rows.end() || moving->animation != animation)
            return;
        // settle passes over a row that still has an animation, so the pointer is cleared first;
        // deletion waits because the animation is still emitting finished.
        moving->animation = nullptr;
        animation->deleteLater();
        settle(key);
    });
    animation->start();
}

void RowOpenness::settle(const QUuid& key)
{
    const auto row = m_rows.find(key);
    if (row == m_rows.end() || row->opening || row->animation)
        return;
    // Erased before the signal, so a listener asking for the value gets 0.
    m_rows.erase(row);
    emit closed(key);
}

void RowOpenness::forget(const QUuid& key)
{
    const auto row = m_rows.find(key);
    if (row == m_rows.end())
        return;
    delete row->animation;
    m_rows.erase(row);
}
