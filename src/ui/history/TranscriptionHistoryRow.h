#pragma once

#include "ui/history/HistoryRowModel.h"

#include <QWidget>

class AudioPlayerManager;
class ElidedLabel;
class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QProgressBar;
class QPushButton;
class QToolButton;
class WaveformView;

// One entry of the History page. Collapsed: its date, time, model, a line of its text, its length,
// whether a recording is kept, and the buttons to expand and delete. Expanded: the whole text with
// an editor, a player of the recording with its waveform, the buttons to delete the recording and to
// transcribe it again, and the provider and latency. It owns no data: every change goes out through
// its callbacks, and the page hands it the item anew.
class TranscriptionHistoryRow : public QWidget
{
    Q_OBJECT
public:
    TranscriptionHistoryRow(const TranscriptionHistoryItem& item, bool isRetranscribing, bool isExpanded,
        HistoryRowModel::Callbacks callbacks, AudioPlayerManager& player, QWidget* parent = nullptr);

    // The page's new item and flags; the editing state stays.
    void setItem(const TranscriptionHistoryItem& item, bool isRetranscribing, bool isExpanded);
    const HistoryRowModel& model() const { return m_model; }

    QWidget* header() const { return m_header; }
    QLabel* dateLabel() const { return m_date; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* modelBadge() const { return m_badge; }
    ElidedLabel* preview() const { return m_preview; }
    QLabel* durationLabel() const { return m_duration; }
    QLabel* audioSymbol() const { return m_audioSymbol; }
    QToolButton* expandButton() const { return m_expand; }
    QToolButton* deleteButton() const { return m_delete; }
    QWidget* expandedSection() const { return m_section; }
    QLabel* fullText() const { return m_fullText; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPlainTextEdit* editor() const { return m_editor; }
    QWidget* playerPanel() const { return m_playerPanel; }
    QToolButton* playButton() const { return m_play; }
    WaveformView* waveform() const { return m_waveform; }
    QPushButton* loadWaveformButton() const { return m_loadWaveform; }
    QLabel* timeLineStart() const { return m_timeStart; }
    QLabel* timeLineEnd() const { return m_timeEnd; }
    QPushButton* deleteAudioButton() const { return m_deleteAudio; }
    QPushButton* retranscribeButton() const { return m_retranscribe; }
    QProgressBar* retranscribeSpinner() const { return m_spinner; }
    QLabel* providerLabel() const { return m_provider; }
    QLabel* latencyLabel() const { return m_latency; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildSection();
    // Shows what the model says; the recording's existence is looked up again when expanded.
    void refresh();
    // The section opens or closes with the model, animated while the row is on screen.
    void followExpansion();
    // The player's state as this row shows it.
    void refreshPlayer();
    void followPlayerTime();
    void applyColours();
    HistoryPlayerState playerState() const;

    HistoryRowModel m_model;
    AudioPlayerManager& m_player;
    QWidget* m_header = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_badge = nullptr;
    ElidedLabel* m_preview = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_audioSymbol = nullptr;
    QToolButton* m_expand = nullptr;
    QToolButton* m_delete = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_section = nullptr;
    QPropertyAnimation* m_sectionAnimation = nullptr;
    // Where the section is, or is going: open or closed.
    bool m_showsExpanded = false;
    QLabel* m_fullText = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QWidget* m_playerPanel = nullptr;
    QToolButton* m_play = nullptr;
    WaveformView* m_waveform = nullptr;
    QWidget* m_loadBox = nullptr;
    QPushButton* m_loadWaveform = nullptr;
    QLabel* m_timeStart = nullptr;
    QLabel* m_timeEnd = nullptr;
    QPushButton* m_deleteAudio = nullptr;
    QPushButton* m_retranscribe = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_provider = nullptr;
    QLabel* m_latency = nullptr;
    QList<QLabel*> m_secondaryLabels;
};
