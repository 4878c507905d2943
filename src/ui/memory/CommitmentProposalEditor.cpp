/*
 * Shows waiting proposals as editable cards and keeps the cards in step with the store. The banner
 * listens for the store's change signal and matches cards to proposals by id, so that it makes,
 * updates or drops only what changed. Inside a card the fields pass the user's edits to a
 * ProposalEditorModel one by one, and the buttons ask that model to save or dismiss. Changes made
 * elsewhere come the other way, from reconcile() through follow() into the fields. The order of
 * set-up matters: fields get their first values before their signals are connected.
 */
#include "ui/memory/CommitmentProposalEditor.h"

#include "core/Clock.h"
#include "services/memory/CommitmentStore.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/common/VisualEffectView.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

constexpr int kEditorPadding = 14;
constexpr qreal kEditorCornerRadius = 12;
constexpr qreal kEditorShadowRadius = 8;
constexpr int kEditorPriorityWidth = 130;

QString editorPriorityTitle(CommitmentPriority priority)
{
    QString raw = commitmentPriorityRawValue(priority);
    if (!raw.isEmpty())
        raw[0] = raw[0].toUpper();
    return raw;
}

QLineEdit* editorField(const QString& placeholder, const QString& text, QWidget* parent)
{
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    return field;
}

} // namespace

// The model comes first because the due controls and the confidence label take their starting
// values from it. Its time is in the clock's own zone, so a day is that zone's day. The parameter
// is used rather than m_clock, which is declared after m_model and not yet bound at this point.
CommitmentProposalEditor::CommitmentProposalEditor(
    CommitmentStore& store, const CommitmentProposal& proposal, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(store, proposal, clock.now().toTimeZone(clock.timeZone()))
    , m_clock(clock)
{
    setMaximumWidth(kMaximumWidth);
    const int shadow = int(kEditorShadowRadius);
    auto* card = new QVBoxLayout(this);
    // A widget cannot paint outside its own rectangle, so the shadow's 8 points are part of the
    // margins: 14 + 8 = 22 on each side. At the maximum width of 520 the visible card is 504 wide
    // and its content 476.
    card->setContentsMargins(
        kEditorPadding + shadow, kEditorPadding + shadow, kEditorPadding + shadow, kEditorPadding + shadow);
    card->setSpacing(9);
    auto* header = new QHBoxLayout();
    m_sparkles = new QLabel(this);
    header->addWidget(m_sparkles);
    header->addWidget(
        plainLabel(QStringLiteral("Possible follow-up"), ViewStyle::scaledFont(font(), 13, QFont::DemiBold), this));
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("Dismiss"));
    m_close->setAccessibleName(QStringLiteral("Dismiss"));
    connect(m_close, &QToolButton::clicked, this, &CommitmentProposalEditor::dismiss);
    header->addWidget(m_close);
    card->addLayout(header);

    m_task = editorField(QStringLiteral("Task"), proposal.task, this);
    card->addWidget(m_task);
    auto* people = new QHBoxLayout();
    m_person = editorField(QStringLiteral("Person (optional)"), proposal.person, this);
    m_context = editorField(QStringLiteral("Context"), proposal.context, this);
    people->addWidget(m_person);
    people->addWidget(m_context);
    card->addLayout(people);

    auto* controls = new QHBoxLayout();
    m_priority = new QComboBox(this);
    m_priority->setAccessibleName(QStringLiteral("Priority"));
    m_priority->setFixedWidth(kEditorPriorityWidth);
    // The picker's entries follow the order of this list, and an index is translated through it in
    // both directions; the two must stay aligned.
    m_priorities = allCommitmentPriorities();
    for (CommitmentPriority priority : std::as_const(m_priorities))
        m_priority->addItem(editorPriorityTitle(priority));
    // A priority missing from the list gives -1, which leaves the picker without a selection.
    m_priority->setCurrentIndex(int(m_priorities.indexOf(proposal.priority)));
    controls->addWidget(m_priority);
    m_dueToggle = new QCheckBox(QStringLiteral("Due"), this);
    m_dueToggle->setChecked(m_model.dueEnabled());
    controls->addWidget(m_dueToggle);
    m_duePicker = new QDateEdit(m_model.dueDate().date(), this);
    m_duePicker->setCalendarPopup(true);
    m_duePicker->setAccessibleName(QStringLiteral("Due date"));
    m_duePicker->setVisible(m_model.dueEnabled());
    controls->addWidget(m_duePicker);
    m_confidence = plainLabel(m_model.confidenceText(), ViewStyle::scaledFont(font(), 11), this);
    controls->addWidget(m_confidence);
    controls->addStretch(1);
    m_dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    connect(m_dismiss, &QPushButton::clicked, this, &CommitmentProposalEditor::dismiss);
    controls->addWidget(m_dismiss);
    m_save = new QPushButton(QStringLiteral("Save task"), this);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &CommitmentProposalEditor::save);
    controls->addWidget(m_save);
    card->addLayout(controls);

    m_source = plainLabel(QStringLiteral("Source: “") + proposal.sourceSentence + QStringLiteral("”"),
        ViewStyle::scaledFont(font(), 11), this);
    m_source->setWordWrap(true);
    // A word longer than the card is cut at its edge instead of widening it.
    m_source->setMinimumWidth(1);
    m_source->setMaximumHeight(2 * QFontMetrics(m_source->font()).lineSpacing());
    card->addWidget(m_source);
    paintColours();

    // Signals of the user's own edits only: a value set by the program writes nothing back.
    connect(m_task, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setTask(text); });
    connect(m_person, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setPerson(text); });
    connect(m_context, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setContext(text); });
    connect(
        m_priority, &QComboBox::activated, this, [this](int index) { m_model.setPriority(m_priorities.value(index)); });
    // toggled and dateChanged also fire for values set by the program, unlike textEdited and
    // activated. The starting values above therefore have to be set before these connections are
    // made.
    connect(m_dueToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_model.setDueEnabled(on);
        m_duePicker->setVisible(on);
    });
    connect(m_duePicker, &QDateEdit::dateChanged, this, [this](const QDate& day) { m_model.setDueDay(day); });
}

void CommitmentProposalEditor::paintColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    m_sparkles->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("sparkles"), 16, ViewStyle::primary(palette())));
    m_close->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("xmark"), 12, secondary)));
    // A colour set on the label itself no longer follows the card's palette, so it has to be set
    // again after each theme change.
    for (QLabel* label : { m_confidence, m_source }) {
        QPalette textPalette = label->palette();
        textPalette.setColor(QPalette::WindowText, secondary);
        label->setPalette(textPalette);
    }
}

void CommitmentProposalEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor still runs. m_source is the last made of
    // the widgets that paintColours() touches, so once it is set the others exist too.
    if (event->type() == QEvent::PaletteChange && m_source)
        paintColours();
}

// Both the close button and the Dismiss button end here. The card does not remove itself; the
// banner takes it away once its proposal is no longer among the pending ones.
void CommitmentProposalEditor::dismiss()
{
    m_model.dismiss();
}

void CommitmentProposalEditor::save()
{
    // The time is read at the click, not taken from when the card was made.
    m_model.save(m_clock.now());
}

void CommitmentProposalEditor::follow(const CommitmentProposal& stored)
{
    if (stored == m_model.proposal())
        return;
    m_model.follow(stored);
    // Set by the program: none of these signals a user edit, so nothing goes back to the store.
    for (const auto& [field, text] : { std::pair { m_task, stored.task }, std::pair { m_person, stored.person },
             std::pair { m_context, stored.context } }) {
        // setText() moves the cursor to the end and clears the undo history even for an equal
        // text, so a field that already matches is left alone.
        if (field->text() != text)
            field->setText(text);
    }
    m_priority->setCurrentIndex(int(m_priorities.indexOf(stored.priority)));
}

void CommitmentProposalEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape
        = QRectF(rect()).adjusted(kEditorShadowRadius, kEditorShadowRadius, -kEditorShadowRadius, -kEditorShadowRadius);
    // The shadow goes first so that the card's fill lies over it. With no offset it is even on all
    // sides, like the margins kept for it.
    OnboardingTheme::paintShadow(
        painter, shape, kEditorCornerRadius, QColor(0, 0, 0, 84), kEditorShadowRadius, QPointF(0, 0));
    QPainterPath path;
    path.addRoundedRect(shape, kEditorCornerRadius, kEditorCornerRadius);
    QColor material = VisualEffectView::fill(VisualEffectView::Material::popover, palette());
    material.setAlphaF(float(VisualEffectView::kOpacity));
    painter.fillPath(path, material);
}

CommitmentProposalBanner::CommitmentProposalBanner(CommitmentStore& store, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_clock(clock)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The cards' shadow margins keep them apart.
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignHCenter);
    connect(&store, &CommitmentStore::pendingProposalsChanged, this, &CommitmentProposalBanner::reconcile);
    // The signal tells only of later changes; proposals already waiting get their cards here.
    reconcile();
}

QList<CommitmentProposalEditor*> CommitmentProposalBanner::editors() const
{
    // Read from the layout because the hash of cards has no order.
    QList<CommitmentProposalEditor*> editors;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* editor = qobject_cast<CommitmentProposalEditor*>(m_layout->itemAt(i)->widget()))
            editors.append(editor);
    return editors;
}

void CommitmentProposalBanner::reconcile()
{
    const QList<CommitmentProposal> proposals = m_store.pendingProposals();
    QHash<QUuid, CommitmentProposalEditor*> kept;
    for (const CommitmentProposal& proposal : proposals) {
        // take() empties m_editors of the cards still needed, so what is left afterwards has no
        // proposal. With cards A and B and pending proposals B and C, B is kept and updated, C is
        // made, and A remains to be removed. An id must occur only once in the list, since the
        // hash holds one card for it.
        CommitmentProposalEditor* editor = m_editors.take(proposal.id);
        if (editor)
            editor->follow(proposal);
        else
            editor = new CommitmentProposalEditor(m_store, proposal, m_clock, this);
        kept.insert(proposal.id, editor);
    }
    // Later: the card may be the one whose button took its proposal away.
    for (CommitmentProposalEditor* gone : std::as_const(m_editors)) {
        // Taken out and hidden at once, so the gap closes before the deferred deletion happens.
        m_layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_editors = kept;
    for (int i = 0; i < proposals.size(); ++i) {
        CommitmentProposalEditor* editor = m_editors.value(proposals[i].id);
        // When step i starts, places 0 to i - 1 are already right, so inserting at i gives the
        // store's order. For a card just made, which is in no layout yet, the removal does
        // nothing.
        m_layout->removeWidget(editor);
        m_layout->insertWidget(i, editor, 0, Qt::AlignHCenter);
        // A child made after its parent was shown stays hidden until it is shown itself.
        editor->show();
    }
}
