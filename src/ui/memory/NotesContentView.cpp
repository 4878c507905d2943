/*
 * Shows the notes page: a sidebar with search and list beside an editor for the selected note,
 * both driven by one NotesPageModel. Clicks, typing and menu choices go to the model, and its
 * signals lead back to showList, loadEditor, showSelectedNote and showAIState, which update the
 * widgets. The model holds the selection, not the list view, and the row delegate asks for it
 * while painting. The widgets must be built before these show methods run, because they use the
 * members without null checks.
 */
#include "ui/memory/NotesContentView.h"

#include "core/Clock.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/memory/NotesManager.h"
#include "services/settings/AppSettings.h"
#include "ui/common/Divider.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kNotesSidebarWidth = 240;
constexpr int kNotesStandardInset = 16;
constexpr int kNotesSearchBottomInset = 10;
constexpr int kNotesEditorInset = 20;
constexpr int kNotesBannerBottomInset = 6;
constexpr int kNotesRowVerticalInset = 6;
constexpr int kNotesRowHorizontalInset = 10;
constexpr int kNotesRowLineSpacing = 4;
constexpr int kNotesRowStarSpacing = 6;
constexpr int kNotesRowCornerRadius = 8;
constexpr int kNotesEmptySymbolSide = 22;
constexpr int kNotesNoSelectionSymbolSide = 60;
constexpr int kNotesButtonSymbolSide = 16;
// The spinners' sides, from the indicator's 32 points scaled as the page's two indicators are.
constexpr int kNotesMenuSpinnerSide = 18;
constexpr int kNotesToolbarSpinnerSide = 19;

QColor notesFavoriteYellow()
{
    return QColor(255, 204, 0);
}

// The colour is taken from the page's palette, not from the widget's own, which an earlier call
// may already have changed. Both roles are set because labels draw with WindowText and text fields
// with Text.
void paintNotesSecondary(QWidget* widget, const QPalette& page)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(page));
    palette.setColor(QPalette::Text, ViewStyle::secondaryLabel(page));
    widget->setPalette(palette);
}

// An indeterminate progress indicator: a quarter arc turning once a second.
class NotesBusySpinner : public QWidget
{
public:
    // The end values are doubles, so the animation delivers fractions of a degree, and a loop
    // count of -1 repeats it without end. It isn't started here: showing the widget does that.
    NotesBusySpinner(int side, QWidget* parent)
        : QWidget(parent)
        , m_turn(new QVariantAnimation(this))
    {
        setFixedSize(side, side);
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1000);
        m_turn->setLoopCount(-1);
        QObject::connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
            m_angle = angle.toDouble();
            update();
        });
    }

protected:
    // The animation runs only while the spinner is on show, so a hidden one causes no repaints.
    // Hiding a parent also sends the hide event, and showing it again restarts the turn.
    void showEvent(QShowEvent*) override { m_turn->start(); }
    void hideEvent(QHideEvent*) override { m_turn->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An eighth of the width, but at least 2: a side of 18 gives 2.25.
        const qreal pen = qMax(2.0, width() / 8.0);
        // A stroke lies half outside its path, so without this inset the widget's edge would cut
        // the ring off.
        const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
        painter.setPen(QPen(ViewStyle::separator(palette()), pen));
        painter.drawEllipse(ring);
        painter.setPen(QPen(ViewStyle::secondaryLabel(palette()), pen, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so the minus
        // makes the arc travel clockwise. At an angle of 90 the start is -1440, which is six
        // o'clock; the span stays 1440, a quarter of the circle.
        painter.drawArc(ring, int(-m_angle * 16), 90 * 16);
    }

private:
    QVariantAnimation* m_turn;
    double m_angle = 0;
};

} // namespace

// The sidebar's rows. An edit that keeps the same notes in the same order updates the rows in place,
// so typing neither resets the list's scroll position nor rebuilds it.
class NotesListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // A valid parent is itself a row, and rows of a flat list have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_notes.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_notes.size())
            return {};
        // The delegate paints from note() and doesn't use this role; the title is here for the
        // view itself, for example to find a row by typed letters.
        if (role == Qt::DisplayRole)
            return NotesPageModel::rowTitle(m_notes[index.row()]);
        return {};
    }
    // Does no range check, so the row must exist. The reference points into m_notes and must not
    // be kept across a call of setNotes.
    const Note& note(int row) const { return m_notes[row]; }
    void setNotes(const QList<Note>& notes)
    {
        // The sizes are compared first because this form of std::equal reads as many elements from
        // the second list as the first one has. Only ids count: a new title for the same two notes
        // is an in-place update, while the same two in swapped order are a reset.
        const bool sameRows = notes.size() == m_notes.size()
            && std::equal(notes.cbegin(), notes.cend(), m_notes.cbegin(),
                [](const Note& a, const Note& b) { return a.id == b.id; });
        if (!sameRows) {
            beginResetModel();
            m_notes = notes;
            endResetModel();
            return;
        }
        // The new notes must be in place before dataChanged goes out, because views read the rows
        // again in answer to it.
        m_notes = notes;
        // With no rows the last index would be -1, so going from empty to empty sends nothing.
        if (!m_notes.isEmpty())
            emit dataChanged(index(0), index(int(m_notes.size()) - 1));
    }

private:
    QList<Note> m_notes;
};

namespace {

// Paints a row straight from the note in the list model, and takes the highlight from the page
// model. Both are kept as references, so they have to exist for as long as rows are painted.
class NotesRowDelegate : public QStyledItemDelegate
{
public:
    NotesRowDelegate(const NotesPageModel& page, const NotesListModel& rows, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_page(page)
        , m_rows(rows)
    { }

    // Depends on the font and not on the row, which the list's uniform item sizes require. With a
    // title height of 16 and a caption height of 13 a row is 6 * 2 + 16 + 4 + 13 = 45 high. paint
    // places its two lines with the same fonts and spacing, so a change in one needs the same
    // change in the other.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics title(titleFont(option.font));
        const QFontMetrics caption(captionFont(option.font));
        return QSize(
            kNotesSidebarWidth, kNotesRowVerticalInset * 2 + title.height() + kNotesRowLineSpacing + caption.height());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Note& note = m_rows.note(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        if (m_page.isSelected(note)) {
            QPainterPath shape;
            shape.addRoundedRect(row, kNotesRowCornerRadius, kNotesRowCornerRadius);
            painter->fillPath(shape, ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.1));
        }
        // The bottom isn't inset, because both lines are placed downwards from the top by their
        // own heights.
        const QRect content
            = row.adjusted(kNotesRowHorizontalInset, kNotesRowVerticalInset, -kNotesRowHorizontalInset, 0);
        const QFont title = titleFont(option.font);
        const QFont caption = captionFont(option.font);
        const QFontMetrics titleMetrics(title);
        // Only the title line starts at x, which moves right past a star; the body line below
        // keeps the full width.
        int x = content.left();
        if (note.isFavorite) {
            const int side = QFontMetrics(caption).height();
            // The star is as high as the caption font and is drawn at the device's pixel ratio, so
            // it stays sharp on dense screens.
            const QPixmap star = SymbolIcon::tinted(QStringLiteral("star.fill"), QSize(side, side),
                notesFavoriteYellow(), painter->device()->devicePixelRatioF());
            // Centres the star on the title line: a line of 16 and a star of 12 put it 2 below the
            // top.
            painter->drawPixmap(x, content.top() + (titleMetrics.height() - side) / 2, star);
            x += side + kNotesRowStarSpacing;
        }
        painter->setFont(title);
        painter->setPen(ViewStyle::primary(option.palette));
        // The width is what remains to the right of x, so a title behind a star is elided sooner.
        const QRect titleRect(x, content.top(), content.right() - x, titleMetrics.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(oneLine(NotesPageModel::rowTitle(note)), Qt::ElideRight, titleRect.width()));
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(ViewStyle::secondaryLabel(option.palette));
        const QRect bodyRect(content.left(), content.top() + titleMetrics.height() + kNotesRowLineSpacing,
            content.width(), captionMetrics.height());
        painter->drawText(bodyRect, Qt::AlignLeft | Qt::AlignVCenter,
            captionMetrics.elidedText(oneLine(NotesPageModel::rowBody(note)), Qt::ElideRight, bodyRect.width()));
        painter->restore();
    }

private:
    static QFont titleFont(const QFont& base) { return ViewStyle::scaledFont(base, 13, QFont::Medium); }
    static QFont captionFont(const QFont& base) { return ViewStyle::scaledFont(base, 10); }
    // One line: a body's first line breaks go, and drawText never interprets markup.
    static QString oneLine(const QString& text)
    {
        // A row shows only a short piece of text, so the cut at 400 characters spares replacing
        // and measuring the whole of a long body at each repaint.
        QString line = text.left(400);
        line.replace(u'\n', u' ');
        return line;
    }

    const NotesPageModel& m_page;
    const NotesListModel& m_rows;
};

} // namespace

// Gives nothing until both the notes manager and the engine exist, so a caller has to check the
// result before making the page.
std::optional<NotesContentView::Dependencies> NotesContentView::sharedServices()
{
    NotesManager* notes = NotesManager::shared();
    AIEnhancementEngine* engine = AIEnhancementEngine::shared();
    if (!notes || !engine)
        return std::nullopt;
    return Dependencies { *notes, Clock::shared(), AppSettings::shared(), *engine };
}

// The model is made in the initialiser list because the build methods already connect widgets to
// it and hand it to the row delegate.
NotesContentView::NotesContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(new NotesPageModel(dependencies, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    row->addWidget(makeDivider(Qt::Vertical, this));
    row->addWidget(buildDetail(), 1);

    connect(m_model, &NotesPageModel::listChanged, this, &NotesContentView::showList);
    // A replaced selection changes both sides: the editor needs the other text and the list has to
    // move its highlight.
    connect(m_model, &NotesPageModel::selectionReplaced, this, [this] {
        loadEditor();
        showList();
    });
    // An edit of the selected note doesn't go through loadEditor, which would reset the cursor
    // while the user types.
    connect(m_model, &NotesPageModel::selectedNoteEdited, this, &NotesContentView::showSelectedNote);
    connect(m_model, &NotesPageModel::aiStateChanged, this, &NotesContentView::showAIState);
    // The signals only report later changes, so the first state is shown by hand, after all the
    // widgets exist.
    paintSymbols();
    showList();
    loadEditor();
}

QWidget* NotesContentView::buildSidebar()
{
    const QFont base = font();
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("notesSidebar"));
    sidebar->setFixedWidth(kNotesSidebarWidth);
    sidebar->setBackgroundRole(QPalette::Window);
    sidebar->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kNotesStandardInset, kNotesStandardInset, kNotesStandardInset, kNotesStandardInset);
    header->addWidget(
        plainLabel(QStringLiteral("My Notes"), ViewStyle::scaledFont(base, 13, QFont::DemiBold), sidebar));
    header->addStretch(1);
    m_newNote = new QToolButton(sidebar);
    m_newNote->setObjectName(QStringLiteral("newNote"));
    m_newNote->setToolTip(QStringLiteral("Create New Note"));
    connect(m_newNote, &QToolButton::clicked, this, &NotesContentView::createNote);
    header->addWidget(m_newNote);
    column->addLayout(header);

    m_search = new QLineEdit(sidebar);
    m_search->setObjectName(QStringLiteral("notesSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search notes..."));
    // The field filters nothing itself: the model keeps the search text, and showList asks it for
    // the notes that match.
    connect(m_search, &QLineEdit::textChanged, m_model, &NotesPageModel::setSearchText);
    auto* search = new QHBoxLayout;
    search->setContentsMargins(kNotesStandardInset, 0, kNotesStandardInset, kNotesSearchBottomInset);
    search->addWidget(m_search);
    column->addLayout(search);
    column->addWidget(makeDivider(Qt::Horizontal, sidebar));

    // The order of adding matters: the empty message becomes page 0 and the list page 1, and
    // showList chooses between them by number.
    m_listStack = new QStackedWidget(sidebar);
    auto* empty = new QWidget(m_listStack);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    m_emptyListSymbol = new QLabel(empty);
    m_emptyListSymbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyListSymbol);
    m_emptyListMessage = plainLabel(QString(), ViewStyle::scaledFont(base, 10), empty);
    m_emptyListMessage->setObjectName(QStringLiteral("emptyListMessage"));
    m_emptyListMessage->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyListMessage);
    emptyColumn->addStretch(1);
    m_listStack->addWidget(empty);

    m_list = new QListView(m_listStack);
    m_list->setObjectName(QStringLiteral("notesList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view keeps no selection of its own, which could disagree with the model's. A click goes
    // to the model's select, and the delegate paints whichever note the model then calls selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the view measure one row and use its size for the rest, which keeps long lists quick to
    // lay out.
    m_list->setUniformItemSizes(true);
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    m_list->setAutoFillBackground(false);
    // setModel and setItemDelegate take no ownership, so the list is made the parent of both
    // objects and deletes them.
    m_listModel = new NotesListModel(m_list);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new NotesRowDelegate(*m_model, *m_listModel, m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            m_model->select(m_listModel->note(index.row()));
    });
    m_listStack->addWidget(m_list);
    column->addWidget(m_listStack, 1);
    return sidebar;
}

// Page 0 is the notice that no note is selected and page 1 the editor; loadEditor chooses by these
// numbers. The editor is built at once, so its fields exist even while no note is selected.
QWidget* NotesContentView::buildDetail()
{
    const QFont base = font();
    m_detailStack = new QStackedWidget(this);
    m_detailStack->setObjectName(QStringLiteral("notesDetail"));
    m_detailStack->setBackgroundRole(QPalette::Base);
    m_detailStack->setAutoFillBackground(true);

    auto* none = new QWidget(m_detailStack);
    auto* noneColumn = new QVBoxLayout(none);
    noneColumn->setSpacing(12);
    noneColumn->addStretch(1);
    m_noSelectionSymbol = new QLabel(none);
    m_noSelectionSymbol->setAlignment(Qt::AlignCenter);
    noneColumn->addWidget(m_noSelectionSymbol);
    QLabel* heading
        = plainLabel(QStringLiteral("No Note Selected"), ViewStyle::scaledFont(base, 13, QFont::DemiBold), none);
    heading->setAlignment(Qt::AlignCenter);
    noneColumn->addWidget(heading);
    QLabel* hint = plainLabel(
        QStringLiteral("Select a note from the sidebar or create a new one."), ViewStyle::scaledFont(base, 11), none);
    hint->setAlignment(Qt::AlignCenter);
    paintNotesSecondary(hint, palette());
    noneColumn->addWidget(hint);
    noneColumn->addStretch(1);
    m_detailStack->addWidget(none);
    m_detailStack->addWidget(buildEditor());
    return m_detailStack;
}

// Builds either menu from the same actions; second chooses the titles and sets the last action
// apart with a separator.
QMenu* NotesContentView::buildAIMenu(bool second, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (NoteAIAction action : NoteAIActions::allCases()) {
        if (second && action == NoteAIAction::professional)
            menu->addSeparator();
        QString title = second ? NoteAIActions::secondMenuTitle(action) : NoteAIActions::firstMenuTitle(action);
        // A single ampersand in a menu title marks a shortcut letter and isn't shown. Doubled, it
        // appears as typed in "Clean Up & Format".
        title.replace(u'&', QStringLiteral("&&"));
        connect(menu->addAction(title), &QAction::triggered, this, [this, action] {
            // The note is looked up when the item is chosen, not when the menu is built, so one
            // menu serves whichever note is selected by then. With none selected nothing happens.
            if (const std::optional<Note>& selected = m_model->selectedNote())
                runAIAction(action, *selected);
        });
    }
    return menu;
}

QWidget* NotesContentView::buildEditor()
{
    const QFont base = font();
    auto* editor = new QWidget(m_detailStack);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(kNotesEditorInset, kNotesEditorInset, kNotesEditorInset, kNotesEditorInset);
    m_title = new QLineEdit(editor);
    m_title->setObjectName(QStringLiteral("noteTitle"));
    m_title->setFrame(false);
    m_title->setPlaceholderText(QStringLiteral("Note Title"));
    m_title->setFont(ViewStyle::scaledFont(base, 17, QFont::Bold));
    // textEdited reports only the user's typing, not a setText from code, so loading a title
    // doesn't come back as an edit.
    connect(m_title, &QLineEdit::textEdited, m_model, &NotesPageModel::editTitle);
    toolbar->addWidget(m_title, 1);

    m_favorite = new QToolButton(editor);
    m_favorite->setObjectName(QStringLiteral("favorite"));
    m_favorite->setToolTip(QStringLiteral("Toggle Favorite"));
    connect(m_favorite, &QToolButton::clicked, m_model, &NotesPageModel::toggleFavorite);
    toolbar->addWidget(m_favorite);

    m_firstAIMenu = new QToolButton(editor);
    m_firstAIMenu->setObjectName(QStringLiteral("aiAssistMenu"));
    m_firstAIMenu->setToolTip(QStringLiteral("AI assist: summarize, extract todos, clean up"));
    m_firstAIMenu->setPopupMode(QToolButton::InstantPopup);
    m_firstAIMenu->setMenu(buildAIMenu(false, m_firstAIMenu));
    // The spinner sits in a layout inside the button, which keeps it centred on the button's face.
    auto* firstLayout = new QHBoxLayout(m_firstAIMenu);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    m_firstAISpinner = new NotesBusySpinner(kNotesMenuSpinnerSide, m_firstAIMenu);
    firstLayout->addWidget(m_firstAISpinner, 0, Qt::AlignCenter);
    toolbar->addWidget(m_firstAIMenu);

    m_secondAIMenu = new QToolButton(editor);
    m_secondAIMenu->setObjectName(QStringLiteral("aiHelperMenu"));
    m_secondAIMenu->setText(QStringLiteral("AI"));
    m_secondAIMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_secondAIMenu->setToolTip(
        QStringLiteral("AI helper — uses your selected enhancement model (hosted free available)"));
    m_secondAIMenu->setPopupMode(QToolButton::InstantPopup);
    m_secondAIMenu->setMenu(buildAIMenu(true, m_secondAIMenu));
    toolbar->addWidget(m_secondAIMenu);

    m_toolbarSpinner = new NotesBusySpinner(kNotesToolbarSpinnerSide, editor);
    m_toolbarSpinner->setObjectName(QStringLiteral("rewriteSpinner"));
    toolbar->addWidget(m_toolbarSpinner);

    m_delete = new QToolButton(editor);
    m_delete->setObjectName(QStringLiteral("deleteNote"));
    m_delete->setToolTip(QStringLiteral("Delete Note"));
    connect(m_delete, &QToolButton::clicked, this, &NotesContentView::deleteSelectedNote);
    toolbar->addWidget(m_delete);
    column->addLayout(toolbar);

    // Whether the banner shows is decided in showAIState, from the model's error; Dismiss only
    // tells the model to drop that error.
    m_banner = new QWidget(editor);
    m_banner->setObjectName(QStringLiteral("rewriteErrorBanner"));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(kNotesEditorInset, 0, kNotesEditorInset, kNotesBannerBottomInset);
    banner->setSpacing(6);
    m_bannerSymbol = new QLabel(m_banner);
    banner->addWidget(m_bannerSymbol);
    const QFont caption = ViewStyle::scaledFont(base, 10);
    m_bannerMessage = plainLabel(QString(), caption, m_banner);
    m_bannerMessage->setObjectName(QStringLiteral("rewriteError"));
    m_bannerMessage->setWordWrap(true);
    paintNotesSecondary(m_bannerMessage, palette());
    banner->addWidget(m_bannerMessage, 1);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_banner);
    dismiss->setObjectName(QStringLiteral("dismissError"));
    dismiss->setFlat(true);
    dismiss->setFont(caption);
    dismiss->setCursor(Qt::PointingHandCursor);
    QPalette link = dismiss->palette();
    // The flat button takes the page's link colour, so it reads as a link beside the message.
    link.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
    dismiss->setPalette(link);
    connect(dismiss, &QPushButton::clicked, m_model, &NotesPageModel::dismissError);
    banner->addWidget(dismiss);
    column->addWidget(m_banner);
    column->addWidget(makeDivider(Qt::Horizontal, editor));

    m_body = new QPlainTextEdit(editor);
    m_body->setObjectName(QStringLiteral("noteBody"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setFont(ViewStyle::scaledFont(base, 13));
    // The margin belongs to the document rather than to a layout around the field, so the text is
    // inset while the scroll bar stays at the edge.
    m_body->document()->setDocumentMargin(kNotesEditorInset);
    // QPlainTextEdit has no signal for typing alone: textChanged also fires when code sets the
    // text, so loadEditor has to block it. Each change hands the model the whole body.
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { m_model->editContent(m_body->toPlainText()); });
    column->addWidget(m_body, 1);
    return editor;
}

void NotesContentView::runAIAction(NoteAIAction action, const Note& note)
{
    m_model->runAIAction(action, note);
}

void NotesContentView::createNote()
{
    m_model->createNote();
    // The focus leaves the button or the search field, so what is typed next goes into the title.
    m_title->setFocus();
}

void NotesContentView::deleteSelectedNote()
{
    m_model->deleteSelectedNote();
}

void NotesContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each show, also when the window comes back from being minimised, so appear() must
    // bear repeated calls.
    m_model->appear();
}

void NotesContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Icons and pixmaps have their colours painted in and don't follow the palette, so a change of
    // theme has to draw them anew.
    if (event->type() == QEvent::PaletteChange)
        paintSymbols();
}

void NotesContentView::paintSymbols()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    m_newNote->setIcon(QIcon(ViewStyle::symbolPixmap(
        this, QStringLiteral("square.and.pencil"), kNotesButtonSymbolSide, ViewStyle::primary(palette()))));
    m_emptyListSymbol->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("note.text"), kNotesEmptySymbolSide, secondary));
    m_noSelectionSymbol->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("note.text.badge.plus"), kNotesNoSelectionSymbolSide, secondary));
    const QIcon sparkles(ViewStyle::symbolPixmap(
        this, QStringLiteral("sparkles"), kNotesButtonSymbolSide, ViewStyle::primary(palette())));
    m_firstAIMenu->setIcon(sparkles);
    m_secondAIMenu->setIcon(sparkles);
    m_delete->setIcon(
        QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("trash"), kNotesButtonSymbolSide, ViewStyle::systemRed())));
    m_bannerSymbol->setPixmap(ViewStyle::symbolPixmap(
        this, QStringLiteral("exclamationmark.triangle.fill"), kNotesButtonSymbolSide, ViewStyle::systemOrange()));
    // The star and the AI controls depend on the model as well as on the palette, so their own
    // methods set them.
    showSelectedNote();
    showAIState();
}

// Brings the rows, the empty message and the visible page in line with the model's filtered notes.
// The message is set even while the list shows, so it is already right when the last match
// disappears.
void NotesContentView::showList()
{
    const QList<Note> notes = m_model->filteredNotes();
    m_listModel->setNotes(notes);
    m_emptyListMessage->setText(m_model->emptyListMessage());
    paintNotesSecondary(m_emptyListMessage, palette());
    m_listStack->setCurrentIndex(notes.isEmpty() ? 0 : 1);
    m_list->viewport()->update();
}

void NotesContentView::loadEditor()
{
    const std::optional<Note>& note = m_model->selectedNote();
    // The page numbers follow the order in which buildDetail added them.
    m_detailStack->setCurrentIndex(note ? 1 : 0);
    {
        // Text goes into the fields only when another note, or a rewrite, arrives: typing keeps its
        // cursor and undo history.
        const QSignalBlocker titleBlocker(m_title);
        // setPlainText emits textChanged, which would send the loaded text to the model as an
        // edit. The blockers end with this inner block, so typing is heard again afterwards.
        const QSignalBlocker bodyBlocker(m_body);
        m_title->setText(note ? note->title : QString());
        // Without a note both fields are emptied, so nothing of the previous one stays behind the
        // notice.
        m_body->setPlainText(note ? note->content : QString());
    }
    // The star and the AI controls depend on the selected note too, and setting the text doesn't
    // touch them.
    showSelectedNote();
    showAIState();
}

// Handles what can change about the selected note without new text for the fields: the star button
// and the row's look. With no selection the star gets the secondary colour.
void NotesContentView::showSelectedNote()
{
    const bool favorite = m_model->selectedNote() && m_model->selectedNote()->isFavorite;
    m_favorite->setIcon(QIcon(ViewStyle::symbolPixmap(this, m_model->favoriteSymbol(), kNotesButtonSymbolSide,
        favorite ? notesFavoriteYellow() : ViewStyle::secondaryLabel(palette()))));
    // The highlight isn't part of the list model's data, so the rows are repainted explicitly to
    // let the delegate ask for the selection again.
    m_list->viewport()->update();
}

void NotesContentView::showAIState()
{
    // Busy and enabled are asked separately: the first governs the spinners, the second whether
    // the menus can be opened.
    const bool busy = m_model->aiBusy();
    const bool enabled = m_model->aiMenusEnabled();
    m_firstAIMenu->setEnabled(enabled);
    m_secondAIMenu->setEnabled(enabled);
    // The spinner takes the icon's place in a button of the same size.
    if (!busy)
        m_firstAIMenu->setMinimumSize(m_firstAIMenu->sizeHint());
    // This button has no text, so the text-only style leaves its face blank beneath the spinner.
    m_firstAIMenu->setToolButtonStyle(busy ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    // Inside a page that isn't showing this only marks the spinner as wanted; its show event, and
    // with it the animation, waits until the page appears.
    m_firstAISpinner->setVisible(busy);
    m_toolbarSpinner->setVisible(busy);
    const std::optional<QString>& error = m_model->aiError();
    // The presence of an error counts, not its text, so one with an empty message still opens the
    // banner.
    m_banner->setVisible(error.has_value());
    m_bannerMessage->setText(error.value_or(QString()));
}
