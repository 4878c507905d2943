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

QString CompactTranscriptionRowModel::accessibleText(
    const TranscriptionHistoryItem& item, const QTimeZone& zone, const QLocale& locale)
{
    // A screen reader reads a few hundred characters well; the rest shows on the row.
    return QStringLiteral("%1, %2, %3: %4")
        .arg(timeText(item.date, zone, locale), wordsText(item.text), formatRowDuration(item.duration),
            item.text.left(500));
}
