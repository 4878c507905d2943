#pragma once

#include "services/records/TranscriptionHistoryItem.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

// What one history row of the home page shows: the dictated text, its time of day, word count and
// length. A raised row also shows the buttons to copy the text as it stands now and to delete it.
class CompactTranscriptionRowModel
{
public:
    // Lines of text shown while the row rests; raised, the whole text.
    static constexpr int kCollapsedLines = 3;

    // Seconds cut to whole seconds: "59s", "1m 0s"; hours are not split out ("62m 5s"). Negative and
    // undefined lengths read "0s".
    static QString formatRowDuration(double seconds);
    // "12 words" (the same suffix for one).
    static QString wordsText(const QString& text);
    // The time of day in the locale's short form.
    static QString timeText(const QDateTime& date, const QTimeZone& zone, const QLocale& locale = QLocale());
    // What a screen reader says of the row: its time, words and length, then the text.
    static QString accessibleText(
        const TranscriptionHistoryItem& item, const QTimeZone& zone, const QLocale& locale = QLocale());

    // The lines of text a row shows: cut to a few while it rests, whole (0: no limit) while raised,
    // under the pointer or the keyboard.
    static int lineLimit(bool raised) { return raised ? 0 : kCollapsedLines; }
};
