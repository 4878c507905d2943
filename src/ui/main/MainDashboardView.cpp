/*
 * Sets the sidebar, a divider and the page area side by side and keeps one selection for them.
 * Choices from the sidebar and navigation notifications both end in setSelectedView, which tells
 * the two children. The loading notice floats outside the layout: engine signals lead to
 * followEngine, which starts a motion whose value sets both opacity and position. That value is
 * kept in m_toastPresence, from 0 for gone to 1 for fully risen, so a motion can be reversed
 * midway.
 */
#include "ui/main/MainDashboardView.h"

#include "platform/NotificationCenter.h"
#include "services/recognition/WhisperEngine.h"
#include "services/settings/AppSettings.h"
#include "ui/common/Divider.h"
#include "ui/main/DetailView.h"
#include "ui/main/ModelLoadingToast.h"
#include "ui/main/SidebarView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVariantAnimation>

MainDashboardView::MainDashboardView(Dependencies dependencies, NavigationItem selectedView, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_selectedView(selectedView)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new SidebarView(
        { m_deps.appState, m_deps.modelManager, m_deps.toggleDictation, m_deps.appVersion, &AppSettings::shared() },
        selectedView, this);
    m_sidebar->setFixedWidth(kSidebarWidth);
    QFrame* divider = makeDivider(Qt::Vertical, this);
    m_detail = new DetailView(m_deps.notifications, m_deps.home, selectedView, this);
    m_detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_sidebar);
    row->addWidget(divider);
    // The stretch of 1 gives the page area all the width left beside the fixed sidebar and the
    // divider.
    row->addWidget(m_detail, 1);
    connect(m_sidebar, &SidebarView::pageChosen, this, [this](NavigationItem item) { setSelectedView(item, true); });

    // The notice rises from the bottom edge and fades in; it leaves the same way.
    m_toast = new ModelLoadingToast(this);
    auto* opacity = new QGraphicsOpacityEffect(m_toast);
    opacity->setOpacity(0.0);
    m_toast->setGraphicsEffect(opacity);
    m_toast->hide();
    m_toastMotion = new QVariantAnimation(this);
    m_toastMotion->setDuration(300);
    m_toastMotion->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_toastMotion, &QVariantAnimation::valueChanged, this, [this, opacity](const QVariant& value) {
        m_toastPresence = value.toDouble();
        opacity->setOpacity(m_toastPresence);
        placeToast();
    });
    // This runs after the entrance too, so the presence tells whether the notice has just left.
    connect(m_toastMotion, &QVariantAnimation::finished, this, [this] {
        if (m_toastPresence <= 0.0)
            m_toast->hide();
    });
    // Without an engine the notice stays hidden, and followEngine, which uses the pointer
    // unchecked, is not connected.
    if (m_deps.whisperEngine) {
        WhisperEngine* engine = m_deps.whisperEngine;
        connect(engine, &WhisperEngine::isLoadingChanged, this, &MainDashboardView::followEngine);
        connect(engine, &WhisperEngine::loadingProgressChanged, this, &MainDashboardView::followEngine);
        connect(engine, &WhisperEngine::loadingStageChanged, this, &MainDashboardView::followEngine);
        // Catches up with a load that began before this view was connected.
        followEngine();
    }

    // Ends with this view: a request made while no main window exists is not kept.
    m_deps.notifications.addObserver(NavigationTargets::kNavigateDashboardToItem, this,
        [this](const Notification& notification) { navigate(notification.userInfo); });
}

MainDashboardView::~MainDashboardView() = default;

void MainDashboardView::setSelectedView(NavigationItem item, bool animated)
{
    m_selectedView = item;
    m_sidebar->setSelectedView(item);
    m_detail->setSelectedView(item, animated);
}

void MainDashboardView::navigate(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("item"));
    // A missing key yields an invalid QVariant, which fails this test as well; a string that names
    // no page is ignored below.
    if (value.typeId() != QMetaType::QString)
        return;
    if (const std::optional<NavigationItem> item = NavigationTargets::navigationItem(value.toString()))
        setSelectedView(*item, false);
}

void MainDashboardView::followEngine()
{
    WhisperEngine* engine = m_deps.whisperEngine;
    m_toast->setStage(engine->loadingStage());
    m_toast->setProgress(engine->loadingProgress());
    // New text can change the size hint, so the notice is placed again even if no motion starts.
    placeToast();
    const double target = engine->isLoading() ? 1.0 : 0.0;
    const bool moving = m_toastMotion->state() == QAbstractAnimation::Running;
    // Progress can change many times during one load. Without this test each signal would restart
    // the 300 ms motion, though the notice is already at its target or heading there.
    if ((moving && m_toastMotion->endValue().toDouble() == target) || (!moving && m_toastPresence == target))
        return;
    m_toastMotion->stop();
    if (target > 0) {
        m_toast->show();
        m_toast->raise();
    }
    // Starts from the current presence to avoid a jump: if loading ends at 0.6 on the way up, the
    // notice goes from 0.6 down to 0.
    m_toastMotion->setStartValue(m_toastPresence);
    m_toastMotion->setEndValue(target);
    m_toastMotion->start();
}

void MainDashboardView::placeToast()
{
    const QSize hint = m_toast->sizeHint();
    // Centred, never wider than the window; the card (inside the shadow margin) stays 20 above the edge.
    const int width = qMin(hint.width(), this->width());
    // The size hint includes the shadow margin, so adding it back measures the gap from the card's
    // own edge.
    const int restingTop = height() - kToastBottomGap - hint.height() + ModelLoadingToast::kShadowMargin;
    const int hiddenTop = height();
    // At presence 0 the top equals the view's height, just out of sight. With a height of 600 and
    // a resting top of 510, presence 0.5 gives 555.
    const int top = qRound(hiddenTop + (restingTop - hiddenTop) * m_toastPresence);
    m_toast->setGeometry((this->width() - width) / 2, top, width, hint.height());
}

void MainDashboardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the notice, so it has to be centred and placed again by hand.
    placeToast();
}
