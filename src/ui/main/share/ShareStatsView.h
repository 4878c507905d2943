#pragma once

#include "ui/main/share/CardSharePage.h"
#include "ui/main/share/ShareStatsModel.h"

#include <optional>

class FileChooser;
class SharePicker;
class StatsCardView;

// The "Share" page: the user's lifetime figures as a card on a colour gradient, a choice of five
// themes, a live preview, and the card handed out as an image (clipboard, PNG file, mail or viewer)
// or as a post on X. It keeps its theme, image and toast only while it is shown.
class ShareStatsView : public CardSharePage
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
    StatsCardView* cardView() const { return m_card; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ShareStatsModel* m_model = nullptr;
    StatsCardView* m_card = nullptr;
};
