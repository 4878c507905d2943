/*
 * Lays out the overview's widgets and keeps them in step with the services. A service's signal
 * calls the refresh function for what it affects, which reads the service, has
 * MenuCardOverviewModel work out numbers and texts, and sets them on the widgets. m_figures is the
 * shared state: refreshFigures() replaces it and refreshCaption() reads it again, so the figures
 * must be worked out before the caption. refresh() brings everything up to date, at construction
 * and on each show.
 */
#include "ui/menubar/MenuCardOverviewTab.h"

#include "core/Clock.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "ui/common/ViewStyle.h"
#include "ui/menubar/MenuCardQuickActions.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/MenuCardSummary.h"
#include "ui/menubar/SaylorenActivityBarStrip.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"
#include "ui/menubar/SaylorenMenuProgressBar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Plain text is set explicitly because a QLabel by default guesses whether its text is rich text.
QLabel* overviewLabel(QWidget* parent, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setFont(font);
    return label;
}

} // namespace

// Keeps references to `services` and `presentation`, so both must outlive the tab. The widgets are
// children of the tab, which deletes them.
MenuCardOverviewTab::MenuCardOverviewTab(
    MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_presentation(presentation)
    , m_quickActions(new MenuCardQuickActions(services, presentation, this))
    , m_todayWords(overviewLabel(this, ViewStyle::scaledFont(font(), 13.0, QFont::Medium)))
    , m_saved(overviewLabel(this, ViewStyle::scaledFont(font(), 11.0)))
    , m_progress(new SaylorenMenuProgressBar(this))
    , m_todayCaption(overviewLabel(this, ViewStyle::scaledFont(font(), 11.0)))
    , m_divider(new QFrame(this))
    , m_strip(new SaylorenActivityBarStrip(presentation, this))
    , m_summary(new MenuCardSummary(services, this))
{
    m_progress->setMarkerPercents(MenuCardOverviewModel::kProgressMarkerPercents);

    auto* todayRow = new QHBoxLayout;
    todayRow->setSpacing(8);
    // Baseline alignment puts the 13 and 11 point texts of this row on one line of writing,
    // despite their different heights.
    todayRow->addWidget(m_todayWords, 0, Qt::AlignBaseline);
    todayRow->addStretch(1);
    todayRow->addWidget(m_saved, 0, Qt::AlignBaseline);
    auto* todayBlock = new QVBoxLayout;
    todayBlock->setSpacing(6);
    todayBlock->addLayout(todayRow);
    todayBlock->addWidget(m_progress);
    todayBlock->addWidget(m_todayCaption);

    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_quickActions);
    layout->addLayout(todayBlock);
    layout->addWidget(m_divider);
    layout->addWidget(m_strip);
    layout->addWidget(m_summary);

    connect(&m_services.history, &TranscriptionHistoryManager::transcriptionsChanged, this,
        &MenuCardOverviewTab::refreshFigures);
    // Speed and streak appear only in the caption, so these two signals avoid another pass over
    // the whole history.
    connect(&m_services.stats, &TranscriptionStats::statsChanged, this, &MenuCardOverviewTab::refreshCaption);
    connect(&m_services.appState, &AppState::currentStreakChanged, this, &MenuCardOverviewTab::refreshCaption);
    // The recording state changes nothing here but the tint of the progress bar.
    connect(&m_services.appState, &AppState::recordingStateChanged, this, &MenuCardOverviewTab::refreshColours);
    // The strip's caption tells how to dictate, which the Controls tab's mode picker changes.
    connect(&m_services.settings, &AppSettings::recordingModeChanged, this, &MenuCardOverviewTab::refreshShortcut);
    // Comes last, when the widgets exist and are connected, so the labels have text before the tab
    // is first shown.
    refresh();
}

// Mode and shortcut go to the strip together, since its caption is worded from both. Only the mode
// has a signal connected here; a new shortcut is picked up at the next call, at the latest when
// the tab is shown again.
void MenuCardOverviewTab::refreshShortcut()
{
    m_strip->setShortcut(m_services.settings.recordingMode(), m_services.shortcuts.shortcutDisplayString());
}

// refreshCaption() is not in the list because refreshFigures() ends with it.
void MenuCardOverviewTab::refresh()
{
    refreshShortcut();
    refreshFigures();
    refreshColours();
    m_quickActions->refresh();
    m_summary->refresh();
}

// The time and the zone come from the clock service, which thereby decides which day is today. The
// result is kept so that the caption can be rebuilt without the history.
void MenuCardOverviewTab::refreshFigures()
{
    m_figures = MenuCardOverviewModel::figures(
        m_services.history.transcriptions(), m_services.clock.now(), m_services.clock.timeZone());
    m_todayWords->setText(MenuCardOverviewModel::todayWordsText(m_figures.todayWordCount));
    m_saved->setText(MenuCardOverviewModel::savedText(m_figures.todayTimeSaved));
    m_progress->setPercent(MenuCardOverviewModel::progressPercent(m_figures.todayWordCount));
    m_strip->setBuckets(m_figures.weekBuckets);
    // The session count in the caption comes from the figures just replaced.
    refreshCaption();
}

// Joins the session count kept in m_figures with the speed and streak read afresh, so it can run
// on its own between two passes over the history.
void MenuCardOverviewTab::refreshCaption()
{
    m_todayCaption->setText(MenuCardOverviewModel::todayCaption(
        m_figures.todaySessions, m_services.stats.averageWordsPerMinute(), m_services.appState.currentStreak()));
}

// Runs for a palette change as well as for a change of recording state. Only the progress bar
// turns red, and only in the `recording` case; the strip keeps the accent colour.
void MenuCardOverviewTab::refreshColours()
{
    const bool recording = m_services.appState.recordingState().is(RecordingState::Case::recording);
    m_progress->setTint(recording ? ViewStyle::recordingRed() : ViewStyle::accent(palette()));
    m_strip->setTint(ViewStyle::accent(palette()));
    ViewStyle::setTextColor(m_saved, ViewStyle::secondaryLabel(palette()));
    ViewStyle::setTextColor(m_todayCaption, ViewStyle::secondaryLabel(palette()));
    // A plain line is drawn in the text colour; a sunken one in the light and dark roles, which stay
    // light on a dark palette.
    QPalette dividerPalette = m_divider->palette();
    // The palette is a copy of the divider's own, so its other colour roles stay as they were.
    dividerPalette.setColor(QPalette::WindowText, ViewStyle::separator(palette()));
    m_divider->setPalette(dividerPalette);
}

void MenuCardOverviewTab::showEvent(QShowEvent* event)
{
    // Opening the menu: a new day may have begun, and the shortcut may have changed.
    refresh();
    QWidget::showEvent(event);
}

// Colours set by hand do not follow a new theme and are set again here. The divider's palette is
// changed in that step, not the tab's own, so it does not send this event to the tab again.
void MenuCardOverviewTab::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
    QWidget::changeEvent(event);
}
