#pragma once

#include "ui/main/help/HelpModel.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

// One question of the help page: the question and a chevron as a button, and under it, while the row
// is expanded, the answer. The row tells of a tap; the page decides which answer is open.
class FaqRow : public QWidget
{
    Q_OBJECT
public:
    FaqRow(FaqItem item, bool isExpanded, QWidget* parent = nullptr);

    const FaqItem& item() const { return m_item; }
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    // The chevron's turn in degrees once it settles: 90 (pointing down) while expanded.
    int chevronAngle() const { return m_isExpanded ? 90 : 0; }

    QAbstractButton* questionButton() const { return m_question; }
    QLabel* questionLabel() const { return m_questionLabel; }
    QLabel* answerLabel() const { return m_answer; }

signals:
    // The question was clicked or pressed with Space or Return.
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showAnswerColor();

    FaqItem m_item;
    bool m_isExpanded = false;
    QAbstractButton* m_question = nullptr;
    QLabel* m_questionLabel = nullptr;
    QWidget* m_chevron = nullptr;
    QLabel* m_answer = nullptr;
};
