#include "ui/menubar/StatusBarController.h"

#include "platform/SystemLog.h"
#include "services/settings/AppState.h"
#include "ui/ApplicationWindows.h"
#include "ui/menubar/StatusTrayIcon.h"
#include "ui/overlays/RecordingOverlays.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <utility>

StatusBarController::StatusBarController(Dependencies dependencies, QObject* parent)
    : SessionPresenter(parent)
    , m_deps(std::move(dependencies))
{
    m_trayIcon = new StatusTrayIcon(this);
    connect(m_trayIcon, &StatusTrayIcon::mainActionRequested, this, &StatusBarController::mainActionRequested);

    // The menu has no parent widget; the controller owns it.
    m_menu = new QMenu();
    m_menu->setTitle(QStringLiteral("Sayloren"));
    QAction* settings = m_menu->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &StatusBarController::openSettings);
    QAction* updates = m_menu->addAction(QStringLiteral("Check for Updates…"));
    connect(updates, &QAction::triggered, this, [this] {
        if (m_deps.checkForUpdates)
            m_deps.checkForUpdates();
    });
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("Quit Sayloren"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_deps.quit)
            m_deps.quit();
    });
    m_trayIcon->setContextMenu(m_menu);

    connect(&m_deps.appState, &AppState::recordingStateChanged, this,
        [this](const RecordingState& state) { updateIcon(state); });
    updateIcon(m_deps.appState.recordingState());

    if (!m_trayIcon->showIfAvailable())
        qCWarning(debugLog) << "No system tray is available; Sayloren runs without a status icon.";
}

StatusBarController::~StatusBarController()
{
    m_animation.cancel();
    delete m_menu;
}

QImage StatusBarController::renderIcon(const MenuBarIconRenderer::VisualState& state, qreal devicePixelRatio)
{
    const QSizeF points(18, 18);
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
    inputs.animationPhase = m_animationPhase;
    m_presentation = StatusIconPresentation::forState(state, inputs);
    m_iconImage = renderIcon(m_presentation.visualState);
    m_trayIcon->setIcon(QIcon(QPixmap::fromImage(m_iconImage)));
    m_trayIcon->setToolTip(m_presentation.toolTip);
    if (m_presentation.animates)
        startIconAnimation();
    else
        stopIconAnimation();
}

void StatusBarController::startIconAnimation()
{
    if (m_animation.isActive())
        return;
    m_animation = m_deps.clock.callEvery(kAnimationIntervalMs, this, [this] { advanceIconAnimation(); });
}

void StatusBarController::stopIconAnimation()
{
    m_animation.cancel();
    m_animationPhase = 0;
}

void StatusBarController::advanceIconAnimation()
{
    m_animationPhase += kAnimationPhaseStep;
    updateIcon(m_deps.appState.recordingState());
}

void StatusBarController::openSettings()
{
    if (ApplicationWindows* windows = ApplicationWindows::shared())
        windows->showSettings(SettingsTab::general);
}

bool StatusBarController::allowsOverlays(const QString& platformName)
{
    return RecordingOverlays::allowsOverlays(platformName);
}

void StatusBarController::showMiniRecorder()
{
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
    if (m_recordingAlert) {
        m_recordingAlert->setText(message);
        m_recordingAlert->raise();
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Recording Error"), message, QMessageBox::Ok);
    m_recordingAlert = alert;
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Modal without a nested event loop: the dictation machinery keeps running behind it.
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
}
