/*
 * Lays out the welcome page and springs its icon into view once. The first show event schedules
 * the reveal after a short delay; the animation then feeds one progress value both to the page,
 * for its scale and opacity getters, and to the icon widget, which repaints from it. The progress
 * may pass 1, so opacity is clamped while scale is not. A click on the button calls the function
 * given at construction, and a palette change recolours the paragraph.
 */
#include "ui/onboarding/WelcomeStep.h"

#include "core/Clock.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QEasingCurve>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

constexpr int kIconSide = 120;
constexpr double kIconCornerRadius = 26.0;
// Room around the icon for its shadow (radius 16, 8 below).
constexpr int kShadowMargin = 24;
constexpr double kHiddenScale = 0.6;
constexpr int kRevealDurationMs = 550;

QLinearGradient brandGradient(const QRectF& rect, double opacity = 1.0)
{
    return OnboardingTheme::diagonalGradient(rect, OnboardingTheme::withOpacity(OnboardingTheme::primary(), opacity),
        OnboardingTheme::withOpacity(OnboardingTheme::secondary(), opacity));
}

// The application icon in its rounded frame, scaled and faded by the reveal; the frame's border is
// drawn at full size and strength from the start, so the icon grows into it.
class WelcomeIconView : public QWidget
{
public:
    explicit WelcomeIconView(QWidget* parent)
        : QWidget(parent)
    {
        // 120 plus 24 on each side makes 168, and the shadow needs all of the margin below: 8 down
        // plus 16 of spread.
        setFixedSize(kIconSide + 2 * kShadowMargin, kIconSide + 2 * kShadowMargin);
        setObjectName(QStringLiteral("onboarding.welcome.icon"));
    }

    void setProgress(double progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(kShadowMargin, kShadowMargin, kIconSide, kIconSide);
        const double opacity = std::clamp(m_progress, 0.0, 1.0);
        // Progress 0.5 gives a scale of 0.8; above 1 the icon is briefly larger than its frame.
        const double scale = kHiddenScale + (1.0 - kHiddenScale) * m_progress;

        painter.save();
        // Moving the centre to the origin and back makes the icon grow around its middle, not from
        // the widget's corner.
        painter.translate(frame.center());
        painter.scale(scale, scale);
        painter.translate(-frame.center());
        painter.setOpacity(opacity);
        paintShadow(painter, frame);
        QPainterPath clip;
        clip.addRoundedRect(frame, kIconCornerRadius, kIconCornerRadius);
        // Set after the shadow is painted, since the clip would cut off everything outside the
        // rounded frame.
        painter.setClipPath(clip);
        const QIcon appIcon = SymbolIcon::icon(QStringLiteral("AppIcon"));
        if (!appIcon.isNull()) {
            appIcon.paint(&painter, frame.toRect());
        } else {
            // The waveform in the brand gradient stands in for a missing application icon.
            const int side = 52;
            const QRect symbol(QPoint(0, 0), QSize(side, side));
            QImage mask = SymbolIcon::tinted(QStringLiteral("waveform"), symbol.size(), Qt::black, devicePixelRatioF())
                              .toImage();
            QPainter tint(&mask);
            // SourceIn keeps the mask's alpha and takes the colour from the fill, so the black
            // only marks the shape.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(mask.rect(), brandGradient(mask.rect()));
            tint.end();
            painter.drawImage(QRectF(frame.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)), mask);
        }
        // Drops the clip, scale and opacity, so none of them reaches the border below.
        painter.restore();

        QPen border(QBrush(brandGradient(frame, 0.4)), 2.0);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        // Half of the 2-wide pen falls outside the path, so insetting by 1 keeps the stroke inside
        // the frame, and the radius shrinks by the same 1.
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), kIconCornerRadius - 1, kIconCornerRadius - 1);
    }

private:
    // A soft shadow in the brand's first colour, drawn as rings that fade outwards.
    static void paintShadow(QPainter& painter, const QRectF& frame)
    {
        const QRectF shadow = frame.translated(0, 8);
        painter.setPen(Qt::NoPen);
        constexpr int rings = 8;
        for (int ring = rings; ring >= 1; --ring) {
            // The spread runs from 16 at ring 8 down to 2 at ring 1. The translucent fills
            // overlap, so the outer edge gets one layer and the middle all eight, which makes the
            // fade.
            const double grow = 16.0 * ring / rings;
            painter.setBrush(OnboardingTheme::withOpacity(OnboardingTheme::primary(), 0.35 / rings));
            painter.drawRoundedRect(
                shadow.adjusted(-grow, -grow, grow, grow), kIconCornerRadius + grow, kIconCornerRadius + grow);
        }
    }

    double m_progress = 0.0;
};

// A line of text filled with the brand gradient.
class GradientText : public QLabel
{
public:
    GradientText(const QString& text, const QFont& font, QWidget* parent)
        : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(font);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font());
        // The gradient spans the words themselves; across the whole label, short text would show
        // only part of it. Text is drawn with the pen, so the gradient goes in as the pen's brush.
        const QRect bounds = fontMetrics().boundingRect(rect(), Qt::AlignCenter, text());
        painter.setPen(QPen(QBrush(brandGradient(bounds)), 1));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

WelcomeStep::WelcomeStep(std::function<void()> onNext, QWidget* parent)
    : QWidget(parent)
    , m_onNext(std::move(onNext))
{
    setObjectName(QStringLiteral("onboarding.welcome"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    // The 30-point gaps go between the contents only: the icon's shadow margin and gaps beside the
    // flexible space would not fit the window's height.
    layout->setSpacing(0);
    layout->addStretch();

    m_icon = new WelcomeIconView(this);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    // The icon widget's own margin already gives 24 of the 30, so 6 are added.
    layout->addSpacing(30 - kShadowMargin);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(12);
    m_title = plainLabel(QStringLiteral("Welcome to Sayloren"), ViewStyle::scaledFont(font(), 34, QFont::Bold), this);
    m_title->setAlignment(Qt::AlignCenter);
    titleBlock->addWidget(m_title);
    titleBlock->addWidget(
        new GradientText(QStringLiteral("AI Voice Dictation"), ViewStyle::scaledFont(font(), 18, QFont::Medium), this));
    layout->addLayout(titleBlock);
    layout->addSpacing(30);

    m_paragraph = plainLabel(
        QStringLiteral("Type anywhere on this computer with offline Whisper, ultra-fast cloud services, and advanced "
                       "AI automation rules. Everything runs securely and with maximum performance."),
        this);
    m_paragraph->setWordWrap(true);
    m_paragraph->setAlignment(Qt::AlignCenter);
    // A wrapped label centred in a column would take its narrow hint; the paragraph keeps its measure.
    m_paragraph->setFixedWidth(500);
    m_paragraph->setMinimumHeight(m_paragraph->heightForWidth(500));
    applySecondaryColour();
    layout->addWidget(m_paragraph, 0, Qt::AlignHCenter);

    // This stretch and the one at the top share the spare height, which centres the contents above
    // the button and keeps the button at the bottom.
    layout->addStretch();
    layout->addSpacing(30);
    m_button = new GradientProminentButton(QStringLiteral("Get Started"), this);
    m_button->setObjectName(QStringLiteral("onboarding.welcome.getStarted"));
    m_button->setFixedWidth(220 + 2 * GradientProminentButton::kShadowMargin);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // An empty function is accepted; the click then does nothing.
        if (m_onNext)
            m_onNext();
    });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    m_reveal = new QVariantAnimation(this);
    m_reveal->setStartValue(0.0);
    m_reveal->setEndValue(1.0);
    m_reveal->setDuration(kRevealDurationMs);
    // A spring that overshoots a little before it settles.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(1.2);
    m_reveal->setEasingCurve(spring);
    connect(m_reveal, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_revealProgress = value.toDouble();
        // The cast holds because the constructor sets m_icon to a WelcomeIconView; that type is
        // local to this file, so the header keeps a plain QWidget pointer.
        static_cast<WelcomeIconView*>(m_icon)->setProgress(m_revealProgress);
    });
}

// Repeats the formula in WelcomeIconView::paintEvent, so a change to one has to be made in both.
double WelcomeStep::iconScale() const
{
    return kHiddenScale + (1.0 - kHiddenScale) * m_revealProgress;
}

double WelcomeStep::iconOpacity() const
{
    return std::clamp(m_revealProgress, 0.0, 1.0);
}

void WelcomeStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_revealScheduled)
        return;
    // Show events come again whenever the step is hidden and shown, so the flag lets only the
    // first one schedule the reveal.
    m_revealScheduled = true;
    Clock::shared().callAfter(revealDelayMs, this, [this] { revealIcon(); });
}

void WelcomeStep::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colour is taken from the palette, which a theme change replaces.
    if (event->type() == QEvent::PaletteChange)
        applySecondaryColour();
}

void WelcomeStep::applySecondaryColour()
{
    QPalette secondary = m_paragraph->palette();
    // Derived from the step's palette, not the label's, whose text colour is already replaced
    // here. Setting it on the label sends the palette event to the label, so the step's
    // changeEvent does not run again.
    secondary.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
    m_paragraph->setPalette(secondary);
}

void WelcomeStep::revealIcon()
{
    if (m_iconAppeared)
        return;
    m_iconAppeared = true;
    m_reveal->start();
}
