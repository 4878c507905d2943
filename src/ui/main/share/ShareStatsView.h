#pragma once

#include "ui/common/PaintedButton.h"
#include "ui/main/share/ShareStatsModel.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <optional>

class FileChooser;
class QLabel;
class QPushButton;
class QScrollArea;
class ShareToast;
class SharePicker;
class StatsCardView;
class ThemeRow;

// The "Share" page: the user's lifetime figures as a card on a colour gradient, a choice of five
// themes, a live preview, and the card handed out as an image (clipboard, PNG file, mail or viewer)
// or as a post on X. It keeps its theme, image and toast only while it is shown.
class ShareStatsView : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ShareStatsModel::Services services;
        FileChooser& fileChooser;
        SharePicker& sharePicker;
    };

    // The process's services, once the statistics are registered.
    static std::optional<Dependencies> sharedServices();

    explicit ShareStatsView(Dependencies dependencies, QWidget* parent = nullptr);
    ~ShareStatsView() override;

    ShareStatsModel& model() { return *m_model; }
    QScrollArea* scrollArea() const { return m_scroll; }
    StatsCardView* cardView() const { return m_card; }
    QList<ThemeRow*> themeRows() const { return m_themeRows; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* shareButton() const { return m_share; }
    QPushButton* postButton() const { return m_post; }
    // The toast while it is shown or fading; the footnote otherwise.
    ShareToast* toast() const { return m_toast; }
    QLabel* footnote() const { return m_footnote; }
    // The share menu while it is open.
    QMenu* shareMenu() const { return m_shareMenu; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateButtons();
    void updateThemeRows();
    void updateToast();
    void saveCardImage();
    void showShareMenu();
    void applySecondaryColours();

    Dependencies m_deps;
    ShareStatsModel* m_model = nullptr;
    QScrollArea* m_scroll = nullptr;
    StatsCardView* m_card = nullptr;
    QList<ThemeRow*> m_themeRows;
    QPushButton* m_copy = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_share = nullptr;
    QPushButton* m_post = nullptr;
    ShareToast* m_toast = nullptr;
    QLabel* m_footnote = nullptr;
    QList<QLabel*> m_secondaryLabels;
    QPointer<QMenu> m_shareMenu;
};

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
