#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

// One display as the desktop arranges them. Rectangles are in global coordinates of the desktop:
// origin at the top-left corner of the whole arrangement, y growing downward.
struct ScreenInfo
{
    // The display's name (the output's name on X11, such as "HDMI-1"); it stays the same while the
    // display is connected, so it identifies a display where a QScreen* could be left dangling.
    QString name;
    // The whole display.
    QRect geometry;
    // The area that panels and docks leave free.
    QRect availableGeometry;
    bool operator==(const ScreenInfo&) const = default;
};

// The connected displays and the pointer. Main thread only.
class ScreenProvider : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The displays in the desktop's order.
    virtual QList<ScreenInfo> screens() const = 0;
    // The desktop's primary display; none when no display is connected.
    virtual std::optional<ScreenInfo> primaryScreen() const = 0;
    // The pointer's position in global coordinates.
    virtual QPoint pointerPosition() const = 0;

    // The connected display with this name; none when it is gone.
    std::optional<ScreenInfo> screenNamed(const QString& name) const
    {
        for (const ScreenInfo& screen : screens())
            if (screen.name == name)
                return screen;
        return std::nullopt;
    }

    // The displays of the running QGuiApplication.
    static std::unique_ptr<ScreenProvider> create(QObject* parent = nullptr);

signals:
    // A display was disconnected; `name` is the name it had.
    void screenRemoved(const QString& name);
};
