#include "ui/menubar/StatusBarController.h"

#include "app/delegate/AppDelegate.h"
#include "core/Clock.h"
#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "ui/menubar/StatusTrayIcon.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using Kind = MenuBarIconRenderer::VisualState::Kind;

class StatusBarControllerTest : public testing::Test
{
protected:
    StatusBarControllerTest()
        : appState(UserDefaults::standard(), env.clock())
        , noTray("No system tray is available")
    {
        controller = std::make_unique<StatusBarController>(StatusBarController::Dependencies {
            appState, env.clock(), [this] { ++updateChecks; }, [this] { ++quits; } });
    }

    TestEnvironment env;
    AppState appState;
    // The offscreen platform has no status area.
    ExpectQtWarning noTray;
    std::unique_ptr<StatusBarController> controller;
    int updateChecks = 0;
    int quits = 0;
};

TEST_F(StatusBarControllerTest, IconAndTooltipFollowTheRecordingState)
{
    struct Case
    {
        RecordingState state;
        Kind kind;
        QString toolTip;
        bool animates;
    };
    const Case cases[] = {
        { RecordingState::recording(), Kind::recording, "Sayloren — Recording...", true },
        { RecordingState::processing(), Kind::processing, "Sayloren — Processing...", true },
        { RecordingState::loadingModel("Whisper Base"), Kind::loading, "Sayloren — Loading Whisper Base...", true },
        { RecordingState::error("No microphone"), Kind::error, "Sayloren — Error: No microphone", false },
        { RecordingState::idle(), Kind::idle, "Sayloren — Ready", false },
    };
    EXPECT_EQ(controller->trayIcon()->toolTip(), "Sayloren — Ready");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolTip.toStdString());
        appState.setRecordingState(c.state);
        EXPECT_EQ(controller->presentation().visualState.kind, c.kind);
        EXPECT_EQ(controller->trayIcon()->toolTip(), c.toolTip);
        EXPECT_EQ(controller->isAnimating(), c.animates);
        EXPECT_FALSE(controller->trayIcon()->icon().isNull());
    }
}

TEST_F(StatusBarControllerTest, ModelLoadShowsAtLeastTheMinimumProgress)
{
    controller->updateIcon(RecordingState::loadingModel("Parakeet"));
    EXPECT_EQ(controller->presentation().visualState, MenuBarIconRenderer::VisualState::loading(0.15));
}

TEST_F(StatusBarControllerTest, AnimationRunsTwelveTimesASecondAndItsPhaseCarriesIntoProcessing)
{
    const int before = env.clock().pendingCount();
    appState.setRecordingState(RecordingState::recording());
    controller->updateIcon(RecordingState::recording());
    EXPECT_EQ(env.clock().pendingCount(), before + 1);

    env.clock().advance(StatusBarController::kAnimationIntervalMs * 3);
    EXPECT_DOUBLE_EQ(controller->animationPhase(), 3 * 0.45);

    appState.setRecordingState(RecordingState::processing());
    EXPECT_EQ(controller->presentation().visualState, MenuBarIconRenderer::VisualState::processing(3 * 0.45));
    env.clock().advance(StatusBarController::kAnimationIntervalMs);
    EXPECT_EQ(controller->presentation().visualState, MenuBarIconRenderer::VisualState::processing(4 * 0.45));

    appState.setRecordingState(RecordingState::error("Failed"));
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_EQ(controller->animationPhase(), 0);
    EXPECT_EQ(env.clock().pendingCount(), before);
}

TEST_F(StatusBarControllerTest, LeftClickRunsTheMainActionOnly)
{
    int mainActions = 0;
    QObject::connect(controller.get(), &StatusBarController::mainActionRequested, [&] { ++mainActions; });
    emit controller->trayIcon()->activated(QSystemTrayIcon::Context);
    emit controller->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(mainActions, 0);
    emit controller->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(mainActions, 1);
}

TEST_F(StatusBarControllerTest, MenuOpensSettingsChecksForUpdatesAndQuits)
{
    QStringList titles;
    QList<QAction*> actions;
    for (QAction* action : controller->contextMenu()->actions()) {
        if (!action->isSeparator()) {
            titles.append(action->text());
            actions.append(action);
        }
    }
    ASSERT_EQ(titles, (QStringList { "Settings…", "Check for Updates…", "Quit Sayloren" }));

    // Without a running delegate the settings item does nothing.
    actions[0]->trigger();

    ApplicationActivation activation;
    OnboardingStateStore store(UserDefaults::standard(), {}, {});
    AppDelegate::Dependencies deps { store, NotificationCenter::shared(), env.clock(), activation };
    deps.makeSettingsView
        = [](SettingsTab tab) -> QWidget* { return new SettingsView(tab, NotificationCenter::shared()); };
    AppDelegate delegate(std::move(deps));
    actions[0]->trigger();
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());

    actions[1]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusBarControllerTest, RecordingErrorAlertShowsTheMessageAsPlainText)
{
    const QString message = "<b>Microphone</b> & device busy";
    controller->showRecordingErrorAlert(message);

    QMessageBox* alert = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            alert = box;
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Recording Error");
    EXPECT_EQ(alert->text(), message);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->standardButtons(), QMessageBox::Ok);
    EXPECT_TRUE(alert->isModal());
    alert->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StatusBarControllerTest, RepeatedRecordingErrorsShowOneAlertAtATime)
{
    const auto visibleAlerts = [] {
        QList<QMessageBox*> alerts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                alerts << box;
        return alerts;
    };
    controller->showRecordingErrorAlert("first failure");
    controller->showRecordingErrorAlert("second failure");
    QList<QMessageBox*> alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), "second failure");

    // Once it is closed, the next failure opens a new one.
    alerts.first()->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(visibleAlerts().isEmpty());
    controller->showRecordingErrorAlert("third failure");
    alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), "third failure");
    alerts.first()->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(StatusBarOverlays, NativeWaylandShowsNoOverlaysAndSaysSoOnce)
{
    EXPECT_TRUE(StatusBarController::allowsOverlays(QStringLiteral("xcb")));
    EXPECT_TRUE(StatusBarController::allowsOverlays(QStringLiteral("offscreen")));
    ExpectQtWarning noOverlays(QStringLiteral("No recording overlays on a native Wayland session"));
    EXPECT_FALSE(StatusBarController::allowsOverlays(QStringLiteral("wayland")));
    EXPECT_FALSE(StatusBarController::allowsOverlays(QStringLiteral("wayland-egl")));
    EXPECT_EQ(noOverlays.matched(), 1);
}
