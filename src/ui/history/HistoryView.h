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
class HistoryListModel;
class HistoryRowDelegate;
class HistoryRowSection;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RowListView;
class RowOpenness;
class TranscriptionHistoryManager;

// The History page: every kept dictation, newest first, with a search over the texts, one row
// expanded at a time, editing, playback, a new transcription from the kept recording, deleting an
// item or its recording, a CSV export of the whole history and clearing it after a question. The
// page holds no data: the store, the player and the session do the work. The list is Qt's: a row's
// header is painted, and only the expanded row has widgets, its section. On the list, Return or Space
// opens and closes the current row, Delete deletes it, and its context menu offers both.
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

    // How long a row takes to open or close.
    static constexpr int kExpandMs = 250;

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
    RowListView* list() const { return m_list; }
    const HistoryListModel& listModel() const { return *m_rows; }
    // The section under the header of `id`'s row while it is open, opening or closing; null otherwise.
    HistoryRowSection* sectionFor(const QUuid& id) const;
    // A failed export says so here until the next export.
    QLabel* exportNotice() const { return m_exportNotice; }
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
    void buildList(QVBoxLayout* page);
    void updateFromStore();
    void updateHeader();
    // The list shows the items the search finds, with the expanded and the re-transcribed row marked.
    void showRows();
    // Opens the section of the expanded row and closes any other, `animated` while the list shows,
    // and hands each open section its item.
    void followExpansion(bool animated);
    HistoryRowSection* makeSection(const TranscriptionHistoryItem& item);
    // How much of `index`'s section shows under its header, for a card `width` wide.
    int sectionExtent(const QModelIndex& index, int width) const;
    void showContextMenu(const QModelIndex& index, const QPoint& globalPosition);
    void applyColours();

    Dependencies m_deps;
    HistoryPageModel m_model;
    HistoryListModel* m_rows = nullptr;
    RowListView* m_list = nullptr;
    HistoryRowDelegate* m_delegate = nullptr;
    RowOpenness* m_openness = nullptr;
    // The sections of the rows open or closing, by item id; the list owns the widgets.
    QHash<QUuid, QPointer<HistoryRowSection>> m_sections;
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
    QPointer<QMessageBox> m_alert;
    QList<QLabel*> m_secondaryLabels;
};
