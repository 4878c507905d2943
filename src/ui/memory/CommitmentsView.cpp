/*
 * Builds the tasks page and keeps it in step with the store. The constructor stacks header,
 * proposals, search, answer card, filters, list and footer, then fills them through refreshStore,
 * which the store's three change signals call again. A typed query or a chosen filter goes into
 * m_model first, and the refresh methods then read back what to show. Row buttons, row keys and
 * menu items share the same toggle, copy and delete methods; these redraw nothing themselves, so a
 * changed task shows once the store signals it.
 */
#include "ui/memory/CommitmentsView.h"

#include "core/Clock.h"
#include "platform/Pasteboard.h"
#include "services/memory/CommitmentStore.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/RowListView.h"
#include "ui/common/ViewStyle.h"
#include "ui/common/VisualEffectView.h"
#include "ui/memory/CommitmentProposalEditor.h"
#include "ui/memory/CommitmentRowDelegate.h"
#include "ui/memory/TasksListModel.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kTasksPagePadding = 20;
constexpr int kTasksPageSpacing = 14;
constexpr qreal kTasksPanelRadius = 9;
// Serves both as the subtitle's fixed width and for working out the height of its wrapped lines,
// so the two uses must keep one value.
constexpr int kTasksEmptyWidth = 320;

// A rounded panel filled with one colour: the search row and the answer card.
class TasksTintedPanel : public QWidget
{
public:
    explicit TasksTintedPanel(QWidget* parent)
        : QWidget(parent)
    { }
    void setFill(const QColor& fill)
    {
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kTasksPanelRadius, kTasksPanelRadius);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
};

// The symbol's shape filled with the brand gradient, top-leading to bottom-trailing.
QPixmap tasksGradientSymbol(const QWidget* widget, const QString& symbol, int side)
{
    QPixmap pixmap = ViewStyle::symbolPixmap(widget, symbol, side, Qt::black);
    QPainter painter(&pixmap);
    // The black symbol is just a mask: SourceIn keeps its alpha and takes the colour from the
    // gradient, so transparent pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const QRectF area(0, 0, side, side);
    painter.fillRect(area, OnboardingTheme::brandGradient(area));
    return pixmap;
}

QColor tasksOutcomeColor(CommitmentAnswerOutcome outcome, const QPalette& palette)
{
    switch (outcome) {
    case CommitmentAnswerOutcome::done:
        return ViewStyle::systemGreen();
    case CommitmentAnswerOutcome::notDone:
        return ViewStyle::systemOrange();
    // An answer that found nothing takes the neutral label colour below.
    case CommitmentAnswerOutcome::notFound:
        break;
    }
    return ViewStyle::secondaryLabel(palette);
}

// Starts from the widget's own palette so that its other roles stay as they are. A role set this
// way no longer follows the parent's palette, which is why paintColours has to set the secondary
// texts again after a theme change.
void tasksSetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

// Empty when the shared manager is null or is not a CommitmentStore, since qobject_cast gives null
// in both cases. A QObject cannot be copied, so the result refers to the store without owning it,
// and the store has to outlive the page.
std::optional<CommitmentsView::Dependencies> CommitmentsView::sharedServices()
{
    auto* store = qobject_cast<CommitmentStore*>(CommitmentMemoryManager::shared());
    if (!store)
        return std::nullopt;
    return Dependencies { *store, Pasteboard::shared(), Clock::shared() };
}

CommitmentsView::CommitmentsView(Dependencies dependencies, bool showsCloseButton, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
    , m_model(dependencies.store)
    , m_showsCloseButton(showsCloseButton)
{
    setMinimumSize(kMinimumSize);
    // Only a page with a close button gets its own backdrop. It is in no layout: lower() puts it
    // beneath the other children and resizeEvent gives it its size.
    if (m_showsCloseButton) {
        m_background = new VisualEffectView(
            VisualEffectView::Material::popover, VisualEffectView::BlendingMode::behindWindow, this);
        m_background->lower();
    }
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(kTasksPagePadding, kTasksPagePadding, kTasksPagePadding, kTasksPagePadding);
    page->setSpacing(kTasksPageSpacing);
    // The order of the build calls, with the proposals between header and search, is the order of
    // the page from top to bottom.
    buildHeader(page);
    // The cards scroll when there are more than the window holds, so the list and footer keep their
    // place and the window its size.
    m_bannerScroll = new QScrollArea(this);
    m_bannerScroll->setWidgetResizable(true);
    m_bannerScroll->setFrameShape(QFrame::NoFrame);
    m_bannerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bannerScroll->viewport()->setAutoFillBackground(false);
    m_banner = new CommitmentProposalBanner(m_deps.store, m_deps.clock, m_bannerScroll);
    m_banner->setAutoFillBackground(false);
    m_bannerScroll->setWidget(m_banner);
    page->addWidget(m_bannerScroll);
    buildSearch(page);
    buildAnswerCard(page);
    buildFilter(page);
    buildList(page);
    buildFooter(page);

    connect(&m_deps.store, &CommitmentStore::commitmentsChanged, this, &CommitmentsView::refreshStore);
    connect(&m_deps.store, &CommitmentStore::pendingProposalsChanged, this, &CommitmentsView::refreshStore);
    connect(&m_deps.store, &CommitmentStore::lastIngestChanged, this, &CommitmentsView::refreshStore);
    // Both calls reach widgets made by the build methods down to the footer's m_summary, so they
    // have to come after the last of them.
    paintColours();
    refreshStore();
}

// QWidget's destructor deletes the child widgets after this class's members are gone, so a signal
// sent by the list at that point would run handlers that use a destroyed m_model.
CommitmentsView::~CommitmentsView()
{
    // The list going with the page may still tell of its rows: nothing here listens any more.
    m_list->disconnect(this);
}

// The copy button gets neither text nor icon here, as refreshCopy sets both from the model. The
// Done button and its shortcut are made just for a page that shows a close button.
void CommitmentsView::buildHeader(QVBoxLayout* page)
{
    auto* header = new QHBoxLayout();
    auto* titleBlock = new QVBoxLayout();
    titleBlock->setSpacing(3);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(tasksGradientSymbol(this, QStringLiteral("checklist"), 20));
    titleRow->addWidget(icon);
    titleRow->addWidget(plainLabel(QStringLiteral("Tasks"), ViewStyle::scaledFont(font(), 22, QFont::Bold), this));
    titleRow->addStretch(1);
    titleBlock->addLayout(titleRow);
    m_subtitle
        = plainLabel(QStringLiteral("Everything you said you'd do — remembered on this computer, never uploaded."),
            ViewStyle::scaledFont(font(), 11), this);
    m_subtitle->setWordWrap(true);
    titleBlock->addWidget(m_subtitle);
    header->addLayout(titleBlock, 1);

    m_copy = new QToolButton(this);
    m_copy->setAutoRaise(true);
    m_copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copy->setFont(ViewStyle::scaledFont(font(), 11));
    connect(m_copy, &QToolButton::clicked, this, &CommitmentsView::copyList);
    header->addWidget(m_copy, 0, Qt::AlignTop);

    if (m_showsCloseButton) {
        m_done = new QPushButton(QStringLiteral("Done"), this);
        connect(m_done, &QPushButton::clicked, this, &CommitmentsView::closeKeyWindow);
        // Qt maps Qt::CTRL to the Command key on macOS, so the shortcut is Command+Escape there.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
        connect(shortcut, &QShortcut::activated, this, &CommitmentsView::closeKeyWindow);
        header->addWidget(m_done, 0, Qt::AlignTop);
    }
    page->addLayout(header);
}

void CommitmentsView::buildSearch(QVBoxLayout* page)
{
    auto* panel = new TasksTintedPanel(this);
    m_searchPanel = panel;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    m_searchGlass = new QLabel(panel);
    row->addWidget(m_searchGlass);
    m_search = new QLineEdit(panel);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Ask: did I sort Mara's passport?"));
    m_search->setAccessibleName(QStringLiteral("Search or ask"));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(panel);
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setAccessibleName(QStringLiteral("Clear search"));
    m_clearSearch->hide();
    row->addWidget(m_clearSearch);
    // Typed, cleared and programmatically set text all reach setQuery through textChanged, so the
    // clear button has nothing to do but empty the field.
    connect(m_search, &QLineEdit::textChanged, this, &CommitmentsView::setQuery);
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });
    page->addWidget(panel);
}

// The texts start empty and the card hidden; refreshAnswer fills and shows it once the model has
// an answer.
void CommitmentsView::buildAnswerCard(QVBoxLayout* page)
{
    auto* card = new TasksTintedPanel(this);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    m_answerIcon = new QLabel(card);
    row->addWidget(m_answerIcon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    m_answerMessage = plainLabel(QString(), ViewStyle::scaledFont(font(), 12), card);
    m_answerMessage->setWordWrap(true);
    // A word longer than the card (a pasted title) is cut at its edge instead of widening the window.
    m_answerMessage->setMinimumWidth(1);
    texts->addWidget(m_answerMessage);
    m_answerHeard = plainLabel(QString(), ViewStyle::scaledFont(font(), 11), card);
    m_answerHeard->setWordWrap(true);
    m_answerHeard->setMinimumWidth(1);
    texts->addWidget(m_answerHeard);
    row->addLayout(texts, 1);
    m_answerCard = card;
    m_answerCard->hide();
    page->addWidget(card);
}

// Makes a checkable button for each filter and keeps it under the filter's integer value. The
// labels are left to refreshStore, which goes through allFilters too and counts on finding a
// button for every value.
void CommitmentsView::buildFilter(QVBoxLayout* page)
{
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (TasksPageModel::Filter filter : TasksPageModel::allFilters()) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setChecked(filter == m_model.filter());
        group->addButton(button);
        // setChecked does not send clicked, so setFilter can check the button without being called
        // again from here.
        connect(button, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        m_filterButtons.insert(int(filter), button);
        segments->addWidget(button, 1);
    }
    page->addLayout(segments);
}

// The list and the empty state enter the page with the same stretch. refreshList shows one and
// hides the other, so whichever is shown takes the free height.
void CommitmentsView::buildList(QVBoxLayout* page)
{
    m_rows = new TasksListModel(this);
    m_list = new RowListView(this);
    m_list->setAccessibleName(QStringLiteral("Tasks"));
    // The window's translucent background shows between the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setModel(m_rows);
    // setItemDelegate does not take ownership, so the delegate gets the list as its parent and is
    // deleted with it.
    m_list->setItemDelegate(new CommitmentRowDelegate(m_list));
    connect(m_list, &RowListView::buttonClicked, this, [this](const QModelIndex& index, int button) {
        if (button == CommitmentRowDelegate::toggleButton) {
            toggleTask(index);
            return;
        }
        // The actions open under their button.
        const std::optional<RowButton> actions = m_list->buttonOf(index, CommitmentRowDelegate::menuButton);
        QMenu* menu = makeActionsMenu(index.row(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The button's rect is in viewport coordinates while popup wants screen ones; with no
        // button found, the menu opens at the viewport's top left corner. popup returns at once,
        // so the menu cannot be deleted here and does so itself on closing.
        menu->popup(m_list->viewport()->mapToGlobal(actions ? actions->rect.bottomLeft() : QPoint()));
    });
    connect(m_list, &RowListView::contextMenuRequested, this,
        [this](const QModelIndex& index, const QPoint& globalPosition, bool fromKeyboard) {
            // From the keyboard, every action of the row; a secondary click offers the shorter menu.
            QMenu* menu = fromKeyboard ? makeActionsMenu(index.row(), this) : makeContextMenu(index.row(), this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(globalPosition);
        });
    // These keys lead to the same methods as the matching menu items.
    m_list->addRowKey({ QKeySequence(Qt::Key_Space) }, [this](const QModelIndex& index) { toggleTask(index); });
    m_list->addRowKey(
        QKeySequence::keyBindings(QKeySequence::Copy), [this](const QModelIndex& index) { copyTask(index); });
    m_list->addRowKey(
        QKeySequence::keyBindings(QKeySequence::Delete), [this](const QModelIndex& index) { deleteTask(index); });
    page->addWidget(m_list, 1);

    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    empty->addStretch(1);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyIcon);
    m_emptyTitle = plainLabel(QString(), ViewStyle::scaledFont(font(), 13, QFont::DemiBold), m_empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyTitle);
    m_emptySubtitle = plainLabel(QString(), ViewStyle::scaledFont(font(), 12), m_empty);
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle->setWordWrap(true);
    // The page is always wider, so the lines are always this wide.
    m_emptySubtitle->setFixedWidth(kTasksEmptyWidth);
    empty->addWidget(m_emptySubtitle, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_empty->hide();
    page->addWidget(m_empty, 1);
}

// The due text and its bell get their orange once, here: systemOrange takes no palette, so
// paintColours leaves them out.
void CommitmentsView::buildFooter(QVBoxLayout* page)
{
    auto* footer = new QHBoxLayout();
    m_summary = plainLabel(QString(), ViewStyle::scaledFont(font(), 11), this);
    footer->addWidget(m_summary);
    footer->addStretch(1);
    m_dueBell = new QLabel(this);
    m_dueBell->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("bell.badge"), 12, ViewStyle::systemOrange()));
    m_due = plainLabel(QString(), ViewStyle::scaledFont(font(), 11), this);
    tasksSetTextColor(m_due, ViewStyle::systemOrange());
    footer->addWidget(m_dueBell);
    footer->addWidget(m_due);
    page->addLayout(footer);
}

// Null for a filter that buildFilter made no button for.
QPushButton* CommitmentsView::filterButton(TasksPageModel::Filter filter) const
{
    return m_filterButtons.value(int(filter));
}

// The index has to name a present row of m_rows; the menu handler sees to that through rowOf. The
// task goes to the model as the list holds it now, even if the menu's text was made for an earlier
// state.
void CommitmentsView::toggleTask(const QModelIndex& index)
{
    m_model.toggle(m_rows->itemAt(index.row()), m_deps.clock);
}

// Puts the title alone on the pasteboard, without the state line or the quoted sentence.
void CommitmentsView::copyTask(const QModelIndex& index)
{
    m_deps.pasteboard.setString(m_rows->itemAt(index.row()).title);
}

void CommitmentsView::deleteTask(const QModelIndex& index)
{
    m_model.remove(m_rows->itemAt(index.row()).id);
}

// The row model is built afresh for each menu, so the items fit the task's status at that moment:
// Dismiss is there for an open or completed task and missing for a dismissed one.
QMenu* CommitmentsView::makeActionsMenu(int row, QWidget* parent)
{
    return makeMenu(row, CommitmentRowModel(m_rows->itemAt(row)).actionsMenu, parent);
}

QMenu* CommitmentsView::makeContextMenu(int row, QWidget* parent)
{
    return makeMenu(row, CommitmentRowModel(m_rows->itemAt(row)).contextMenu, parent);
}

// Makes a menu whose items remember the task's id instead of its row. If the task is in row 3 when
// the menu opens and in row 1 when an item is chosen, rowOf gives 1 and the action still meets the
// same task; if it has left the list, the row is negative and nothing happens. The menu belongs to
// parent, and the callers in buildList also have it deleted on closing.
QMenu* CommitmentsView::makeMenu(int row, const QList<CommitmentRowModel::MenuItem>& items, QWidget* parent)
{
    using Item = CommitmentRowModel::MenuItem;
    auto* menu = new QMenu(parent);
    const bool completed = m_rows->itemAt(row).status == CommitmentStatus::completed;
    // The task is looked up when the item is chosen: the list may have changed while the menu was open.
    const QPointer<CommitmentsView> page(this);
    const QUuid id = m_rows->itemAt(row).id;
    for (const Item item : items) {
        if (item == Item::divider) {
            menu->addSeparator();
            continue;
        }
        const QString text = CommitmentRowModel::menuItemText(item, completed);
        // The keys given to menuText are the ones buildList binds on the list, so the two have to
        // change together. Dismiss has no key and keeps its plain text.
        QAction* action = menu->addAction(item == Item::toggle ? RowListView::menuText(text, Qt::Key_Space)
                : item == Item::copy                           ? RowListView::menuText(text, QKeySequence::Copy)
                : item == Item::remove                         ? RowListView::menuText(text, QKeySequence::Delete)
                                                               : text);
        // The menu is the context of the connection, so the handler goes when the menu does. The
        // menu's parent need not be this page, so the page's own lifetime is checked through the
        // QPointer.
        connect(action, &QAction::triggered, menu, [page, id, item] {
            if (!page)
                return;
            const int at = page->m_rows->rowOf(id);
            if (at < 0)
                return;
            const QModelIndex index = page->m_rows->index(at);
            switch (item) {
            case Item::toggle:
                page->toggleTask(index);
                break;
            case Item::copy:
                page->copyTask(index);
                break;
            case Item::dismiss:
                page->m_model.dismiss(id);
                break;
            case Item::remove:
                page->deleteTask(index);
                break;
            case Item::divider:
                break;
            }
        });
    }
    return menu;
}

// Takes a query from the field or from a caller in code. In the second case setText sends
// textChanged and this method runs once more inside itself; there the texts are equal, so it goes
// no deeper. Leaving out setText for typed text also keeps the field's cursor and undo history.
void CommitmentsView::setQuery(const QString& query)
{
    m_model.setQuery(query);
    if (m_search->text() != query)
        m_search->setText(query);
    m_clearSearch->setVisible(m_model.showsClearButton());
    refreshAnswer();
    refreshList(true);
}

// A click has already checked its button; setChecked is for a filter chosen in code, and the
// exclusive group then unchecks the previous one.
void CommitmentsView::setFilter(TasksPageModel::Filter filter)
{
    m_model.setFilter(filter);
    if (QPushButton* button = filterButton(filter))
        button->setChecked(true);
    refreshList(true);
}

// The copied state lives in the model and the button shows it only when refreshCopy reads it, so
// that call has to follow both the copy and the reset.
void CommitmentsView::copyList()
{
    m_model.copyList(m_deps.pasteboard);
    refreshCopy();
    // Each press brings its own reset; the clock drops it when the page is gone.
    m_deps.clock.callAfter(TasksPageModel::kCopiedMs, this, [this] {
        m_model.resetCopied();
        refreshCopy();
    });
}

// Sets the palette colours that do not depend on what the page is showing. The copy button, the
// answer card and the empty state's icon do depend on it, and changeEvent redraws them separately.
void CommitmentsView::paintColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    for (QLabel* label : { m_subtitle, m_answerHeard, m_emptySubtitle, m_summary })
        tasksSetTextColor(label, secondary);
    // The panel is kept as a plain widget because its class is local to this file; the cast holds
    // as long as buildSearch makes it a TasksTintedPanel.
    static_cast<TasksTintedPanel*>(m_searchPanel)->setFill(ViewStyle::fill(palette(), 0.06));
    m_searchGlass->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("magnifyingglass"), 14, secondary));
    m_clearSearch->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("xmark.circle.fill"), 14, secondary)));
}

void CommitmentsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // paintColours writes to the search panel, so a palette change that comes before the panel
    // exists is passed over. The constructor calls paintColours itself once the page is built.
    if (event->type() != QEvent::PaletteChange || !m_searchPanel)
        return;
    paintColours();
    refreshCopy();
    refreshAnswer();
    // Symbols are pixmaps already drawn in a colour, so a new palette means rendering them again.
    // m_visible still holds the tasks of the last refreshList, which tells whether the empty state
    // is showing.
    if (const std::optional<TasksPageModel::EmptyState> empty = m_model.emptyState(m_visible.isEmpty()))
        m_emptyIcon->setPixmap(ViewStyle::symbolPixmap(this, empty->symbol, 34, ViewStyle::secondaryLabel(palette())));
}

// Closes the application's active window, found through QApplication and not through this page's
// own window; when no window is active, nothing happens.
void CommitmentsView::closeKeyWindow()
{
    if (QWidget* key = QApplication::activeWindow())
        key->close();
}

// Reads again all that the store can change, from the filter labels to the list. The copy button
// and the answer card are included because their content comes from the model, which works on the
// same store.
void CommitmentsView::refreshStore()
{
    for (TasksPageModel::Filter filter : TasksPageModel::allFilters())
        filterButton(filter)->setText(m_model.filterLabel(filter));
    m_bannerScroll->setVisible(!m_deps.store.pendingProposals().isEmpty());
    // No more room than the cards take.
    m_bannerScroll->setMaximumHeight(m_banner->sizeHint().height());
    m_summary->setText(m_model.summaryText());
    const std::optional<QString> due = m_model.dueText();
    m_due->setText(due.value_or(QString()));
    m_due->setVisible(due.has_value());
    m_dueBell->setVisible(due.has_value());
    refreshCopy();
    refreshAnswer();
    refreshList();
}

void CommitmentsView::refreshCopy()
{
    m_copy->setText(m_model.copyLabel());
    m_copy->setIcon(QIcon(ViewStyle::symbolPixmap(this, m_model.copySymbol(), 12, ViewStyle::primary(palette()))));
    m_copy->setEnabled(m_model.copyEnabled());
}

// Without an answer the card is hidden and keeps its old texts until the next answer replaces
// them. One outcome colour serves twice: in full for the symbol and at 0.12 opacity for the fill
// behind it.
void CommitmentsView::refreshAnswer()
{
    const std::optional<TasksPageModel::AnswerCard> card = m_model.answerCard();
    m_answerCard->setVisible(card.has_value());
    if (!card)
        return;
    const QColor color = tasksOutcomeColor(card->outcome, palette());
    static_cast<TasksTintedPanel*>(m_answerCard)->setFill(ViewStyle::withAlpha(color, 0.12));
    m_answerIcon->setPixmap(ViewStyle::symbolPixmap(this, card->symbol, 20, color));
    m_answerMessage->setText(card->message);
    m_answerHeard->setText(card->heardText.value_or(QString()));
    // A hidden label takes no room in the layout, so an answer without a heard sentence leaves no
    // blank line under the message.
    m_answerHeard->setVisible(card->heardText.has_value());
}

// Shows the model's current tasks, or the empty state in their place. The tasks are kept in
// m_visible so that changeEvent can ask for the same empty state later. setQuery and setFilter
// pass true, since their result is a different list and not an update of the one on show.
void CommitmentsView::refreshList(bool fromTheTop)
{
    m_visible = m_model.visibleCommitments();
    m_rows->setItems(m_visible);
    const std::optional<TasksPageModel::EmptyState> empty = m_model.emptyState(m_visible.isEmpty());
    // A keyboard user in a list that empties stays on the page, on the filters above it.
    const bool listHadFocus = m_list->hasFocus();
    // Hiding a widget takes its focus away, so listHadFocus has to be read before this line.
    m_list->setVisible(!empty);
    m_empty->setVisible(empty.has_value());
    if (empty) {
        m_emptyIcon->setPixmap(ViewStyle::symbolPixmap(this, empty->symbol, 34, ViewStyle::secondaryLabel(palette())));
        m_emptyTitle->setText(empty->title);
        // Has to come before the height below is worked out, because the number of wrapped lines
        // depends on this text.
        m_emptySubtitle->setText(empty->subtitle);
        // Whole lines even when the proposals leave the empty state little room.
        m_emptySubtitle->setMinimumHeight(m_emptySubtitle->heightForWidth(kTasksEmptyWidth));
        if (listHadFocus)
            filterButton(m_model.filter())->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!fromTheTop)
        return;
    // A new question or filter shows its list from the top, and a keyboard user on its first row.
    m_list->scrollToTop();
    // With the focus elsewhere, as in the search field while typing, the current row is left
    // alone.
    if (m_list->hasFocus())
        m_list->setCurrentIndex(m_rows->index(0));
}

// No layout manages the backdrop, so it is stretched over the whole page here whenever the page
// changes size.
void CommitmentsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_background)
        m_background->setGeometry(rect());
}
