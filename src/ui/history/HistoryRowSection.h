#pragma once

#include "ui/history/HistoryRowModel.h"

#include <QWidget>

class AudioPlayerManager;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class WaveformView;

// The expanded part of one entry of the History page, under the header the list draws: the whole text
// with an editor, a player of the recording with its waveform, the buttons to delete the recording and
// to transcribe it again, and the provider and latency. It owns no data: every change goes out through
// its callbacks, and the page hands it the item anew. Given less height than it needs (while it opens
// or closes) it shows its top part, cut, rather than squeezing its controls.
class HistoryRowSection : public QWidget
{
    Q_OBJECT
public:
    HistoryRowSection(const TranscriptionHistoryItem& item, bool isRetranscribing, HistoryRowModel::Callbacks callbacks,
        AudioPlayerManager& player, QWidget* parent = nullptr);

    // The page's new item and flag; the editing state stays.
    void setItem(const TranscriptionHistoryItem& item, bool isRetranscribing);
    const HistoryRowModel& model() const { return m_model; }

    // The height the whole section takes at `width`.
    int fullHeight(int width) const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return fullHeight(width); }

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

signals:
    // What the section shows changed its height: the editor opened, the player came or went.
    void fullHeightChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Shows what the model says; the recording's existence is looked up again each time.
    void refresh();
    // The player's state as this section shows it.
    void refreshPlayer();
    void followPlayerTime();
    void applyColours();
    HistoryPlayerState playerState() const;

    HistoryRowModel m_model;
    AudioPlayerManager& m_player;
    // The section's controls at their full height, cut by the section's own edge.
    QWidget* m_content = nullptr;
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
