/*
 * Lays the permissions page out once, then keeps its rows, its Continue button and that button's
 * pulse in step with the model. A `changed` from the model leads to refresh(), which pushes new
 * row values into the existing widgets instead of rebuilding them. Clicks travel the other way:
 * Grant goes to the model, Continue to the callback given at construction. The first showing
 * starts the permission checks and the pulse, and hiding the page pauses the pulse. The pulse
 * reaches the button through a graphics effect, so the layout does not move with it.
 */
#include "ui/onboarding/PermissionsStep.h"

#include "ui/common/PageScrollArea.h"
#include "ui/common/PaintedButton.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/HeaderIconChip.h"
#include "ui/onboarding/OnboardingCardView.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr int kTileSide = 44;
constexpr qreal kTileRadius = 10;
// Room around the tile for its shadow (radius 6, 3 points down).
constexpr int kTileShadowMargin = 9;
// Without the shadow margin, which is added on both sides where the button is sized.
constexpr int kContinueWidth = 200;
// One swell or one return of the Continue button's pulse.
constexpr int kPulseHalfMs = 1000;

QColor grantedGreen()
{
    return ViewStyle::systemGreen();
}

// `label` with room at its sides. A label's own contents margins do not last: being a frame, it sets
// them back to its frame's width whenever it is polished or its style changes.
QLayout* sidePadded(QLabel* label, int padding)
{
    // The row has no parent yet: the caller's addLayout takes it over.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(padding, 0, padding, 0);
    row->addWidget(label);
    return row;
}

// The row's icon: a shield on the brand gradient while missing, a checkmark on green once granted.
class PermissionTile : public QWidget
{
public:
    explicit PermissionTile(QWidget* parent)
        : QWidget(parent)
    {
        // The widget is larger than the tile it paints, 44 + 2 * 9 = 62 a side, because painting
        // is clipped to the widget and the shadow would be cut off.
        setFixedSize(kTileSide + 2 * kTileShadowMargin, kTileSide + 2 * kTileShadowMargin);
    }

    // Every refresh of the page comes through here, so an unchanged flag must not cause a repaint.
    void setGranted(bool granted)
    {
        if (granted == m_granted)
            return;
        m_granted = granted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(kTileShadowMargin, kTileShadowMargin, kTileSide, kTileSide);
        // This colour starts the gradient and also tints the shadow, so both turn green together.
        const QColor top = m_granted ? grantedGreen() : OnboardingTheme::primary();
        // The shadow goes down first; the tile is then painted over its middle.
        OnboardingTheme::paintShadow(painter, tile, kTileRadius, OnboardingTheme::withOpacity(top, 0.3), 6, { 0, 3 });
        QPainterPath shape;
        shape.addRoundedRect(tile, kTileRadius, kTileRadius);
        painter.fillPath(shape,
            OnboardingTheme::diagonalGradient(
                tile, top, m_granted ? OnboardingTheme::primary() : OnboardingTheme::secondary()));
        const int side = 20;
        const QPixmap symbol = ViewStyle::symbolPixmap(
            this, m_granted ? QStringLiteral("checkmark") : QStringLiteral("shield.fill"), side, Qt::white);
        // The target is in widget units and the source in the pixmap's own pixels, so a symbol
        // rendered with more pixels for a dense screen still comes out 20 by 20.
        painter.drawPixmap(
            QRectF(tile.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)), symbol, QRectF(symbol.rect()));
    }

private:
    bool m_granted = false;
};

// The small "Grant" pill: white semibold text on the brand gradient.
class GrantButton : public PaintedButton
{
public:
    explicit GrantButton(QWidget* parent)
        : PaintedButton(parent)
    {
        setText(PermissionsPrivacySettingsViewModel::grantText);
        setFont(ViewStyle::scaledFont(font(), 13, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The fixed size policy makes this the button's actual size. Text 40 wide and 16 high gives 40
    // + 28 = 68 by 16 + 12 = 28.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return { metrics.horizontalAdvance(text()) + 2 * 14, metrics.height() + 2 * 6 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(pill, 8, 8);
        painter.fillPath(shape, OnboardingTheme::brandGradient(pill));
        // Darkened before the text is drawn, so the label stays plain white while the button is
        // pressed.
        if (isDown())
            painter.fillPath(shape, QColor(0, 0, 0, 40));
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, text());
        if (showsFocusRing())
            paintFocusRing(painter, pill, 8);
    }
};
} // namespace

// Swells what it draws about its centre. The button's shadow margin leaves room for the few points
// it grows.
class PulseEffect : public QGraphicsEffect
{
public:
    explicit PulseEffect(QObject* parent)
        : QGraphicsEffect(parent)
    { }

    qreal scale() const { return m_scale; }
    // Called for each animation value. The fuzzy comparison is relative, which suits scales near 1
    // but would not work for values around 0.
    void setScale(qreal scale)
    {
        if (qFuzzyCompare(scale, m_scale))
            return;
        m_scale = scale;
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        // At rest the source is drawn directly, which spares the detour through a pixmap and the
        // smoothing that comes with it.
        if (qFuzzyCompare(m_scale, 1.0)) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        // The centre needs the logical size: at a device ratio of 2 a source 200 wide arrives as
        // 400 pixels, and its centre lies at 100, not 200. `offset` is where the pixmap's top left
        // corner belongs.
        const QPointF centre = QRectF(QPointF(offset), pixmap.deviceIndependentSize()).center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Painter transforms apply to points in reverse order: move the centre to the origin,
        // scale, move back. With the centre at 100 and a scale of 1.03, an edge at 200 goes to 203
        // and one at 0 to -3, so the growth is even on both sides.
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_scale = 1.0;
};

// One permission's card content: tile, title and description, and Grant or the "Granted" badge.
class PermissionsStepRow : public QWidget
{
public:
    // The title and description are taken from `row` here and stay as they are; setRow() later
    // changes only what depends on the permission's state.
    PermissionsStepRow(const PermissionsStepModel::Row& row, std::function<void()> grant, QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The tile's widget already has 9 empty units at its right edge, so 7 more put the painted
        // tile 16 from the texts.
        layout->setSpacing(16 - kTileShadowMargin);
        m_tile = new PermissionTile(this);
        layout->addWidget(m_tile, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        // A card taller than its texts keeps them together in its middle.
        texts->addStretch(1);
        m_title = plainLabel(row.title, ViewStyle::scaledFont(font(), 15, QFont::DemiBold), this);
        texts->addWidget(m_title);
        m_description = plainLabel(row.description, ViewStyle::scaledFont(font(), 12), this);
        m_description->setWordWrap(true);
        applySecondaryColour();
        texts->addWidget(m_description);
        m_guidance = plainLabel(QString(), ViewStyle::scaledFont(font(), 12), this);
        m_guidance->setWordWrap(true);
        ViewStyle::setTextColor(m_guidance, ViewStyle::systemOrange());
        texts->addWidget(m_guidance);
        texts->addStretch(1);
        layout->addLayout(texts, 1);
        layout->addSpacing(16);

        m_grant = new GrantButton(this);
        connect(m_grant, &QAbstractButton::clicked, this, std::move(grant));
        layout->addWidget(m_grant, 0, Qt::AlignVCenter);

        // The badge shares the end of the row with the Grant button. Both are always in the
        // layout, and a hidden one takes up no room.
        m_granted = new QWidget(this);
        auto* badge = new QHBoxLayout(m_granted);
        badge->setContentsMargins(0, 0, 0, 0);
        badge->setSpacing(4);
        auto* icon = new QLabel(m_granted);
        icon->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("checkmark.circle.fill"), 12, grantedGreen()));
        badge->addWidget(icon);
        auto* text = plainLabel(PermissionsPrivacySettingsViewModel::grantedText,
            ViewStyle::scaledFont(font(), 13, QFont::DemiBold), m_granted);
        ViewStyle::setTextColor(text, grantedGreen());
        badge->addWidget(text);
        layout->addWidget(m_granted, 0, Qt::AlignVCenter);

        // The first state goes through the same path as later ones. It must come last, since
        // setRow() uses the tile, guidance, button and badge without checking them.
        setRow(row);
    }

    // Grant and the badge are set separately, because they are not opposites: a row for
    // accessibility that cannot be had on this computer shows neither. Empty guidance is hidden so
    // that it leaves no blank line under the description.
    void setRow(const PermissionsStepModel::Row& row)
    {
        m_tile->setGranted(row.granted);
        m_guidance->setText(row.guidance);
        m_guidance->setVisible(!row.guidance.isEmpty());
        m_grant->setVisible(row.showsGrantButton);
        m_granted->setVisible(row.granted);
    }

    QAbstractButton* grantButton() const { return m_grant; }
    QWidget* grantedBadge() const { return m_granted; }
    QLabel* guidanceLabel() const { return m_guidance; }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // The secondary colour is taken from the palette, which a theme change replaces.
        if (event->type() == QEvent::PaletteChange)
            applySecondaryColour();
    }

private:
    void applySecondaryColour() { ViewStyle::setTextColor(m_description, ViewStyle::secondaryLabel(palette())); }

    PermissionTile* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_guidance = nullptr;
    QAbstractButton* m_grant = nullptr;
    // The badge widget, not a flag; the tile keeps the flag of the same name.
    QWidget* m_granted = nullptr;
};

// The model keeps references to `permissions` and `accessibility`, so both must outlive the step.
// The rows, Continue and the pulse all have to exist before the refresh() at the end, which
// touches each of them.
PermissionsStep::PermissionsStep(
    PermissionsManager& permissions, Accessibility& accessibility, std::function<void()> onNext, QWidget* parent)
    : QWidget(parent)
    , m_model(permissions, accessibility)
    , m_onNext(std::move(onNext))
{
    // The header and cards scroll when the window is too short for them; Continue stays in view.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 20);
    outer->setSpacing(12);
    QScrollArea* scroll = pageScrollArea(this);
    scroll->setObjectName(QStringLiteral("onboarding.permissions.scroll"));
    // It has no parent until setWidget takes it over. That call comes after the layout is filled,
    // as QScrollArea needs a page that already has its layout.
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    // Widgets made with `this` as parent move to the page once their layout joins the page's
    // layout, and so scroll with it.
    header->addWidget(
        new HeaderIconChip(QStringLiteral("lock.shield.fill"), OnboardingTheme::primary(), this), 0, Qt::AlignHCenter);
    m_title = plainLabel(PermissionsStepModel::title, ViewStyle::scaledFont(font(), 26, QFont::Bold), this);
    m_title->setAlignment(Qt::AlignCenter);
    header->addWidget(m_title);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_subtitle = plainLabel(PermissionsStepModel::subtitle, ViewStyle::scaledFont(font(), 13), this);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    texts->addLayout(sidePadded(m_subtitle, 40));
    m_hint = plainLabel(PermissionsStepModel::hint, ViewStyle::scaledFont(font(), 12), this);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    texts->addLayout(sidePadded(m_hint, 50));
    // Both labels must exist by now, as this colours the subtitle and the hint.
    applySecondaryColours();
    header->addLayout(texts);
    layout->addLayout(header);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(20, 0, 20, 0);
    // The cards' shadow margins already keep them apart.
    rows->setSpacing(0);
    for (const PermissionsStepModel::Row& row : m_model.rows()) {
        // The permission is captured by value because `row` ends with the loop, while the button
        // can be clicked much later.
        auto* content = new PermissionsStepRow(
            row, [this, permission = row.permission] { m_model.grant(permission); }, nullptr);
        // Rows are filed by permission value, not by position in the list. The accessors and
        // refresh() use these slots without a null check, so each permission needs a row here and
        // a value below the array's size of three.
        m_rows[size_t(row.permission)] = content;
        rows->addWidget(new OnboardingCardView(content, this));
    }
    layout->addLayout(rows);
    // Takes up spare height, so the cards stay under the header instead of spreading out.
    layout->addStretch(1);
    scroll->setWidget(body);
    // The glow behind the step shows through the area and its page (which setWidget made opaque).
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    m_continue = new GradientProminentButton(PermissionsStepModel::continueText, this);
    m_continue->setFixedWidth(kContinueWidth + 2 * GradientProminentButton::kShadowMargin);
    // An empty callback is allowed: the click then does nothing. A disabled button sends no
    // clicks, so refresh() alone decides when the flow can move on from here.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_onNext)
            m_onNext();
    });
    outer->addWidget(m_continue, 0, Qt::AlignHCenter);
    m_pulseEffect = new PulseEffect(m_continue);
    // The button takes ownership of the effect and would delete it if another were set, leaving
    // m_pulseEffect dangling.
    m_continue->setGraphicsEffect(m_pulseEffect);
    m_pulse = new QSequentialAnimationGroup(this);
    // Two halves of 1000 ms, 1 to 1.03 and back, make one beat of two seconds. The sine curve
    // slows down at both ends of each half, so the turn at the top and the restart at the bottom
    // show no jerk.
    for (const auto& [from, to] : { std::pair { 1.0, kPulseScale }, std::pair { kPulseScale, 1.0 } }) {
        auto* half = new QVariantAnimation(m_pulse);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(kPulseHalfMs);
        half->setEasingCurve(QEasingCurve::InOutSine);
        connect(half, &QVariantAnimation::valueChanged, this, &PermissionsStep::applyPulse);
        m_pulse->addAnimation(half);
    }
    // Loops until stopped; the page itself only pauses and resumes it.
    m_pulse->setLoopCount(-1);

    connect(&m_model, &PermissionsStepModel::changed, this, &PermissionsStep::refresh);
    connect(&m_model, &PermissionsStepModel::confirmSoundRequested, this, &PermissionsStep::confirmSoundRequested);
    // Sets Continue's first enabled state from what the manager knows already, before any check
    // has run.
    refresh();
}

// This and the next two accessors need a permission that was given a row in the constructor.
QAbstractButton* PermissionsStep::grantButton(PermissionsStepModel::Permission permission) const
{
    return m_rows[size_t(permission)]->grantButton();
}

QWidget* PermissionsStep::grantedBadge(PermissionsStepModel::Permission permission) const
{
    return m_rows[size_t(permission)]->grantedBadge();
}

QLabel* PermissionsStep::guidanceLabel(PermissionsStepModel::Permission permission) const
{
    return m_rows[size_t(permission)]->guidanceLabel();
}

void PermissionsStep::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colour is taken from the palette, which a theme change replaces.
    if (event->type() == QEvent::PaletteChange)
        applySecondaryColours();
}

void PermissionsStep::applySecondaryColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    ViewStyle::setTextColor(m_subtitle, secondary);
    ViewStyle::setTextColor(m_hint, ViewStyle::withAlpha(secondary, 0.85));
}

void PermissionsStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The checks run once, when the step first comes on screen; later changes arrive through the manager.
    if (!m_appeared) {
        // Set before the checks start, so that another show event arriving during them cannot run
        // them twice.
        m_appeared = true;
        m_model.appear();
        m_pulse->start();
    } else if (m_pulse->state() == QAbstractAnimation::Paused) {
        // Goes on from the point where hideEvent() paused it. The state is tested because Qt warns
        // when an animation that is not paused is resumed.
        m_pulse->resume();
    }
}

// Only a running pulse is paused, since Qt warns about pausing a stopped one, as it is before the
// first showing.
void PermissionsStep::hideEvent(QHideEvent* event)
{
    // Nothing to swell while nothing shows (a minimised window, a step left): no frames meanwhile.
    if (m_pulse->state() == QAbstractAnimation::Running)
        m_pulse->pause();
    QWidget::hideEvent(event);
}

// Runs after each change the model reports. It reads all rows anew and matches them by permission,
// so it does not matter which flag changed.
void PermissionsStep::refresh()
{
    for (const PermissionsStepModel::Row& row : m_model.rows())
        m_rows[size_t(row.permission)]->setRow(row);
    m_continue->setEnabled(m_model.canContinue());
    // Continue may just have been enabled or disabled. Without this call its scale would wait for
    // the next animation value, which does not come while the pulse is paused.
    applyPulse();
}

QAbstractAnimation* PermissionsStep::continuePulse() const
{
    return m_pulse;
}

qreal PermissionsStep::continueScale() const
{
    return m_pulseEffect->scale();
}

// Works from the group's current state, not from a signal's value, so refresh() can call it as
// well as the animation. Halfway through the first half the scale is 1.015; if Continue is
// disabled at that moment it is 1.0. The animation runs on meanwhile, so a button enabled later
// joins in mid-swell.
void PermissionsStep::applyPulse()
{
    // The cast holds only while every animation in the group is a QVariantAnimation; adding a
    // pause or a nested group would break it.
    const auto* half = static_cast<QVariantAnimation*>(m_pulse->currentAnimation());
    // A paused pulse keeps its current size; only a stopped one falls back to 1.0.
    const qreal swell = half && m_pulse->state() != QAbstractAnimation::Stopped ? half->currentValue().toReal() : 1.0;
    m_pulseEffect->setScale(m_continue->isEnabled() ? swell : 1.0);
}
