/*
 * Answers screen and pointer queries straight from Qt at each call, keeping no copy that could go
 * stale, and passes Qt's screen removals on by name.
 */
#include "platform/screens/QtScreenProvider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QtScreenProvider::QtScreenProvider(QObject* parent)
    : ScreenProvider(parent)
{
    // Qt emits this before it deletes the screen, so its name can still be read.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this,
        [this](QScreen* screen) { emit screenRemoved(screen->name()); });
}

QList<ScreenInfo> QtScreenProvider::screens() const
{
    QList<ScreenInfo> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result << info(*screen);
    return result;
}

// Qt gives a null primary screen when there are no screens, which becomes an empty result here.
std::optional<ScreenInfo> QtScreenProvider::primaryScreen() const
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return info(*screen);
    return std::nullopt;
}

QPoint QtScreenProvider::pointerPosition() const
{
    return QCursor::pos();
}

// The result holds values only, so it stays usable after the QScreen is deleted.
ScreenInfo QtScreenProvider::info(const QScreen& screen)
{
    return { screen.name(), screen.geometry(), screen.availableGeometry() };
}

std::unique_ptr<ScreenProvider> ScreenProvider::create(QObject* parent)
{
    return std::make_unique<QtScreenProvider>(parent);
}
