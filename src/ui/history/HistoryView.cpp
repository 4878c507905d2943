#include "ui/history/HistoryView.h"

#include "app/dictation/AppCoordinator.h"
#include "platform/ExportFile.h"
#include "platform/SystemLog.h"
#include "services/audio/AudioPlayerManager.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/notices/NotificationManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "ui/common/Divider.h"
#include "ui/common/FileChooser.h"
#include "ui/common/PageScrollArea.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/RowBatches.h"
#include "ui/common/TabStops.h"
#include "ui/common/ViewStyle.h"
#include "ui/history/TranscriptionHistoryRow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The search row's rounded field in the theme's text-background colour.
class HistorySearchBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

std::optional<HistoryView::Dependencies> HistoryView::sharedServices()
{
    TranscriptionHistoryManager* history = TranscriptionHistoryManager::shared();
    AudioPlayerManager* player = AudioPlayerManager::shared();
    if (!history || !player)
        return std::nullopt;
    return Dependencies { *history, *player,
        [](const QString& title, const QString& body) {
            NotificationManager::shared().showNotification(title, body, false);
        },
        FileChooser::shared(),
        [](const TranscriptionHistoryItem& item, RetranscriptionCompletion done) {
            if (AppCoordinator* session = AppCoordinator::shared())
                session->retranscribe(item, std::move(done));
            else
                done(std::nullopt);
        },
        CommitmentMemoryManager::shared() };
}

HistoryView::HistoryView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    buildHeader(page);
    page->addWidget(makeDivider(Qt::Horizontal, this));

    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 100, 0, 0);
    empty->setSpacing(16);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    m_emptyTitle = plainLabel(QString(), ViewStyle::scaledFont(font(), 15), m_empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle = plainLabel(QStringLiteral("Start recording to see your transcription history"), m_empty);
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    m_secondaryLabels << m_emptyTitle << m_emptySubtitle;
    empty->addWidget(m_emptySymbol);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptySubtitle);
    empty->addStretch(1);
    page->addWidget(m_empty, 1);

    m_scroll = pageScrollArea(this);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(12);
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    page->addWidget(m_scroll, 1);
    m_batches = new RowBatches(m_scroll, kRowBatch, [this] { return appendRows(); });

    connect(&m_deps.history, &TranscriptionHistoryManager::transcriptionsChanged, this, &HistoryView::updateFromStore);
    applyColours();
    updateFromStore();
}

HistoryView::~HistoryView()
{
    delete m_alert;
}

void HistoryView::buildHeader(QVBoxLayout* page)
{
    const QFont base = font();
    const QFont caption = ViewStyle::scaledFont(base, 10);
    auto* header = new QWidget(this);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(20, 14, 20, 14);
    rows->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("History"), ViewStyle::scaledFont(base, 17, QFont::Bold), header));
    auto* figures = new QHBoxLayout;
    figures->setSpacing(8);
    m_count = plainLabel(QString(), caption, header);
    m_size = plainLabel(QString(), caption, header);
    m_secondaryLabels << m_count << m_size;
    figures->addWidget(m_count);
    figures->addWidget(m_size);
    figures->addStretch(1);
    titles->addLayout(figures);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    m_export = new QPushButton(QStringLiteral("Export CSV"), header);
    m_export->setIcon(SymbolIcon::icon(QStringLiteral("square.and.arrow.up")));
    m_export->setToolTip(QStringLiteral("Export every transcript as RFC 4180 CSV."));
    m_export->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, &HistoryView::exportCSV);
    titleRow->addWidget(m_export);
    m_clearAll = new QPushButton(QStringLiteral("Clear All"), header);
    m_clearAll->setFont(caption);
    m_clearAll->setAutoDefault(false);
    connect(m_clearAll, &QPushButton::clicked, this, &HistoryView::confirmClearAll);
    titleRow->addWidget(m_clearAll);
    rows->addLayout(titleRow);

    auto* searchBox = new HistorySearchBox(header);
    auto* search = new QHBoxLayout(searchBox);
    search->setContentsMargins(8, 8, 8, 8);
    search->setSpacing(8);
    m_searchSymbol = new QLabel(searchBox);
    search->addWidget(m_searchSymbol);
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search transcriptions…"));
    m_search->setFont(ViewStyle::scaledFont(base, 12));
    // Transparent on the box's own fill.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setSearchText(text);
        m_batches->restart();
        // The new list shows from its top; left where the old one was scrolled, the batching would
        // make rows down to there at once.
        m_scroll->verticalScrollBar()->setValue(0);
        updateHeader();
        showRows();
    });
    search->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchBox);
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);
    search->addWidget(m_clearSearch);
    rows->addWidget(searchBox);

    m_exportNotice = plainLabel(QString(), caption, header);
    m_exportNotice->setWordWrap(true);
    m_exportNotice->hide();
    rows->addWidget(m_exportNotice);
    page->addWidget(header);
}

void HistoryView::updateFromStore()
{
    m_model.setItems(m_deps.history.transcriptions());
    updateHeader();
    showRows();
}

void HistoryView::updateHeader()
{
    m_count->setText(HistoryPageModel::countText(m_model.items().size()));
    const QString size = HistoryPageModel::audioSizeText(m_deps.history.totalAudioSize());
    m_size->setText(size);
    m_size->setVisible(!size.isEmpty());
    m_export->setVisible(m_model.showsExportAndClear());
    m_clearAll->setVisible(m_model.showsExportAndClear());
    m_clearSearch->setVisible(m_model.showsClearSearch());
    const HistoryPageModel::EmptyState empty = m_model.emptyState();
    m_empty->setVisible(empty != HistoryPageModel::EmptyState::none);
    m_scroll->setVisible(empty == HistoryPageModel::EmptyState::none);
    m_emptyTitle->setText(empty == HistoryPageModel::EmptyState::noMatches ? QStringLiteral("No matches found")
                                                                           : QStringLiteral("Nothing dictated yet"));
    m_emptySubtitle->setVisible(empty == HistoryPageModel::EmptyState::nothingDictated);
}

QList<TranscriptionHistoryRow*> HistoryView::rows() const
{
    QList<TranscriptionHistoryRow*> shown;
    for (int i = 0; i < m_column->count(); ++i) {
        if (auto* row = qobject_cast<TranscriptionHistoryRow*>(m_column->itemAt(i)->widget()))
            shown.append(row);
    }
    return shown;
}

void HistoryView::showRows()
{
    const QList<TranscriptionHistoryItem>& shown = m_model.shownItems();
    m_batches->setTotal(shown.size());
    const qsizetype count = std::min<qsizetype>(shown.size(), m_batches->budget());
    // A keyboard user whose row goes stays in the list, on the row that takes its place: hidden, the
    // row would pass the focus along the chain, past the last rows made to whatever follows the page.
    const QWidget* focused = QApplication::focusWidget();
    TranscriptionHistoryRow* focusedRow = nullptr;
    qsizetype focusedAt = -1;
    if (focused) {
        const QList<TranscriptionHistoryRow*> before = rows();
        for (qsizetype i = 0; i < before.size() && !focusedRow; ++i)
            if (before[i]->isAncestorOf(focused)) {
                focusedRow = before[i];
                focusedAt = i;
            }
    }
    QHash<QUuid, TranscriptionHistoryRow*> kept;
    kept.reserve(count);
    int position = 0;
    bool moved = false;
    {
        // Showing each row would lay the column out again: once, when all are in place.
        const LayoutHeld held(m_column);
        for (qsizetype i = 0; i < count; ++i) {
            const TranscriptionHistoryItem& item = shown[i];
            // Rows are keyed by id: an item repeating one (a hand-edited file) shows only the first,
            // which is the one the store acts on.
            if (kept.contains(item.id))
                continue;
            const bool retranscribing = m_model.retranscribingItemId() == item.id;
            const bool expanded = m_model.expandedItemId() == item.id;
            TranscriptionHistoryRow* row = m_rows.take(item.id);
            if (row)
                row->setItem(item, retranscribing, expanded);
            else
                row = makeRow(item, retranscribing, expanded);
            if (m_column->indexOf(row) != position) {
                m_column->insertWidget(position, row);
                moved = true;
            }
            ++position;
            row->show();
            kept.insert(item.id, row);
        }
        // What is no longer shown goes later: its own button may be what removed it.
        for (TranscriptionHistoryRow* gone : std::as_const(m_rows)) {
            // Hidden with the focus, a row would pass it on and scroll the area, which makes rows
            // while these are half in place.
            if (gone == focusedRow && QApplication::focusWidget())
                QApplication::focusWidget()->clearFocus();
            m_column->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
    }
    m_rows = std::move(kept);
    m_madeItems = count;
    if (moved)
        keepRowsInTabOrder(0);
    m_batches->loadMoreNearTheEnd();
    if (focusedRow && m_rows.value(focusedRow->model().item().id) != focusedRow) {
        const QList<TranscriptionHistoryRow*> now = rows();
        if (now.isEmpty())
            m_search->setFocus(Qt::OtherFocusReason);
        else
            now[std::min(focusedAt, now.size() - 1)]->expandButton()->setFocus(Qt::OtherFocusReason);
    }
}

int HistoryView::appendRows()
{
    const QList<TranscriptionHistoryItem>& shown = m_model.shownItems();
    const qsizetype end = std::min<qsizetype>(shown.size(), m_batches->budget());
    if (m_madeItems >= end)
        return 0;
    const qsizetype firstNew = m_rows.size();
    const int spacing = m_column->spacing();
    const int width = m_column->contentsRect().width();
    int added = 0;
    {
        const LayoutHeld held(m_column);
        // The rows made so far stand first in the column, before its closing stretch.
        int position = int(m_rows.size());
        for (qsizetype i = m_madeItems; i < end; ++i) {
            const TranscriptionHistoryItem& item = shown[i];
            if (m_rows.contains(item.id))
                continue;
            TranscriptionHistoryRow* row
                = makeRow(item, m_model.retranscribingItemId() == item.id, m_model.expandedItemId() == item.id);
            m_column->insertWidget(position++, row);
            // Shown now, so the column's size counts it before the layout comes round to it.
            row->show();
            added += (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height()) + spacing;
            m_rows.insert(item.id, row);
        }
    }
    m_madeItems = end;
    keepRowsInTabOrder(firstNew);
    return added;
}

TranscriptionHistoryRow* HistoryView::makeRow(const TranscriptionHistoryItem& item, bool retranscribing, bool expanded)
{
    // Each action takes the row's item as it stands when clicked, not as it was made.
    const QUuid id = item.id;
    const auto withItem = [this, id](auto action) {
        return [this, id, action](auto&&... arguments) {
            if (const TranscriptionHistoryRow* shownRow = m_rows.value(id))
                action(shownRow->model().item(), arguments...);
        };
    };
    HistoryRowModel::Callbacks callbacks;
    callbacks.onToggleExpand = [this, id] { toggleExpanded(id); };
    callbacks.onDelete = withItem([this](const TranscriptionHistoryItem& shown) { deleteItem(shown); });
    callbacks.onRetranscribe = withItem([this](const TranscriptionHistoryItem& shown) { retranscribe(shown); });
    callbacks.onDeleteAudio
        = withItem([this](const TranscriptionHistoryItem& shown) { m_deps.history.deleteAudio(shown); });
    callbacks.onUpdateText = withItem(
        [this](const TranscriptionHistoryItem& shown, const QString& text) { m_deps.history.updateText(shown, text); });
    return new TranscriptionHistoryRow(item, retranscribing, expanded, callbacks, m_deps.player, m_scroll->widget());
}

void HistoryView::keepRowsInTabOrder(qsizetype fromRow)
{
    // Rows are made in whatever order the list asked for them, each at the end of the focus chain; Tab
    // goes through them as shown. A stop already in its place is left there, since each move walks
    // the focus chain.
    const auto stopsOf = [](const TranscriptionHistoryRow* row) {
        QList<QWidget*> stops;
        for (QWidget* control : row->findChildren<QWidget*>())
            if (control->focusPolicy() & Qt::TabFocus)
                stops << control;
        return stops;
    };
    const QList<TranscriptionHistoryRow*> shown = rows();
    QWidget* previous = m_clearSearch;
    for (qsizetype i = std::min(fromRow, shown.size()) - 1; i >= 0; --i) {
        if (const QList<QWidget*> stops = stopsOf(shown[i]); !stops.isEmpty()) {
            previous = stops.last();
            break;
        }
    }
    for (qsizetype i = fromRow; i < shown.size(); ++i) {
        for (QWidget* stop : stopsOf(shown[i])) {
            if (nextTabStop(previous) != stop)
                QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}

void HistoryView::toggleExpanded(const QUuid& id)
{
    m_model.toggleExpanded(id);
    showRows();
}

void HistoryView::deleteItem(const TranscriptionHistoryItem& item)
{
    m_model.forget(item.id);
    m_deps.history.deleteTranscription(item);
}

void HistoryView::retranscribe(const TranscriptionHistoryItem& item)
{
    if (!item.audioFilePath || !QFileInfo::exists(*item.audioFilePath)) {
        m_deps.showNotice(QStringLiteral("Audio Not Available"),
            QStringLiteral("The audio file for this transcription is no longer available."));
        return;
    }
    m_model.setRetranscribing(item.id);
    showRows();
    // The result belongs to the store, which outlives the page: it is applied even after the user
    // has left the History page.
    QPointer<HistoryView> page(this);
    QPointer<TranscriptionHistoryManager> history(&m_deps.history);
    const QUuid id = item.id;
    m_deps.retranscribe(item, [page, history, id](std::optional<RetranscriptionResult> result) {
        // The answer may come on any thread; the guards are read on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [page, history, id, result = std::move(result)] {
                if (page) {
                    page->m_model.setRetranscribing(std::nullopt);
                    page->showRows();
                }
                if (result && history)
                    history->applyRetranscription(
                        id, result->text, result->rawTranscriptionText, result->processingMetadata);
            },
            Qt::QueuedConnection);
    });
}

void HistoryView::exportCSV()
{
    // The history as it stands now, whatever is searched, before the question is asked.
    const QByteArray csv = ConfigurationBackupManager::makeHistoryCSV(m_deps.history.transcriptions()).toUtf8();
    FileChooser::Request request;
    request.title = QStringLiteral("Export History");
    request.proposedName = QString::fromLatin1(HistoryPageModel::kExportFileName);
    request.nameFilters = { QStringLiteral("CSV (*.csv)") };
    request.defaultSuffix = QStringLiteral("csv");
    QPointer<HistoryView> page(this);
    m_deps.fileChooser.chooseFileToSave(window(), request, [page, csv](const std::optional<QString>& path) {
        if (!path)
            return;
        const Expected<void> written = ExportFile::write(*path, csv);
        if (!written)
            debugPrint("History export failed: %s", qUtf8Printable(written.error().message));
        if (!page)
            return;
        // A failure is never shown as success.
        page->m_exportNotice->setVisible(!written);
        if (!written)
            page->m_exportNotice->setText(QStringLiteral("The history could not be saved to %1: %2")
                                              .arg(QFileInfo(*path).fileName(), written.error().message));
    });
}

QMessageBox* HistoryView::clearAllAlert() const
{
    return m_alert;
}

void HistoryView::confirmClearAll()
{
    if (m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear All History?"),
        QStringLiteral("Clear All History?"), QMessageBox::NoButton, window());
    const bool tasksStay = m_deps.tasks && !m_deps.tasks->commitments().isEmpty();
    m_alert->setInformativeText(HistoryPageModel::clearAllInformativeText(m_model.items().size(), tasksStay));
    QPushButton* clear = m_alert->addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
    m_alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_alert->setDefaultButton(clear);
    // Application-modal, as the question stands before every window; shown without a nested loop.
    m_alert->setWindowModality(Qt::ApplicationModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_alert, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button != clear)
            return;
        m_deps.player.stop();
        m_deps.history.clearAll();
    });
    m_alert->show();
}

void HistoryView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void HistoryView::applyColours()
{
    const QPalette& colours = palette();
    const QColor secondary = ViewStyle::secondaryLabel(colours);
    for (QLabel* label : std::as_const(m_secondaryLabels))
        ViewStyle::setTextColor(label, secondary);
    QPalette red = m_exportNotice->palette();
    red.setColor(QPalette::WindowText, ViewStyle::systemRed());
    m_exportNotice->setPalette(red);
    m_searchSymbol->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("magnifyingglass"), 12, secondary));
    m_clearSearch->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("xmark.circle.fill"), 12, secondary)));
    m_emptySymbol->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("clock"), 48, secondary));
}
