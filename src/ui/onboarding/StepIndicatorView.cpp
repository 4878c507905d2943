/*
 * Draws a row of step marks and blends it from one step's layout to the next. A step change stores
 * the marks of the old step, then restarts a spring whose ticks set m_progress and ask for a
 * repaint. Painting rebuilds the current marks and mixes them with the stored ones by that
 * progress.
 */
#include "ui/onboarding/StepIndicatorView.h"

#include "ui/common/ViewStyle.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace {
constexpr qreal kStepMarkHeight = 8;
constexpr qreal kStepCapsuleWidth = 22;
constexpr int kStepSpringMs = 300;

// Four marks with one capsule give 22 + 3 * 8 for the marks and 3 * 8 for the gaps, 70 in all; the
// qMax keeps an empty row from counting minus one gap.
qreal stepRowWidth(const QList<StepIndicatorView::StepMark>& marks)
{
    qreal width = 0;
    for (const auto& mark : marks)
        width += mark.size.width();
    return width + StepIndicatorView::kSpacing * qMax<qsizetype>(0, marks.size() - 1);
}
} // namespace

StepIndicatorView::StepIndicatorView(int currentStep, int totalSteps, QWidget* parent)
    : QWidget(parent)
    , m_currentStep(currentStep)
    , m_totalSteps(qMax(0, totalSteps))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spring.setDuration(kStepSpringMs);
    m_spring.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    m_spring.setStartValue(0.0);
    m_spring.setEndValue(1.0);
    connect(&m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
}

StepIndicatorView::StepMark StepIndicatorView::stepMark(int index, int currentStep)
{
    if (index == currentStep)
        return { StepMark::Shape::capsule, true, QSizeF(kStepCapsuleWidth, kStepMarkHeight) };
    return { StepMark::Shape::circle, index < currentStep, QSizeF(kStepMarkHeight, kStepMarkHeight) };
}

QList<StepIndicatorView::StepMark> StepIndicatorView::stepMarks(int currentStep, int totalSteps)
{
    QList<StepMark> marks;
    for (int index = 0; index < totalSteps; ++index)
        marks.append(stepMark(index, currentStep));
    return marks;
}

void StepIndicatorView::setCurrentStep(int step)
{
    if (step == m_currentStep)
        return;
    // Taken before m_currentStep changes, or the old and new marks would be the same and nothing
    // would slide.
    m_previousMarks = stepMarks(m_currentStep, m_totalSteps);
    m_currentStep = step;
    m_progress = 0.0;
    // start() does nothing on a running animation, so a change during a slide has to stop it
    // first.
    m_spring.stop();
    m_spring.start();
    updateGeometry();
    update();
}

QSize StepIndicatorView::sizeHint() const
{
    // Wide enough for the capsule wherever it is.
    const qreal width = m_totalSteps > 0 ? stepRowWidth(stepMarks(0, m_totalSteps)) : 0;
    return QSize(qCeil(width), qCeil(kStepMarkHeight) + 4);
}

void StepIndicatorView::paintEvent(QPaintEvent*)
{
    const QList<StepMark> marks = stepMarks(m_currentStep, m_totalSteps);
    if (marks.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor faint = ViewStyle::withAlpha(ViewStyle::secondaryLabel(palette()), 0.25);
    // Equal counts make each index valid in both lists. From 1.0 on, overshoot included, both ends
    // are the current marks, so the row is drawn settled.
    const bool blending = m_progress < 1.0 && m_previousMarks.size() == marks.size();
    const qreal t = m_progress;

    qreal totalWidth = 0;
    QList<qreal> widths;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        // Halfway, a capsule turning into a dot is 22 + (8 - 22) * 0.5 = 15 wide, and so is the
        // dot turning into the capsule, which keeps the total width steady.
        const qreal from = blending ? m_previousMarks[i].size.width() : marks[i].size.width();
        // The spring may overshoot; a mark never gets thinner than a dot.
        widths.append(qMax(kStepMarkHeight, from + (marks[i].size.width() - from) * t));
        totalWidth += widths.last();
    }
    totalWidth += kSpacing * (marks.size() - 1);

    qreal x = (width() - totalWidth) / 2;
    const qreal y = (height() - kStepMarkHeight) / 2;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const QRectF rect(x, y, widths[i], kStepMarkHeight);
        // How much of the brand gradient shows, fading between the faint fill and the gradient.
        const qreal fromShare = (blending ? m_previousMarks[i].gradient : marks[i].gradient) ? 1.0 : 0.0;
        const qreal toShare = marks[i].gradient ? 1.0 : 0.0;
        // A step ahead that becomes current goes from 0 to 1: at t = 0.25 the faint fill is
        // painted at 0.75 and the gradient at 0.25. A current step that becomes done stays at 1.
        const qreal gradientShare = std::clamp(fromShare + (toShare - fromShare) * t, 0.0, 1.0);
        if (gradientShare < 1.0) {
            painter.setOpacity(1.0 - gradientShare);
            painter.setBrush(faint);
            painter.drawRoundedRect(rect, kStepMarkHeight / 2, kStepMarkHeight / 2);
        }
        if (gradientShare > 0.0) {
            painter.setOpacity(gradientShare);
            painter.setBrush(OnboardingTheme::brandGradient(rect));
            painter.drawRoundedRect(rect, kStepMarkHeight / 2, kStepMarkHeight / 2);
        }
        x += widths[i] + kSpacing;
    }
}
