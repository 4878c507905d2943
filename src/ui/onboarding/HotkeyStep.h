#pragma once

#include "ui/onboarding/HotkeyStepModel.h"

#include <QWidget>
#include <functional>

class Clock;
class LocalKeyMonitor;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QVariantAnimation;
class ShortcutManager;

// The large key the shortcut is shown on: lights in the accent while held, grows a little when
// pressed and jumps aside when a key is refused.
class HotkeyKeycap : public QWidget
{
    Q_OBJECT
public:
    static constexpr int side = 150;

    explicit HotkeyKeycap(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool isPressed() const { return m_pressed; }
    void setPressed(bool pressed);
    bool isShaken() const { return m_shaken; }
    void setShaken(bool shaken);

    QSize sizeHint() const override { return { side + 2 * kMargin, side + 2 * kMargin }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Room for the growth and the shadow.
    static constexpr int kMargin = 16;

    QString m_text;
    bool m_pressed = false;
    bool m_shaken = false;
    QVariantAnimation* m_press = nullptr;
    QVariantAnimation* m_shake = nullptr;
};

// The onboarding's last step: "Press to test your dictation key". It reads the keys of the window it
// is shown in while it is shown, and its "Yes, continue" calls `onNext`.
class HotkeyStep : public QWidget
{
    Q_OBJECT
public:
    HotkeyStep(ShortcutManager& shortcuts, Clock& clock, std::function<void()> onNext, QWidget* parent = nullptr);
    ~HotkeyStep() override;

    const HotkeyStepModel& model() const { return m_model; }
    // Whether the window's keys are watched now.
    bool isMonitoring() const;

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    HotkeyKeycap* keycap() const { return m_keycap; }
    QPushButton* changeButton() const { return m_changeButton; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* captureHintLabel() const { return m_captureHint; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* savedLabel() const { return m_saved; }
    QPushButton* continueButton() const { return m_continueButton; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void installEventMonitor();
    void removeEventMonitor();
    void refresh();
    // The secondary lines in the theme's colour, again after each theme change.
    void applyThemeColours();
    // "Shortcut saved" fades in and out.
    void showSavedMark(bool shown);

    HotkeyStepModel m_model;
    std::function<void()> m_onNext;
    LocalKeyMonitor* m_monitor = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    HotkeyKeycap* m_keycap = nullptr;
    QPushButton* m_changeButton = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_hintRow = nullptr;
    QLabel* m_captureHint = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QWidget* m_savedRow = nullptr;
    QLabel* m_saved = nullptr;
    QPropertyAnimation* m_savedFade = nullptr;
    bool m_savedMarkShown = false;
    QPushButton* m_continueButton = nullptr;
};
