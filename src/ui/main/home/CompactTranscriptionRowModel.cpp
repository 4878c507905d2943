#include "ui/main/home/CompactTranscriptionRowModel.h"

#include "core/TextMetrics.h"

#include <cmath>

QString CompactTranscriptionRowModel::formatRowDuration(double seconds)
{
    // A length far past any dictation is cut, which keeps the conversion to an integer defined.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::min(seconds, 1e12)) : 0;
    if (whole < 60)
        return QStringLiteral("%1s").arg(whole);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

QString CompactTranscriptionRowModel::wordsText(const QString& text)
{
    return QString::number(TextMetrics::whitespaceWordCount(text)) + QStringLiteral(" words");
}

QString CompactTranscriptionRowModel::timeText(const QDateTime& date, const QTimeZone& zone, const QLocale& locale)
{
    return locale.toString(date.toTimeZone(zone).time(), QLocale::ShortFormat);
}

CompactTranscriptionRowModel::CompactTranscriptionRowModel(
    const TranscriptionHistoryItem& item, bool canDelete, const QTimeZone& zone, const QLocale& locale)
    : m_item(item)
    , m_canDelete(canDelete)
    , m_time(timeText(item.date, zone, locale))
    , m_words(wordsText(item.text))
    , m_duration(formatRowDuration(item.duration))
{ }
