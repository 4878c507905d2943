/*
 * Shows a panel whose header opens and closes a body with instructions and a text area for trying
 * a dictation. The model holds the expanded state and the test text and words the labels; the
 * widget copies the editor's text into it and sets visibility from its answers. toggle flips the
 * model and starts the spring, which drives the reveal property through setReveal, and
 * finishSpring then hands the body back to the layout. Shortcut and mode are read again by
 * refreshShortcut, on showing, on toggling and when the mode changes.
 */
#include "ui/main/home/ShortcutInstructionBanner.h"

#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/AppSettings.h"
#include "ui/common/Divider.h"
#include "ui/common/PaintedButton.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kBannerRadius = 12;
constexpr int kBannerPadding = 16;
constexpr int kTryOutHeight = 120;
// A spring that settles in about 0.3 s with a little overshoot (damping 0.7 passes its end by some 5 %).
constexpr int kBannerSpringMs = 350;
// With this value OutBack peaks at about 1.04, so reveal goes above 1 for a moment while opening.
constexpr double kSpringOvershoot = 1.0;

QLabel* symbolLabel(QWidget* owner, const QString& symbol, int side, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(ViewStyle::symbolPixmap(owner, symbol, side, color));
    // The fixed square keeps the row still when toggle swaps the chevron's pixmap.
    label->setFixedSize(side, side);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Both roles are set because a label in the body draws with WindowText, while the Clear button
    // and the subtitle inside the header button draw with ButtonText.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

// The calls at the end write into the labels, the editor and the Clear button, so these must all
// exist by then. The body starts hidden, which matches the model's collapsed state and a reveal of
// 0.
ShortcutInstructionBanner::ShortcutInstructionBanner(ShortcutManager& shortcuts, AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_shortcuts(shortcuts)
    , m_settings(settings)
{
    const QFont base = font();
    const QColor blue = ViewStyle::systemBlue();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header: a plain button whose label is the row of texts and the chevron.
    m_header = new FocusRingButton(2, kBannerRadius - 2, this);
    m_header->setCursor(Qt::PointingHandCursor);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(kBannerPadding, kBannerPadding, kBannerPadding, kBannerPadding);
    headerRow->setSpacing(12);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    // The one rich text here: the shortcut in bold, escaped.
    m_headerLabel = new QLabel(m_header);
    m_headerLabel->setTextFormat(Qt::RichText);
    m_headerLabel->setFont(ViewStyle::scaledFont(base, 20, QFont::DemiBold));
    // In the primary colour, not the button text colour its button would give it.
    m_headerLabel->setForegroundRole(QPalette::WindowText);
    auto* subtitle = plainLabel(QStringLiteral("Test your microphone and keyboard shortcut"), m_header);
    subtitle->setFont(ViewStyle::scaledFont(base, 15));
    m_secondaryLines << subtitle;
    headerTexts->addWidget(m_headerLabel);
    headerTexts->addWidget(subtitle);
    headerRow->addLayout(headerTexts, 1);
    m_chevron = symbolLabel(this, ShortcutInstructionBannerModel::chevronSymbol(false), 22, blue, m_header);
    headerRow->addWidget(m_chevron, 0, Qt::AlignVCenter);
    // Clicks on the texts and the chevron go to the button beneath them. findChildren sees just
    // the labels made so far, so a label added to the header has to be created before this loop.
    for (QLabel* label : m_header->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_header);
    connect(m_header, &QAbstractButton::clicked, this, &ShortcutInstructionBanner::toggle);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    body->addWidget(makeDivider(Qt::Horizontal, m_body));

    auto* steps = new QVBoxLayout;
    steps->setContentsMargins(kBannerPadding, 0, kBannerPadding, 0);
    steps->setSpacing(8);
    for (int step = 1; step <= 3; ++step) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Steps count from 1 and the arrays from 0, here as in stepLabel and stepSymbol.
        m_stepSymbols[step - 1] = symbolLabel(this, QStringLiteral("%1.circle.fill").arg(step), 16, blue, m_body);
        row->addWidget(m_stepSymbols[step - 1]);
        m_steps[step - 1] = plainLabel(QString(), m_body);
        m_steps[step - 1]->setFont(ViewStyle::scaledFont(base, 15));
        row->addWidget(m_steps[step - 1], 1);
        steps->addLayout(row);
    }
    body->addLayout(steps);

    auto* test = new QVBoxLayout;
    test->setContentsMargins(kBannerPadding, 0, kBannerPadding, kBannerPadding);
    test->setSpacing(8);
    auto* testHeader = new QHBoxLayout;
    auto* tryIt = plainLabel(QStringLiteral("Try it here:"), m_body);
    tryIt->setFont(ViewStyle::scaledFont(base, 15, QFont::Medium));
    testHeader->addWidget(tryIt);
    testHeader->addStretch();
    m_clear = new QToolButton(m_body);
    m_clear->setAutoRaise(true);
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clear->setText(QStringLiteral("Clear"));
    m_clear->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("trash"), 12, ViewStyle::recordingRed())));
    m_clear->setIconSize(QSize(12, 12));
    m_clear->setFont(ViewStyle::scaledFont(base, 12));
    setTextColor(m_clear, ViewStyle::recordingRed());
    m_clear->setCursor(Qt::PointingHandCursor);
    testHeader->addWidget(m_clear);
    test->addLayout(testHeader);

    m_editor = new QPlainTextEdit(m_body);
    m_editor->setFixedHeight(kTryOutHeight);
    // Tab moves the focus on instead of typing a tab, so the keyboard alone can leave the editor.
    m_editor->setTabChangesFocus(true);
    m_editor->setAccessibleName(QStringLiteral("Try it here"));
    test->addWidget(m_editor);
    m_hint = plainLabel(QString(), m_body);
    QFont hintFont = ViewStyle::scaledFont(base, 12);
    hintFont.setItalic(true);
    m_hint->setFont(hintFont);
    m_secondaryLines << m_hint;
    test->addWidget(m_hint);
    body->addLayout(test);

    auto* tip = new QHBoxLayout;
    tip->setContentsMargins(kBannerPadding, 0, kBannerPadding, kBannerPadding);
    tip->setSpacing(8);
    tip->addWidget(symbolLabel(this, QStringLiteral("lightbulb.fill"), 14, QColor(255, 204, 0), m_body));
    auto* tipText = plainLabel(
        QStringLiteral("Tip: This works in any app - email, messages, docs, code editors, and more!"), m_body);
    tipText->setFont(ViewStyle::scaledFont(base, 12));
    tipText->setWordWrap(true);
    m_secondaryLines << tipText;
    tip->addWidget(tipText, 1);
    body->addLayout(tip);
    layout->addWidget(m_body);
    m_body->hide();

    // Typing, a dictation and clearing all arrive here as a text change, so the model needs no
    // other path to the text.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        m_model.setTestText(m_editor->toPlainText());
        followTestText();
    });
    // Clearing the editor emits textChanged, and the handler above then empties the model's text
    // and updates the hint and this button.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_editor->clear(); });

    // The effect is enabled just while the spring moves, so a resting body is drawn directly. The
    // body owns it, and toggle, setReveal and finishSpring cast the body's effect to this type
    // without a check, so another kind must not replace it.
    auto* fade = new QGraphicsOpacityEffect(m_body);
    fade->setEnabled(false);
    m_body->setGraphicsEffect(fade);
    // The animation finds its target by this name, which has to match the Q_PROPERTY in the
    // header.
    m_spring = new QPropertyAnimation(this, "reveal", this);
    m_spring->setDuration(kBannerSpringMs);
    connect(m_spring, &QPropertyAnimation::finished, this, &ShortcutInstructionBanner::finishSpring);

    // The mode can change in the menu card while the page is shown.
    connect(&m_settings, &AppSettings::recordingModeChanged, this, &ShortcutInstructionBanner::refreshShortcut);

    applyThemeColours();
    refreshShortcut();
    followTestText();
}

void ShortcutInstructionBanner::applyThemeColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    for (QWidget* line : std::as_const(m_secondaryLines))
        setTextColor(line, secondary);
    // A style sheet reads the palette once, when it is set: the editor's is set anew with each theme,
    // from the banner's palette, which its children take only after this.
    const auto css = [](const QColor& colour) {
        // Qt's style sheets take alpha from 0 to 255, so the colour's own value fits as it is; the
        // border's 77 is about 30 %.
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(colour.alpha());
    };
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; padding: 8px;"
                                           " border: 1px solid rgba(0, 122, 255, 77); border-radius: 8px; }")
                                .arg(css(palette().color(QPalette::Base)), css(palette().color(QPalette::Text))));
}

void ShortcutInstructionBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyThemeColours changes the palettes of children and not the banner's own, so it doesn't
    // set off this event again.
    if (event->type() == QEvent::PaletteChange)
        applyThemeColours();
}

void ShortcutInstructionBanner::refreshShortcut()
{
    // Shortcut and mode are read once and passed to every text below, so the header, the steps and
    // the hint agree with each other.
    const QString shortcut = m_shortcuts.shortcutDisplayString();
    const RecordingMode mode = m_settings.recordingMode();
    m_headerLabel->setText(ShortcutInstructionBannerModel::headerText(mode, shortcut));
    // The header is a button without text of its own: a screen reader names it by these words.
    m_header->setAccessibleName(ShortcutInstructionBannerModel::headerPlainText(mode, shortcut));
    for (int step = 1; step <= 3; ++step)
        m_steps[step - 1]->setText(ShortcutInstructionBannerModel::stepText(step, mode, shortcut));
    m_hint->setText(ShortcutInstructionBannerModel::hintText(mode, shortcut));
}

void ShortcutInstructionBanner::followTestText()
{
    // While the body is hidden these calls just record the wish; the two widgets appear, or stay
    // away, once the body is shown.
    m_hint->setVisible(m_model.showsHint());
    m_clear->setVisible(m_model.showsClear());
}

void ShortcutInstructionBanner::showEvent(QShowEvent* event)
{
    // The mode has a signal connected but the shortcut has none, so a shortcut changed while the
    // banner was hidden is picked up here, before the banner appears.
    refreshShortcut();
    QWidget::showEvent(event);
}

void ShortcutInstructionBanner::toggle()
{
    refreshShortcut();
    m_model.toggle();
    const bool expanded = m_model.isExpanded();
    m_chevron->setPixmap(ViewStyle::symbolPixmap(
        this, ShortcutInstructionBannerModel::chevronSymbol(expanded), 22, ViewStyle::systemBlue()));
    // Stopping by hand doesn't emit finished, so a click during the movement doesn't run
    // finishSpring halfway.
    m_spring->stop();
    // Closing needs a visible body as well; finishSpring hides it at the end.
    m_body->show();
    // Starting from the present reveal lets a reversed movement go on from where it is: a click at
    // 0.6 while opening closes from 0.6.
    m_spring->setStartValue(m_reveal);
    m_spring->setEndValue(expanded ? 1.0 : 0.0);
    // Opening passes its end and swings back; closing eases out without passing below nothing.
    QEasingCurve curve(expanded ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
    if (expanded)
        curve.setOvershoot(kSpringOvershoot);
    m_spring->setEasingCurve(curve);
    // Nobody would see the spring on a hidden banner, so the end state is set at once. The spring
    // isn't started, so finished won't come and finishSpring has to be called here.
    if (!isVisible()) {
        setReveal(expanded ? 1.0 : 0.0);
        finishSpring();
        return;
    }
    static_cast<QGraphicsOpacityEffect*>(m_body->graphicsEffect())->setEnabled(true);
    m_spring->start();
}

bool ShortcutInstructionBanner::isAnimating() const
{
    // This stays false after a toggle on a hidden banner, which skips the spring.
    return m_spring->state() == QAbstractAnimation::Running;
}

void ShortcutInstructionBanner::setReveal(double reveal)
{
    m_reveal = reveal;
    // The tip wraps, so the body's full height depends on the width. If the layout gives no height
    // for a width, the size hint stands in.
    const int natural = m_body->layout()->heightForWidth(qMax(1, width()));
    const int full = natural > 0 ? natural : m_body->sizeHint().height();
    // With a full height of 300, a reveal of 0.5 gives 150 pt and 1.04 gives 312, while the
    // opacity below stops at 1.
    m_body->setFixedHeight(qMax(0, qRound(full * reveal)));
    static_cast<QGraphicsOpacityEffect*>(m_body->graphicsEffect())->setOpacity(qBound(0.0, reveal, 1.0));
}

void ShortcutInstructionBanner::finishSpring()
{
    static_cast<QGraphicsOpacityEffect*>(m_body->graphicsEffect())->setEnabled(false);
    // setReveal fixed the height by setting minimum and maximum alike. Both are released so that
    // the open body can grow or shrink again when the width changes or the hint comes and goes.
    m_body->setMinimumHeight(0);
    m_body->setMaximumHeight(QWIDGETSIZE_MAX);
    // The model decides, not the reveal value, so the body ends up shown or hidden as the last
    // toggle asked.
    m_body->setVisible(m_model.isExpanded());
}

void ShortcutInstructionBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-point inset keeps the outline inside the widget: at a width of 100 the path runs
    // from 0.5 to 99.5 and its 1 pt line covers 0 to 100.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBannerRadius, kBannerRadius);
    // At 8 % opacity the fill lets the page's background show through, so the panel suits light
    // and dark themes without a colour for each.
    painter.fillPath(shape, ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.08));
    painter.setPen(QPen(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.2), 1));
    painter.drawPath(shape);
}
