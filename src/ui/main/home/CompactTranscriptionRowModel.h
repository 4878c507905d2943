#pragma once

#include "services/records/TranscriptionHistoryItem.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

// What one history row of the home page shows: the dictated text, its time of day, word count and
// length, and which buttons the pointer brings up.
class CompactTranscriptionRowModel
{
public:
    // Lines of text shown while the pointer is outside the row; inside, the whole text.
    static constexpr int kCollapsedLines = 3;

    // Seconds cut to whole seconds: "59s", "1m 0s"; hours are not split out ("62m 5s"). Negative and
    // undefined lengths read "0s".
    static QString formatRowDuration(double seconds);
    // "12 words" (the same suffix for one).
    static QString wordsText(const QString& text);
    // The time of day in the locale's short form.
    static QString timeText(const QDateTime& date, const QTimeZone& zone, const QLocale& locale = QLocale());

    CompactTranscriptionRowModel(
        const TranscriptionHistoryItem& item, bool canDelete, const QTimeZone& zone, const QLocale& locale = QLocale());

    const TranscriptionHistoryItem& item() const { return m_item; }
    // What copy puts on the clipboard: the text as it stands now, never the engine's original.
    const QString& copiedText() const { return m_item.text; }
    const QString& timeText() const { return m_time; }
    const QString& wordsText() const { return m_words; }
    const QString& durationText() const { return m_duration; }

    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering) { m_hovering = hovering; }
    // 0: no limit.
    int lineLimit() const { return m_hovering ? 0 : kCollapsedLines; }
    bool showsCopy() const { return m_hovering; }
    bool showsDelete() const { return m_hovering && m_canDelete; }

private:
    TranscriptionHistoryItem m_item;
    bool m_canDelete = false;
    QString m_time;
    QString m_words;
    QString m_duration;
    bool m_hovering = false;
};
