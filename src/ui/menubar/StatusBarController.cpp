/*
 * Runs the tray icon and its popup menu. A menu request pops the menu up, and its aboutToShow
 * signal refreshes permissions and statistics, rebuilds the items below the card and measures the
 * card again; a chosen command then goes through perform to a service. Separately, recording,
 * download and palette changes go through updateIcon, which redraws the icon and starts or stops
 * the timer that calls it again. The presentation state links the card back to this controller
 * through callbacks set in the constructor.
 */
#include "ui/menubar/StatusBarController.h"

#include "platform/Pasteboard.h"
#include "platform/SystemLog.h"
#include "services/audio/AudioManager.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/models/ModelManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/recognition/ParakeetEngine.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/updates/UpdateManager.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/menubar/ModelMenuSelection.h"
#include "ui/menubar/SaylorenMenuCardItem.h"
#include "ui/menubar/StatusTrayIcon.h"
#include "ui/overlays/RecordingOverlays.h"

#include <QActionEvent>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <algorithm>
#include <utility>

namespace {

// QAction reads a single '&' as the mark of a mnemonic, and a tab as the start of the shortcut
// column.
QString menuTitle(const QString& plain)
{
    // "R&D" followed by a tab and "lab" becomes "R&&D lab", which the menu shows as "R&D lab" with
    // no mnemonic and no shortcut column.
    QString title = plain;
    return title.replace(u'&', QStringLiteral("&&")).replace(u'\t', u' ');
}

} // namespace

// m_menuPresentation takes its clock from m_deps, so m_deps has to be declared before it in the
// class: members are initialized in the order of their declaration, not in the order written here.
StatusBarController::StatusBarController(Dependencies dependencies, QObject* parent)
    : SessionPresenter(parent)
    , m_deps(std::move(dependencies))
    , m_menuPresentation(m_deps.services.clock)
{
    m_trayIcon = new StatusTrayIcon(this);
    connect(m_trayIcon, &StatusTrayIcon::menuRequested, this, [this] { popUpMenu(QCursor::pos()); });

    // The menu has no parent widget; the controller owns it.
    m_menu = new QMenu();
    m_menu->setTitle(QStringLiteral("Sayloren"));
    m_menu->setMinimumWidth(kMenuMinimumWidth);
    // A new palette, also one a theme change brings, is announced to the application object; the
    // menu's keys pass here too.
    qApp->installEventFilter(this);
    connect(m_menu, &QMenu::aboutToShow, this, &StatusBarController::menuWillOpen);

    // The callbacks are plain functions with no receiver whose destruction would disconnect them,
    // so each checks through the QPointer that the controller still exists.
    QPointer<StatusBarController> self(this);
    m_menuPresentation.onLayoutInvalidated = [self] {
        if (self)
            self->resizeCard();
    };
    m_menuPresentation.onTabChanged = [self] {
        if (!self)
            return;
        self->rebuildMenuItems();
        self->resizeCard();
    };
    m_menuPresentation.onDismissMenu = [self] {
        if (self)
            self->m_menu->close();
    };
    // The closed menu gives the keyboard back with requests Qt sends to the X server as the event
    // loop turns: work queued behind them finds the window that had the keyboard with it again.
    m_menuPresentation.onMenuClosed = [self](std::function<void()> next) {
        // With the controller gone the work is dropped, not run. The controller is also the
        // context of the queued call, so work still waiting when it is destroyed is dropped too.
        if (self)
            QMetaObject::invokeMethod(self, std::move(next), Qt::QueuedConnection);
    };

    // An empty card until the card's view is given.
    m_cardItem = new SaylorenMenuCardItem(new QWidget(), m_menu);
    // The card's item and the separator take positions 0 and 1. rebuildMenuItems keeps those two
    // and replaces the rest from position 2, so nothing may be added ahead of them.
    m_menu->addAction(m_cardItem);
    m_menu->addSeparator();
    rebuildMenuItems();
    resizeCard();

    connect(&m_deps.services.appState, &AppState::recordingStateChanged, this,
        [this](const RecordingState& state) { updateIcon(state); });
    connect(&m_deps.services.models, &ModelManager::downloadStateChanged, this,
        [this] { updateIcon(m_deps.services.appState.recordingState()); });
    // The tasks item counts the open tasks also while the menu is closed, as a change of the store
    // comes in.
    if (CommitmentMemoryManager* commitments = m_deps.services.commitments) {
        connect(commitments, &CommitmentMemoryManager::commitmentsChanged, this, [this] {
            if (m_tasksAction)
                m_tasksAction->setText(menuTitle(RootMenuModel::tasksTitle(openTaskCount())));
        });
    }
    updateIcon(m_deps.services.appState.recordingState());

    // A missing tray is not fatal: it is logged, and the controller goes on without an icon.
    if (!m_trayIcon->showInTray())
        qCWarning(desktopLog) << "No system tray is available; Sayloren runs without a status icon.";
}

StatusBarController::~StatusBarController()
{
    m_animation.cancel();
    delete m_menu;
}

void StatusBarController::setCardWidget(QWidget* card)
{
    // A widget action keeps the widget it first gave a menu, so the item itself is replaced.
    auto* item = new SaylorenMenuCardItem(card, m_menu);
    // The new item goes in ahead of the old one before that is deleted, so the card keeps position
    // 0, which rebuildMenuItems counts on.
    m_menu->insertAction(m_cardItem, item);
    delete m_cardItem;
    m_cardItem = item;
    resizeCard();
}

QImage StatusBarController::renderIcon(const MenuBarIconRenderer::VisualState& state, qreal devicePixelRatio)
{
    const QSizeF points(18, 18);
    // The size is in points, the image in pixels: a ratio of 2 gives 36 by 36, and 1.25 gives
    // 22.5, which toSize rounds to 23. Setting the ratio on the image lets the painter go on
    // drawing in 18-point coordinates.
    QImage image((points * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    MenuBarIconRenderer::draw(&painter, state, QRectF(QPointF(0, 0), points), QGuiApplication::palette());
    return image;
}

void StatusBarController::updateIcon(const RecordingState& state)
{
    StatusIconPresentation::Inputs inputs;
    inputs.audioLevel = m_deps.services.audio.audioLevel();
    inputs.recordingDuration = m_deps.services.audio.recordingDuration();
    inputs.isDownloading = m_deps.services.models.isDownloading();
    inputs.downloadProgress = m_deps.services.models.downloadProgress();
    // Either engine may be absent and then counts as 0. The larger progress wins, so 0.4 from one
    // and nothing from the other gives 0.4.
    inputs.loadingProgress = std::max(m_deps.whisper ? m_deps.whisper->loadingProgress() : 0.0,
        m_deps.parakeet ? m_deps.parakeet->loadingProgress() : 0.0);
    inputs.animationPhase = m_animationPhase;
    m_presentation = StatusIconPresentation::forState(state, inputs);
    m_iconImage = renderIcon(m_presentation.visualState);
    m_trayIcon->setIcon(QIcon(QPixmap::fromImage(m_iconImage)));
    m_trayIcon->setToolTip(plainToolTip(m_presentation.toolTip));
    // On an animation tick this runs inside the timer's own callback: starting finds the timer
    // active and leaves it alone, while stopping cancels it from within once the state no longer
    // animates.
    if (m_presentation.animates)
        startIconAnimation();
    else
        stopIconAnimation();
}

void StatusBarController::startIconAnimation()
{
    // Replacing the running timer on each call would restart its interval, and frequent updates
    // could then hold the animation back.
    if (m_animation.isActive())
        return;
    m_animation = m_deps.services.clock.callEvery(kAnimationIntervalMs, this, [this] { advanceIconAnimation(); });
}

void StatusBarController::stopIconAnimation()
{
    m_animation.cancel();
    m_animationPhase = 0;
}

void StatusBarController::advanceIconAnimation()
{
    // The step comes before the redraw because updateIcon copies the phase into its inputs, and
    // resets it to 0 if the state no longer animates.
    m_animationPhase += kAnimationPhaseStep;
    updateIcon(m_deps.services.appState.recordingState());
}

bool StatusBarController::eventFilter(QObject* watched, QEvent* event)
{
    // renderIcon draws with the application's palette, so the icon would keep its old colours
    // without a redraw here.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        updateIcon(m_deps.services.appState.recordingState());
    // Qt matches an item's shortcut only for a menu reached from a window's menu bar; the open menu
    // has the keyboard, so it matches them itself.
    if (watched == m_menu && event->type() == QEvent::KeyPress) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        // Only the menu's own items are searched, not those inside submenus. The loop ends right
        // after a trigger, so it does not go on over items that the command may have replaced.
        for (QAction* action : m_menu->actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty()
                && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                // Closed first, so that whatever the command opens does not have to compete with a
                // popup that still holds the keyboard.
                m_menu->close();
                action->trigger();
                return true;
            }
        }
    }
    return SessionPresenter::eventFilter(watched, event);
}

void StatusBarController::popUpMenu(const QPoint& globalPosition)
{
    if (m_menu->isVisible())
        return;
    // popup returns without waiting for a choice. It emits aboutToShow on the way, so menuWillOpen
    // has rebuilt the items before the menu appears.
    m_menu->popup(globalPosition);
}

void StatusBarController::menuWillOpen()
{
    MenuCardServices& services = m_deps.services;
    // The rebuild below lists the microphones again, which also makes the system's default the
    // current one when none was chosen.
    services.permissions.checkMicrophonePermission();
    services.permissions.checkAccessibilityPermission();
    services.permissions.checkScreenRecordingPermission();
    services.stats.loadStats();
    rebuildMenuItems();
    // Measured last, since the permission checks can change the card's banners and with them its
    // height.
    resizeCard();
}

RootMenuModel::Inputs StatusBarController::menuInputs() const
{
    const MenuCardServices& services = m_deps.services;
    RootMenuModel::Inputs inputs;
    inputs.selectedTab = m_menuPresentation.selectedTab();
    inputs.availableModels = services.models.availableModels();
    for (const AIModel& model : inputs.availableModels)
        if (services.models.isModelAvailable(model))
            inputs.usableModelIds.insert(model.id);
    inputs.currentModel = services.models.currentModel();
    inputs.defaultModelId = services.settings.defaultTranscriptionModel();
    inputs.inputDevices = services.audio.listInputDevices();
    inputs.currentInputDevice = services.audio.currentInputDevice();
    inputs.autoDetectLanguage = services.settings.autoDetectLanguage();
    inputs.preferredLanguage = services.settings.preferredLanguage();
    inputs.aiEnhancementEnabled = services.settings.aiEnhancementEnabled();
    inputs.translateToEnglish = services.settings.translateToEnglish();
    // Only the newest are listed; a long history is not copied through.
    const QList<TranscriptionHistoryItem> history = services.history.transcriptions();
    // Counting from the front relies on the history being ordered newest first. The minimum keeps
    // the index inside a history shorter than the limit, and an empty one adds nothing.
    for (qsizetype i = 0; i < std::min<qsizetype>(history.size(), RootMenuModel::kRecentDictationCount); ++i)
        inputs.historyTexts << history[i].text;
    inputs.appVersion = UpdateManager::shortVersion();
    inputs.openTaskCount = openTaskCount();
    return inputs;
}

qsizetype StatusBarController::openTaskCount() const
{
    // The task store is optional; without it no task counts as open.
    if (!m_deps.services.commitments)
        return 0;
    const QList<Commitment> tasks = m_deps.services.commitments->commitments();
    return std::count_if(
        tasks.cbegin(), tasks.cend(), [](const Commitment& task) { return task.status == CommitmentStatus::open; });
}

void StatusBarController::rebuildMenuItems()
{
    const QList<QAction*> actions = m_menu->actions();
    // The card and its separator stay.
    for (qsizetype i = 2; i < actions.size(); ++i) {
        // Removed at once although deleted later: otherwise the old items would still stand beside
        // the new ones added below.
        m_menu->removeAction(actions[i]);
        // A submenu's item belongs to the submenu and goes with it. Later, since an item may be the
        // one being chosen.
        if (QMenu* submenu = actions[i]->menu())
            submenu->deleteLater();
        else
            actions[i]->deleteLater();
    }
    addEntries(m_menu, RootMenuModel::entries(menuInputs()));
}

// Calls itself for the children of a submenu entry. Each submenu is a child of the menu above it,
// so deleting an outer one also deletes those nested in it.
void StatusBarController::addEntries(QMenu* menu, const QList<MenuEntry>& entries)
{
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (entry.kind == MenuEntry::Kind::submenu) {
            // Owned by the controller's menu through its item, which rebuilds delete together.
            auto* submenu = new QMenu(menuTitle(entry.submenuTitle), menu);
            // QMenu does not show its actions' tool tips by default, so they are turned on where
            // at least one child has one.
            for (const MenuEntry& child : entry.children)
                if (!child.toolTip.isEmpty())
                    submenu->setToolTipsVisible(true);
            addEntries(submenu, entry.children);
            action = submenu->menuAction();
            action->setText(menuTitle(entry.title));
            menu->addAction(action);
        } else {
            action = menu->addAction(menuTitle(entry.title));
            // An entry without a command stays unconnected, so choosing it performs nothing. The
            // lambda keeps copies of the command and argument because the entry list is gone by
            // the time the item is chosen.
            if (entry.command != MenuCommand::none) {
                connect(action, &QAction::triggered, this,
                    [this, command = entry.command, argument = entry.argument] { perform(command, argument); });
            }
            // Kept so that a change of the task store can retitle this item without rebuilding the
            // menu.
            if (entry.command == MenuCommand::openTasks)
                m_tasksAction = action;
        }
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checkable);
        // setChecked emits toggled, not triggered, so restoring the mark does not run the command
        // connected above.
        action->setChecked(entry.checked);
        if (!entry.toolTip.isEmpty())
            action->setToolTip(plainToolTip(entry.toolTip));
        if (!entry.shortcut.isEmpty())
            action->setShortcut(entry.shortcut);
        if (!entry.symbol.isEmpty())
            action->setIcon(SymbolIcon::icon(entry.symbol));
    }
}

void StatusBarController::resizeCard()
{
    QWidget* card = m_cardItem ? m_cardItem->card() : nullptr;
    if (!card)
        return;
    // A tab's new height reaches the card's own layout only through posted layout requests, one
    // level of widgets each; measured before they run, the card keeps its old height and the menu
    // stays that tall around it (the Recent search hiding clips).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    card->adjustSize();
    m_cardItem->defaultWidget()->adjustSize();
    // The menu measures its widget items again only when told their action changed.
    QActionEvent changed(QEvent::ActionChanged, m_cardItem);
    // Sent, not posted, so the menu has handled the change by the time this returns.
    QCoreApplication::sendEvent(m_menu, &changed);
}

// Flips the stored value and does not look at the item's check mark: a setting that reads true is
// stored as false. Both pointers have to belong to the same setting.
void StatusBarController::toggleSetting(bool (AppSettings::*get)() const, void (AppSettings::*set)(bool))
{
    AppSettings& settings = m_deps.services.settings;
    (settings.*set)(!(settings.*get)());
}

void StatusBarController::openDashboardPage(NavigationItem item)
{
    m_deps.services.actions.navigateDashboard(item);
}

void StatusBarController::openSettingsTab(SettingsTab tab)
{
    m_deps.services.actions.showSettings(tab);
}

// The argument matters to four commands: selecting a model, a microphone or a language, and
// copying a history text. The others ignore it. The switch has no default, so the compiler can
// warn when a new command has no case.
void StatusBarController::perform(MenuCommand command, const QString& argument)
{
    MenuCardServices& services = m_deps.services;
    switch (command) {
    case MenuCommand::none:
        return;
    case MenuCommand::selectModel:
        ModelMenuSelection::selectModelFromMenu(services.models, argument, m_deps.errorLog, m_deps.notices);
        return;
    case MenuCommand::selectMicrophone:
        services.audio.setInputDevice(argument);
        return;
    case MenuCommand::toggleAutoDetectLanguage:
        toggleSetting(&AppSettings::autoDetectLanguage, &AppSettings::setAutoDetectLanguage);
        return;
    case MenuCommand::selectLanguage:
        // Choosing a language ends automatic detection. It is switched off first, so that whatever
        // reacts to the new language already finds detection off.
        services.settings.setAutoDetectLanguage(false);
        services.settings.setPreferredLanguage(argument);
        return;
    case MenuCommand::toggleAIEnhancement:
        toggleSetting(&AppSettings::aiEnhancementEnabled, &AppSettings::setAiEnhancementEnabled);
        return;
    case MenuCommand::toggleTranslateToEnglish:
        toggleSetting(&AppSettings::translateToEnglish, &AppSettings::setTranslateToEnglish);
        return;
    case MenuCommand::copyHistoryItem:
        services.pasteboard.setString(argument);
        return;
    case MenuCommand::openDashboardHome:
        openDashboardPage(NavigationItem::home);
        return;
    case MenuCommand::openHistory:
        openDashboardPage(NavigationItem::history);
        return;
    case MenuCommand::openNotes:
        openDashboardPage(NavigationItem::notes);
        return;
    case MenuCommand::openDictionary:
        openDashboardPage(NavigationItem::dictionary);
        return;
    case MenuCommand::openShareCard:
        openDashboardPage(NavigationItem::share);
        return;
    case MenuCommand::openSaylorenProfile:
        services.actions.showSaylorenProfile();
        return;
    case MenuCommand::openTasks:
        services.actions.showCommitments();
        return;
    case MenuCommand::openSettingsGeneral:
        openSettingsTab(SettingsTab::general);
        return;
    case MenuCommand::openSettingsSpeech:
        openSettingsTab(SettingsTab::speech);
        return;
    case MenuCommand::openSettingsHotkeys:
        openSettingsTab(SettingsTab::hotkeys);
        return;
    case MenuCommand::openSettingsModels:
        openSettingsTab(SettingsTab::aiModels);
        return;
    case MenuCommand::openSettingsAutomation:
        openSettingsTab(SettingsTab::automation);
        return;
    case MenuCommand::openAbout:
        openSettingsTab(SettingsTab::about);
        return;
    case MenuCommand::checkForUpdates:
        services.actions.checkForUpdates();
        return;
    case MenuCommand::quit:
        services.actions.quit();
        return;
    }
}

bool StatusBarController::allowsOverlays(const QString& platformName)
{
    return RecordingOverlays::allowsOverlays(platformName);
}

void StatusBarController::showMiniRecorder()
{
    // The overlays are optional; without them this call and the two below do nothing.
    if (m_deps.overlays)
        m_deps.overlays->showMiniRecorder();
}

void StatusBarController::showRecordingIndicator()
{
    if (m_deps.overlays)
        m_deps.overlays->showRecordingIndicator();
}

void StatusBarController::hideRecordingOverlays()
{
    if (m_deps.overlays)
        m_deps.overlays->hideRecordingOverlays();
}

void StatusBarController::showRecordingErrorAlert(const QString& message)
{
    // One alert at a time: a newer message replaces the text of the open box. This needs
    // m_recordingAlert to read as null once the closed box has deleted itself.
    if (m_recordingAlert) {
        m_recordingAlert->setText(message);
        m_recordingAlert->raise();
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Recording Error"), message, QMessageBox::Ok);
    m_recordingAlert = alert;
    // A message that looks like markup would otherwise be rendered as rich text.
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Modal without a nested event loop: the dictation machinery keeps running behind it.
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
}
