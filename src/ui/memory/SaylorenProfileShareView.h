#pragma once

#include "ui/main/share/CardSharePage.h"
#include "ui/memory/ProfileShareModel.h"

#include <optional>

class FileChooser;
class SaylorenProfileCardView;
class SharePicker;

// The profile's share page: five themes, a live preview of the profile card, and the card handed out
// as an image (clipboard, PNG file, mail or viewer) or as a post on X. Its theme, image and toast last
// only as long as the page.
class SaylorenProfileShareView : public CardSharePage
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

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ProfileShareModel* m_model = nullptr;
    SaylorenProfileCardView* m_card = nullptr;
};
