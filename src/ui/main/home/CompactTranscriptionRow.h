#pragma once

#include "ui/main/home/CompactTranscriptionRowModel.h"

#include <QWidget>
#include <functional>

class ElidedLabel;
class Pasteboard;
class QLabel;
class QPropertyAnimation;
class QToolButton;

// One dictation in the home page's history: its text (three lines, all of it while the pointer is
// over the row), time, words and length, and under the pointer the buttons to copy or delete it. The
// row changes nothing but the clipboard; deleting is the caller's.
class CompactTranscriptionRow : public QWidget
{
    Q_OBJECT
public:
    // Without `onDelete` the row offers only the copy button.
    CompactTranscriptionRow(const TranscriptionHistoryItem& item, std::function<void()> onDelete,
        Pasteboard& pasteboard, const QTimeZone& zone, QWidget* parent = nullptr);

    const CompactTranscriptionRowModel& model() const { return m_model; }
    // Replaces the clipboard's content with the item's text.
    void copyToClipboard();

    QToolButton* copyButton() const { return m_copyButton; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    // The text as shown: cut to three lines, or whole while hovered.
    QWidget* textView() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);

    CompactTranscriptionRowModel m_model;
    std::function<void()> m_onDelete;
    Pasteboard& m_pasteboard;
    QWidget* m_textBox = nullptr;
    ElidedLabel* m_shortText = nullptr;
    QLabel* m_fullText = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QPropertyAnimation* m_textAnimation = nullptr;
};
