#pragma once

#include "ui/memory/ProfileShareModel.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <optional>

class FileChooser;
class QLabel;
class QPushButton;
class SaylorenProfileCardView;
class ShareToast;
class SharePicker;
class ThemeRow;

// The profile's share page: five themes, a live preview of the profile card, and the card handed out
// as an image (clipboard, PNG file, mail or viewer) or as a post on X. Its theme, image and toast last
// only as long as the page.
class SaylorenProfileShareView : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ProfileShareModel::Services services;
        FileChooser& fileChooser;
        SharePicker& sharePicker;
    };

    // The process's services, once the memory and the correction learner are registered.
    static std::optional<Dependencies> sharedServices();

    explicit SaylorenProfileShareView(Dependencies dependencies, QWidget* parent = nullptr);

    ProfileShareModel& model() { return *m_model; }
    SaylorenProfileCardView* cardView() const { return m_card; }
    QList<ThemeRow*> themeRows() const { return m_themeRows; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* shareButton() const { return m_share; }
    QPushButton* postButton() const { return m_post; }
    // The toast while it is shown or fading; the footnote otherwise.
    ShareToast* toast() const { return m_toast; }
    QLabel* footnote() const { return m_footnote; }
    QMenu* shareMenu() const { return m_shareMenu; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateButtons();
    void updateThemeRows();
    void updateToast();
    void applySecondaryColours();

    Dependencies m_deps;
    ProfileShareModel* m_model = nullptr;
    SaylorenProfileCardView* m_card = nullptr;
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
