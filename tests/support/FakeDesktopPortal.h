#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class DesktopPortalEndpoint;

// The desktop portal service of a Wayland session, with its GlobalShortcuts, RemoteDesktop and
// Clipboard interfaces, on the bus at `busAddress`. Records every call with its options (tokens left
// out), answers each request with a Response as configured, and drives the shortcut's Activated and
// Deactivated signals and the clipboard's owner changes and transfers. It answers from a thread of
// its own, so blocking calls reach it.
class FakeDesktopPortal
{
public:
    enum class Answer
    {
        grant,
        // Response code 1: the user cancelled the dialog. For RequestClipboard: the start shares no clipboard.
        deny,
        // The method returns its Request and no Response ever follows. For RequestClipboard and
        // SelectionRead: no reply at all.
        never,
        // SelectionRead and SelectionWrite: the pipe handed over is never written or read at the far
        // end, which is closed only once ours is.
        silentPipe,
    };

    // The version each interface reports; 0: the portal does not offer it.
    struct Interfaces
    {
        uint globalShortcuts = 1;
        uint remoteDesktop = 2;
        uint clipboard = 1;
    };

    explicit FakeDesktopPortal(const QString& busAddress);
    FakeDesktopPortal(const QString& busAddress, Interfaces interfaces);
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    bool isRegistered() const { return m_registered; }
    // Calls in order, such as "GlobalShortcuts.BindShortcuts([dictation: description=..., preferred_trigger=CTRL+v])",
    // "RemoteDesktop.SelectDevices(persist_mode=2, types=1)", "RemoteDesktop.NotifyKeyboardKeysym(65507, 1)" or
    // "Clipboard.SetSelection(text/plain;charset=utf-8, text/plain)"; calls to an interface not offered too.
    QStringList calls() const;
    // The calls whose text starts with `prefix`.
    QStringList calls(const QString& prefix) const;
    void clearCalls();
    // How the next requests of `method` ("Start", "BindShortcuts", ...) are answered; grant by default.
    void setAnswer(const QString& method, Answer answer);
    // The restore token the next granted Start hands out.
    void setNextRestoreToken(const QString& token);
    // Whether BindShortcuts assigns keys (the preferred trigger, or the user's choice where none is
    // preferred) and describes them in its answer; it does by default.
    void setAssignsTriggers(bool assigns);

    // The newest session made through `interface` ("GlobalShortcuts" or "RemoteDesktop").
    QString lastSession(const QString& interface) const;
    // Emits Activated or Deactivated for `shortcutId` in the newest GlobalShortcuts session.
    void activate(const QString& shortcutId);
    void deactivate(const QString& shortcutId);
    // The desktop ends `session`: it emits Closed on the session object.
    void closeSession(const QString& session);
    // Leaves the bus, as a portal service that exits.
    void leaveBus();

    // Another application copies `contents` (type, bytes): the newest RemoteDesktop session hears
    // SelectionOwnerChanged, and SelectionRead hands these bytes.
    void copyFromOtherApplication(const QList<QPair<QString, QByteArray>>& contents);
    // What another application copied before any session began: nobody hears of it.
    void setEarlierCopy(const QList<QPair<QString, QByteArray>>& contents);
    // A window pastes `mimeType` from what the newest RemoteDesktop session set: emits SelectionTransfer.
    // Returns the transfer's serial. With `repeatedSerial`, the transfer of that serial is announced again.
    uint pasteFromSession(const QString& mimeType, std::optional<uint> repeatedSerial = std::nullopt);
    // The bytes the session wrote for `serial`, once its end of the pipe is closed.
    std::optional<QByteArray> transferred(uint serial) const;

private:
    friend class DesktopPortalEndpoint;
    void emitShortcutSignal(const QString& name, const QString& shortcutId);
    void emitOwnerChanged(const QString& session, const QStringList& types, bool sessionIsOwner);
    // Reads `fd` to its end on a thread of its own, then keeps the bytes as the transfer `serial`'s.
    void readPipe(int fd, uint serial);
    // Writes `bytes` into `fd` on a thread of its own, then closes it.
    void writePipe(int fd, QByteArray bytes);
    // Keeps `fd` open, untouched, until its far end is closed.
    void holdPipe(int fd);

    QString m_connectionName;
    Interfaces m_interfaces;
    QThread m_thread;
    std::unique_ptr<DesktopPortalEndpoint> m_endpoint;
    bool m_registered = false;

    mutable QMutex m_mutex;
    QStringList m_calls;
    QMap<QString, Answer> m_answers;
    QMap<QString, QString> m_lastSession;
    QString m_nextRestoreToken = QStringLiteral("restore-1");
    bool m_assignsTriggers = true;
    int m_nextHandle = 1;
    QStringList m_clipboardSessions;
    QList<QPair<QString, QByteArray>> m_otherContent;
    uint m_nextSerial = 1;
    QMap<uint, QByteArray> m_transferred;
    // Pipe threads stop at once when the fake goes.
    std::atomic<bool> m_stopping { false };
    std::vector<std::thread> m_pipeThreads;
};
