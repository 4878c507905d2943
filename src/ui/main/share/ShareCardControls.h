#pragma once

#include "ui/common/PaintedButton.h"
#include "ui/main/share/GradientOption.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;

// One theme of the list: a round sample of its gradient, its name, and a check mark when chosen.
class ThemeRow : public PaintedButton
{
    Q_OBJECT
public:
    ThemeRow(GradientOption option, QWidget* parent = nullptr);

    const GradientOption& option() const { return m_option; }
    // Checked, so a screen reader says which theme is chosen.
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click asks for the theme; the page checks the row of the theme chosen.
    void nextCheckState() override { }

private:
    GradientOption m_option;
};

// The "Customize Card" column of a card share page: the theme list, then copy, save, share and post.
// The page decides what each asks for; the panel only shows the chosen theme and which buttons work.
class ShareCardControls : public QWidget
{
    Q_OBJECT
public:
    explicit ShareCardControls(const QList<GradientOption>& themes, QWidget* parent = nullptr);

    QList<ThemeRow*> themeRows() const { return m_themeRows; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* shareButton() const { return m_share; }
    QPushButton* postButton() const { return m_post; }

    void setSelectedTheme(int index);
    // Copy, save and share need a rendered image; posting never does.
    void setImageActionsEnabled(bool enabled);

signals:
    void themeClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QList<ThemeRow*> m_themeRows;
    QLabel* m_themesTitle = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_share = nullptr;
    QPushButton* m_post = nullptr;
};

// A section title of a card share page ("Customize Card", "Card Preview").
QLabel* shareSectionHeadline(const QString& text, QWidget* parent);
