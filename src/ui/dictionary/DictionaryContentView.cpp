/*
 * Shows the dictionary's replacements and spellings as two tabs, with import and export above them
 * and a banner for file errors. Clicks go to m_model, and its signals bring the result back
 * through showList(), showSelectedTab() and showFileMessage(), so the widgets follow the model
 * rather than each other. makeTab() fills a TabPart for each tab, which must be done before
 * showList() works on it. showList() then shows either the empty-state block or the rows;
 * placeRows() reuses the rows whose entries remain, dropListWidgets() retires the others, and
 * restoreFocus() puts the keyboard back.
 */
#include "ui/dictionary/DictionaryContentView.h"

#include "core/Clock.h"
#include "platform/SystemLog.h"
#include "services/text/UserDictionary.h"
#include "ui/common/Divider.h"
#include "ui/common/FileChooser.h"
#include "ui/common/PageScrollArea.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/dictionary/AddReplacementSheet.h"
#include "ui/dictionary/AddSpellingSheet.h"
#include "ui/dictionary/DictionaryButtons.h"
#include "ui/dictionary/DictionaryEntryRow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using DictionaryTab = DictionaryPageModel::Tab;

constexpr int kDictionaryPagePadding = 20;
constexpr int kDictionarySegmentsVerticalPadding = 12;
constexpr int kDictionaryTabHeaderBottomPadding = 10;
constexpr int kDictionaryEmptyStateMinimumHeight = 200;
constexpr int kDictionaryEmptyStateSymbolSide = 32;
constexpr int kDictionaryEmptyStateHintPadding = 40;

// The dimmed colour is taken from the page's palette, not from the label's, whose text colour may
// already be dimmed by an earlier call; repeated calls thus give the same result.
void paintDictionarySecondary(QLabel* label, const QPalette& page)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(page));
    label->setPalette(palette);
}

} // namespace

// Gives none when the shared manager is not a UserDictionary; a null one ends the same way, since
// qobject_cast passes null through.
std::optional<DictionaryContentView::Dependencies> DictionaryContentView::sharedServices()
{
    auto* dictionary = qobject_cast<UserDictionary*>(DictionaryManager::shared());
    if (!dictionary)
        return std::nullopt;
    return Dependencies { *dictionary, FileChooser::shared(), Clock::shared() };
}

// The model is made in the initialiser list because makeTab() asks it for texts while the page is
// being built. As the page's child it is deleted along with the page, which the import and export
// callbacks have to allow for.
DictionaryContentView::DictionaryContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
    , m_model(new DictionaryPageModel(dependencies.dictionary, dependencies.clock, this))
{
    const QFont base = font();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(
        kDictionaryPagePadding, kDictionaryPagePadding, kDictionaryPagePadding, kDictionaryPagePadding);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        plainLabel(QStringLiteral("Custom Dictionary"), ViewStyle::scaledFont(base, 17, QFont::Bold), this));
    m_subtitle = plainLabel(QStringLiteral("Teach Sayloren custom terminology, abbreviations, and name replacements."),
        ViewStyle::scaledFont(base, 11), this);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    auto* files = new QHBoxLayout;
    files->setSpacing(8);
    m_import = dictionaryButton(QStringLiteral("Import"), QStringLiteral("arrow.down.doc"), false, this);
    m_export = dictionaryButton(QStringLiteral("Export"), QStringLiteral("arrow.up.doc"), false, this);
    files->addWidget(m_import);
    files->addWidget(m_export);
    header->addLayout(files);
    page->addLayout(header);

    // Why the last import or export failed, until the next one works or it is dismissed.
    m_fileBanner = new QWidget(this);
    auto* banner = new QHBoxLayout(m_fileBanner);
    banner->setContentsMargins(kDictionaryPagePadding, 0, kDictionaryPagePadding, kDictionaryTabHeaderBottomPadding);
    banner->setSpacing(6);
    m_fileMessage = plainLabel(QString(), ViewStyle::scaledFont(base, 11), m_fileBanner);
    m_fileMessage->setWordWrap(true);
    // Lets the user select the error text and copy it.
    m_fileMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    banner->addWidget(m_fileMessage, 1);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_fileBanner);
    dismiss->setFlat(true);
    // The button tells only the model; the banner goes away when showFileMessage() next finds no
    // message.
    connect(dismiss, &QPushButton::clicked, m_model, &DictionaryPageModel::dismissFileMessage);
    banner->addWidget(dismiss, 0, Qt::AlignTop);
    page->addWidget(m_fileBanner);
    page->addWidget(makeDivider(Qt::Horizontal, this));

    // The segmented control: two checkable halves, one of them always on.
    auto* segments = new QHBoxLayout;
    segments->setContentsMargins(kDictionaryPagePadding, kDictionarySegmentsVerticalPadding, kDictionaryPagePadding,
        kDictionarySegmentsVerticalPadding);
    segments->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    // Checking one segment unchecks the other, so showSelectedTab() need only check the selected
    // one.
    m_tabs->setExclusive(true);
    const std::pair<DictionaryTab, QString> segmentTitles[]
        = { { DictionaryTab::replacements, QStringLiteral("Word Replacements") },
              { DictionaryTab::spellings, QStringLiteral("Custom Spellings") } };
    for (const auto& [tab, title] : segmentTitles) {
        QPushButton* segment = dictionaryButton(title, {}, false, this);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The tab's enum value serves as the button's id, which lets tabButton(),
        // showSelectedTab() and the idClicked handler convert between the two with a cast.
        m_tabs->addButton(segment, int(tab));
        segments->addWidget(segment);
    }
    page->addLayout(segments);

    m_stack = new QStackedWidget(this);
    // makeTab() also creates the add buttons that are connected to the sheets below, so both tabs
    // have to exist before those connections.
    m_stack->addWidget(makeTab(DictionaryTab::replacements));
    m_stack->addWidget(makeTab(DictionaryTab::spellings));
    page->addWidget(m_stack, 1);

    // Both sheets are made once, share the page's model and belong to the page; the add buttons
    // merely open them.
    m_replacementSheet = new AddReplacementSheet(*m_model, this);
    m_spellingSheet = new AddSpellingSheet(*m_model, this);

    connect(m_import, &QPushButton::clicked, this, &DictionaryContentView::importDictionaryFile);
    connect(m_export, &QPushButton::clicked, this, &DictionaryContentView::exportDictionaryFile);
    // idClicked comes from the user's clicks, not from setChecked(). The stack is not switched
    // here but when the model answers with selectedTabChanged.
    connect(m_tabs, &QButtonGroup::idClicked, m_model, [this](int id) { m_model->setSelectedTab(DictionaryTab(id)); });
    connect(m_model, &DictionaryPageModel::selectedTabChanged, this, &DictionaryContentView::showSelectedTab);
    connect(
        m_model, &DictionaryPageModel::replacementsChanged, this, [this] { showList(DictionaryTab::replacements); });
    connect(m_model, &DictionaryPageModel::spellingsChanged, this, [this] { showList(DictionaryTab::spellings); });
    connect(m_model, &DictionaryPageModel::fileMessageChanged, this, &DictionaryContentView::showFileMessage);
    // open() shows a sheet modal to this window only, without waiting for it.
    connect(m_replacements.add, &QPushButton::clicked, m_replacementSheet, &QDialog::open);
    connect(m_spellings.add, &QPushButton::clicked, m_spellingSheet, &QDialog::open);

    // The signals connected above report later changes only, so the model's present state is shown
    // once by hand, which also hides the banner when there is no message.
    applySecondaryColour();
    showFileMessage();
    showList(DictionaryTab::replacements);
    showList(DictionaryTab::spellings);
    showSelectedTab();
}

QAbstractButton* DictionaryContentView::tabButton(DictionaryTab tab) const
{
    return m_tabs->button(int(tab));
}

// Builds a tab's header and its scrolling list and records the parts in the tab's TabPart. The
// list stays without rows here; showList() fills it.
QWidget* DictionaryContentView::makeTab(DictionaryTab tab)
{
    TabPart& tabPart = part(tab);
    const DictionaryPageModel::TabTexts texts = m_model->tabTexts(tab);
    tabPart.content = new QWidget(this);
    auto* column = new QVBoxLayout(tabPart.content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kDictionaryPagePadding, 0, kDictionaryPagePadding, kDictionaryTabHeaderBottomPadding);
    tabPart.countTitle
        = plainLabel(texts.countTitle, ViewStyle::scaledFont(font(), 13, QFont::DemiBold), tabPart.content);
    header->addWidget(tabPart.countTitle);
    header->addStretch(1);
    tabPart.add = dictionaryButton(texts.addButton, QStringLiteral("plus"), true, tabPart.content);
    header->addWidget(tabPart.add);
    column->addLayout(header);

    QScrollArea* scroll = pageScrollArea(tabPart.content);
    // Made without a parent, since setWidget() below hands it to the scroll area, which then owns
    // it.
    auto* list = new QWidget;
    tabPart.list = new QVBoxLayout(list);
    tabPart.list->setContentsMargins(0, 0, 0, 0);
    tabPart.list->setSpacing(0);
    // This stretch stays the last item of the layout and pushes the rows to the top. Rows and the
    // empty-state block are inserted by index before it, never appended after it.
    tabPart.list->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return tabPart.content;
}

// Builds the block shown in place of rows, centred between two stretches. Its symbol and text
// colours are fixed when it is made, so a theme change replaces the block instead of recolouring
// it.
QWidget* DictionaryContentView::makeEmptyState(DictionaryTab tab, QWidget* parent)
{
    const DictionaryPageModel::TabTexts texts = m_model->tabTexts(tab);
    auto* block = new QWidget(parent);
    block->setMinimumHeight(kDictionaryEmptyStateMinimumHeight);
    auto* column = new QVBoxLayout(block);
    column->setSpacing(12);
    column->addStretch(1);
    auto* symbol = new QLabel(block);
    symbol->setPixmap(ViewStyle::symbolPixmap(
        block, texts.emptySymbol, kDictionaryEmptyStateSymbolSide, ViewStyle::secondaryLabel(palette())));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = plainLabel(texts.emptyTitle, block);
    paintDictionarySecondary(title, palette());
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* hint = plainLabel(texts.emptyHint, ViewStyle::scaledFont(font(), 10), block);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setContentsMargins(kDictionaryEmptyStateHintPadding, 0, kDictionaryEmptyStateHintPadding, 0);
    paintDictionarySecondary(hint, palette());
    column->addWidget(hint);
    column->addStretch(1);
    return block;
}

// Brings one tab's title and list in line with the model. It runs at construction, on the model's
// change signals and after a theme change, so it has to leave alone whatever is already right: an
// existing empty-state block stays, and so do the rows of remaining entries.
void DictionaryContentView::showList(DictionaryTab tab)
{
    TabPart& tabPart = part(tab);
    tabPart.countTitle->setText(m_model->tabTexts(tab).countTitle);
    // The keyboard's place in the list, for when its row goes.
    qsizetype focusedIndex = -1;
    QUuid focusedId;
    bool focusedSwitch = false;
    // Read before anything is dropped: hiding a widget that has the focus moves the focus
    // elsewhere, and the place in the list would be lost.
    const QWidget* focus = QApplication::focusWidget();
    const bool focusInList = focus && tabPart.list->parentWidget()->isAncestorOf(focus);
    // Without the focus inside this list the loop ends at once, focusedIndex stays -1, and the
    // keyboard is left where it is, for instance in a sheet.
    for (qsizetype i = 0; focusInList && i < tabPart.rows.size(); ++i) {
        DictionaryEntryRow* row = tabPart.rows[i];
        if (row->enabledSwitch()->hasFocus() || row->trashButton()->hasFocus()) {
            focusedIndex = i;
            focusedId = row->id();
            focusedSwitch = row->enabledSwitch()->hasFocus();
        }
    }
    if (m_model->showsEmptyState(tab)) {
        // A list of rows does not convert to a list of plain widgets, so the pointers are copied
        // over one by one through the iterators.
        dropListWidgets(tabPart, QList<QWidget*>(tabPart.rows.cbegin(), tabPart.rows.cend()));
        tabPart.rows.clear();
        if (!tabPart.emptyState) {
            tabPart.emptyState = makeEmptyState(tab, tabPart.list->parentWidget());
            tabPart.list->insertWidget(0, tabPart.emptyState);
        }
    } else {
        // The block has to leave the layout before the rows are placed, because placeRows() takes
        // layout index 0 to be the place of the first row.
        if (tabPart.emptyState) {
            dropListWidgets(tabPart, { tabPart.emptyState });
            tabPart.emptyState = nullptr;
        }
        if (tab == DictionaryTab::replacements)
            placeRows(tabPart, m_model->replacements(), &DictionaryPageModel::toggleReplacement,
                &DictionaryPageModel::removeReplacement);
        else
            placeRows(tabPart, m_model->spellings(), &DictionaryPageModel::toggleSpelling,
                &DictionaryPageModel::removeSpelling);
    }
    // Done last, when tabPart.rows already describes the new list.
    if (focusedIndex >= 0)
        restoreFocus(tabPart, focusedId, focusedSwitch, focusedIndex);
}

// Matches the rows to `entries` by id, for either kind of entry. `toggle` and `remove` are the
// model's slots for that kind and are connected only when a row is made, so a kept row is not
// connected twice.
template <typename Entry>
void DictionaryContentView::placeRows(TabPart& tabPart, const QList<Entry>& entries,
    void (DictionaryPageModel::*toggle)(const QUuid&), void (DictionaryPageModel::*remove)(const QUuid&))
{
    // A dictionary of thousands of entries changes an entry at a time: the rows of the entries still
    // there are kept (and with them the keyboard's focus and the scroll position), only the new ones
    // are made and only the gone ones dropped.
    QSet<QUuid> ids;
    ids.reserve(entries.size());
    // Gathered first so that each existing row is checked by one lookup instead of a search
    // through the entries.
    for (const Entry& entry : entries)
        ids.insert(entry.id);
    QHash<QUuid, DictionaryEntryRow*> kept;
    kept.reserve(tabPart.rows.size());
    QList<QWidget*> gone;
    for (DictionaryEntryRow* row : std::as_const(tabPart.rows)) {
        // Of two rows with the same id only the first is kept; the other is dropped, and a new row
        // is made below if the entries still hold that id twice.
        if (ids.contains(row->id()) && !kept.contains(row->id()))
            kept.insert(row->id(), row);
        else
            gone << row;
    }
    // Must come before the placing loop, which relies on the layout holding nothing but kept rows
    // ahead of the stretch.
    dropListWidgets(tabPart, gone);

    // The list now holds the kept rows in their former order, then its stretch. A row is moved only
    // where the model's order differs, so an entry added or removed moves no other row.
    QList<DictionaryEntryRow*> rows;
    rows.reserve(entries.size());
    QWidget* list = tabPart.list->parentWidget();
    for (const Entry& entry : entries) {
        const int index = int(rows.size());
        // take() gives null for an entry without a row, and otherwise removes the row from the
        // hash so that it is placed once. Each kept id is among the entries, so the hash is empty
        // when the loop ends.
        DictionaryEntryRow* row = kept.take(entry.id);
        if (!row) {
            row = new DictionaryEntryRow(entry, list);
            connect(row, &DictionaryEntryRow::toggleRequested, m_model, toggle);
            connect(row, &DictionaryEntryRow::removeRequested, m_model, remove);
            tabPart.list->insertWidget(index, row);
        } else {
            // Refreshed even when the row stays in place, as the entry may have changed under the
            // same id.
            row->showEntry(entry);
            // Before each step the layout's first `index` items are the rows already placed. With
            // rows A, B, C and entries A, C, B, index 1 holds B, so C is moved there; B is then
            // found at index 2 and stays.
            if (tabPart.list->itemAt(index)->widget() != row) {
                tabPart.list->removeWidget(row);
                tabPart.list->insertWidget(index, row);
            }
        }
        rows << row;
    }
    tabPart.rows = rows;
}

void DictionaryContentView::dropListWidgets(TabPart& tabPart, const QList<QWidget*>& widgets)
{
    for (QWidget* widget : widgets) {
        // Leaves the layout at once, though the widget itself lives on for a while, so that the
        // indices placeRows() counts with are right immediately.
        tabPart.list->removeWidget(widget);
        // Later, since the click of a row's own switch or trash may be what removed it.
        widget->hide();
        widget->deleteLater();
    }
}

// Relies on tabPart.rows being up to date already. `formerIndex` is the row's position before the
// change and matters only when no row has `id` any more.
void DictionaryContentView::restoreFocus(const TabPart& tabPart, const QUuid& id, bool onSwitch, qsizetype formerIndex)
{
    // The same control of the same entry; after a delete, the trash of the entry now in its place
    // (or the last one), and once the list is empty the tab's add button.
    for (DictionaryEntryRow* row : tabPart.rows) {
        if (row->id() == id) {
            (onSwitch ? static_cast<QWidget*>(row->enabledSwitch()) : row->trashButton())->setFocus();
            return;
        }
    }
    // With three rows, deleting the one at index 0 puts the focus on the new row 0, while deleting
    // the one at index 2 leaves two rows and min(2, 1) picks the last. An empty list is kept out,
    // as size() - 1 would be -1.
    if (!tabPart.rows.isEmpty())
        tabPart.rows[std::min(formerIndex, tabPart.rows.size() - 1)]->trashButton()->setFocus();
    else
        tabPart.add->setFocus();
}

void DictionaryContentView::showSelectedTab()
{
    const DictionaryTab tab = m_model->selectedTab();
    // setChecked() does not emit idClicked, so showing the model's tab does not set it again.
    m_tabs->button(int(tab))->setChecked(true);
    m_stack->setCurrentWidget(part(tab).content);
}

void DictionaryContentView::applySecondaryColour()
{
    paintDictionarySecondary(m_subtitle, palette());
}

void DictionaryContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The labels hold colours computed from the old palette, which do not follow the theme by
    // themselves. Setting them raises change events on the labels, not on this page, so this does
    // not repeat itself.
    if (event->type() == QEvent::PaletteChange) {
        applySecondaryColour();
        // The empty-state blocks draw their symbol in the theme's secondary colour.
        for (DictionaryTab tab : { DictionaryTab::replacements, DictionaryTab::spellings }) {
            TabPart& tabPart = part(tab);
            if (tabPart.emptyState) {
                dropListWidgets(tabPart, { tabPart.emptyState });
                // showList() makes a new block only where this pointer is null, so it is cleared
                // before the call; the new block then takes its colours from the current palette.
                tabPart.emptyState = nullptr;
                showList(tab);
            }
        }
    }
}

void DictionaryContentView::exportDictionaryFile()
{
    const FileChooser::Request request { QStringLiteral("Export Dictionary"), {}, DictionaryPageModel::fileName,
        { DictionaryPageModel::fileFilter }, QStringLiteral("json") };
    // The dictionary outlives the page: a panel answered after the page has gone still writes.
    QPointer<UserDictionary> dictionary(&m_deps.dictionary);
    // The callback captures these two guarded pointers and not the page, so it can run after the
    // page is gone and find the model null.
    QPointer<DictionaryPageModel> model(m_model);
    m_deps.files.chooseFileToSave(window(), request, [dictionary, model](const std::optional<QString>& path) {
        // No path means nothing was chosen, which ends the export without a message or a log
        // entry.
        if (!dictionary || !path)
            return;
        // While the model lives, its own function is called; once it has gone with the page, the
        // static one does the work on the dictionary directly, and an error then shows up in the
        // log alone.
        const std::optional<QString> error = model ? model->exportDictionaryFile(*path)
                                                   : DictionaryPageModel::exportDictionaryFile(*dictionary, *path);
        if (error)
            debugPrint("DictionaryContentView: Export failed: %s", qUtf8Printable(*error));
    });
}

void DictionaryContentView::importDictionaryFile()
{
    const FileChooser::Request request { QStringLiteral("Import Dictionary"), {}, {},
        { DictionaryPageModel::fileFilter }, {} };
    // Guarded in the same way as for the export: the import still reaches the dictionary when the
    // page closes before the panel is answered, and is given up if the dictionary itself is gone.
    QPointer<UserDictionary> dictionary(&m_deps.dictionary);
    QPointer<DictionaryPageModel> model(m_model);
    m_deps.files.chooseFileToOpen(window(), request, [dictionary, model](const std::optional<QString>& path) {
        if (!dictionary || !path)
            return;
        const std::optional<QString> error = model ? model->importDictionaryFile(*path)
                                                   : DictionaryPageModel::importDictionaryFile(*dictionary, *path);
        if (error)
            debugPrint("DictionaryContentView: Import failed: %s", qUtf8Printable(*error));
    });
}

void DictionaryContentView::showFileMessage()
{
    const std::optional<QString>& message = m_model->fileMessage();
    m_fileMessage->setText(message.value_or(QString()));
    // Whether a message exists decides this, not its text, so even an empty message would show the
    // banner with its "Dismiss" button.
    m_fileBanner->setVisible(message.has_value());
}
