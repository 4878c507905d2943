#pragma once

#include "core/Clock.h"
#include "services/text/ScreenContextManager.h"

#include <QDateTime>
#include <memory>

class ActiveBrowserInspector;
class ScreenContext;
class Workspace;

// The screen context from the desktop's window list: the front application, the title of its first
// on-screen window that has one, and the address of its active tab when it is a known browser. A
// reading is reused for `refreshInterval`, and callers that ask during a reading share it.
class WindowTitleScreenContext final : public ScreenContextManager
{
    Q_OBJECT
public:
    static constexpr Clock::Milliseconds refreshInterval = 5000;
    static inline const QString unnamedApplication = QStringLiteral("an app");

    WindowTitleScreenContext(::ScreenContext& screen, Workspace& workspace, ActiveBrowserInspector& browser,
        Clock& clock, QObject* parent = nullptr);
    ~WindowTitleScreenContext() override;

    QCoro::Task<std::optional<ScreenContext>> captureContext() override;
    // Whether reading the screen really works now: access, a listing, and a window that names its
    // application.
    QCoro::Task<bool> probeScreenCapture();

    // The last context read, and when the last reading ended (successfully or not).
    const std::optional<ScreenContext>& currentContext() const { return m_currentContext; }
    const std::optional<QDateTime>& lastRefresh() const { return m_lastRefresh; }

signals:
    void currentContextChanged();

private:
    struct PendingRefresh;

    bool isFresh() const;
    QCoro::Task<> refreshContext();
    QCoro::Task<> updateContext();

    ::ScreenContext& m_screen;
    Workspace& m_workspace;
    ActiveBrowserInspector& m_browser;
    Clock& m_clock;
    std::optional<ScreenContext> m_currentContext;
    std::optional<QDateTime> m_lastRefresh;
    std::shared_ptr<PendingRefresh> m_pendingRefresh;
};
