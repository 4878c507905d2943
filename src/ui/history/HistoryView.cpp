/*
 * Runs the History page: header with search, export and clear, the list of rows, and the open
 * row's section. The store is the source: its change signal leads to updateFromStore, which fills
 * m_model, and from there updateHeader and showRows set the widgets and the list's rows.
 * followExpansion then brings the sections in line with the expanded item, while m_openness and
 * sectionExtent give the row its height as it opens or closes. User actions go to the store or the
 * player, and what they change comes back through signals. Work that ends later holds ids or
 * guarded pointers, as rows and page may be gone by then.
 */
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
#include "ui/common/PlainLabel.h"
#include "ui/common/RowListView.h"
#include "ui/common/RowOpenness.h"
#include "ui/common/TabStops.h"
#include "ui/common/ViewStyle.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryRowDelegate.h"
#include "ui/history/HistoryRowSection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Qt tells the main Return key from the keypad's Enter, so both are listed.
QList<QKeySequence> toggleKeys()
{
    return { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space) };
}

// The platform decides which keys mean delete, and there may be several.
QList<QKeySequence> deleteKeys()
{
    return QKeySequence::keyBindings(QKeySequence::Delete);
}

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
    // The page holds the store and the player by reference, so it cannot be made without them.
    if (!history || !player)
        return std::nullopt;
    return Dependencies { *history, *player,
        [](const QString& title, const QString& body) {
            NotificationManager::shared().showNotification(title, body, false);
        },
        FileChooser::shared(),
        [](const TranscriptionHistoryItem& item, RetranscriptionCompletion done) {
            // The session is looked up when a retranscription is asked for, not when the page is
            // made. Without one the completion is still called, with no result, so that the row's
            // spinner ends.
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
    // This panel and the list both stretch, and updateHeader shows one of them at a time, so the
    // one shown takes the rest of the page.
    page->addWidget(m_empty, 1);

    buildList(page);

    connect(&m_deps.history, &TranscriptionHistoryManager::transcriptionsChanged, this, &HistoryView::updateFromStore);
    // This needs the header, the empty panel and the list in place, as it colours labels and
    // symbols in them. The first fill after it is made by hand, since the signal reports later
    // changes only.
    applyColours();
    updateFromStore();
}

HistoryView::~HistoryView()
{
    // The alert has the window as its parent, so it need not go when the page does.
    delete m_alert;
    // The list going with the page may still tell of its rows: nothing here listens any more.
    m_list->disconnect(this);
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
    // Besides the rows, the header has to follow the text: a search without matches puts the empty
    // panel in the list's place, and the clear button depends on the text too.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setSearchText(text);
        updateHeader();
        showRows();
        // The new list shows from its top.
        m_list->scrollToTop();
    });
    search->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchBox);
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    // Clearing the field emits textChanged, so the handler above brings the full list back.
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);
    search->addWidget(m_clearSearch);
    rows->addWidget(searchBox);

    // This line is for a failed export; a later export that succeeds hides it again.
    m_exportNotice = plainLabel(QString(), caption, header);
    m_exportNotice->setWordWrap(true);
    m_exportNotice->hide();
    rows->addWidget(m_exportNotice);
    page->addWidget(header);
}

void HistoryView::buildList(QVBoxLayout* page)
{
    m_rows = new HistoryListModel(this);
    m_list = new RowListView(this);
    // A bar that came and went would change the width of the rows, and with it the height of their
    // wrapped text.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setAccessibleName(QStringLiteral("Transcriptions"));
    m_list->setModel(m_rows);
    // The delegate asks sectionExtent how much height the section adds to a row, so the sizing
    // rule stays in one place.
    m_delegate = new HistoryRowDelegate(
        [this](const QModelIndex& index, int width) { return sectionExtent(index, width); }, m_list);
    m_list->setItemDelegate(m_delegate);
    page->addWidget(m_list, 1);

    m_openness = new RowOpenness(kExpandMs, this);
    connect(m_openness, &RowOpenness::valueChanged, this, [this](const QUuid& id) {
        // The item may have left the list while its row was still moving; rowOf is then negative
        // and there is no height to renew.
        if (const int row = m_rows->rowOf(id); row >= 0)
            m_delegate->rowHeightChanged(m_rows->index(row));
    });
    // The section leaves m_sections first, so sectionExtent gives 0 for the row from here on. The
    // list is asked to drop its widget only if it still shows this very section, as the row may
    // have lost it or received another.
    connect(m_openness, &RowOpenness::closed, this, [this](const QUuid& id) {
        const QPointer<HistoryRowSection> section = m_sections.take(id);
        const int row = m_rows->rowOf(id);
        if (section && row >= 0 && m_list->indexWidget(m_rows->index(row)) == section)
            m_list->setIndexWidget(m_rows->index(row), nullptr);
        if (row >= 0)
            m_delegate->rowHeightChanged(m_rows->index(row));
    });

    connect(m_list, &RowListView::buttonClicked, this, [this](const QModelIndex& index, int button) {
        // The item is copied out before acting, because deleting or toggling can change the rows
        // beneath the index.
        const TranscriptionHistoryItem item = m_rows->itemAt(index.row());
        if (button == HistoryRowDelegate::deleteButton)
            deleteItem(item);
        else
            toggleExpanded(item.id);
    });
    connect(m_list, &RowListView::contextMenuRequested, this,
        [this](const QModelIndex& index, const QPoint& globalPosition) { showContextMenu(index, globalPosition); });

    // The keys of the row the keyboard stands on.
    m_list->addRowKey(
        toggleKeys(), [this](const QModelIndex& index) { toggleExpanded(m_rows->itemAt(index.row()).id); });
    m_list->addRowKey(deleteKeys(), [this](const QModelIndex& index) { deleteItem(m_rows->itemAt(index.row())); });
}

void HistoryView::showContextMenu(const QModelIndex& index, const QPoint& globalPosition)
{
    const TranscriptionHistoryItem item = m_rows->itemAt(index.row());
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu does not block, so the list can change while it is open. The actions therefore keep
    // the id and look the row up again when chosen; an index or row number could by then mean
    // another item.
    const QUuid id = item.id;
    menu->addAction(RowListView::menuText(HistoryRowModel::expandText(m_model.expandedItemId() == id), Qt::Key_Return),
        this, [this, id] { toggleExpanded(id); });
    menu->addSeparator();
    // value(0) gives an empty key sequence where the platform has no delete key, instead of
    // reading past the list.
    menu->addAction(RowListView::menuText(QStringLiteral("Delete"), deleteKeys().value(0)), this, [this, id] {
        if (const int row = m_rows->rowOf(id); row >= 0)
            deleteItem(m_rows->itemAt(row));
    });
    // popup returns at once, so the menu cannot be a local object; it deletes itself on closing.
    menu->popup(globalPosition);
}

void HistoryView::updateFromStore()
{
    // The page model takes the new list first, because both calls below read from it.
    m_model.setItems(m_deps.history.transcriptions());
    updateHeader();
    showRows();
}

void HistoryView::updateHeader()
{
    // The count is of items(), not of the shownItems() that the list is given.
    m_count->setText(HistoryPageModel::countText(m_model.items().size()));
    const QString size = HistoryPageModel::audioSizeText(m_deps.history.totalAudioSize());
    m_size->setText(size);
    m_size->setVisible(!size.isEmpty());
    m_export->setVisible(m_model.showsExportAndClear());
    m_clearAll->setVisible(m_model.showsExportAndClear());
    m_clearSearch->setVisible(m_model.showsClearSearch());
    const HistoryPageModel::EmptyState empty = m_model.emptyState();
    // A keyboard user in a list that empties stays on the page, in the search field.
    const bool listHadFocus = m_list->hasFocus();
    m_empty->setVisible(empty != HistoryPageModel::EmptyState::none);
    m_list->setVisible(empty == HistoryPageModel::EmptyState::none);
    // isHidden tells of this list being hidden itself; isVisible would also be false while the
    // whole page is off screen.
    if (listHadFocus && m_list->isHidden())
        m_search->setFocus(Qt::OtherFocusReason);
    m_emptyTitle->setText(empty == HistoryPageModel::EmptyState::noMatches ? QStringLiteral("No matches found")
                                                                           : QStringLiteral("Nothing dictated yet"));
    m_emptySubtitle->setVisible(empty == HistoryPageModel::EmptyState::nothingDictated);
}

void HistoryView::showRows()
{
    // The rows must be in place before followExpansion, which finds its items by their row. It
    // also repairs what the new rows undo, as the list may have dropped its section widgets. A
    // change of data is shown without animation.
    m_rows->setItems(m_model.shownItems());
    m_rows->setRetranscribingItem(m_model.retranscribingItemId());
    followExpansion(false);
}

// Gives null for an item that has no section, such as one whose row is closed.
HistoryRowSection* HistoryView::sectionFor(const QUuid& id) const
{
    return m_sections.value(id);
}

int HistoryView::sectionExtent(const QModelIndex& index, int width) const
{
    const QUuid id = m_rows->itemAt(index.row()).id;
    const HistoryRowSection* section = m_sections.value(id);
    const double openness = m_openness->value(id);
    if (!section || openness <= 0)
        return 0;
    // The section, the divider above it and the card's outline below.
    return int(std::lround(openness * (section->fullHeight(qMax(1, width - 2)) + 2)));
}

HistoryRowSection* HistoryView::makeSection(const TranscriptionHistoryItem& item)
{
    // Each action takes the item as it stands when clicked, not as it was when the section was made.
    const QUuid id = item.id;
    // Wraps an action so that it finds the item by id when called and does nothing if the row has
    // gone. The open argument list lets the same wrapper serve the callbacks without arguments and
    // the one that brings the edited text.
    const auto withItem = [this, id](auto action) {
        return [this, id, action](auto&&... arguments) {
            if (const int row = m_rows->rowOf(id); row >= 0)
                action(m_rows->itemAt(row), arguments...);
        };
    };
    // onToggleExpand and onDelete stay unset: those two actions come from the list's buttons, keys
    // and menu, not from the section.
    HistoryRowModel::Callbacks callbacks;
    callbacks.onRetranscribe = withItem([this](const TranscriptionHistoryItem& shown) { retranscribe(shown); });
    callbacks.onDeleteAudio
        = withItem([this](const TranscriptionHistoryItem& shown) { m_deps.history.deleteAudio(shown); });
    callbacks.onUpdateText = withItem(
        [this](const TranscriptionHistoryItem& shown, const QString& text) { m_deps.history.updateText(shown, text); });
    auto* section = new HistoryRowSection(
        item, m_model.retranscribingItemId() == id, std::move(callbacks), m_deps.player, m_list->viewport());
    // The section can grow or shrink while fully open, for example when its editor appears, and
    // its row has to be measured again.
    connect(section, &HistoryRowSection::fullHeightChanged, this, [this, id] {
        if (const int row = m_rows->rowOf(id); row >= 0)
            m_delegate->rowHeightChanged(m_rows->index(row));
    });
    return section;
}

// Brings the sections in line with the expanded item and can be called after any change of rows or
// expansion. It drops sections the list no longer holds, hands the kept ones their current item,
// starts closing those that are not expanded, and finally makes or opens the expanded one. A
// closing section stays in m_sections until m_openness reports it closed, so there can be more
// than one at a time.
void HistoryView::followExpansion(bool animated)
{
    const std::optional<QUuid> expanded = m_model.expandedItemId();
    m_rows->setExpandedItem(expanded);
    // Nobody sees a list that is hidden, so its rows go straight to their end state.
    animated = animated && m_list->isVisible();
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        const QUuid id = it.key();
        const int row = m_rows->rowOf(id);
        HistoryRowSection* section = it.value();
        // The list lets go of the section of a row it no longer shows, and of every section when the
        // whole list changes; a row still open then gets a new one.
        if (row < 0 || !section || m_list->indexWidget(m_rows->index(row)) != section) {
            // A row that is still shown and expanded keeps its openness, so its new section
            // appears as far open as the old one was and does not open from nothing.
            if (row < 0 || id != expanded)
                m_openness->forget(id);
            // erase returns the next entry, so the loop must not step forward as well.
            it = m_sections.erase(it);
            continue;
        }
        // This also reaches a section in the middle of an edit; its model then keeps the typed
        // text.
        section->setItem(m_rows->itemAt(row), m_model.retranscribingItemId() == id);
        ++it;
    }
    // keys() is a copy. If setOpen reports a row closed at once, the handler removes that section
    // from m_sections, which would upset a loop over the map itself.
    for (const QUuid& id : m_sections.keys())
        if (id != expanded)
            m_openness->setOpen(id, false, animated);
    if (!expanded)
        return;
    const int row = m_rows->rowOf(*expanded);
    // The expanded item may have no row, for instance while a search leaves it out. It gets a
    // section from a later call, if its row is back and it is still the expanded one.
    if (row < 0)
        return;
    const QModelIndex index = m_rows->index(row);
    if (!m_sections.value(*expanded)) {
        HistoryRowSection* section = makeSection(m_rows->itemAt(row));
        // The section is recorded before the list takes it, so sectionExtent finds it if the list
        // asks for the row's height meanwhile.
        m_sections.insert(*expanded, section);
        m_list->setIndexWidget(index, section);
        // Tab goes from the list into the section.
        placeTabStopsAfter(m_list, section);
    }
    m_openness->setOpen(*expanded, true, animated);
    // Asked for even if the openness has not moved: a row that was already open may have a new
    // section or a longer text.
    m_delegate->rowHeightChanged(index);
}

void HistoryView::toggleExpanded(const QUuid& id)
{
    m_model.toggleExpanded(id);
    // Opening and closing by the user is animated, unlike the changes that showRows passes on.
    followExpansion(true);
}

void HistoryView::deleteItem(const TranscriptionHistoryItem& item)
{
    // The page model is told first, because the store's change signal can lead straight back into
    // updateFromStore, which works from that model.
    m_model.forget(item.id);
    m_deps.history.deleteTranscription(item);
}

void HistoryView::retranscribe(const TranscriptionHistoryItem& item)
{
    // The file is looked for again at the click, as it can have disappeared since the row showed
    // its button.
    if (!item.audioFilePath || !QFileInfo::exists(*item.audioFilePath)) {
        m_deps.showNotice(QStringLiteral("Audio Not Available"),
            QStringLiteral("The audio file for this transcription is no longer available."));
        return;
    }
    m_model.setRetranscribing(item.id);
    // Shows the spinner before the work starts, as the answer may take a while.
    showRows();
    // The result belongs to the store, which outlives the page: it is applied even after the user
    // has left the History page.
    QPointer<HistoryView> page(this);
    QPointer<TranscriptionHistoryManager> history(&m_deps.history);
    const QUuid id = item.id;
    // The answer is posted to the application object and not to the page, since a call queued for
    // a deleted page would be dropped along with its result. Because it is queued, an answer given
    // at once also waits until this method has returned, and so cannot reset the row halfway
    // through it.
    m_deps.retranscribe(item, [page, history, id](std::optional<RetranscriptionResult> result) {
        // The answer may come on any thread; the guards are read on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [page, history, id, result = std::move(result)] {
                if (page) {
                    // The spinner ends before the result is applied, so the refresh that the store
                    // sets off already finds the row at rest.
                    page->m_model.setRetranscribing(std::nullopt);
                    page->showRows();
                }
                // Without a result the stored text stays as it was; the spinner has ended in
                // either case.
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
    // The file dialog answers later and may outlive the page. The CSV travels with the callback,
    // so the file is written even then, and the guard is needed for the notice alone.
    QPointer<HistoryView> page(this);
    m_deps.fileChooser.chooseFileToSave(window(), request, [page, csv](const std::optional<QString>& path) {
        // No path means that no file was chosen; a notice from an earlier export stays as it is.
        if (!path)
            return;
        const Expected<void> written = ExportFile::write(*path, csv);
        if (!written)
            debugPrint("History export failed: %s", qUtf8Printable(written.error().message));
        if (!page)
            return;
        // A failure is never shown as success.
        page->m_exportNotice->setVisible(!written);
        // The notice names the file without its folders, followed by the reason that the write
        // gave.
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
    // One question at a time: a second click while it is open adds no other box.
    if (m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear All History?"),
        QStringLiteral("Clear All History?"), QMessageBox::NoButton, window());
    // The task manager may be missing, and then no remaining tasks are mentioned.
    const bool tasksStay = m_deps.tasks && !m_deps.tasks->commitments().isEmpty();
    m_alert->setInformativeText(HistoryPageModel::clearAllInformativeText(m_model.items().size(), tasksStay));
    QPushButton* clear = m_alert->addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
    // The reject role makes Escape count as Cancel.
    m_alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_alert->setDefaultButton(clear);
    // Application-modal, as the question stands before every window; shown without a nested loop.
    m_alert->setWindowModality(Qt::ApplicationModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // The signal comes for either button, so the handler goes on for Clear All alone. With the
    // page as its context, the connection ends when the page does.
    connect(m_alert, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button != clear)
            return;
        // The player stops before the history is cleared, so a clip does not play on for an item
        // that is no longer listed.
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
    // The notice keeps the rest of its palette and differs in its text colour.
    QPalette red = m_exportNotice->palette();
    red.setColor(QPalette::WindowText, ViewStyle::systemRed());
    m_exportNotice->setPalette(red);
    // A symbol's colour is part of its picture, so the pictures are drawn again whenever the
    // palette changes.
    m_searchSymbol->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("magnifyingglass"), 12, secondary));
    m_clearSearch->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("xmark.circle.fill"), 12, secondary)));
    m_emptySymbol->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("clock"), 48, secondary));
}
