/*
 * Paints three radial glows whose place and size are computed afresh from the widget's size, the
 * clock and the intensity. A timer, running from the show event to the hide event, only requests
 * repaints, and each paint reads the shared clock. No motion is stored between frames, so a late
 * frame makes the glows skip ahead instead of slowing down.
 */
#include "ui/onboarding/AuroraBackgroundView.h"

#include "core/Clock.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace {
// 1 January 2001 UTC, where the glows' slow phases are counted from.
const QDateTime& auroraReferenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}
} // namespace

AuroraBackgroundView::AuroraBackgroundView(double intensity, QWidget* parent)
    : QWidget(parent)
    , m_intensity(intensity)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_frames.setInterval(kFrameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

std::array<AuroraBackgroundView::Glow, 3> AuroraBackgroundView::glows(QSizeF size, double seconds, double intensity)
{
    struct Spec
    {
        QColor color;
        double opacity, speed, offset, x, y, radius;
    };
    const std::array<Spec, 3> specs { {
        { OnboardingTheme::primary(), 0.16, 0.11, 0.0, 0.22, 0.28, 0.55 },
        { OnboardingTheme::accent(), 0.10, 0.08, 2.1, 0.82, 0.62, 0.50 },
        { OnboardingTheme::secondary(), 0.14, 0.06, 4.4, 0.50, 0.85, 0.60 },
    } };
    const double w = size.width();
    const double h = size.height();
    std::array<Glow, 3> result;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const Spec& spec = specs[i];
        // The phase is in radians, and the offsets keep the glows out of step. At speed 0.11 the
        // first glow needs 2π / 0.11, about 57 seconds, for one sideways swing; the factors 1.3
        // and 0.7 give height and radius periods of their own.
        const double phase = spec.speed * seconds + spec.offset;
        result[i].color = OnboardingTheme::withOpacity(spec.color, std::clamp(spec.opacity * intensity, 0.0, 1.0));
        result[i].centre
            = QPointF(spec.x * w + 0.06 * w * std::sin(phase), spec.y * h + 0.05 * h * std::cos(1.3 * phase));
        // Radius follows the width alone: at 1000 wide the first glow swings between 517 and 583,
        // however tall the area is.
        result[i].radius = spec.radius * w * (1 + 0.06 * std::sin(0.7 * phase));
    }
    return result;
}

void AuroraBackgroundView::drawAurora(QPainter& painter, QSizeF size, double seconds, double intensity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Glow& glow : glows(size, seconds, intensity)) {
        // Zero intensity or an area without width leaves nothing to draw.
        if (glow.color.alpha() == 0 || glow.radius <= 0)
            continue;
        QRadialGradient fill(glow.centre, glow.radius);
        fill.setColorAt(0.0, glow.color);
        fill.setColorAt(1.0, OnboardingTheme::withOpacity(glow.color, 0.0));
        painter.setBrush(fill);
        painter.drawEllipse(glow.centre, glow.radius, glow.radius);
    }
    painter.restore();
}

void AuroraBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double seconds = auroraReferenceDate().msecsTo(Clock::shared().now()) / 1000.0;
    drawAurora(painter, size(), seconds, m_intensity);
}

void AuroraBackgroundView::showEvent(QShowEvent* event)
{
    m_frames.start();
    QWidget::showEvent(event);
}

void AuroraBackgroundView::hideEvent(QHideEvent* event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}
