/*
 * Builds the common parts of the settings pages: text labels, labelled rows, and titled sections
 * whose content sits on a painted card. A section creates its title and card once, and later calls
 * append to the card's layout from top to bottom. Rows made here also change how a combo box
 * treats the wheel, so a page gets that by adding its picker through a row.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QLabel* secondaryLabel(const QString& text, double points, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(ViewStyle::scaledFont(label->font(), points));
    // The theme's secondary text colour, which follows a change of theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The wheel over a menu picker that the user has not focused scrolls the page instead of changing
// the choice: turning the wheel to read on would otherwise write a setting nobody picked.
class WheelScrollsPastPicker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel) {
            if (auto* picker = qobject_cast<QWidget*>(watched); picker && !picker->hasFocus()) {
                // Ignored, the event goes on to the widgets around the picker, the scroll area among them.
                event->ignore();
                // Returning true keeps the event from the picker; ignoring it alone would not,
                // since the picker's own handler would still run and could change the choice.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace SettingsForm {

QLabel* caption(const QString& text, QWidget* parent)
{
    return secondaryLabel(text, 11, parent);
}

QLabel* smallCaption(const QString& text, QWidget* parent)
{
    return secondaryLabel(text, 10, parent);
}

// Strong focus leaves out focus by wheel. A policy that included it would focus the picker on the
// first turn, and the filter would then let the wheel change the choice. The filter is a child of
// the picker and is deleted with it.
void scrollPastUnlessFocused(QComboBox* picker)
{
    // Clicked or tabbed into, it takes the wheel as usual.
    picker->setFocusPolicy(Qt::StrongFocus);
    picker->installEventFilter(new WheelScrollsPastPicker(picker));
}

QLabel* headline(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(ViewStyle::scaledFont(label->font(), 13, QFont::DemiBold));
    return label;
}

} // namespace SettingsForm

SettingsCard::SettingsCard(QWidget* parent, double fillOpacity, double strokeOpacity, int cornerRadius)
    : QFrame(parent)
    , m_fillOpacity(fillOpacity)
    , m_strokeOpacity(strokeOpacity)
    , m_cornerRadius(cornerRadius)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 12, 16, 12);
    m_layout->setSpacing(SettingsForm::kRowSpacing);
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on the path, so half a pixel of inset keeps the outline inside the
    // widget: at width 100 the left line covers 0 to 1 and the right one 99 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, ViewStyle::fill(palette(), m_fillOpacity));
    if (m_strokeOpacity > 0) {
        painter.setPen(QPen(ViewStyle::fill(palette(), m_strokeOpacity), 1));
        painter.drawPath(path);
    }
}

SettingsSection::SettingsSection(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_title = SettingsForm::headline(title, this);
    m_card = new SettingsCard(this);
    layout->addWidget(m_title);
    layout->addWidget(m_card);
}

QString SettingsSection::title() const
{
    return m_title->text();
}

void SettingsSection::addWidget(QWidget* widget)
{
    // The layout makes the widget a child of the card, so callers may create it without a parent.
    m_card->contentLayout()->addWidget(widget);
}

QWidget* SettingsSection::addLabeledRow(const QString& label, QWidget* control)
{
    QWidget* row = SettingsForm::labeledRow(label, control, m_card);
    m_card->contentLayout()->addWidget(row);
    return row;
}

QWidget* SettingsForm::labeledRow(const QString& label, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* name = plainLabel(label, row);
    name->setBuddy(control);
    // Other controls pass through unchanged; a combo box put in with addWidget does not get this.
    if (auto* picker = qobject_cast<QComboBox*>(control))
        SettingsForm::scrollPastUnlessFocused(picker);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

QLabel* SettingsSection::addCaption(const QString& text)
{
    QLabel* label = SettingsForm::caption(text, m_card);
    m_card->contentLayout()->addWidget(label);
    return label;
}

QVBoxLayout* SettingsSection::contentLayout() const
{
    return m_card->contentLayout();
}
