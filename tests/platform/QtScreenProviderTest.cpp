/*
 * Compares the provider's answers with those of QGuiApplication and QCursor in the same process,
 * so no screen count or size is fixed here; at least one screen is required.
 */
#include "platform/ScreenProvider.h"
#include "support/QtPrinters.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

// The application's screens, each with its whole and free area, the first as the primary display,
// and the pointer where the platform puts it.
TEST(QtScreenProviderTest, ReportsTheApplicationsScreensAndThePointer)
{
    const std::unique_ptr<ScreenProvider> provider = ScreenProvider::create();
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.isEmpty());

    const QList<ScreenInfo> listed = provider->screens();
    ASSERT_EQ(listed.size(), screens.size());
    // Entries are compared by index, so the provider must keep Qt's screen order.
    for (qsizetype i = 0; i < screens.size(); ++i) {
        EXPECT_EQ(listed[i].name, screens[i]->name());
        EXPECT_EQ(listed[i].geometry, screens[i]->geometry());
        EXPECT_EQ(listed[i].availableGeometry, screens[i]->availableGeometry());
    }
    ASSERT_TRUE(provider->primaryScreen());
    EXPECT_EQ(provider->primaryScreen()->name, QGuiApplication::primaryScreen()->name());
    EXPECT_EQ(provider->screenNamed(listed.first().name), listed.first());
    EXPECT_FALSE(provider->screenNamed(QStringLiteral("no such display")));

    // The check below is an EXPECT, which lets the test go on after a mismatch, so the pointer is
    // put back either way.
    const QPoint saved = QCursor::pos();
    QCursor::setPos(QPoint(37, 41));
    EXPECT_EQ(provider->pointerPosition(), QPoint(37, 41));
    QCursor::setPos(saved);
}
