/*
 * Turns one history item, its row flags and the last player state into the texts, symbols and
 * yes-or-no answers a row shows. setItem and setPlayer store their input and the answers are
 * worked out from it on request, so whoever calls either must read the answers again afterwards.
 * The static helpers take an item or a flag directly and need no model. Requests leave through the
 * callbacks, which may be unset.
 */
#include "ui/history/HistoryRowModel.h"

#include <QRegularExpression>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <limits>

QString HistoryRowModel::formatTime(double seconds)
{
    // Truncated toward zero; what has no whole-second reading (negative, infinite, undefined or past
    // the integer range) shows as nothing played.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= double(std::numeric_limits<qint64>::max()))
        return QStringLiteral("0:00");
    // The bound above keeps this cast defined: the largest qint64 rounds up to 2^63 as a double,
    // so >= also turns away the first value that would not fit.
    const qint64 whole = qint64(seconds);
    // 65.9 s is cut to 65, which gives 1 and a zero-filled 05: "1:05".
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString HistoryRowModel::dateText(const QDateTime& date, const QLocale& locale)
{
    // Qt's long date names the weekday; the row shows month, day and year only.
    static const QRegularExpression weekday(QStringLiteral("^dddd[,\\s]*|[,\\s]*dddd"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    // In a pattern such as "dddd, MMMM d, yyyy" the first alternative takes "dddd, "; the second
    // takes a weekday standing later, with the separators before it.
    format.remove(weekday);
    return locale.toString(date.toLocalTime().date(), format);
}

QString HistoryRowModel::timeText(const QDateTime& date, const QLocale& locale)
{
    return locale.toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

HistoryRowModel::HistoryRowModel(Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
{ }

// A new item arriving during an edit replaces m_item but not the typed text: saving sends what was
// typed, cancelling falls back to the new item's text.
void HistoryRowModel::setItem(
    const TranscriptionHistoryItem& item, bool isRetranscribing, bool isExpanded, bool audioFileExists)
{
    // A row that is not editing keeps the item's text ready for the editor.
    if (!m_editing)
        m_editedText = item.text;
    m_item = item;
    m_retranscribing = isRetranscribing;
    m_expanded = isExpanded;
    m_audioFileExists = audioFileExists;
}

std::optional<QString> HistoryRowModel::modelBadgeOf(const TranscriptionHistoryItem& item)
{
    if (item.processingMetadata && item.processingMetadata->transcriptionModel)
        return *item.processingMetadata->transcriptionModel;
    return std::nullopt;
}

QString HistoryRowModel::chevronSymbolFor(bool expanded)
{
    return expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
}

QString HistoryRowModel::expandText(bool expanded)
{
    return expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand");
}

QString HistoryRowModel::accessibleText(const TranscriptionHistoryItem& item, bool expanded, const QLocale& locale)
{
    QStringList parts { dateText(item.date, locale), timeText(item.date, locale) };
    if (const std::optional<QString> badge = modelBadgeOf(item))
        parts << *badge;
    // A screen reader reads a few hundred characters well; the rest is on the expanded row.
    parts << item.text.left(500) << formatTime(item.duration);
    // This goes by the path in the item; the disk is not looked at.
    if (item.audioFilePath)
        parts << QStringLiteral("recording kept");
    if (expanded)
        parts << QStringLiteral("expanded");
    return parts.join(QStringLiteral(", "));
}

std::optional<QString> HistoryRowModel::modelBadge() const
{
    return modelBadgeOf(m_item);
}

QString HistoryRowModel::chevronSymbol() const
{
    return chevronSymbolFor(m_expanded);
}

// Whether the file exists is as setItem last heard it, so a recording removed since then keeps its
// panel until the next setItem.
bool HistoryRowModel::showsPlayerPanel() const
{
    return m_expanded && m_item.audioFilePath && m_audioFileExists;
}

QUrl HistoryRowModel::clipUrl() const
{
    return m_item.audioFilePath ? QUrl::fromLocalFile(*m_item.audioFilePath) : QUrl();
}

bool HistoryRowModel::isClipLoaded() const
{
    // Without a path clipUrl gives an empty URL, so the path is tested first and an empty URL in
    // the player cannot match.
    return m_item.audioFilePath && m_player.currentlyPlayingUrl && *m_player.currentlyPlayingUrl == clipUrl();
}

bool HistoryRowModel::isClipPlaying() const
{
    return isClipLoaded() && m_player.isPlaying;
}

QString HistoryRowModel::playSymbol() const
{
    return isClipPlaying() ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
}

QString HistoryRowModel::timeLineStart() const
{
    return isClipLoaded() ? formatTime(m_player.currentTime) : QStringLiteral("0:00");
}

QString HistoryRowModel::timeLineEnd() const
{
    return formatTime(isClipLoaded() ? m_player.duration : m_item.duration);
}

HistoryRowModel::RetranscribeControl HistoryRowModel::retranscribeControl() const
{
    if (m_retranscribing)
        return RetranscribeControl::spinner;
    return m_item.audioFilePath ? RetranscribeControl::button : RetranscribeControl::none;
}

std::optional<QString> HistoryRowModel::providerLine() const
{
    if (!m_item.processingMetadata)
        return std::nullopt;
    return QStringLiteral("Provider: ")
        + m_item.processingMetadata->transcriptionProvider.value_or(QStringLiteral("Local"));
}

std::optional<QString> HistoryRowModel::latencyLine() const
{
    if (!m_item.processingMetadata || !m_item.processingMetadata->totalLatency)
        return std::nullopt;
    // As printf rounds (1.25 reads 1.2), with a full stop whatever the process's locale.
    // Room for the largest double written out in full: its sign, integer digits, point and decimal.
    char digits[std::numeric_limits<double>::max_exponent10 + 8];
    // The buffer has 308 + 8 = 316 bytes; the longest value takes 1 + 309 + 1 + 1 = 312.
    const auto written = std::to_chars(
        digits, digits + sizeof digits, *m_item.processingMetadata->totalLatency, std::chars_format::fixed, 1);
    if (written.ec != std::errc())
        return std::nullopt;
    // to_chars writes no closing zero, so the end pointer bounds the text.
    return QStringLiteral("Latency: %1s").arg(QLatin1String(digits, written.ptr));
}

void HistoryRowModel::setEditing(bool editing)
{
    m_editedText = m_item.text;
    m_editing = editing;
}

void HistoryRowModel::saveEdit()
{
    // Neither trimmed nor compared: the store decides what an edit changes.
    if (m_callbacks.onUpdateText)
        m_callbacks.onUpdateText(m_editedText);
    // Cleared after the call: a setItem reached from inside the callback would otherwise overwrite
    // m_editedText, which the callback holds by reference.
    m_editing = false;
}

void HistoryRowModel::toggleExpand() const
{
    // Calling an empty std::function throws std::bad_function_call, so an unset callback is
    // skipped, here and in the requests below.
    if (m_callbacks.onToggleExpand)
        m_callbacks.onToggleExpand();
}

void HistoryRowModel::requestDelete() const
{
    if (m_callbacks.onDelete)
        m_callbacks.onDelete();
}

void HistoryRowModel::requestRetranscribe() const
{
    if (m_callbacks.onRetranscribe)
        m_callbacks.onRetranscribe();
}

void HistoryRowModel::requestDeleteAudio() const
{
    if (m_callbacks.onDeleteAudio)
        m_callbacks.onDeleteAudio();
}
