/*
 * Draws one question and its answer as a rounded, faintly filled box in which the question line
 * acts as a button. A click only emits tapped; the answer opens or closes when the owner calls
 * setExpanded, which shows or hides the answer label and sends the chevron to its new angle. Both
 * follow m_isExpanded, so it has to be set before chevronAngle is read. The answer's colour is
 * stored in its label's palette and must be renewed when the row's palette changes.
 */
#include "ui/main/help/FaqRow.h"

#include "ui/common/PaintedButton.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kFaqRowRadius = 8;
constexpr int kFaqRowPadding = 16;
constexpr int kChevronSide = 12;

// The chevron beside the question, turned by the row's state; a turn the user asked for is eased.
class Chevron : public QWidget
{
public:
    explicit Chevron(QWidget* parent)
        : QWidget(parent)
        , m_turn(new QVariantAnimation(this))
    {
        setFixedSize(kChevronSide, kChevronSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn->setDuration(kTurnMs);
        m_turn->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
            m_angle = angle.toDouble();
            update();
        });
    }
    void turnTo(int angle, bool animated)
    {
        // A turn still under way is stopped first, or its next tick would overwrite the angle set
        // below.
        m_turn->stop();
        if (!animated) {
            m_angle = angle;
            update();
            return;
        }
        // The turn starts from the angle now shown, so a reversal halfway stays smooth: closed
        // again at 40 degrees, it runs from 40 back to 0. The end value is cast so that both ends
        // are doubles, as the interpolation needs one type.
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(double(angle));
        m_turn->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Rotation is about the origin, so the centre is moved there and back again. QRectF puts
        // it at (6, 6) for the 12 pixel side, where QRect's whole-number centre would be (5, 5)
        // and make the chevron wobble.
        painter.translate(QRectF(rect()).center());
        painter.rotate(m_angle);
        painter.translate(-QRectF(rect()).center());
        painter.drawPixmap(rect(),
            ViewStyle::symbolPixmap(
                this, QStringLiteral("chevron.right"), kChevronSide, ViewStyle::secondaryLabel(palette())));
    }

private:
    static constexpr int kTurnMs = 200;
    QVariantAnimation* m_turn;
    double m_angle = 0;
};

} // namespace

FaqRow::FaqRow(FaqItem item, bool isExpanded, QWidget* parent)
    : QWidget(parent)
    , m_item(std::move(item))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kFaqRowPadding, kFaqRowPadding, kFaqRowPadding, kFaqRowPadding);
    column->setSpacing(8);

    // A plain button, showing only the focus ring the keyboard put there.
    m_question = new FocusRingButton(1, 4, this);
    m_question->setCursor(Qt::PointingHandCursor);
    // The text sits in a child label, so the button needs its name set for screen readers.
    m_question->setAccessibleName(m_item.question);
    m_question->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* questionRow = new QHBoxLayout(m_question);
    questionRow->setContentsMargins(0, 0, 0, 0);
    questionRow->setSpacing(8);
    m_questionLabel = plainLabel(m_item.question, m_question);
    m_questionLabel->setFont(ViewStyle::scaledFont(font(), 13, QFont::DemiBold));
    m_questionLabel->setWordWrap(true);
    // The label lies over the button; letting the mouse through leaves the click to the button.
    m_questionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A button's children draw in its text colour; the question is in the label colour.
    m_questionLabel->setForegroundRole(QPalette::WindowText);
    questionRow->addWidget(m_questionLabel, 1);
    m_chevron = new Chevron(m_question);
    questionRow->addWidget(m_chevron, 0, Qt::AlignVCenter);
    column->addWidget(m_question);
    connect(m_question, &QAbstractButton::clicked, this, &FaqRow::tapped);

    // Our own text, so rich text may give it the taller lines: escaped all the same.
    m_answer = new QLabel(this);
    m_answer->setTextFormat(Qt::RichText);
    m_answer->setText(QStringLiteral("<div style=\"-qt-line-height-type: line-distance; line-height: 4px\">")
        + m_item.answer.toHtmlEscaped() + QStringLiteral("</div>"));
    m_answer->setFont(ViewStyle::scaledFont(font(), 11));
    m_answer->setWordWrap(true);
    m_answer->setContentsMargins(0, 4, 0, 0);
    m_answer->setAccessibleName(m_item.answer);
    showAnswerColor();
    column->addWidget(m_answer);

    // Set directly, since setExpanded(false) would return early on the default state and leave the
    // answer showing.
    m_isExpanded = isExpanded;
    m_answer->setVisible(isExpanded);
    static_cast<Chevron*>(m_chevron)->turnTo(chevronAngle(), false);
}

void FaqRow::setExpanded(bool expanded)
{
    if (expanded == m_isExpanded)
        return;
    m_isExpanded = expanded;
    m_answer->setVisible(expanded);
    // The cast holds because the constructor stores nothing but a Chevron here. A row that is not
    // visible jumps to its angle without easing.
    static_cast<Chevron*>(m_chevron)->turnTo(chevronAngle(), isVisible());
}

void FaqRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(ViewStyle::fill(palette(), 0.01));
    painter.setPen(QPen(ViewStyle::fill(palette(), 0.04), 1));
    // The half pixel inset keeps the 1 pixel outline inside the widget: at a width of 100 its
    // middle runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFaqRowRadius, kFaqRowRadius);
}

void FaqRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showAnswerColor();
}

void FaqRow::showAnswerColor()
{
    // Starting from the label's own palette changes this one role. A colour set this way no longer
    // follows the parent, hence the call from changeEvent.
    QPalette palette = m_answer->palette();
    palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(this->palette()));
    m_answer->setPalette(palette);
}
