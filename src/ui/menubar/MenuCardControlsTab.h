#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class AppSettings;
class ElidedLabel;
class QAbstractButton;
class QLabel;
class SaylorenMenuPresentationState;
struct MenuCardServices;

// The card's Controls tab: three segmented choices and six switches over the dictation settings.
// Each control writes its setting and follows it, so a change made elsewhere shows here at once;
// the tab keeps no state of its own.
class MenuCardControlsTab : public QWidget
{
    Q_OBJECT
public:
    // One segmented choice: its segments' labels and the setting's values as integers.
    struct PickerRow
    {
        QString symbol;
        QString title;
        QList<std::pair<QString, int>> segments;
        int (*read)(const AppSettings&);
        void (*write)(AppSettings&, int);
        void (AppSettings::*changed)();
    };
    // One switch over a Bool setting.
    struct ToggleRow
    {
        QString symbol;
        QString title;
        QString subtitle;
        bool (AppSettings::*read)() const;
        void (AppSettings::*write)(bool);
        void (AppSettings::*changed)();
    };
    // Top to bottom.
    static const QList<PickerRow>& pickerRows();
    static const QList<ToggleRow>& toggleRows();

    MenuCardControlsTab(
        MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent = nullptr);

    // The segment labelled `label` of the row titled `rowTitle`; null when there is none.
    QAbstractButton* segment(const QString& rowTitle, const QString& label) const;
    // The switch of the row titled `title`; null when there is none.
    QAbstractButton* toggle(const QString& title) const;
    // The title and subtitle labels of a switch's row; null when there is none.
    ElidedLabel* toggleTitle(const QString& title) const;
    ElidedLabel* toggleSubtitle(const QString& title) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makePickerRow(const PickerRow& row);
    QLabel* makeSymbol(const QString& symbol, QWidget* parent);
    void refreshColours();
    QWidget* makeToggleRow(const ToggleRow& row);

    AppSettings& m_settings;
    QHash<QString, QHash<QString, QAbstractButton*>> m_segments;
    QHash<QString, QAbstractButton*> m_toggles;
    QHash<QString, std::pair<ElidedLabel*, ElidedLabel*>> m_toggleLabels;
    QList<std::pair<QLabel*, QString>> m_symbols;
};
