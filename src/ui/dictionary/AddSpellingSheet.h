#pragma once

#include <QDialog>
#include <QPointer>

class DictionaryPageModel;
class FlowLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The "New Custom Spelling" sheet over the dictionary page: the word, and the mis-heard variations
// collected as chips. Kept by the page while hidden, like the replacement sheet.
class AddSpellingSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 350;
    static constexpr int kContentWidth = kWidth - 40;

    AddSpellingSheet(DictionaryPageModel& model, QWidget* parent);

    QLineEdit* wordField() const { return m_word; }
    QLineEdit* variationField() const { return m_variation; }
    QPushButton* plusButton() const { return m_plus; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* addButton() const { return m_add; }
    QLabel* variationsCaption() const { return m_caption; }
    // The chips' block; null while there are no variations.
    FlowLayout* chips() const;
    // The "xmark" of the chip showing `variation`; null when there is none.
    QToolButton* chipRemoveButton(const QString& variation) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showForm();
    void showChips();
    void showCaptionColour();
    QWidget* makeChip(const QString& variation);

    DictionaryPageModel& m_model;
    QLineEdit* m_word = nullptr;
    QLineEdit* m_variation = nullptr;
    QPushButton* m_plus = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_caption = nullptr;
    QWidget* m_variationsBox = nullptr;
    QVBoxLayout* m_variationsColumn = nullptr;
    QPointer<FlowLayout> m_chips;
};
