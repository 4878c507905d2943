#pragma once

#include "core/FinalizedTranscription.h"
#include "ui/history/HistoryPageModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AudioPlayerManager;
class CommitmentMemoryManager;
class FileChooser;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class RowBatches;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TranscriptionHistoryManager;
class TranscriptionHistoryRow;

// The History page: every kept dictation, newest first, with a search over the texts, one row
// expanded at a time, editing, playback, a new transcription from the kept recording, deleting an
// item or its recording, a CSV export of the whole history and clearing it after a question. The
// page holds no data: the store, the player and the session do the work.
class HistoryView : public QWidget
{
    Q_OBJECT
public:
    using RetranscriptionCompletion = std::function<void(std::optional<RetranscriptionResult>)>;

    struct Dependencies
    {
        TranscriptionHistoryManager& history;
        AudioPlayerManager& player;
        // A short notice through the desktop's notifications, without sound (title, body); looked up
        // only when needed, since the notifications reach for the desktop's session bus.
        std::function<void(const QString&, const QString&)> showNotice;
        FileChooser& fileChooser;
        // Transcribes the item's recording again with the current model; the completion may come on
        // any thread, and without a result when the session already told the user why.
        std::function<void(const TranscriptionHistoryItem&, RetranscriptionCompletion)> retranscribe;
        // The accepted tasks, which clearing the history leaves; null while the program keeps none.
        CommitmentMemoryManager* tasks = nullptr;
    };

    // Rows are made as the list scrolls near its end, this many at a time.
    static constexpr int kRowBatch = 30;

    // The process's services, once the history and the player are registered.
    static std::optional<Dependencies> sharedServices();

    explicit HistoryView(Dependencies dependencies, QWidget* parent = nullptr);
    ~HistoryView() override;

    const HistoryPageModel& model() const { return m_model; }

    QLabel* countLabel() const { return m_count; }
    QLabel* sizeLabel() const { return m_size; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearSearchButton() const { return m_clearSearch; }
    QWidget* emptyState() const { return m_empty; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* emptySubtitle() const { return m_emptySubtitle; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // A failed export says so here until the next export.
    QLabel* exportNotice() const { return m_exportNotice; }
    // The rows made so far, top to bottom.
    QList<TranscriptionHistoryRow*> rows() const;
    TranscriptionHistoryRow* rowFor(const QUuid& id) const { return m_rows.value(id); }
    // The question of "Clear All" while it is open.
    QMessageBox* clearAllAlert() const;

    void toggleExpanded(const QUuid& id);
    void deleteItem(const TranscriptionHistoryItem& item);
    void retranscribe(const TranscriptionHistoryItem& item);
    void exportCSV();
    void confirmClearAll();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildHeader(QVBoxLayout* page);
    void updateFromStore();
    void updateHeader();
    // Brings the column to the first shown items within the budget, reusing the rows it has.
    void showRows();
    // Adds rows for the next shown items within the budget below those made; returns about how much
    // taller the column became.
    int appendRows();
    TranscriptionHistoryRow* makeRow(const TranscriptionHistoryItem& item, bool retranscribing, bool expanded);
    // Puts the Tab stops of the rows from `fromRow` on in the order the rows are shown.
    void keepRowsInTabOrder(qsizetype fromRow);
    void applyColours();

    Dependencies m_deps;
    HistoryPageModel m_model;
    RowBatches* m_batches = nullptr;
    // How many of the shown items the rows made so far stand for (an id shown twice has one row).
    qsizetype m_madeItems = 0;
    QHash<QUuid, TranscriptionHistoryRow*> m_rows;
    QLabel* m_count = nullptr;
    QLabel* m_size = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_clearAll = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clearSearch = nullptr;
    QLabel* m_searchSymbol = nullptr;
    QLabel* m_exportNotice = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptySubtitle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QPointer<QMessageBox> m_alert;
    QList<QLabel*> m_secondaryLabels;
};
