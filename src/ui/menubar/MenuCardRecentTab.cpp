/*
 * Builds the Recent tab and keeps one row widget for each clip in the history. The clips belong to
 * the clipboard history, the search text and the copied mark to the presentation state, so input
 * is written there and comes back as a signal. A changed history runs syncRows(), which matches
 * rows to clips and then renews ages, marks and filter. applySearch() picks the rows and the list
 * or the empty state, then has the height measured; a changed shape is passed on to the
 * presentation state.
 */
#include "ui/menubar/MenuCardRecentTab.h"

#include "core/Identifiers.h"
#include "platform/Pasteboard.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/AppSettings.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The width the list is measured at before the tab has one of its own: the card's less its margins.
constexpr int kUnplacedListWidth = 292;

// QLabel would otherwise guess from the text whether it is rich text, and the shortcut's name ends
// up in one of these labels.
QLabel* recentPlainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A faint rounded fill behind the search field, the rows and their copy buttons.
void paintRoundedFill(QWidget* widget, double radius, double opacity)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewStyle::fill(widget->palette(), opacity));
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

class RoundedBox : public QWidget
{
public:
    RoundedBox(double radius, double opacity, QWidget* parent)
        : QWidget(parent)
        , m_radius(radius)
        , m_opacity(opacity)
    { }

protected:
    void paintEvent(QPaintEvent*) override { paintRoundedFill(this, m_radius, m_opacity); }

private:
    double m_radius;
    double m_opacity;
};

// Paints from a ready-made pixmap, so whatever the symbol depends on, the mark or the palette, has
// to go through refresh() to be seen.
class CopyButton : public QToolButton
{
public:
    explicit CopyButton(QWidget* parent)
        : QToolButton(parent)
    {
        setFixedSize(24, 24);
        // The fill is drawn stronger under the pointer.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Copy to clipboard"));
        setAccessibleName(QStringLiteral("Copy to clipboard"));
    }

    void setCopied(bool copied)
    {
        // The null test lets the first call through even for `false`, the starting value; without
        // it a button that has no symbol yet would stay blank.
        if (copied == m_copied && !m_symbol.isNull())
            return;
        m_copied = copied;
        refresh();
    }
    bool isCopied() const { return m_copied; }

    void refresh()
    {
        const int side = QFontMetrics(ViewStyle::scaledFont(font(), 12.5, QFont::DemiBold)).height() - 3;
        m_symbol = m_copied ? ViewStyle::symbolPixmap(
                       this, QStringLiteral("checkmark.circle.fill"), side, ViewStyle::copiedGreen())
                            : ViewStyle::symbolPixmap(
                                this, QStringLiteral("doc.on.doc"), side, ViewStyle::secondaryLabel(palette()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintRoundedFill(this, 6, underMouse() ? 0.16 : 0.1);
        // Opened after the fill, whose own painter has ended by then: a widget takes one active
        // painter at a time.
        QPainter painter(this);
        // In logical units: at a pixel ratio of 2 a pixmap 28 pixels wide counts as 14 and is
        // placed at (24 - 14) / 2 = 5.
        const QSizeF size = m_symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_symbol);
    }
    void changeEvent(QEvent* event) override
    {
        // The colour is part of the pixmap, so a repaint alone would keep the old theme's symbol.
        if (event->type() == QEvent::PaletteChange)
            refresh();
        QToolButton::changeEvent(event);
    }

private:
    bool m_copied = false;
    QPixmap m_symbol;
};

} // namespace

// One clip: its text on up to two lines, where it came from and how long ago, and its copy button.
class RecentClipRow : public QWidget
{
public:
    RecentClipRow(const MenuCardRecent::Entry& entry, QWidget* parent)
        : QWidget(parent)
        , m_entry(entry)
        , m_idString(Identifiers::uuidString(entry.id))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(8);
        layout->setAlignment(Qt::AlignTop);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        m_text = new ElidedLabel(entry.text, 2, this);
        m_text->setFont(ViewStyle::scaledFont(font(), 12));
        texts->addWidget(m_text);

        auto* source = new QHBoxLayout;
        source->setSpacing(4);
        m_sourceSymbol = new QLabel(this);
        m_source = new ElidedLabel(QString(), 1, this);
        m_source->setFont(ViewStyle::scaledFont(font(), 10.5));
        source->addWidget(m_sourceSymbol);
        source->addWidget(m_source, 1);
        texts->addLayout(source);
        layout->addLayout(texts, 1);
        layout->addSpacing(4);

        m_copy = new CopyButton(this);
        // Makes the first symbol, as the button has none until refresh() or setCopied() runs.
        m_copy->refresh();
        layout->addWidget(m_copy, 0, Qt::AlignTop);
        refreshColours();
    }

    const MenuCardRecent::Entry& entry() const { return m_entry; }
    const QString& idString() const { return m_idString; }
    CopyButton* copyButton() const { return m_copy; }
    QString sourceText() const { return m_source->text(); }

    // The row has no clock of its own: the text stands until the tab calls this again, and is
    // empty before the first call.
    void setAge(const QDateTime& now) { m_source->setText(MenuCardRecent::sourceText(m_entry, now)); }

protected:
    void paintEvent(QPaintEvent*) override { paintRoundedFill(this, 8, 0.07); }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            refreshColours();
        QWidget::changeEvent(event);
    }

private:
    // Covers the source line alone; the copy button renews its symbol on its own palette change.
    void refreshColours()
    {
        const QColor secondary = ViewStyle::secondaryLabel(palette());
        const int side = QFontMetrics(ViewStyle::scaledFont(font(), 9, QFont::DemiBold)).height() - 2;
        m_sourceSymbol->setPixmap(
            ViewStyle::symbolPixmap(this, MenuCardRecent::sourceSymbol(m_entry.source), side, secondary));
        m_source->setColor(secondary);
    }

    // A copy, because the history may drop the clip while the row still waits for its deletion.
    MenuCardRecent::Entry m_entry;
    // Made once, as updateCopiedMarks() compares it with the copied id at each change of the mark.
    QString m_idString;
    ElidedLabel* m_text = nullptr;
    QLabel* m_sourceSymbol = nullptr;
    ElidedLabel* m_source = nullptr;
    CopyButton* m_copy = nullptr;
};

// Keeps both references, so the services and the presentation state must outlive the tab.
MenuCardRecentTab::MenuCardRecentTab(
    MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_presentation(presentation)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_searchBox = new RoundedBox(7, 0.09, this);
    m_searchBox->setFixedHeight(26);
    auto* search = new QHBoxLayout(m_searchBox);
    search->setContentsMargins(8, 0, 8, 0);
    search->setSpacing(6);
    m_searchSymbol = new QLabel(m_searchBox);
    search->addWidget(m_searchSymbol);
    m_searchField = new QLineEdit(m_searchBox);
    m_searchField->setFrame(false);
    m_searchField->setPlaceholderText(QStringLiteral("Search recent clips\u2026"));
    m_searchField->setFont(ViewStyle::scaledFont(font(), 12));
    m_searchField->setClearButtonEnabled(false);
    QPalette fieldPalette = m_searchField->palette();
    // Lets the rounded box behind the field show through.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_searchField->setPalette(fieldPalette);
    search->addWidget(m_searchField, 1);
    auto* clear = new QToolButton(m_searchBox);
    clear->setAutoRaise(true);
    clear->setToolTip(QStringLiteral("Clear search"));
    clear->setAccessibleName(QStringLiteral("Clear search"));
    clear->setCursor(Qt::PointingHandCursor);
    m_clearButton = clear;
    search->addWidget(clear);
    layout->addWidget(m_searchBox);

    m_list = new QScrollArea(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The layout does not choose the list's height; updateListHeight() sets it from the rows.
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_list->viewport()->setAutoFillBackground(false);
    m_rowsWidget = new QWidget(m_list);
    m_rowsWidget->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsWidget);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    // Without it, rows that do not fill the list would be spread over its height.
    m_rowsLayout->setAlignment(Qt::AlignTop);
    m_list->setWidget(m_rowsWidget);
    layout->addWidget(m_list);

    m_footer = new QWidget(this);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 2, 0, 0);
    m_footerLabel = recentPlainLabel(m_footer);
    m_footerLabel->setFont(ViewStyle::scaledFont(font(), 10));
    footer->addWidget(m_footerLabel);
    footer->addStretch(1);
    footer->addSpacing(6);
    auto* fullHistory = new QToolButton(m_footer);
    fullHistory->setAutoRaise(true);
    fullHistory->setText(QStringLiteral("Full History \u2192"));
    fullHistory->setFont(ViewStyle::scaledFont(font(), 10, QFont::DemiBold));
    fullHistory->setCursor(Qt::PointingHandCursor);
    m_fullHistoryButton = fullHistory;
    footer->addWidget(fullHistory);
    layout->addWidget(m_footer);

    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 18, 0, 18);
    empty->setSpacing(6);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignHCenter);
    m_emptyTitle = recentPlainLabel(m_empty);
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    m_emptyTitle->setFont(ViewStyle::scaledFont(font(), 11, QFont::Medium));
    m_emptyMessage = recentPlainLabel(m_empty);
    m_emptyMessage->setAlignment(Qt::AlignHCenter);
    m_emptyMessage->setWordWrap(true);
    m_emptyMessage->setFont(ViewStyle::scaledFont(font(), 10));
    empty->addWidget(m_emptySymbol);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyMessage);
    layout->addWidget(m_empty);
    // Reaches into the search box, the footer and the empty state, so it has to wait until these
    // are built. The empty state's symbol has no name yet and is left out.
    refreshColours();

    // textEdited reports the user's typing only, so the setText() in applySearch() does not come
    // back here as a new search.
    connect(
        m_searchField, &QLineEdit::textEdited, &m_presentation, &SaylorenMenuPresentationState::setRecentSearchText);
    // Clears the stored text, not the field; applySearch() then empties the field when the change
    // is signalled.
    connect(clear, &QToolButton::clicked, &m_presentation, [this] { m_presentation.setRecentSearchText(QString()); });
    connect(fullHistory, &QToolButton::clicked, this, &MenuCardRecentTab::openFullHistory);
    connect(&m_presentation, &SaylorenMenuPresentationState::recentSearchTextChanged, this,
        &MenuCardRecentTab::applySearch);
    connect(
        &m_presentation, &SaylorenMenuPresentationState::copiedIDChanged, this, &MenuCardRecentTab::updateCopiedMarks);
    connect(&m_services.clipboardHistory, &ClipboardHistoryManager::entriesChanged, this, &MenuCardRecentTab::syncRows);
    // The empty list tells how to dictate, which the Controls tab's mode picker changes.
    connect(&m_services.settings, &AppSettings::recordingModeChanged, this, &MenuCardRecentTab::applySearch);
    // Comes last because it runs through applySearch(), which uses the list, the footer and the
    // empty state.
    syncRows();
}

MenuCardRecentTab::~MenuCardRecentTab() = default;

// `clip` refers to the entry inside the clicked row. Should the history signal its change within
// copy(), syncRows() may retire that row, and its delayed deletion keeps the reference valid until
// this returns.
void MenuCardRecentTab::copyClip(const MenuCardRecent::Entry& clip)
{
    // The clip moves to the top under a new id: that is the one to mark, and it keeps its source.
    const std::optional<QUuid> top = m_services.clipboardHistory.copy(clip.text, clip.source);
    // Without an id from the history there is nothing to mark, and the earlier mark stays.
    if (top)
        m_presentation.markCopied(Identifiers::uuidString(*top));
}

void MenuCardRecentTab::openFullHistory()
{
    m_presentation.dismissMenu();
    m_services.actions.showDashboard();
    m_services.actions.navigateDashboard(NavigationItem::history);
}

// Rows are matched by id and reused. With rows A and B and the clips C and A, A is taken over, C
// gets a new row, and B is what remains in m_rows to be removed.
void MenuCardRecentTab::syncRows()
{
    const QList<MenuCardRecent::Entry>& entries = m_services.clipboardHistory.entries();
    // Goes before applySearch(), so that the filter finds the new clips already folded.
    m_search.update(entries);
    QHash<QUuid, RecentClipRow*> rows;
    rows.reserve(entries.size());
    for (const MenuCardRecent::Entry& entry : entries) {
        RecentClipRow* row = m_rows.take(entry.id);
        if (!row) {
            row = new RecentClipRow(entry, m_rowsWidget);
            connect(row->copyButton(), &QToolButton::clicked, this, [this, row] { copyClip(row->entry()); });
        }
        // A layout keeps the order in which widgets were added. Rows leave it here and are added
        // again below in the history's order; otherwise a new clip would land at the bottom.
        m_rowsLayout->removeWidget(row);
        rows.insert(entry.id, row);
    }
    // A row may be gone while its own copy button's click is still being handled.
    for (RecentClipRow* gone : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(gone);
        // Deletion waits for the event loop, and outside the layout the row would stay visible at
        // its old place until then.
        gone->hide();
        gone->deleteLater();
    }
    m_rows = std::move(rows);
    for (const MenuCardRecent::Entry& entry : entries)
        m_rowsLayout->addWidget(m_rows.value(entry.id));
    // New rows have no source text until this call.
    updateAges();
    updateCopiedMarks();
    // Last, because it ends by measuring the rows that the steps above have put in place.
    applySearch();
}

void MenuCardRecentTab::applySearch()
{
    const QList<MenuCardRecent::Entry>& entries = m_services.clipboardHistory.entries();
    const QString& searchText = m_presentation.recentSearchText();
    const QList<int> matches = m_search.matching(entries, searchText);
    // One flag per clip, so the loop below need not look up each index among the matches.
    std::vector<bool> shown(size_t(entries.size()), false);
    for (int index : matches)
        shown[size_t(index)] = true;
    for (int i = 0; i < entries.size(); ++i) {
        RecentClipRow* row = m_rows.value(entries.at(i).id);
        // Equal values mean the row is in the wrong state: hidden though it matches, or shown
        // though it does not. isHidden() is the row's own flag; isVisible() would be false for
        // each row while the menu is closed.
        if (row && row->isHidden() == shown[size_t(i)])
            row->setVisible(shown[size_t(i)]);
    }

    // setText() moves the cursor to the end, so writing back an equal text would disturb someone
    // typing in the middle of it.
    if (m_searchField->text() != searchText)
        m_searchField->setText(searchText);
    m_clearButton->setVisible(!searchText.isEmpty());

    const bool none = matches.isEmpty();
    // These three must be set before updateListHeight(), which reads whether the list is hidden.
    m_list->setVisible(!none);
    m_footer->setVisible(!none);
    m_empty->setVisible(none);
    if (none) {
        const MenuCardRecent::EmptyState state = MenuCardRecent::emptyState(MenuCardRecent::isSearchActive(searchText),
            m_services.settings.recordingMode(), m_services.shortcuts.shortcutDisplayString());
        m_emptyTitle->setText(state.title);
        m_emptyMessage->setText(state.message);
        if (state.symbol != m_emptySymbolName) {
            // Stored first, since refreshColours() draws the symbol of this name. The same name
            // again skips the drawing.
            m_emptySymbolName = state.symbol;
            refreshColours();
        }
    } else {
        m_footerLabel->setText(MenuCardRecent::footerText(int(matches.size()), int(entries.size()), searchText));
    }
    updateListHeight();
}

// Goes over all rows, so marking one clip clears the mark of the one before, and no copied id
// clears them all.
void MenuCardRecentTab::updateCopiedMarks()
{
    const std::optional<QString>& copied = m_presentation.copiedID();
    for (RecentClipRow* row : std::as_const(m_rows))
        row->copyButton()->setCopied(copied && *copied == row->idString());
}

void MenuCardRecentTab::updateAges()
{
    // Read once, so that the rows' ages are all counted from the same moment.
    const QDateTime now = m_services.clock.now();
    for (RecentClipRow* row : std::as_const(m_rows))
        row->setAge(now);
}

// Makes the list as tall as its shown rows, up to the cap. On a screen 1000 high the cap is 580:
// rows that come to 300 give 300, rows that come to 900 give 580 and scroll. A hidden list gets 0.
void MenuCardRecentTab::updateListHeight()
{
    int height = 0;
    if (!m_list->isHidden()) {
        // Before the tab is shown the list's width is not settled yet, so the constant stands in
        // for it.
        const int width = isVisible() ? m_list->width() : kUnplacedListWidth;
        const QScreen* shownOn = screen();
        // No screen counts as height 0, which brings the cap down to kMinimumListHeight.
        const int available = shownOn ? shownOn->availableGeometry().height() : 0;
        const int cap = MenuCardRecent::listHeightCap(available);
        // Rows shown or hidden since the last measure are counted only once the layout forgets it.
        m_rowsLayout->invalidate();
        height = m_rowsLayout->totalHeightForWidth(width);
        if (height > cap) {
            // Scrolling: the rows lose the scroll bar's width.
            height = cap;
        }
    }
    m_list->setFixedHeight(height);
    invalidateLayoutWhenChanged();
}

// Compares what decides the tab's height, the empty state's presence and the list's height, with
// the last values reported. isVisibleTo(this) gives the same answer while the menu is closed.
void MenuCardRecentTab::invalidateLayoutWhenChanged()
{
    const Shape shape { m_empty->isVisibleTo(this), m_list->height() };
    if (shape == m_shape)
        return;
    // Stored before the card is told: if that resizes the tab, the nested call finds an equal
    // shape and stops.
    m_shape = shape;
    // The card measures itself again right away: the size it asks for must already be the new one.
    layout()->invalidate();
    updateGeometry();
    m_presentation.invalidateLayout();
}

// The texts and the height may date from a time when the tab was hidden: ages have moved on, and
// the height was measured at kUnplacedListWidth instead of the real width.
void MenuCardRecentTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_services.clipboardHistory.startMonitoring();
    updateAges();
    updateListHeight();
}

void MenuCardRecentTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The rows' height depends on the width. Reacting to height as well would answer the change
    // that updateListHeight() itself brings about.
    if (event->oldSize().width() != width())
        updateListHeight();
}

void MenuCardRecentTab::changeEvent(QEvent* event)
{
    // A light or dark theme chosen while the program runs.
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
    QWidget::changeEvent(event);
}

// Symbols are pixmaps with their colour drawn in, and the palettes set below are altered copies,
// so neither follows a new theme unless it is made again here.
void MenuCardRecentTab::refreshColours()
{
    const int searchSide = QFontMetrics(ViewStyle::scaledFont(font(), 11, QFont::Medium)).height() - 2;
    const QColor tertiary = ViewStyle::tertiaryLabel(palette());
    m_searchSymbol->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("magnifyingglass"), searchSide, tertiary));
    m_clearButton->setIcon(
        QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("xmark.circle.fill"), searchSide, tertiary)));
    const int emptySide = QFontMetrics(ViewStyle::scaledFont(font(), 20)).height();
    // The name stays empty until applySearch() has shown the empty state once.
    if (!m_emptySymbolName.isEmpty())
        m_emptySymbol->setPixmap(ViewStyle::symbolPixmap(this, m_emptySymbolName, emptySide, tertiary));
    QPalette secondaryText = palette();
    secondaryText.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
    m_footerLabel->setPalette(secondaryText);
    m_emptyMessage->setPalette(secondaryText);
    QPalette accent = palette();
    // The button draws its text in the ButtonText role, so the highlight colour is put there to
    // make it look like a link.
    accent.setColor(QPalette::ButtonText, palette().color(QPalette::Highlight));
    m_fullHistoryButton->setPalette(accent);
}

// The label keeps its last text while the empty state shows, so visibility has to be asked first.
// The question is put relative to the tab, which gives an answer with the menu closed too.
QString MenuCardRecentTab::footerText() const
{
    return m_footer->isVisibleTo(this) ? m_footerLabel->text() : QString();
}

QString MenuCardRecentTab::emptyTitle() const
{
    return m_empty->isVisibleTo(this) ? m_emptyTitle->text() : QString();
}

// Empty while clips are listed, although the hidden label still holds the last message.
QString MenuCardRecentTab::emptyMessage() const
{
    return m_empty->isVisibleTo(this) ? m_emptyMessage->text() : QString();
}

bool MenuCardRecentTab::showsEmptyState() const
{
    return m_empty->isVisibleTo(this);
}

// Walks the history rather than m_rows, because a hash has no fixed order and the ids should come
// as the list shows them.
QList<QUuid> MenuCardRecentTab::shownClipIDs() const
{
    QList<QUuid> ids;
    for (const MenuCardRecent::Entry& entry : m_services.clipboardHistory.entries()) {
        const RecentClipRow* row = m_rows.value(entry.id);
        if (row && !row->isHidden())
            ids << entry.id;
    }
    return ids;
}

// Null for an unknown id and also for a clip that the search has filtered out.
QAbstractButton* MenuCardRecentTab::copyButton(const QUuid& id) const
{
    RecentClipRow* row = m_rows.value(id);
    return row && !row->isHidden() ? row->copyButton() : nullptr;
}

// Unlike copyButton(), this answers for rows hidden by the search too; an unknown id gives false.
bool MenuCardRecentTab::isMarkedCopied(const QUuid& id) const
{
    const RecentClipRow* row = m_rows.value(id);
    return row && row->copyButton()->isCopied();
}

// The text as of the last updateAges(), not counted anew; empty for an unknown id.
QString MenuCardRecentTab::sourceText(const QUuid& id) const
{
    const RecentClipRow* row = m_rows.value(id);
    return row ? row->sourceText() : QString();
}
