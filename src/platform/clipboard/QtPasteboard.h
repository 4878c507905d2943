#pragma once

#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QPointer>

class QMimeData;

// The clipboard of Qt's platform plugin (the CLIPBOARD selection on xcb).
//
// Reading what another application owns makes Qt ask that application and block the main thread
// until it answers or Qt's clipboard timeout passes, so every read here fetches only what its
// caller asked for.
class QtPasteboard final : public Pasteboard
{
    Q_OBJECT
public:
    explicit QtPasteboard(QObject* parent = nullptr);

    qint64 changeCount() const override { return m_changeCount; }
    std::optional<QString> string() const override;
    std::optional<QByteArray> data(const QString& mimeType) const override;
    Contents contents() const override;
    std::optional<Contents> backup() const override;
    void setString(const QString& text) override;
    void setContents(const Contents& contents) override;
    std::optional<qint64> fetchesOfOurWrite() const override { return m_fetches; }

private:
    // Content to write, whose fetches by other applications are counted.
    QMimeData* newOwnContent();
    void write(QMimeData* mimeData);
    // The formats on offer, without the selection protocol's own targets.
    QStringList offeredFormats(const QMimeData& mimeData) const;
    // The bytes of one format; nothing when its owner gave none or has stopped answering.
    std::optional<QByteArray> readFormat(const QMimeData& mimeData, const QString& format, bool ours) const;
    void clipboardChanged(QClipboard::Mode mode);
    bool holdsOurWrite() const;
    // The clipboard's content to read; nullptr when there is none, or its owner let a request run into
    // Qt's clipboard timeout since the last change: each request would block the main thread as long.
    const QMimeData* readableContent() const;
    // Marks the owner as not answering when a request that brought nothing took about that timeout.
    void noteAnswer(qint64 elapsedMs, bool empty) const;

    QClipboard* m_clipboard;
    qint64 m_changeCount = 0;
    // What our last write put there; Qt deletes it once another application takes the clipboard.
    QPointer<QMimeData> m_written;
    bool m_writing = false;
    // Another application's fetches of our last write; our own reads do not count.
    qint64 m_fetches = 0;
    mutable bool m_readingOurselves = false;
    // Our last write emptied the clipboard and Qt may still report that.
    bool m_clearReportPending = false;
    // The change count at which the clipboard's owner stopped answering; -1: it answers.
    mutable qint64 m_silentOwnerChange = -1;
};
