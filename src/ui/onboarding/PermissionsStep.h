#pragma once

#include "ui/onboarding/PermissionsStepModel.h"

#include <QWidget>
#include <array>
#include <functional>

class Accessibility;
class GradientProminentButton;
class PermissionsManager;
class PermissionsStepRow;
class PulseEffect;
class QAbstractAnimation;
class QAbstractButton;
class QLabel;
class QSequentialAnimationGroup;

// The first-run step that gets the microphone and accessibility and offers the screen context: a
// header, one card per permission with its Grant button or "Granted" badge, and Continue, enabled
// once both required permissions are settled. It re-draws whenever the manager publishes a flag.
class PermissionsStep : public QWidget
{
    Q_OBJECT
public:
    PermissionsStep(PermissionsManager& permissions, Accessibility& accessibility, std::function<void()> onNext,
        QWidget* parent = nullptr);

    PermissionsStepModel& model() { return m_model; }
    QLabel* titleLabel() const { return m_title; }
    GradientProminentButton* continueButton() const { return m_continue; }
    // The Continue button's swell, 1 to kPulseScale and back every two seconds, from the first showing
    // on; it shows only while the button is enabled.
    static constexpr qreal kPulseScale = 1.03;
    QAbstractAnimation* continuePulse() const;
    qreal continueScale() const;
    // The row's Grant button and "Granted" badge; exactly one of them is shown.
    QAbstractButton* grantButton(PermissionsStepModel::Permission permission) const;
    QWidget* grantedBadge(PermissionsStepModel::Permission permission) const;
    // The row's note on what to do on this computer; hidden when it has none.
    QLabel* guidanceLabel(PermissionsStepModel::Permission permission) const;

signals:
    // Forwarded from the model: whoever shows the step plays the confirm sound.
    void confirmSoundRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applySecondaryColours();
    void applyPulse();

    PermissionsStepModel m_model;
    std::function<void()> m_onNext;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_hint = nullptr;
    std::array<PermissionsStepRow*, 3> m_rows {};
    GradientProminentButton* m_continue = nullptr;
    PulseEffect* m_pulseEffect = nullptr;
    QSequentialAnimationGroup* m_pulse = nullptr;
    bool m_appeared = false;
};
