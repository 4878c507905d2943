#pragma once

#include "services/text/DictionaryManager.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QLabel;
class QToolButton;

// One entry of the dictionary page's lists: its text, a switch and a trash button. The switch asks
// for the entry to be flipped and the trash for it to be removed; the list redraws from the
// dictionary either way.
class DictionaryEntryRow : public QWidget
{
    Q_OBJECT
public:
    DictionaryEntryRow(const WordReplacement& entry, QWidget* parent = nullptr);
    DictionaryEntryRow(const CorrectSpelling& entry, QWidget* parent = nullptr);

    QUuid id() const { return m_id; }
    QCheckBox* enabledSwitch() const { return m_switch; }
    QToolButton* trashButton() const { return m_trash; }
    // The badge of a case-sensitive replacement; null when the row has none.
    QLabel* caseSensitiveBadge() const { return m_badge; }
    // A spelling's "Variations: …" line; null when the row has none.
    QLabel* variationsLabel() const { return m_variations; }

signals:
    void toggleRequested(const QUuid& id);
    void removeRequested(const QUuid& id);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* entryText(const QString& text, const QFont& font);
    void finish(QLayout* text, bool enabled);
    void applyColours();

    QUuid m_id;
    QCheckBox* m_switch = nullptr;
    QToolButton* m_trash = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_variations = nullptr;
    QLabel* m_arrow = nullptr;
    QList<QLabel*> m_secondary;
};
