#pragma once

#include "ui/memory/ProfilePageModel.h"
#include "ui/memory/SaylorenProfileShareView.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

// The profile page: what the memory has learned (counts, speaking time, average length, model,
// topics, learned words) and the coach hint, with the share card in a sheet and clearing the memory
// after a confirmation.
class SaylorenProfileView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kPageSize { 480, 430 };
    static constexpr QSize kShareSheetSize { 720, 560 };

    explicit SaylorenProfileView(SaylorenProfileShareView::Dependencies dependencies, QWidget* parent = nullptr);

    ProfilePageModel& model() { return *m_model; }
    QPushButton* shareButton() const { return m_shareButton; }
    QPushButton* doneButton() const { return m_doneButton; }
    QPushButton* clearButton() const { return m_clearButton; }
    QWidget* emptyState() const { return m_emptyState; }
    QWidget* filledState() const { return m_filledState; }
    // The statistics as shown, label then value, row by row.
    QList<ProfilePageModel::Row> shownRows() const;
    QLabel* coachLabel() const { return m_coachLabel; }
    QLabel* updatedLabel() const { return m_updatedLabel; }
    // While open.
    QDialog* shareSheet() const { return m_shareSheet; }
    QMessageBox* clearConfirmation() const { return m_clearConfirmation; }

    void showShareSheet();
    void showClearConfirmation();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColours();
    void applySymbolColours();

    SaylorenProfileShareView::Dependencies m_deps;
    ProfilePageModel* m_model = nullptr;
    QLabel* m_icon = nullptr;
    QPushButton* m_shareButton = nullptr;
    QPushButton* m_doneButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_filledState = nullptr;
    QGridLayout* m_statistics = nullptr;
    QLabel* m_waveform = nullptr;
    QLabel* m_coachTitle = nullptr;
    QLabel* m_bulb = nullptr;
    QLabel* m_coachLabel = nullptr;
    QLabel* m_updatedLabel = nullptr;
    QList<QLabel*> m_secondaryLabels;
    QList<QLabel*> m_valueLabels;
    QPointer<QDialog> m_shareSheet;
    QPointer<QMessageBox> m_clearConfirmation;
};
