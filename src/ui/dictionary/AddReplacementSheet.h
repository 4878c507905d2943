#pragma once

#include <QDialog>

class DictionaryPageModel;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The "New Replacement" sheet over the dictionary page. The page keeps it while it is hidden, so one
// closed with Escape shows its last values when it opens again; only "Cancel" and "Add" clear them.
class AddReplacementSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 350;
    static constexpr int kContentWidth = kWidth - 40;

    AddReplacementSheet(DictionaryPageModel& model, QWidget* parent);

    QLineEdit* spokenField() const { return m_spoken; }
    QLineEdit* writtenField() const { return m_written; }
    QCheckBox* caseSensitiveBox() const { return m_caseSensitive; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* addButton() const { return m_add; }

private:
    void showForm();

    DictionaryPageModel& m_model;
    QLineEdit* m_spoken = nullptr;
    QLineEdit* m_written = nullptr;
    QCheckBox* m_caseSensitive = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_add = nullptr;
};
