/*
 * Joins the stats model to the shared card page. A theme click goes to the model, whose
 * cardChanged comes back to redraw the preview and move the check mark, so the view holds no
 * selection of its own. Showing the page makes the model load its totals and render the image.
 */
#include "ui/main/share/ShareStatsView.h"

#include "platform/Pasteboard.h"
#include "platform/SharePicker.h"
#include "platform/UrlOpener.h"
#include "services/notices/ErrorLogger.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppState.h"
#include "ui/common/FileChooser.h"
#include "ui/main/share/StatsCardView.h"

#include <QEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>

std::optional<ShareStatsView::Dependencies> ShareStatsView::sharedServices()
{
    TranscriptionStats* stats = TranscriptionStats::shared();
    // The statistics can still be unregistered, in which case there is nothing to build the page
    // from. The engine is passed on as a pointer, since the model accepts a null one.
    if (!stats)
        return std::nullopt;
    return Dependencies { { AppState::shared(), *stats, WhisperEngine::shared(), Pasteboard::shared(),
                              UrlOpener::shared(), ErrorLogger::shared(), Clock::shared() },
        FileChooser::shared(), SharePicker::shared() };
}

ShareStatsView::ShareStatsView(Dependencies dependencies, QWidget* parent)
    : CardSharePage({ QStringLiteral("Share Your Progress"),
                        QStringLiteral("Export a gorgeous card of your Sayloren statistics to share on social media."),
                        QStringLiteral("Time Saved assumes 40 wpm typing vs your speaking pace.") },
        {}, dependencies.fileChooser, dependencies.sharePicker, parent)
    , m_model(new ShareStatsModel(dependencies.services, this))
{
    // Set before the page can be shown, so the first render already uses the page's font.
    m_model->setBaseFont(font());
    m_card = new StatsCardView(m_model->makeCard(), scrollArea()->widget());
    attachCard(m_card, m_model->cardExport());

    connect(controls(), &ShareCardControls::themeClicked, m_model, &ShareStatsModel::setSelectedGradient);
    connect(postButton(), &QPushButton::clicked, m_model, &ShareStatsModel::postToSocial);
    connect(m_model, &ShareStatsModel::cardChanged, this, [this] {
        m_card->setCard(m_model->makeCard());
        controls()->setSelectedTheme(m_model->selectedGradient());
    });
    // The starting theme causes no cardChanged, so its row is checked here.
    controls()->setSelectedTheme(m_model->selectedGradient());
}

ShareStatsView::~ShareStatsView() = default;

void ShareStatsView::showEvent(QShowEvent* event)
{
    CardSharePage::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they do not reload or render again.
    if (!event->spontaneous())
        m_model->appear();
}

void ShareStatsView::changeEvent(QEvent* event)
{
    CardSharePage::changeEvent(event);
    // Only stores the font; the image takes it up at its next render.
    if (event->type() == QEvent::FontChange)
        m_model->setBaseFont(font());
}
