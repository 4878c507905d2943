/*
 * Builds the profile page once in the constructor, then refills it from the page model whenever
 * that model reports a change. The constructor lays out a header above two alternative bodies, one
 * for an empty memory and one with statistics, coach text and footer, and refresh() decides which
 * of them is visible. Colours are kept apart from content: applyColours() handles text and
 * applySymbolColours() handles drawn symbols, so a palette change can redo both without reading
 * the model again. The share sheet and the clear confirmation are created on demand, delete
 * themselves when closed, and are tracked by guarded pointers so that only one of each exists at a
 * time.
 */
#include "ui/memory/SaylorenProfileView.h"

#include "ui/common/AccentButton.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/common/VisualEffectView.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int kProfilePageSpacing = 16;
constexpr int kProfilePagePadding = 24;
const QString kProfileShareSymbol = QStringLiteral("square.and.arrow.up");

QFrame* profilePageDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain line is drawn in the widget's foreground role, so Mid makes it follow the palette
    // without any help from applyColours().
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The header's symbol painted with the brand gradient.
QPixmap profileBrandSymbol(int side, qreal ratio)
{
    QPixmap pixmap = SymbolIcon::tinted(QStringLiteral("brain.head.profile"), QSize(side, side), Qt::white, ratio);
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of what is already painted and replaces its colour, so the white
    // symbol serves only as a mask for the gradient.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const QRectF bounds(0, 0, side, side);
    painter.fillRect(bounds, OnboardingTheme::brandGradient(bounds));
    return pixmap;
}

} // namespace

// The dependencies are kept for later share sheets, and they hold plain references to the file
// chooser and the share picker, so both must outlive the page.
SaylorenProfileView::SaylorenProfileView(SaylorenProfileShareView::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
    , m_model(new ProfilePageModel(dependencies.services.memory, dependencies.services.learner, this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* backing
        = new VisualEffectView(VisualEffectView::Material::popover, VisualEffectView::BlendingMode::behindWindow, this);
    outer->addWidget(backing);
    auto* centring = new QVBoxLayout(backing);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QWidget(backing);
    // The content keeps its size however large the window grows, and the backing fills the rest.
    // With 24 of padding on each side, 480 by 430 leaves 432 by 382 for the column.
    frame->setFixedSize(kPageSize);
    centring->addWidget(frame, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(kProfilePagePadding, kProfilePagePadding, kProfilePagePadding, kProfilePagePadding);
    column->setSpacing(kProfilePageSpacing);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    QLabel* title = plainLabel(QStringLiteral("Sayloren Profile"), frame);
    title->setFont(ViewStyle::scaledFont(font(), 17, QFont::Bold));
    m_icon = new QLabel(frame);
    // The symbol is as high as a line of the title, so it scales along with the title's font.
    const int side = QFontMetrics(title->font()).height();
    m_icon->setPixmap(profileBrandSymbol(side, devicePixelRatioF()));
    m_shareButton = new QPushButton(SymbolIcon::icon(kProfileShareSymbol), QStringLiteral("Share Card"), frame);
    fillWithAccent(m_shareButton, kProfileShareSymbol, palette());
    m_doneButton = new QPushButton(QStringLiteral("Done"), frame);
    m_doneButton->setToolTip(QStringLiteral("Close (Ctrl+Esc)"));
    header->addWidget(m_icon);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_shareButton);
    header->addWidget(m_doneButton);
    column->addLayout(header);
    column->addWidget(profilePageDivider(frame));

    // Empty state.
    m_emptyState = new QWidget(frame);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 40, 0, 40);
    empty->setSpacing(16);
    empty->addStretch(1);
    m_waveform = new QLabel(m_emptyState);
    m_waveform->setAlignment(Qt::AlignHCenter);
    QLabel* emptyTitle = plainLabel(QStringLiteral("No transcriptions yet"), m_emptyState);
    emptyTitle->setFont(ViewStyle::scaledFont(font(), 13, QFont::Bold));
    emptyTitle->setAlignment(Qt::AlignHCenter);
    QLabel* emptyHint = plainLabel(QStringLiteral("Start dictating to build your Sayloren profile."), m_emptyState);
    emptyHint->setFont(ViewStyle::scaledFont(font(), 12));
    emptyHint->setAlignment(Qt::AlignHCenter);
    emptyHint->setWordWrap(true);
    // Labels in this list get the secondary text colour from applyColours(), so a new dimmed label
    // has to be added here instead of being coloured on the spot.
    m_secondaryLabels << emptyHint;
    empty->addWidget(m_waveform);
    empty->addWidget(emptyTitle);
    empty->addWidget(emptyHint);
    empty->addStretch(1);
    // Both bodies have stretch 1, but a hidden widget takes no room in a layout, so the visible
    // one gets all the height left under the header.
    column->addWidget(m_emptyState, 1);

    // Filled state: statistics, coach, footer.
    m_filledState = new QWidget(frame);
    auto* filled = new QVBoxLayout(m_filledState);
    filled->setContentsMargins(0, 0, 0, 0);
    filled->setSpacing(kProfilePageSpacing);
    auto* statistics = new QWidget(m_filledState);
    m_statistics = new QGridLayout(statistics);
    m_statistics->setContentsMargins(0, 8, 0, 8);
    m_statistics->setVerticalSpacing(8);
    // The label column takes the spare width, which pushes the values to the right edge.
    m_statistics->setColumnStretch(0, 1);
    filled->addWidget(statistics);
    filled->addWidget(profilePageDivider(m_filledState));

    auto* coach = new QVBoxLayout;
    coach->setContentsMargins(0, 4, 0, 4);
    coach->setSpacing(6);
    auto* coachTitleRow = new QHBoxLayout;
    coachTitleRow->setSpacing(6);
    m_coachTitle = plainLabel(QStringLiteral("Sayloren Coach"), m_filledState);
    m_coachTitle->setFont(ViewStyle::scaledFont(font(), 13, QFont::Bold));
    m_bulb = new QLabel(m_filledState);
    coachTitleRow->addWidget(m_bulb);
    coachTitleRow->addWidget(m_coachTitle);
    coachTitleRow->addStretch(1);
    coach->addLayout(coachTitleRow);
    m_coachLabel = plainLabel(QString(), m_filledState);
    m_coachLabel->setWordWrap(true);
    coach->addWidget(m_coachLabel);
    filled->addLayout(coach);
    filled->addWidget(profilePageDivider(m_filledState));

    auto* footer = new QHBoxLayout;
    m_clearButton = new QPushButton(QStringLiteral("Clear Profile"), m_filledState);
    // Changes a copy of the button's own palette, so that the other colour roles stay as they
    // were.
    QPalette red = m_clearButton->palette();
    red.setColor(QPalette::ButtonText, ViewStyle::systemRed());
    m_clearButton->setPalette(red);
    m_updatedLabel = plainLabel(QString(), m_filledState);
    m_updatedLabel->setFont(ViewStyle::scaledFont(font(), 10));
    m_secondaryLabels << m_updatedLabel;
    footer->addWidget(m_clearButton);
    footer->addStretch(1);
    footer->addWidget(m_updatedLabel);
    filled->addLayout(footer);
    filled->addStretch(1);
    column->addWidget(m_filledState, 1);

    connect(m_shareButton, &QPushButton::clicked, this, &SaylorenProfileView::showShareSheet);
    // Closes the whole top-level window that holds the page, not just this widget.
    connect(m_doneButton, &QPushButton::clicked, this, [this] { window()->close(); });
    // Ctrl+Escape stands for the other desktop's Command-Escape; Escape alone does nothing here.
    auto* closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this);
    closeShortcut->setContext(Qt::WindowShortcut);
    // Goes through the button, so the shortcut and a mouse click share one path.
    connect(closeShortcut, &QShortcut::activated, m_doneButton, &QPushButton::click);
    connect(m_clearButton, &QPushButton::clicked, this, &SaylorenProfileView::showClearConfirmation);
    connect(m_model, &ProfilePageModel::changed, this, &SaylorenProfileView::refresh);

    // The text colours need no call of their own here, because refresh() ends with applyColours().
    applySymbolColours();
    refresh();
}

// Reads the texts back from the grid and not from the model. The casts rely on refresh() putting a
// plain label in column 0 and an ElidedLabel in column 1, so a change of widget type there must be
// made here too.
QList<ProfilePageModel::Row> SaylorenProfileView::shownRows() const
{
    QList<ProfilePageModel::Row> rows;
    // QGridLayout does not lower its row count when items are taken out, so after a refresh with
    // fewer rows the last positions can be empty. That is why both items are tested.
    for (int row = 0; row < m_statistics->rowCount(); ++row) {
        QLayoutItem* label = m_statistics->itemAtPosition(row, 0);
        QLayoutItem* value = m_statistics->itemAtPosition(row, 1);
        if (label && value)
            rows.append(
                { static_cast<QLabel*>(label->widget())->text(), static_cast<ElidedLabel*>(value->widget())->text() });
    }
    return rows;
}

// Rebuilds all statistic rows instead of updating them, since the number of rows may differ from
// one change to the next. It runs at the end of the constructor and on each change signal of the
// model.
void SaylorenProfileView::refresh()
{
    const bool empty = m_model->isEmpty();
    m_emptyState->setVisible(empty);
    m_filledState->setVisible(!empty);

    // Taking the first item until none is left empties the grid; takeAt() hands over the layout
    // item but leaves the widget to its parent.
    while (QLayoutItem* item = m_statistics->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The label must leave the list before it is destroyed, or the next applyColours()
            // would follow a dangling pointer.
            m_secondaryLabels.removeAll(widget);
            // Deletion waits for the event loop, so the widget is also hidden to keep the old row
            // from showing beneath the new one until then.
            widget->deleteLater();
            widget->hide();
        }
        delete item;
    }
    m_valueLabels.clear();
    const QList<ProfilePageModel::Row> rows = m_model->statisticRows();
    for (int row = 0; row < rows.size(); ++row) {
        QLabel* label = plainLabel(rows[row].label, m_statistics->parentWidget());
        // A model name or a topic is outside text of any length: it is cut short, not the labels.
        auto* value = new ElidedLabel(Qt::ElideRight, m_statistics->parentWidget());
        value->setText(rows[row].value);
        value->setAlignment(Qt::AlignRight);
        m_statistics->addWidget(label, row, 0);
        m_statistics->addWidget(value, row, 1);
        // Only the label is dimmed; the value keeps the normal text colour.
        m_secondaryLabels << label;
    }

    m_coachLabel->setText(m_model->coachText());
    m_updatedLabel->setText(m_model->lastUpdatedText());
    // Has to come last: the new row labels have no secondary colour yet, and the coach text's
    // colour depends on whether the model has an insight now.
    applyColours();
}

// Starts from each label's own palette and replaces only the text role, taking the colour from the
// page's palette so that all labels follow the same theme.
void SaylorenProfileView::applyColours()
{
    for (QLabel* label : m_secondaryLabels) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(this->palette()));
        label->setPalette(palette);
    }
    // A real insight is shown in the primary colour; any other coach text is dimmed like a hint.
    QPalette coach = m_coachLabel->palette();
    coach.setColor(QPalette::WindowText,
        m_model->hasCoachInsight() ? ViewStyle::primary(palette()) : ViewStyle::secondaryLabel(palette()));
    m_coachLabel->setPalette(coach);
}

void SaylorenProfileView::applySymbolColours()
{
    // The symbols are drawn in the colours of the theme they were made in, so a new theme draws them again.
    m_waveform->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("waveform"), 32, ViewStyle::secondaryLabel(palette())));
    QPalette accent = m_coachTitle->palette();
    accent.setColor(QPalette::WindowText, ViewStyle::accent(palette()));
    m_coachTitle->setPalette(accent);
    m_bulb->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("lightbulb.fill"),
        QFontMetrics(m_coachTitle->font()).ascent(), ViewStyle::accent(palette())));
}

// The coach label is the last of the widgets used below to be created, so once it exists the
// others do too. The header's symbol is not redrawn, as its gradient is not taken from the
// palette.
void SaylorenProfileView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change can come while the constructor is still building the page.
    if (event->type() == QEvent::PaletteChange && m_coachLabel) {
        applyColours();
        applySymbolColours();
        fillWithAccent(m_shareButton, kProfileShareSymbol, palette());
    }
}

// Does nothing while a sheet is still there, so repeated clicks cannot stack sheets.
void SaylorenProfileView::showShareSheet()
{
    if (m_shareSheet)
        return;
    auto* sheet = new QDialog(this);
    // Closing destroys the sheet and the page in it, which also resets m_shareSheet to null and
    // lets the next call build a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Share Your Sayloren Profile"));
    sheet->setFixedSize(kShareSheetSize);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // A new page each time: the theme and the image start afresh.
    layout->addWidget(new SaylorenProfileShareView(m_deps, sheet));
    m_shareSheet = sheet;
    // Returns at once, without a nested event loop; the sheet blocks only the window it belongs
    // to.
    sheet->open();
}

// Only asks the question and returns; the memory is cleared later, from the button handler, if
// Clear was chosen.
void SaylorenProfileView::showClearConfirmation()
{
    if (m_clearConfirmation)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear all Sayloren memory?"),
        QStringLiteral("Clear all Sayloren memory?"), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("This will delete all stored transcriptions and profile data."));
    QPushButton* clear = box->addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel answers both Return and Escape, so a stray key press does not delete anything.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The answer arrives after this method has returned, so the handler holds a guarded pointer
    // and does nothing if the model has gone by then.
    QPointer<ProfilePageModel> model = m_model;
    connect(box, &QMessageBox::buttonClicked, this, [model, clear](QAbstractButton* button) {
        if (button == clear && model)
            model->clearMemory();
    });
    m_clearConfirmation = box;
    box->open();
}
