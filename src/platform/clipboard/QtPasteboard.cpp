#include "platform/clipboard/QtPasteboard.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopedValueRollback>
#include <functional>

namespace {

// Targets of the X selection protocol that Qt lists among the formats of another owner's content:
// they are questions to the owner, not content, and written back they would offer nonsense.
bool isSelectionProtocolTarget(const QString& format)
{
    static const QStringList targets { QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"),
        QStringLiteral("INSERT_SELECTION"), QStringLiteral("INSERT_PROPERTY") };
    return targets.contains(format);
}

// What we put on the clipboard. Qt reads it through retrieveData() when another application fetches
// it, and `fetched` is told then.
class OwnMimeData final : public QMimeData
{
public:
    explicit OwnMimeData(std::function<void()> fetched)
        : m_fetched(std::move(fetched))
    { }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        m_fetched();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::function<void()> m_fetched;
};

// Qt waits up to five seconds for the owner's answer; an answer this late that brought nothing is
// taken as that wait running out.
constexpr qint64 kSilentOwnerMs = 2000;

} // namespace

QtPasteboard::QtPasteboard(QObject* parent)
    : Pasteboard(parent)
    , m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, &QtPasteboard::clipboardChanged);
}

const QMimeData* QtPasteboard::readableContent() const
{
    if (m_silentOwnerChange == m_changeCount)
        return nullptr;
    return m_clipboard->mimeData(QClipboard::Clipboard);
}

void QtPasteboard::noteAnswer(qint64 elapsedMs, bool empty) const
{
    if (empty && elapsedMs >= kSilentOwnerMs)
        m_silentOwnerChange = m_changeCount;
}

std::optional<QString> QtPasteboard::string() const
{
    const QScopedValueRollback ourRead(m_readingOurselves, true);
    const QMimeData* mimeData = readableContent();
    if (!mimeData)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    if (!mimeData->hasFormat(QStringLiteral("text/plain"))) {
        noteAnswer(timer.elapsed(), true);
        return std::nullopt;
    }
    timer.restart();
    const QString text = mimeData->text();
    noteAnswer(timer.elapsed(), text.isEmpty());
    return text;
}

std::optional<QByteArray> QtPasteboard::data(const QString& mimeType) const
{
    const QScopedValueRollback ourRead(m_readingOurselves, true);
    const QMimeData* mimeData = readableContent();
    if (!mimeData)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    if (!mimeData->hasFormat(mimeType)) {
        noteAnswer(timer.elapsed(), true);
        return std::nullopt;
    }
    timer.restart();
    const QByteArray bytes = mimeData->data(mimeType);
    noteAnswer(timer.elapsed(), bytes.isEmpty());
    return bytes;
}

QStringList QtPasteboard::offeredFormats(const QMimeData& mimeData) const
{
    QElapsedTimer timer;
    timer.start();
    QStringList offered = mimeData.formats();
    noteAnswer(timer.elapsed(), offered.isEmpty());
    offered.removeIf(isSelectionProtocolTarget);
    return offered;
}

std::optional<QByteArray> QtPasteboard::readFormat(const QMimeData& mimeData, const QString& format, bool ours) const
{
    if (m_silentOwnerChange == m_changeCount)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    const QByteArray bytes = mimeData.data(format);
    noteAnswer(timer.elapsed(), bytes.isEmpty());
    // Another owner's refused or timed-out conversion comes back empty: nothing was read.
    if (bytes.isEmpty() && !ours)
        return std::nullopt;
    return bytes;
}

Pasteboard::Contents QtPasteboard::contents() const
{
    const QScopedValueRollback ourRead(m_readingOurselves, true);
    const QMimeData* mimeData = readableContent();
    if (!mimeData)
        return {};
    const bool ours = holdsOurWrite();
    Contents contents;
    for (const QString& format : offeredFormats(*mimeData)) {
        if (const std::optional<QByteArray> bytes = readFormat(*mimeData, format, ours))
            contents.append({ format, *bytes });
    }
    return contents;
}

std::optional<Pasteboard::Contents> QtPasteboard::backup() const
{
    const QScopedValueRollback ourRead(m_readingOurselves, true);
    const QMimeData* mimeData = readableContent();
    if (!mimeData)
        return Contents();
    const bool ours = holdsOurWrite();
    return readBackup(offeredFormats(*mimeData),
        [this, mimeData, ours](const QString& format) { return readFormat(*mimeData, format, ours); });
}

QMimeData* QtPasteboard::newOwnContent()
{
    // The clipboard may keep the content, and serve it, after this pasteboard is gone.
    return new OwnMimeData([self = QPointer<QtPasteboard>(this)] {
        if (self && !self->m_readingOurselves)
            ++self->m_fetches;
    });
}

void QtPasteboard::setString(const QString& text)
{
    auto* mimeData = newOwnContent();
    mimeData->setText(text);
    write(mimeData);
}

void QtPasteboard::setContents(const Contents& contents)
{
    if (contents.isEmpty()) {
        write(nullptr);
        return;
    }
    auto* mimeData = newOwnContent();
    for (const Format& format : contents)
        mimeData->setData(format.mimeType, format.data);
    write(mimeData);
}

void QtPasteboard::write(QMimeData* mimeData)
{
    {
        // Qt reports our own change while we make it; it is counted once, below.
        const QScopedValueRollback writing(m_writing, true);
        if (mimeData)
            m_clipboard->setMimeData(mimeData, QClipboard::Clipboard);
        else
            m_clipboard->clear(QClipboard::Clipboard);
    }
    m_written = mimeData;
    m_fetches = 0;
    m_clearReportPending = mimeData == nullptr;
    ++m_changeCount;
    emit changed();
}

bool QtPasteboard::holdsOurWrite() const
{
    return m_written && m_clipboard->mimeData(QClipboard::Clipboard) == m_written;
}

void QtPasteboard::clipboardChanged(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard || m_writing)
        return;
    // While the clipboard still holds what we wrote, nobody else has changed it: a report now can
    // only repeat our own write, which was counted when it was made.
    if (holdsOurWrite())
        return;
    if (m_clearReportPending) {
        // On xcb, emptying the clipboard is reported once more through XFixes. A clipboard that is
        // still empty has not changed since; one with content was filled by another application.
        m_clearReportPending = false;
        const QMimeData* mimeData = m_clipboard->mimeData(QClipboard::Clipboard);
        if (!mimeData || mimeData->formats().isEmpty())
            return;
    }
    ++m_changeCount;
    emit changed();
}
