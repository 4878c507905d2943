/*
 * Shows one commitment as a row with a toggle, a title, a state line, an optional quote and a menu
 * button. The constructor sets the texts once from the row's model; after that a palette change
 * repaints the colours, and hovering changes the menu symbol and the background. The row does not
 * alter the commitment itself: toggle, dismiss and delete go out through callbacks, which may be
 * empty, while copying goes straight to the pasteboard. The button's menu and the context menu
 * share fillMenu() and differ only in the model's list of items.
 */
#include "ui/memory/CommitmentRow.h"

#include "platform/Pasteboard.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kRowToggleSide = 20;
constexpr int kRowMenuWidth = 22;
constexpr qreal kRowCornerRadius = 8;

} // namespace

CommitmentRow::CommitmentRow(const Commitment& commitment, Actions actions, Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent)
    , m_model(commitment)
    , m_actions(std::move(actions))
    , m_pasteboard(pasteboard)
{
    setAttribute(Qt::WA_Hover);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);

    m_toggle = new QToolButton(this);
    m_toggle->setAutoRaise(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setIconSize(QSize(kRowToggleSide, kRowToggleSide));
    m_toggle->setToolTip(m_model.toggleText);
    m_toggle->setAccessibleName(m_model.toggleText);
    connect(m_toggle, &QToolButton::clicked, this, [this] {
        if (m_actions.onToggle)
            m_actions.onToggle();
    });
    row->addWidget(m_toggle, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    m_title = plainLabel(commitment.title, this);
    m_title->setWordWrap(true);
    // A word longer than the row is cut at its edge instead of widening the row past the window.
    m_title->setMinimumWidth(1);
    QFont titleFont = m_title->font();
    titleFont.setStrikeOut(m_model.isCompleted);
    m_title->setFont(titleFont);
    texts->addWidget(m_title);

    const QFont caption2 = ViewStyle::scaledFont(font(), 10);
    auto* stateLine = new QHBoxLayout();
    stateLine->setSpacing(6);
    m_status = plainLabel(m_model.statusText, caption2, this);
    stateLine->addWidget(m_status);
    // Without a due text neither the dot nor the due label is made, so later code must allow for
    // both being absent. The due label's orange is set only here; paintColours() leaves it out.
    if (m_model.dueText) {
        m_dot = plainLabel(QStringLiteral("·"), caption2, this);
        stateLine->addWidget(m_dot);
        m_due = plainLabel(*m_model.dueText, caption2, this);
        QPalette orange = m_due->palette();
        orange.setColor(QPalette::WindowText, ViewStyle::systemOrange());
        m_due->setPalette(orange);
        stateLine->addWidget(m_due);
    }
    stateLine->addStretch(1);
    texts->addLayout(stateLine);

    if (m_model.quoteText) {
        m_quote = plainLabel(*m_model.quoteText, ViewStyle::scaledFont(font(), 11), this);
        m_quote->setWordWrap(true);
        m_quote->setMinimumWidth(1);
        // Two lines at most; the rest is cut.
        m_quote->setMaximumHeight(2 * QFontMetrics(m_quote->font()).lineSpacing());
        texts->addWidget(m_quote);
    }
    row->addLayout(texts, 1);

    m_menuButton = new QToolButton(this);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFixedWidth(kRowMenuWidth);
    m_menuButton->setAccessibleName(QStringLiteral("Actions"));
    // The menu is made when asked for: a page of rows would otherwise make a menu window for each.
    connect(m_menuButton, &QToolButton::pressed, this, [this] {
        QMenu* menu = makeActionsMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The open menu takes the mouse, so the button may not see the release that would raise it
        // again; it is raised when the menu hides.
        connect(menu, &QMenu::aboutToHide, m_menuButton, [button = m_menuButton] { button->setDown(false); });
        menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    row->addWidget(m_menuButton, 0, Qt::AlignTop);
    paintColours();
}

void CommitmentRow::paintColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    // A completed row has a green symbol and a muted title; an open one has a muted symbol and a
    // title in the primary colour.
    const QColor toggleColor = m_model.isCompleted ? ViewStyle::systemGreen() : secondary;
    m_toggle->setIcon(QIcon(ViewStyle::symbolPixmap(this, m_model.toggleSymbol, kRowToggleSide, toggleColor)));
    const auto paintText = [](QLabel* label, const QColor& color) {
        // The dot and the quote exist only when the model has a text for them.
        if (!label)
            return;
        QPalette textPalette = label->palette();
        textPalette.setColor(QPalette::WindowText, color);
        label->setPalette(textPalette);
    };
    paintText(m_title, m_model.isCompleted ? secondary : ViewStyle::primary(palette()));
    for (QLabel* label : { m_status, m_dot, m_quote })
        paintText(label, secondary);
    updateMenuButton();
}

void CommitmentRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Palette changes can arrive during construction. The menu button is the last widget made, so
    // once it is set the toggle and the labels paintColours() needs are there.
    if (event->type() == QEvent::PaletteChange && m_menuButton)
        paintColours();
}

void CommitmentRow::fillMenu(QMenu* menu, const QList<CommitmentRowModel::MenuItem>& items) const
{
    using Item = CommitmentRowModel::MenuItem;
    // The row may be gone by the time a queued menu action runs.
    const QPointer<const CommitmentRow> row(this);
    for (Item item : items) {
        if (item == Item::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(CommitmentRowModel::menuItemText(item, m_model.isCompleted));
        // The menu is the connection's context, so the handler goes away with it. The item is
        // captured by value because the loop variable changes with each pass.
        connect(action, &QAction::triggered, menu, [row, item] {
            if (!row)
                return;
            // A callback may lead to the row being removed, so nothing of the row is used after
            // one returns.
            const Actions& actions = row->m_actions;
            switch (item) {
            case Item::toggle:
                if (actions.onToggle)
                    actions.onToggle();
                break;
            case Item::copy:
                // Copies the title alone, without the state, due text or quote.
                row->m_pasteboard.setString(row->m_model.commitment.title);
                break;
            case Item::dismiss:
                if (actions.onDismiss)
                    actions.onDismiss();
                break;
            case Item::remove:
                if (actions.onDelete)
                    actions.onDelete();
                break;
            // Dividers became separators above and get no action, so this case only completes the
            // switch.
            case Item::divider:
                break;
            }
        });
    }
}

QMenu* CommitmentRow::makeActionsMenu(QWidget* parent) const
{
    // The menu is made afresh for each opening, so its wording fits the model at that moment. The
    // row's own callers set it to delete itself on closing; other callers have to see to that or
    // rely on the parent.
    auto* menu = new QMenu(parent);
    fillMenu(menu, m_model.actionsMenu);
    return menu;
}

QMenu* CommitmentRow::makeContextMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    fillMenu(menu, m_model.contextMenu);
    return menu;
}

void CommitmentRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CommitmentRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void CommitmentRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void CommitmentRow::setHovering(bool hovering)
{
    // An unchanged state stops here, which saves drawing the symbol and the row again.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // The two parts are refreshed separately: the symbol is a ready-made icon that has to be built
    // anew, while the background is drawn by paintEvent(), which update() schedules.
    updateMenuButton();
    update();
}

void CommitmentRow::updateMenuButton()
{
    // The symbol drawn at the opacity: an opacity effect per row costs more than the whole row.
    const QColor ellipsis = ViewStyle::withAlpha(ViewStyle::secondaryLabel(palette()), menuOpacity());
    m_menuButton->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("ellipsis"), 16, ellipsis)));
}

void CommitmentRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRowCornerRadius, kRowCornerRadius);
    // A parent is painted before its children, so this fill lies behind the texts and buttons.
    painter.fillPath(shape, ViewStyle::fill(palette(), fillOpacity()));
}
