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
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The pointer inside, or the keyboard's focus on the row or one of its buttons, brings the
    // buttons and the whole text up.
    void followPointerAndFocus();
    void followFocus(QFocusEvent* event);
    void setHovering(bool hovering);
    void applyColours();

    CompactTranscriptionRowModel m_model;
    std::function<void()> m_onDelete;
    Pasteboard& m_pasteboard;
    QWidget* m_textBox = nullptr;
    ElidedLabel* m_shortText = nullptr;
    QLabel* m_fullText = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QPropertyAnimation* m_textAnimation = nullptr;
    // The metadata's symbols and captions, in the theme's secondary colour.
    QList<std::pair<QLabel*, QString>> m_metadataSymbols;
    QList<QLabel*> m_metadataTexts;
    bool m_pointerInside = false;
    bool m_focusInside = false;
};
