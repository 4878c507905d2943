#pragma once

#include "ui/onboarding/OnboardingFlowModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

// The first-run flow's root view: a header with Back and the step marks, the install-location
// banner while the program runs from a mounted disk, and the step area, which builds the current
// step afresh on every change. The model's sound requests are left to whoever shows the view.
class OnboardingView : public QWidget
{
    Q_OBJECT
public:
    // `onComplete` runs once, when the last step finishes the flow.
    OnboardingView(
        OnboardingFlowModel::Dependencies services, std::function<void()> onComplete, QWidget* parent = nullptr);

    OnboardingFlowModel& flowModel() const { return *m_model; }
    // The step on screen (a new widget after each change).
    QWidget* stepView() const { return m_stepView; }
    QPushButton* backButton() const { return m_backButton; }
    QLabel* stepIndicator() const { return m_stepIndicator; }
    QFrame* installBanner() const { return m_banner; }
    QLabel* bannerDetailLabel() const { return m_bannerDetail; }
    QPushButton* moveButton() const { return m_moveButton; }
    // The new step is still sliding and fading in.
    bool isTransitioning() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QFrame* buildBanner();
    void rebuild();
    void showStep();
    void updateBanner();

    OnboardingFlowModel* m_model = nullptr;
    QPushButton* m_backButton = nullptr;
    QLabel* m_stepIndicator = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_bannerDetail = nullptr;
    QPushButton* m_moveButton = nullptr;
    QWidget* m_moveProgress = nullptr;
    QVBoxLayout* m_stepLayout = nullptr;
    QWidget* m_stepView = nullptr;
    // A picture of the step that is leaving, sliding out while the new one comes in.
    QPointer<QLabel> m_leavingStep;
    bool m_stepIsFallback = false;
    QVariantAnimation* m_transition = nullptr;
};
