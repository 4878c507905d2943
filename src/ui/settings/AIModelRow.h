#pragma once

#include "ui/settings/AIModelsSettingsModel.h"

#include <QWidget>

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

// One model of the AI & Models tab, painted as a rounded row: name and badges, description, facts
// line, and on the right its action area. A click anywhere on the row outside its buttons asks to
// select the model. It keeps no state of its own: the tab hands it each new state.
class AIModelRow : public QWidget
{
    Q_OBJECT
public:
    struct State
    {
        AIModel model;
        AIModelsSettingsModel::RowFacts facts;
        QList<AIModelsSettingsModel::Badge> badges;
        AIModelsSettingsModel::ActionArea action;
        // The download's fraction and its "120 MB of 632 MB · 4.2 MB/s" line.
        double downloadProgress = 0;
        QString downloadStatus;
        // The engine's load fraction and its words for the step.
        double loadingProgress = 0;
        QString loadingStage;
    };

    explicit AIModelRow(const State& state, QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return m_state; }
    QString modelId() const { return m_state.model.id; }

    ElidedLabel* nameLabel() const { return m_name; }
    // The badge texts as shown, in order.
    QStringList badgeTexts() const;
    QLabel* factsLabel() const { return m_facts; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* deleteButton() const { return m_delete; }
    QProgressBar* downloadBar() const { return m_downloadBar; }
    QLabel* downloadPercentLabel() const { return m_downloadPercent; }
    QLabel* downloadStatusLabel() const { return m_downloadStatus; }
    QProgressBar* loadBar() const { return m_loadBar; }
    QLabel* loadStageLabel() const { return m_loadStage; }

signals:
    // A click on the row, outside its buttons.
    void selectRequested(const AIModel& model);
    // "Select", "Active", "Use" or "Download & Use".
    void actionRequested(const AIModel& model);
    void deleteRequested(const AIModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();
    void showBadges();

    State m_state;
    bool m_pressed = false;
    ElidedLabel* m_name = nullptr;
    QHBoxLayout* m_badgeLayout = nullptr;
    QList<QLabel*> m_badges;
    QLabel* m_sparkles = nullptr;
    ElidedLabel* m_description = nullptr;
    QLabel* m_facts = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_delete = nullptr;
    QWidget* m_download = nullptr;
    QProgressBar* m_downloadBar = nullptr;
    QLabel* m_downloadPercent = nullptr;
    QLabel* m_downloadStatus = nullptr;
    QWidget* m_load = nullptr;
    QProgressBar* m_loadBar = nullptr;
    QLabel* m_loadStage = nullptr;
};
