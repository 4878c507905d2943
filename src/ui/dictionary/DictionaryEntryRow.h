#pragma once

#include "services/text/DictionaryManager.h"

#include <QList>
#include <QUuid>
#include <QWidget>
#include <variant>

class ElidedLabel;
class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One entry of the dictionary page's lists: its text, a switch and a trash button. The switch asks
// for the entry to be flipped and the trash for it to be removed; the list then hands the row the
// entry as the dictionary has it.
class DictionaryEntryRow : public QWidget
{
    Q_OBJECT
public:
    DictionaryEntryRow(const WordReplacement& entry, QWidget* parent = nullptr);
    DictionaryEntryRow(const CorrectSpelling& entry, QWidget* parent = nullptr);

    QUuid id() const { return m_id; }
    // Shows `entry`, the same entry as changed since, in this row: a changed entry keeps its row,
    // and with it the keyboard's focus.
    void showEntry(const WordReplacement& entry);
    void showEntry(const CorrectSpelling& entry);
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
    ElidedLabel* entryText(const QString& text, const QFont& font);
    void finish(bool enabled);
    void showCaseSensitiveBadge(bool shown);
    // No line for an empty `line`.
    void showVariationsLine(const QString& line);
    void paintSecondary(QLabel* label);
    void applyColours();

    QUuid m_id;
    // What the row shows now, so an unchanged entry costs nothing.
    std::variant<WordReplacement, CorrectSpelling> m_entry;
    QVBoxLayout* m_text = nullptr;
    ElidedLabel* m_title = nullptr;
    // A replacement's written form.
    ElidedLabel* m_written = nullptr;
    QCheckBox* m_switch = nullptr;
    QToolButton* m_trash = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_variations = nullptr;
    QLabel* m_arrow = nullptr;
    QList<QLabel*> m_secondary;
};
