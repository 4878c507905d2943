#pragma once

#include "ui/main/home/ShortcutInstructionBannerModel.h"

#include <QWidget>

class AppSettings;
class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QToolButton;
class ShortcutManager;
class QAbstractButton;

// The panel under the home page's greeting: how to dictate with the shortcut and, expanded,
// three steps, a text area to try a dictation in, and a tip. It starts collapsed and empty each time
// the page builds it; a dictation reaches its text area as it reaches any text field of this program.
class ShortcutInstructionBanner : public QWidget
{
    Q_OBJECT
    // 0 collapsed, 1 open; the spring passes 1 a little before it settles.
    Q_PROPERTY(double reveal READ reveal WRITE setReveal)
public:
    ShortcutInstructionBanner(ShortcutManager& shortcuts, AppSettings& settings, QWidget* parent = nullptr);

    const ShortcutInstructionBannerModel& model() const { return m_model; }
    // Expands or collapses with the spring, as the header's click does.
    void toggle();
    // Whether the spring is still moving.
    bool isAnimating() const;

    QAbstractButton* headerButton() const { return m_header; }
    QLabel* headerLabel() const { return m_headerLabel; }
    QWidget* body() const { return m_body; }
    QLabel* stepLabel(int step) const { return m_steps[step - 1]; }
    // The numbered symbol before a step.
    QLabel* stepSymbol(int step) const { return m_stepSymbols[step - 1]; }
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* hintLabel() const { return m_hint; }
    QToolButton* clearButton() const { return m_clear; }

    double reveal() const { return m_reveal; }
    void setReveal(double reveal);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Reads the shortcut and the recording mode anew: the user may have changed them since the last look.
    void refreshShortcut();
    void followTestText();
    void finishSpring();
    // The secondary lines and the editor in the theme's colours, again after each theme change.
    void applyThemeColours();

    ShortcutManager& m_shortcuts;
    AppSettings& m_settings;
    ShortcutInstructionBannerModel m_model;
    QAbstractButton* m_header = nullptr;
    QLabel* m_headerLabel = nullptr;
    QLabel* m_chevron = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_steps[3] = {};
    QLabel* m_stepSymbols[3] = {};
    QList<QWidget*> m_secondaryLines;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_hint = nullptr;
    QToolButton* m_clear = nullptr;
    QPropertyAnimation* m_spring = nullptr;
    double m_reveal = 0;
};
