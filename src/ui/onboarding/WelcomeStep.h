#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

// The first step of the onboarding: the application icon revealed with a short spring, the title,
// the tagline, what the application does, and "Get Started", which hands control back to the flow.
class WelcomeStep : public QWidget
{
    Q_OBJECT
public:
    // The delay between the step being shown and the icon springing into view.
    static constexpr int revealDelayMs = 100;

    explicit WelcomeStep(std::function<void()> onNext, QWidget* parent = nullptr);

    QPushButton* getStartedButton() const { return m_button; }
    QWidget* iconView() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* paragraphLabel() const { return m_paragraph; }
    // Set once the reveal has started; the icon's scale and opacity follow the spring from there.
    bool iconAppeared() const { return m_iconAppeared; }
    // 0.6 and fully transparent before the reveal, 1 and opaque once it has settled.
    double iconScale() const;
    double iconOpacity() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void revealIcon();
    void applySecondaryColour();

    std::function<void()> m_onNext;
    QWidget* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_paragraph = nullptr;
    QPushButton* m_button = nullptr;
    QVariantAnimation* m_reveal = nullptr;
    // The spring's position: 0 before the reveal, 1 once settled (a little beyond on the way).
    double m_revealProgress = 0.0;
    bool m_iconAppeared = false;
    bool m_revealScheduled = false;
};
