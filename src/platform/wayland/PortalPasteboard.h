#pragma once

#include "core/Clock.h"
#include "platform/Pasteboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <map>
#include <memory>
#include <set>

class PortalRemoteDesktop;

// The clipboard on a Wayland session. A compositor ignores or hides what a client without the focus
// puts on the clipboard through XWayland, and we never have the focus when we paste; what the
// remote-desktop session puts there through the portal's clipboard it honours. So while that session
// holds the clipboard, content goes through the portal (the bytes are handed over when a window asks,
// through a pipe the portal gives), and the owner's content is read through it too. Otherwise the
// fallback's route is kept, and the log says that a paste may carry old content.
class PortalPasteboard final : public Pasteboard
{
    Q_OBJECT
public:
    struct Dependencies
    {
        Clock& clock;
        PortalRemoteDesktop& session;
        // The XWayland clipboard.
        Pasteboard& fallback;
    };

    static constexpr int callTimeoutMs = 1000;
    // Reading another owner's content blocks the main thread, so each format gets this long.
    static constexpr int readTimeoutMs = 1000;
    // A window that asked for our content and does not take it by then gets no more: the pipe is closed.
    static constexpr Clock::Milliseconds transferTimeoutMs = 5000;
    // How Wayland clients name plain text; "text/plain" alone is what X11 clients and Qt ask for.
    static inline const QString utf8TextType = QStringLiteral("text/plain;charset=utf-8");
    static inline const QString textType = QStringLiteral("text/plain");

    explicit PortalPasteboard(Dependencies dependencies, QObject* parent = nullptr);
    ~PortalPasteboard() override;

    qint64 changeCount() const override { return m_changeCount; }
    std::optional<QString> string() const override;
    std::optional<QByteArray> data(const QString& mimeType) const override;
    Contents contents() const override;
    std::optional<Contents> backup() const override;
    void setString(const QString& text) override;
    void setContents(const Contents& contents) override;

private slots:
    void onSelectionOwnerChanged(const QDBusMessage& message);
    void onSelectionTransfer(const QDBusMessage& message);

private:
    struct Transfer;

    // The session whose clipboard we use; empty while the fallback's route is taken.
    QString portalSession() const;
    void followSession();
    void write(const Contents& contents);
    void writeThroughFallback(const Contents& contents);
    void logFallback(const QString& reason);
    void countChange();
    std::optional<QByteArray> readFromOwner(const QString& mimeType) const;
    bool ownerIsSilent() const { return m_silentOwnerChange == m_changeCount; }
    void sendTransfer(uint serial, const QByteArray& bytes);
    void continueTransfer(uint serial);
    void finishTransfer(uint serial, bool success);
    void endTransfers();

    Dependencies m_deps;
    QDBusConnection m_connection;
    qint64 m_changeCount = 0;
    // The session the portal state below belongs to.
    QString m_session;
    // What we hold on the portal's clipboard while we own it.
    std::optional<Contents> m_owned;
    // The formats another owner offers, as the portal last said; absent until it says (content copied
    // before the session began).
    std::optional<QStringList> m_offered;
    std::map<uint, std::unique_ptr<Transfer>> m_transfers;
    // Transfers whose pipe the portal has not handed yet.
    std::set<uint> m_awaitingPipe;
    // Our writes so far; a report of another owner that reached us before the newest write's
    // reply is older than that write.
    quint64 m_writes = 0;
    bool m_reportsPredateWrite = false;
    // The change count at which the owner let a read run out of time; -1: it answers.
    mutable qint64 m_silentOwnerChange = -1;
    bool m_writingFallback = false;
    QString m_loggedFallback;
};
