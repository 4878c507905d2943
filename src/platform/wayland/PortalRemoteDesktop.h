#pragma once

#include "core/Clock.h"
#include "platform/wayland/DesktopPortal.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <optional>

class UserDefaults;

// A keyboard-only session of the RemoteDesktop portal: the desktop asks the user once, and the
// restore token it hands back (kept in the user defaults) lets later starts go through without
// asking again. Where the portal has a clipboard, the session asks for it too: a compositor honours
// what such a session puts there, whichever window has the focus. Lives on the main thread;
// sendKeysym may be called from any thread.
class PortalRemoteDesktop final : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        idle,
        starting,
        active,
    };

    // What the running session may do with the desktop's clipboard.
    enum class ClipboardAccess
    {
        // No session ran yet, or it ended.
        unknown,
        // The portal has no clipboard interface, or one too old.
        notOffered,
        // Asked for, but the desktop did not share it.
        notShared,
        shared,
    };

    struct Dependencies
    {
        QDBusConnection connection;
        Clock& clock;
        UserDefaults& defaults;
    };

    static inline const QString restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");
    // Quick steps (making the session, choosing the devices) answer at once; the start shows the
    // desktop's dialog, which the user may leave open for a while.
    static constexpr Clock::Milliseconds setupTimeoutMs = 10'000;
    static constexpr Clock::Milliseconds startTimeoutMs = 120'000;
    static constexpr int keyCallTimeoutMs = 1000;
    // RemoteDesktop's device type bit for the keyboard, and the persist mode kept until revoked.
    static constexpr uint keyboardDevice = 1;
    static constexpr uint persistUntilRevoked = 2;
    // The first versions with what we use: the kept grant (persist_mode, restore_token) and the clipboard.
    static constexpr uint persistingVersion = 2;
    static constexpr uint clipboardVersion = 1;

    explicit PortalRemoteDesktop(Dependencies dependencies, QObject* parent = nullptr);
    ~PortalRemoteDesktop() override;

    // Starts the session unless one runs or is starting. Without a stored token the desktop asks the user.
    void start();
    State state() const { return m_state.load(); }
    bool isActive() const { return state() == State::active; }
    // Why the last start failed, or why the session ended; empty while none did.
    QString lastFailure() const;
    std::optional<DesktopPortal::Failure> lastFailureKind() const;
    // Whether the portal service offers RemoteDesktop at all (asked once, again after the service changed).
    bool portalAvailable();
    ClipboardAccess clipboardAccess() const { return m_clipboardAccess.load(); }
    // The running session's object path; empty while none runs.
    QString sessionHandle() const;
    QDBusConnection connection() const { return m_deps.connection; }

    // Presses (`pressed`) or releases the key of X keysym `keysym`; false when no session runs or the
    // portal refused. Blocks for at most keyCallTimeoutMs.
    bool sendKeysym(int keysym, bool pressed);

signals:
    void stateChanged();

private slots:
    void onSessionClosed();

private:
    void fail(const DesktopPortal::PortalError& error);
    void createSession();
    void selectDevices();
    void requestClipboard();
    void startSession();
    void setActive(const QString& sessionHandle);
    void endSession(const QString& reason);

    Dependencies m_deps;
    QDBusServiceWatcher m_serviceWatcher;
    std::atomic<State> m_state { State::idle };
    std::atomic<ClipboardAccess> m_clipboardAccess { ClipboardAccess::unknown };
    // The portal's interface versions, read at each start (main thread only).
    uint m_remoteDesktopVersion = 0;
    uint m_clipboardVersion = 0;
    mutable QMutex m_mutex;
    // Guarded by m_mutex: read by the typing thread.
    QString m_sessionHandle;
    QString m_lastFailure;
    std::optional<DesktopPortal::Failure> m_lastFailureKind;
    std::optional<bool> m_portalAvailable;
    // The running session ended because the portal left the bus (main thread only).
    bool m_restoreWhenBack = false;
};
