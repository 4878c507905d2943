/*
 * Reads what the user has in front of them from the window list, the workspace and the browser,
 * and caches the result as one context. A capture first checks access, then hands out the cached
 * context while it is fresh, and otherwise goes through a shared refresh. That refresh lets one
 * reading run at a time, and later callers suspend on it until it ends. Since the manager can be
 * destroyed during an await, the coroutines that use members afterwards check a QPointer first.
 */
#include "services/text/WindowTitleScreenContext.h"

#include "platform/ScreenContext.h"
#include "platform/Workspace.h"
#include "services/text/ActiveBrowserInspector.h"

#include <QPointer>
#include <coroutine>
#include <utility>
#include <vector>

// The reading in progress. Callers that arrive meanwhile wait on it and are resumed when it ends,
// also when the manager is gone by then.
struct WindowTitleScreenContext::PendingRefresh
{
    bool finished = false;
    std::vector<std::coroutine_handle<>> waiters;

    // The flag is set before the first resume, so a caller that reaches the awaiter from now on
    // goes straight through and is not queued on a reading that has ended. The list is emptied
    // before the loop, so code run by a resumed waiter cannot disturb the iteration.
    void finish()
    {
        finished = true;
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            waiter.resume();
    }

    struct Awaiter
    {
        // Shared ownership keeps the flag and the waiter list alive while a caller is suspended,
        // even after the manager has dropped its own pointer.
        std::shared_ptr<PendingRefresh> refresh;
        bool await_ready() const noexcept { return refresh->finished; }
        void await_suspend(std::coroutine_handle<> waiter) { refresh->waiters.push_back(waiter); }
        void await_resume() const noexcept { }
    };
};

WindowTitleScreenContext::WindowTitleScreenContext(
    ::ScreenContext& screen, Workspace& workspace, ActiveBrowserInspector& browser, Clock& clock, QObject* parent)
    : ScreenContextManager(parent)
    , m_screen(screen)
    , m_workspace(workspace)
    , m_browser(browser)
    , m_clock(clock)
{ }

WindowTitleScreenContext::~WindowTitleScreenContext() = default;

// With the interval of 5000 ms, a reading stays fresh at 4999 ms and is stale at exactly 5000 ms.
// Without an earlier reading there is nothing to reuse.
bool WindowTitleScreenContext::isFresh() const
{
    if (!m_lastRefresh)
        return false;
    // A clock set back counts as stale rather than keeping the context until it catches up.
    const qint64 elapsed = m_lastRefresh->msecsTo(m_clock.now());
    return elapsed >= 0 && elapsed < refreshInterval;
}

QCoro::Task<std::optional<ScreenContextManager::ScreenContext>> WindowTitleScreenContext::captureContext()
{
    if (!m_screen.hasAccess())
        co_return std::nullopt;
    // Returned as copies: QCoro's co_return moves from a non-const lvalue.
    if (isFresh() && m_currentContext)
        co_return std::optional<ScreenContext>(m_currentContext);
    QPointer<WindowTitleScreenContext> self(this);
    co_await refreshContext();
    if (!self)
        co_return std::nullopt;
    // After a failed reading this is the context from before, however old, or nothing.
    co_return std::optional<ScreenContext>(m_currentContext);
}

QCoro::Task<> WindowTitleScreenContext::refreshContext()
{
    // A waiter returns without touching a member after it resumes, because the manager may have
    // been destroyed by then; captureContext makes its own check.
    if (m_pendingRefresh) {
        co_await PendingRefresh::Awaiter { m_pendingRefresh };
        co_return;
    }
    auto pending = std::make_shared<PendingRefresh>();
    m_pendingRefresh = pending;
    QPointer<WindowTitleScreenContext> self(this);
    // The shared pointer is cleared before the waiters are resumed, so one that asks for another
    // refresh at once starts a new reading and does not find the finished one. The local pointer
    // still lets them be resumed when the manager is gone.
    co_await updateContext();
    if (self)
        m_pendingRefresh.reset();
    pending->finish();
}

QCoro::Task<> WindowTitleScreenContext::updateContext()
{
    QPointer<WindowTitleScreenContext> self(this);
    const std::optional<QList<ScreenWindow>> windows = co_await m_screen.shareableWindows();
    if (!self)
        co_return;
    if (!windows) {
        // A failed listing counts as a reading too: an older context stays in place and is handed
        // out for another 5000 ms before the windows are listed again. Without an older context
        // the time holds nothing back, since captureContext needs both.
        m_lastRefresh = m_clock.now();
        co_return;
    }

    const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
    if (!front || !front->bundleIdentifier)
        co_return;
    const QString bundleIdentifier = *front->bundleIdentifier;

    // Built in a local and stored only after the browser has answered, so currentContext() does
    // not show a half-filled context during that wait.
    ScreenContext context;
    for (const ScreenWindow& window : *windows) {
        if (window.bundleIdentifier == bundleIdentifier && window.onScreen && window.title) {
            context.windowTitle = window.title;
            break;
        }
    }
    if (ActiveBrowserInspector::tabQueries().contains(bundleIdentifier)) {
        const std::optional<QUrl> address = co_await m_browser.frontmostTabURL();
        if (!self)
            co_return;
        if (address)
            context.browserURL = address->toString(QUrl::FullyEncoded);
    }
    context.appName = front->localizedName.isEmpty() ? unnamedApplication : front->localizedName;

    m_currentContext = context;
    m_lastRefresh = m_clock.now();
    emit currentContextChanged();
}

// Looks at the live listing and leaves the cached context and its time alone. No member is used
// after the await, so no check on the manager is needed there.
QCoro::Task<bool> WindowTitleScreenContext::probeScreenCapture()
{
    if (!m_screen.hasAccess())
        co_return false;
    const std::optional<QList<ScreenWindow>> windows = co_await m_screen.shareableWindows();
    if (!windows)
        co_return false;
    for (const ScreenWindow& window : *windows) {
        if (window.bundleIdentifier)
            co_return true;
    }
    co_return false;
}
