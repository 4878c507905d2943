#pragma once

#include <QFrame>
#include <QString>

class QBoxLayout;
class QComboBox;
class QLabel;
class QVBoxLayout;

// The building blocks every settings tab is made of, so the tabs look alike: captions, headlines,
// painted cards and titled sections of a grouped form. Colours come from the desktop's palette and
// follow a theme change; every text is plain.
namespace SettingsForm {
// A line under a control that explains it: the caption font in the secondary colour, wrapped.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A caption a size smaller, for long lists.
QLabel* smallCaption(const QString& text, QWidget* parent = nullptr);
// A tab's or a card's heading.
QLabel* headline(const QString& text, QWidget* parent = nullptr);
// `label` on the left, `control` on the right, as SettingsSection::addLabeledRow makes them, for a
// row inside a part of a card that is shown or hidden whole.
QWidget* labeledRow(const QString& label, QWidget* control, QWidget* parent = nullptr);
// A menu picker that takes the wheel only once it has the focus, so scrolling the form over it
// changes nothing.
void scrollPastUnlessFocused(QComboBox* picker);
// The space between the sections of a tab and between the rows of a card.
constexpr int kSectionSpacing = 16;
constexpr int kRowSpacing = 10;
} // namespace SettingsForm

// A rounded card: the label colour at a faint opacity behind its content, a faint outline around it.
class SettingsCard : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsCard(
        QWidget* parent = nullptr, double fillOpacity = 0.02, double strokeOpacity = 0.06, int cornerRadius = 12);

    // The card's own column, padded inside its outline.
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    double m_fillOpacity;
    double m_strokeOpacity;
    int m_cornerRadius;
};

// One section of a grouped form: its title above a card holding its rows.
class SettingsSection : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsSection(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    // A row across the card's width; the section takes ownership.
    void addWidget(QWidget* widget);
    // `label` on the left, `control` on the right (pickers); returns the row, to show or hide it whole.
    // A menu picker there takes the wheel only once it has the focus, so scrolling the form over it
    // changes nothing.
    QWidget* addLabeledRow(const QString& label, QWidget* control);
    QLabel* addCaption(const QString& text);
    QVBoxLayout* contentLayout() const;

private:
    QLabel* m_title = nullptr;
    SettingsCard* m_card = nullptr;
};
