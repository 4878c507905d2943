#pragma once

#include "ui/onboarding/OnboardingFlowModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class Accessibility;
class AuroraBackgroundView;
class Clock;
class OnboardingSound;
class PermissionsManager;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;
class ShortcutManager;
class StepIndicatorView;

// The first-run flow's root view over its drifting background: a header with Back and the step
// marks, the install-location banner while the program runs from a mounted disk, and the step area,
// which builds the current step afresh on every change. It plays the sounds the flow and the steps
// ask for.
class OnboardingView : public QWidget
{
    Q_OBJECT
public:
    // What the steps and the sounds run on.
    struct StepServices
    {
        ShortcutManager& shortcuts;
        Clock& clock;
        OnboardingSound& sounds;
        PermissionsManager& permissions;
        Accessibility& accessibility;
    };

    // `onComplete` runs once, when the last step finishes the flow.
    OnboardingView(OnboardingFlowModel::Dependencies services, StepServices steps, std::function<void()> onComplete,
        QWidget* parent = nullptr);

    OnboardingFlowModel& flowModel() const { return *m_model; }
    // The step on screen (a new widget after each change); a step taller than the window comes inside
    // a scroll area.
    QWidget* stepView() const { return m_stepView; }
    QPushButton* backButton() const { return m_backButton; }
    StepIndicatorView* stepIndicator() const { return m_stepIndicator; }
    AuroraBackgroundView* background() const { return m_background; }
    QFrame* installBanner() const { return m_banner; }
    QLabel* bannerDetailLabel() const { return m_bannerDetail; }
    QPushButton* moveButton() const { return m_moveButton; }
    // The new step is still sliding and fading in.
    bool isTransitioning() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QFrame* buildBanner();
    void rebuild();
    void showStep();
    // Gives the keyboard to the step's first control.
    void focusStep();
    void updateBanner();
    void applyBackColours();

    StepServices m_steps;
    OnboardingFlowModel* m_model = nullptr;
    AuroraBackgroundView* m_background = nullptr;
    QPushButton* m_backButton = nullptr;
    StepIndicatorView* m_stepIndicator = nullptr;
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
