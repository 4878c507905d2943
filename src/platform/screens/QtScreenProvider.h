#pragma once

#include "platform/ScreenProvider.h"

class QScreen;

// The screens of Qt's platform plugin (the RandR outputs on xcb) and QCursor's position.
class QtScreenProvider final : public ScreenProvider
{
    Q_OBJECT
public:
    explicit QtScreenProvider(QObject* parent = nullptr);

    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> primaryScreen() const override;
    QPoint pointerPosition() const override;

    static ScreenInfo info(const QScreen& screen);
};
