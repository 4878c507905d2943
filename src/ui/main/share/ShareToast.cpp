/*
 * Shows a short message that slides and fades, with one animation driving m_progress for both
 * effects. m_shown holds the wanted state, not the visible one: dismiss clears it at once, while
 * the widget stays visible until the fade has ended. Only then is the widget hidden and the
 * callback run.
 */
#include "ui/main/share/ShareToast.h"

#include "ui/common/ViewStyle.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kSymbolSpacing = 8;
}

ShareToast::ShareToast(QWidget* parent)
    : QWidget(parent)
{
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // The way in finishes here too, and then the toast has to stay.
        if (m_shown)
            return;
        hide();
        if (m_hidden)
            m_hidden();
    });
}

void ShareToast::present(const QString& message, bool failure)
{
    m_message = message;
    m_failure = failure;
    setAccessibleName(message);
    updateGeometry();
    update();
    // While shown, only the text changes and the animation is left alone. During a fade-out
    // m_shown is already false, so the toast comes back in.
    if (m_shown)
        return;
    m_shown = true;
    show();
    animateTo(1.0);
}

void ShareToast::dismiss()
{
    if (!m_shown)
        return;
    m_shown = false;
    animateTo(0.0);
}

QSize ShareToast::sizeHint() const
{
    const QFontMetrics metrics(messageFont());
    return QSize(
        symbolSide() + kSymbolSpacing + metrics.horizontalAdvance(m_message), std::max(metrics.height(), symbolSide()));
}

void ShareToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_progress);
    // At progress 0.25 a toast 20 pixels high is drawn 15 pixels down.
    painter.translate(0, (1.0 - m_progress) * height());
    const QFont font = messageFont();
    const QFontMetrics metrics(font);
    const int side = symbolSide();
    const int contentWidth = side + kSymbolSpacing + metrics.horizontalAdvance(m_message);
    // Centres symbol and text together; if they are wider than the widget they start at the left
    // edge and the message is elided.
    const int left = std::max(0, (width() - contentWidth) / 2);
    const QString symbol = m_failure ? QStringLiteral("xmark.circle.fill") : QStringLiteral("checkmark.circle.fill");
    const QColor tint = m_failure ? ViewStyle::systemRed() : ViewStyle::systemGreen();
    painter.drawPixmap(left, (height() - side) / 2, ViewStyle::symbolPixmap(this, symbol, side, tint));
    painter.setFont(font);
    painter.setPen(ViewStyle::primary(palette()));
    const QRect textRect(left + side + kSymbolSpacing, 0, width() - left - side - kSymbolSpacing, height());
    painter.drawText(
        textRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(m_message, Qt::ElideRight, textRect.width()));
}

QFont ShareToast::messageFont() const
{
    return ViewStyle::scaledFont(font(), 11);
}

int ShareToast::symbolSide() const
{
    return QFontMetrics(messageFont()).height();
}

void ShareToast::animateTo(double end)
{
    // Starting from the current progress lets a toast turn round halfway without a jump. The
    // duration stays the same however short the remaining way is.
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(end);
    m_animation->start();
}
