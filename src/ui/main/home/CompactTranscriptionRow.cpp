/*
 * Builds one history card from a transcription item and keeps it in step with pointer, keyboard
 * focus and theme. Pointer and focus events each set a flag; followPointerAndFocus joins the two,
 * and setHovering passes the result to the model, shows or hides the buttons, swaps the cut label
 * for the full one and eases the height between them. The buttons' focus events come in through
 * the event filter, so moving from the row to its buttons counts as staying inside. Metadata
 * colours are set in applyColours, at the end of construction and again on a palette change.
 */
#include "ui/main/home/CompactTranscriptionRow.h"

#include "platform/Pasteboard.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCompactRowPadding = 16;
constexpr int kCompactRowRadius = 12;
// Room under the card for its shadow.
constexpr int kRowShadow = 2;
constexpr int kTextAnimationMs = 250;

QToolButton* symbolButton(const QString& symbol, const QColor& color, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(ViewStyle::symbolPixmap(parent, symbol, 16, color)));
    button->setIconSize(QSize(16, 16));
    // Shown in place of the symbol where the symbol has no drawing.
    button->setText(toolTip);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->hide();
    return button;
}

// A symbol and a caption, both in the secondary colour (given by the row, which keeps it in step with
// the theme).
QWidget* metadataPair(QLabel*& icon, QLabel*& label, const QString& text, QWidget* parent)
{
    // icon and label are handed back through the references; the icon has no pixmap until
    // applyColours draws it.
    auto* pair = new QWidget(parent);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    icon = new QLabel(pair);
    label = plainLabel(text, pair);
    label->setFont(ViewStyle::scaledFont(parent->font(), 10));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    return pair;
}

} // namespace

// m_model is declared before m_onDelete and so is initialised first: it tests onDelete while that
// still holds the callback, before the move takes it away. The pasteboard is kept by reference and
// has to outlive the row.
CompactTranscriptionRow::CompactTranscriptionRow(const TranscriptionHistoryItem& item, std::function<void()> onDelete,
    Pasteboard& pasteboard, const QTimeZone& zone, QWidget* parent)
    : QWidget(parent)
    , m_model(item, bool(onDelete), zone)
    , m_onDelete(std::move(onDelete))
    , m_pasteboard(pasteboard)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    // The bottom margin is 16 + 2, since paintEvent ends the card 2 pixels above the widget's edge
    // to leave the shadow its room.
    row->setContentsMargins(kCompactRowPadding, kCompactRowPadding, kCompactRowPadding, kCompactRowPadding + kRowShadow);
    row->setSpacing(12);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    // Both forms of the text sit in one box, so a single maximumHeight animation covers the change
    // from one to the other.
    m_textBox = new QWidget(this);
    auto* textLayout = new QVBoxLayout(m_textBox);
    textLayout->setContentsMargins(0, 0, 0, 0);
    m_shortText = new ElidedLabel(item.text, CompactTranscriptionRowModel::kCollapsedLines, m_textBox);
    m_fullText = plainLabel(item.text, m_textBox);
    m_fullText->setWordWrap(true);
    m_fullText->setTextInteractionFlags(Qt::NoTextInteraction);
    m_fullText->hide();
    textLayout->addWidget(m_shortText);
    textLayout->addWidget(m_fullText);
    stack->addWidget(m_textBox);

    auto* metadata = new QHBoxLayout;
    metadata->setSpacing(12);
    const std::pair<QString, QString> pairs[] = {
        { QStringLiteral("clock"), m_model.timeText() },
        { QStringLiteral("text.word.spacing"), m_model.wordsText() },
        { QStringLiteral("timer"), m_model.durationText() },
    };
    for (const auto& [symbol, text] : pairs) {
        QLabel* icon = nullptr;
        QLabel* label = nullptr;
        metadata->addWidget(metadataPair(icon, label, text, this));
        // The symbol's name is kept beside its label, because applyColours draws the pixmap anew
        // in each new colour.
        m_metadataSymbols.append({ icon, symbol });
        m_metadataTexts.append(label);
    }
    metadata->addStretch();
    stack->addLayout(metadata);
    row->addLayout(stack, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_copyButton = symbolButton(
        QStringLiteral("doc.on.doc"), ViewStyle::systemBlue(), QStringLiteral("Copy to clipboard"), this);
    connect(m_copyButton, &QToolButton::clicked, this, &CompactTranscriptionRow::copyToClipboard);
    buttons->addWidget(m_copyButton);
    if (m_onDelete) {
        m_deleteButton
            = symbolButton(QStringLiteral("trash"), ViewStyle::recordingRed(), QStringLiteral("Delete"), this);
        // No confirmation: the page rebuilds its groups without the item.
        connect(m_deleteButton, &QToolButton::clicked, this, [this] { m_onDelete(); });
        buttons->addWidget(m_deleteButton);
    }
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);

    m_textAnimation = new QPropertyAnimation(m_textBox, "maximumHeight", this);
    m_textAnimation->setDuration(kTextAnimationMs);
    m_textAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // While it runs, the animation caps the box's height; lifting the cap at the end lets the text
    // grow again when a narrower row wraps it into more lines.
    connect(
        m_textAnimation, &QPropertyAnimation::finished, this, [this] { m_textBox->setMaximumHeight(QWIDGETSIZE_MAX); });

    // The buttons show only with the pointer over the row; from the keyboard, Tab stops at the row,
    // which brings them up and leads on to them.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(m_model.timeText() + QStringLiteral(", ") + m_model.wordsText());
    setAccessibleDescription(item.text);
    m_copyButton->installEventFilter(this);
    if (m_deleteButton)
        m_deleteButton->installEventFilter(this);
    applyColours();
}

QWidget* CompactTranscriptionRow::textView() const
{
    return m_model.isHovering() ? static_cast<QWidget*>(m_fullText) : m_shortText;
}

void CompactTranscriptionRow::copyToClipboard()
{
    m_pasteboard.setString(m_model.copiedText());
}

void CompactTranscriptionRow::enterEvent(QEnterEvent* event)
{
    m_pointerInside = true;
    followPointerAndFocus();
    QWidget::enterEvent(event);
}

void CompactTranscriptionRow::leaveEvent(QEvent* event)
{
    m_pointerInside = false;
    followPointerAndFocus();
    QWidget::leaveEvent(event);
}

void CompactTranscriptionRow::focusInEvent(QFocusEvent* event)
{
    followFocus(event);
    QWidget::focusInEvent(event);
}

void CompactTranscriptionRow::focusOutEvent(QFocusEvent* event)
{
    followFocus(event);
    QWidget::focusOutEvent(event);
}

bool CompactTranscriptionRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        followFocus(static_cast<QFocusEvent*>(event));
    // The focus events are only observed: the base returns false, so the button still handles
    // them.
    return QWidget::eventFilter(watched, event);
}

void CompactTranscriptionRow::followFocus(QFocusEvent* event)
{
    // The window going to the background, or a menu over it, leaves the focus where it was.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    // On leaving, the application's focus is already on the widget that takes it.
    const QWidget* focus = QApplication::focusWidget();
    // On Tab from the row to the copy button, the row's focus-out finds the button, a child,
    // already focused. The flag stays true, and the button is not hidden just as it takes the
    // focus.
    m_focusInside = event->gotFocus() || (focus && (focus == this || isAncestorOf(focus)));
    followPointerAndFocus();
}

void CompactTranscriptionRow::followPointerAndFocus()
{
    setHovering(m_pointerInside || m_focusInside);
}

void CompactTranscriptionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void CompactTranscriptionRow::applyColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    for (const auto& [icon, symbol] : std::as_const(m_metadataSymbols))
        icon->setPixmap(ViewStyle::symbolPixmap(this, symbol, 10, secondary));
    for (QLabel* label : std::as_const(m_metadataTexts)) {
        // Only WindowText is replaced in a copy of the label's palette. Setting it sends the
        // change event to the label, not to the row, so changeEvent does not call itself.
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
    }
}

void CompactTranscriptionRow::setHovering(bool hovering)
{
    // Pointer and focus can both ask for the same state; returning here keeps a second request
    // from restarting the animation.
    if (hovering == m_model.isHovering())
        return;
    // Read before the labels are swapped. Midway through an animation this is the height reached
    // so far, so a row growing from 48 to 112 that is left at 80 shrinks back from 80.
    const int from = m_textBox->height();
    m_model.setHovering(hovering);
    // The buttons and the outline follow the pointer at once; only the text's height eases.
    m_copyButton->setVisible(m_model.showsCopy());
    if (m_deleteButton)
        m_deleteButton->setVisible(m_model.showsDelete());
    m_fullText->setVisible(hovering);
    m_shortText->setVisible(!hovering);
    const int width = m_textBox->width();
    const int to = hovering ? m_fullText->heightForWidth(width) : m_shortText->heightForWidth(width);
    m_textAnimation->stop();
    // A row that is not visible, or whose start or target height is not positive, takes its new
    // size without easing.
    if (isVisible() && from > 0 && to > 0 && from != to) {
        m_textAnimation->setStartValue(from);
        m_textAnimation->setEndValue(to);
        m_textAnimation->start();
    }
    update();
}

void CompactTranscriptionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - kRowShadow);
    QPainterPath shape;
    shape.addRoundedRect(card, kCompactRowRadius, kCompactRowRadius);
    // The shadow is the same shape 1 pixel lower, in black with alpha 12 of 255 (255 * 0.05 cut to
    // a whole number). It is drawn first so that the card lies over it.
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, int(255 * 0.05)));
    painter.fillPath(shape, palette().color(QPalette::Base));
    if (m_model.isHovering()) {
        painter.setPen(QPen(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.3), 1));
        painter.drawPath(shape);
    }
}
