#pragma once

#include "services/records/TranscriptionHistoryItem.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// What the shared clip player publishes, as one history row reads it.
struct HistoryPlayerState
{
    std::optional<QUrl> currentlyPlayingUrl;
    bool isPlaying = false;
    double currentTime = 0.0;
    double duration = 0.0;
    bool isRenderingWaveform = false;
};

// What one row of the History page shows for its item, its flags and the player, and what its
// buttons ask for. It keeps the row's one state of its own, the text being edited.
class HistoryRowModel
{
public:
    struct Callbacks
    {
        std::function<void()> onToggleExpand;
        std::function<void()> onDelete;
        std::function<void()> onRetranscribe;
        std::function<void()> onDeleteAudio;
        std::function<void(const QString&)> onUpdateText;
    };

    enum class RetranscribeControl
    {
        none,
        button,
        spinner
    };

    // "m:ss" of whole seconds, minutes not split into hours (3725 s: "62:05"); a negative or
    // undefined length reads "0:00".
    static QString formatTime(double seconds);
    // The locale's long date without the weekday, e.g. "March 8, 2026".
    static QString dateText(const QDateTime& date, const QLocale& locale = QLocale());
    // The locale's short time of day.
    static QString timeText(const QDateTime& date, const QLocale& locale = QLocale());
    // The transcription model's name, when the item's record names one.
    static std::optional<QString> modelBadgeOf(const TranscriptionHistoryItem& item);
    static QString chevronSymbolFor(bool expanded);
    // The expand button's tooltip and action: "Collapse" while open, else "Expand".
    static QString expandText(bool expanded);
    // What a screen reader says of a row: when, by which model, the text, its length and whether its
    // recording is kept.
    static QString accessibleText(
        const TranscriptionHistoryItem& item, bool expanded, const QLocale& locale = QLocale());

    explicit HistoryRowModel(Callbacks callbacks = {});

    // `audioFileExists`: whether the recording was found when the expanded section was built.
    void setItem(const TranscriptionHistoryItem& item, bool isRetranscribing, bool isExpanded, bool audioFileExists);
    void setPlayer(const HistoryPlayerState& player) { m_player = player; }

    const TranscriptionHistoryItem& item() const { return m_item; }
    bool isExpanded() const { return m_expanded; }
    bool isRetranscribing() const { return m_retranscribing; }

    // Header
    std::optional<QString> modelBadge() const;
    bool showsPreview() const { return !m_expanded; }
    QString durationText() const { return formatTime(m_item.duration); }
    bool showsAudioSymbol() const { return m_item.audioFilePath.has_value(); }
    QString chevronSymbol() const;

    // Expanded section
    bool showsPlayerPanel() const;
    QUrl clipUrl() const;
    bool isClipLoaded() const;
    bool isClipPlaying() const;
    QString playSymbol() const;
    // Loaded: the waveform; otherwise the "Load waveform" button.
    bool showsWaveform() const { return isClipLoaded(); }
    QString timeLineStart() const;
    QString timeLineEnd() const;
    bool showsDeleteAudio() const { return m_item.audioFilePath.has_value(); }
    RetranscribeControl retranscribeControl() const;
    std::optional<QString> providerLine() const;
    std::optional<QString> latencyLine() const;

    // Editing
    bool isEditing() const { return m_editing; }
    const QString& editedText() const { return m_editedText; }
    void setEditedText(const QString& text) { m_editedText = text; }
    // The editor opens, or is dropped, with the item's text.
    void setEditing(bool editing);
    // Hands the edited text out as it stands, then closes the editor.
    void saveEdit();

    // The buttons
    void toggleExpand() const;
    void requestDelete() const;
    void requestRetranscribe() const;
    void requestDeleteAudio() const;

private:
    Callbacks m_callbacks;
    TranscriptionHistoryItem m_item;
    bool m_retranscribing = false;
    bool m_expanded = false;
    bool m_audioFileExists = false;
    HistoryPlayerState m_player;
    bool m_editing = false;
    QString m_editedText;
};
