/*
 * Shows the first-run flow as a header, an install banner and one step page over a painted
 * background. The model holds the state: a button calls into it, its signals come back, and the
 * view then redraws the header and banner and replaces the page, so nothing here changes the step
 * directly. A visible view slides and fades the new page in while a picture of the old one leaves.
 * The pages get their services from the constructor's arguments or the shared instances, and their
 * sound requests are routed to the one sound player.
 */
#include "ui/onboarding/OnboardingView.h"

#include "platform/NotificationCenter.h"
#include "services/audio/AudioManager.h"
#include "services/models/ModelManager.h"
#include "services/recognition/TranscriptionEngine.h"
#include "services/settings/OnboardingStateStore.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/onboarding/AuroraBackgroundView.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/HotkeyStep.h"
#include "ui/onboarding/LiveDemoStep.h"
#include "ui/onboarding/OnboardingSound.h"
#include "ui/onboarding/PermissionsStep.h"
#include "ui/onboarding/StepIndicatorView.h"
#include "ui/onboarding/WelcomeStep.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// The least width of each side of the header.
constexpr int kHeaderSideWidth = 50;
constexpr int kTransitionMs = 350;
// How far a new step slides in from the trailing edge.
constexpr int kSlideDistance = 60;

const QColor kBannerOrange = ViewStyle::systemOrange();

// The install-location banner's rounded orange card.
class BannerFrame : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-point inset keeps the 1-point pen, which straddles its path, inside the widget.
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(ViewStyle::withAlpha(kBannerOrange, 0.1));
        painter.setPen(QPen(ViewStyle::withAlpha(kBannerOrange, 0.35), 1));
        painter.drawRoundedRect(card, 10, 10);
    }
};

// Only the live demo can fall through to the interim page, when one of its services is null, so
// only that step needs a title.
QString stepTitle(OnboardingFlowModel::Step step)
{
    return step == OnboardingFlowModel::Step::liveDemo ? QStringLiteral("Try It Out") : QString();
}

// Stands in for a step whose page is not built yet: its name and a button that moves the flow on.
QWidget* interimStep(const QString& title, std::function<void()> onNext, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("onboarding.interimStep"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(30);
    layout->addStretch();
    QLabel* heading = plainLabel(title, ViewStyle::scaledFont(page->font(), 28, QFont::Bold), page);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addStretch();
    auto* button = new GradientProminentButton(QStringLiteral("Continue"), page);
    button->setObjectName(QStringLiteral("onboarding.continueButton"));
    // The button's shadow is part of its width, so both shadow margins are added to leave 220
    // points for the visible face.
    button->setFixedWidth(220 + 2 * GradientProminentButton::kShadowMargin);
    QObject::connect(button, &QPushButton::clicked, page, [onNext = std::move(onNext)] { onNext(); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    return page;
}

} // namespace

// The order matters: the model exists before the header and banner, whose buttons connect to it,
// and rebuild() comes last because it touches the header, the banner, the step layout and the
// animation.
OnboardingView::OnboardingView(
    OnboardingFlowModel::Dependencies services, StepServices steps, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent)
    , m_steps(steps)
    , m_model(new OnboardingFlowModel(std::move(services), std::move(onComplete), this))
{
    setObjectName(QStringLiteral("onboarding"));
    // The window's own colour, with the glow drawn over it and every other part over the glow.
    setAutoFillBackground(true);
    // The background is in no layout; resizeEvent() keeps it as large as the view.
    m_background = new AuroraBackgroundView(1.0, this);
    m_background->lower();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(30, 12, 30, 0);
    m_banner = buildBanner();
    bannerRow->addWidget(m_banner);
    layout->addLayout(bannerRow);

    auto* stepArea = new QWidget(this);
    m_stepLayout = new QVBoxLayout(stepArea);
    m_stepLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stepArea, 1);

    m_transition = new QVariantAnimation(this);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    m_transition->setDuration(kTransitionMs);
    m_transition->setEasingCurve(QEasingCurve::OutCubic);
    // Moves both pages from one eased value. Halfway through the 350 ms the OutCubic curve gives t
    // = 0.875: the new step has an opacity of 0.875 and a left margin of 8, and the old picture
    // stands at x = -53 with an opacity of 0.125. The new step is shifted through the layout's
    // margin because the layout would undo a direct move; the picture is in no layout and can be
    // moved.
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        if (auto* fade = m_stepView ? qobject_cast<QGraphicsOpacityEffect*>(m_stepView->graphicsEffect()) : nullptr)
            fade->setOpacity(t);
        m_stepLayout->setContentsMargins(qRound((1.0 - t) * kSlideDistance), 0, 0, 0);
        if (m_leavingStep) {
            m_leavingStep->move(-qRound(t * kSlideDistance), m_leavingStep->y());
            if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_leavingStep->graphicsEffect()))
                fade->setOpacity(1.0 - t);
        }
    });
    connect(m_transition, &QVariantAnimation::finished, this, [this] {
        // Painting through the effect costs on every frame; the settled step draws directly.
        if (m_stepView)
            m_stepView->setGraphicsEffect(nullptr);
        m_stepLayout->setContentsMargins(0, 0, 0, 0);
        delete m_leavingStep;
    });

    // The lambdas capture the sound object itself through this reference, not the local name, so
    // they outlast the constructor but need that object to outlive the connections.
    OnboardingSound& sounds = m_steps.sounds;
    connect(m_model, &OnboardingFlowModel::introSoundRequested, this,
        [&sounds] { sounds.play(OnboardingSound::Sound::intro); });
    connect(m_model, &OnboardingFlowModel::popSoundRequested, this,
        [&sounds] { sounds.play(OnboardingSound::Sound::pop); });
    connect(m_model, &OnboardingFlowModel::currentStepChanged, this, &OnboardingView::rebuild);
    connect(m_model, &OnboardingFlowModel::moveStateChanged, this, &OnboardingView::updateBanner);
    // No signal announces the step the flow starts or resumes on, so it is built here. The view is
    // not visible yet, so this first page appears without a transition.
    rebuild();
}

QWidget* OnboardingView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(30, 24, 30, 0);

    // A hidden button takes no room in a layout, so Back sits in a slot of fixed size that remains
    // when it is hidden.
    auto* backSlot = new QWidget(header);
    auto* backLayout = new QHBoxLayout(backSlot);
    backLayout->setContentsMargins(0, 0, 0, 0);
    m_backButton = new QPushButton(QStringLiteral("Back"), backSlot);
    m_backButton->setObjectName(QStringLiteral("onboarding.backButton"));
    m_backButton->setFlat(true);
    m_backButton->setFont(ViewStyle::scaledFont(font(), 13, QFont::Medium));
    // The icon is set before the size hint is read below, so the slot has room for it.
    applyBackColours();
    connect(m_backButton, &QPushButton::clicked, m_model, &OnboardingFlowModel::goToPreviousStep);
    backLayout->addWidget(m_backButton, 0, Qt::AlignLeft);
    // Both sides are as wide, so the marks stay centred whether or not Back is shown.
    const int sideWidth = std::max(kHeaderSideWidth, m_backButton->sizeHint().width());
    backSlot->setFixedWidth(sideWidth);
    // Nor does the header's height change with it, so the marks stay where they are.
    backSlot->setFixedHeight(m_backButton->sizeHint().height());
    row->addWidget(backSlot);

    row->addStretch();
    m_stepIndicator = new StepIndicatorView(int(m_model->currentStep()), OnboardingFlowModel::totalSteps, header);
    m_stepIndicator->setObjectName(QStringLiteral("onboarding.stepIndicator"));
    row->addWidget(m_stepIndicator);
    row->addStretch();
    row->addSpacing(sideWidth);
    return header;
}

// The symbol points right and is mirrored to point left. Its colour is baked into the pixmap, so
// the icon must be made again whenever the palette changes, not just recoloured.
void OnboardingView::applyBackColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    const QPixmap chevron = ViewStyle::symbolPixmap(this, QStringLiteral("chevron.right"), 14, secondary);
    m_backButton->setIcon(QIcon(chevron.transformed(QTransform().scale(-1, 1))));
    QPalette backPalette = m_backButton->palette();
    backPalette.setColor(QPalette::ButtonText, secondary);
    m_backButton->setPalette(backPalette);
}

// Builds the banner's fixed parts only. Its visibility, detail text, button label and progress bar
// are left to updateBanner(), which must run before the banner is shown.
QFrame* OnboardingView::buildBanner()
{
    auto* banner = new BannerFrame(this);
    banner->setObjectName(QStringLiteral("onboarding.installLocation"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);

    auto* icon = new QLabel(banner);
    icon->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("exclamationmark.triangle"), 18, kBannerOrange));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(QStringLiteral("Sayloren is running from a mounted drive"),
        ViewStyle::scaledFont(font(), 12, QFont::DemiBold), banner));
    m_bannerDetail = plainLabel(QString(), ViewStyle::scaledFont(font(), 11), banner);
    m_bannerDetail->setWordWrap(true);
    texts->addWidget(m_bannerDetail);
    row->addLayout(texts, 1);

    m_moveButton = new QPushButton(banner);
    m_moveButton->setObjectName(QStringLiteral("onboarding.installLocation.moveButton"));
    m_moveButton->setFont(ViewStyle::scaledFont(font(), 12, QFont::DemiBold));
    // The label is emptied during a move, so this least width keeps the button from shrinking
    // around the progress bar.
    m_moveButton->setMinimumWidth(150);
    auto* buttonLayout = new QHBoxLayout(m_moveButton);
    buttonLayout->setContentsMargins(12, 0, 12, 0);
    auto* progress = new QProgressBar(m_moveButton);
    // An empty range makes the bar a busy indicator, as the move reports no progress, only its
    // end.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    buttonLayout->addWidget(progress);
    m_moveProgress = progress;
    connect(m_moveButton, &QPushButton::clicked, m_model, &OnboardingFlowModel::moveToApplications);
    row->addWidget(m_moveButton);
    return banner;
}

bool OnboardingView::isTransitioning() const
{
    return m_transition->state() == QAbstractAnimation::Running;
}

// Runs on each showing, not just the first; the model itself remembers that the intro sound has
// been asked for. The sound connections are made in the constructor, so that first request is
// heard.
void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->handleAppear();
}

// A palette change can arrive while the constructor is still building, so both the Back button and
// the move progress bar must exist before colours are applied. The new colours are set on child
// widgets only; setting this view's own palette from here would bring the event back.
void OnboardingView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colours are taken from the palette, which a theme change replaces.
    if (event->type() == QEvent::PaletteChange && m_backButton && m_moveProgress) {
        applyBackColours();
        updateBanner();
    }
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
}

// Brings the header, banner and page in line with the model's current step. The focus has to be
// read before Back is hidden or the old page removed, since either can move it, and is given away
// only after showStep() has put the new page in place.
void OnboardingView::rebuild()
{
    // A control that goes away hands the keyboard on to the next one, which would be Back: a second
    // press of the key that moved the flow on would then bring the step back. The new step takes it.
    QWidget* focus = QApplication::focusWidget();
    // With the focus on Back, the step takes it only if Back is about to disappear: going from
    // index 1 to 0 moves it, going from 3 to 2 leaves it for another press. Otherwise it moves
    // only if it was on the old page or inside it.
    const bool stepTakesFocus = focus
        && (focus == m_backButton ? !m_model->showsBackButton()
                                  : m_stepView && (focus == m_stepView || m_stepView->isAncestorOf(focus)));
    const qint64 current = m_model->currentStep();
    m_backButton->setVisible(m_model->showsBackButton());
    m_stepIndicator->setCurrentStep(int(current));
    // Indexes count from 0 and the spoken name from 1, so index 1 reads "Step 2 of 4".
    m_stepIndicator->setAccessibleName(
        QStringLiteral("Step %1 of %2").arg(current + 1).arg(OnboardingFlowModel::totalSteps));
    updateBanner();
    showStep();
    if (stepTakesFocus)
        focusStep();
}

void OnboardingView::focusStep()
{
    // Shown now rather than on the next turn of the event loop, so its controls can take the keyboard.
    m_stepView->show();
    // The focus chain is a ring through the whole window, so the walk starts just after the page
    // and ends at the first widget outside it.
    for (QWidget* widget = m_stepView->nextInFocusChain(); widget && m_stepView->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        // Controls that take focus by click alone are passed over, as are hidden and disabled
        // ones.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // With no such control the page itself takes the focus, and rebuild() recognises that case at
    // the next change of step.
    m_stepView->setFocus(Qt::TabFocusReason);
}

void OnboardingView::showStep()
{
    // Stopping an animation midway does not emit finished, so its clean-up is repeated here: the
    // margin goes back to zero and a picture still leaving is deleted before another may be made.
    m_transition->stop();
    m_stepLayout->setContentsMargins(0, 0, 0, 0);
    delete m_leavingStep;

    const qint64 index = m_model->currentStep();
    // A step outside the flow's known ones is shown and removed at once.
    const bool fallback = index < 0 || index >= OnboardingFlowModel::totalSteps;
    // An index such as 7 shows the welcome page but counts as a fallback, so it neither slides in
    // now nor leaves as a picture later. A hidden view does not animate either.
    const bool animated = isVisible() && !fallback;
    QWidget* stepArea = m_stepLayout->parentWidget();
    if (m_stepView) {
        if (animated && !m_stepIsFallback && m_stepView->isVisible()) {
            // The old step leaves as a picture, so the real page can be hidden at once and takes
            // no more input during the slide.
            m_leavingStep = new QLabel(stepArea);
            // Without a backdrop of its own, so the glow stays visible through it as it leaves.
            const qreal ratio = devicePixelRatioF();
            // The pixmap is sized in device pixels: at a ratio of 2, a 400 by 300 page gives 800
            // by 600 pixels, still laid out as 400 by 300 and sharp.
            QPixmap picture(m_stepView->size() * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            m_stepView->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            m_leavingStep->setPixmap(picture);
            m_leavingStep->setGeometry(m_stepView->geometry());
            m_leavingStep->setGraphicsEffect(new QGraphicsOpacityEffect(m_leavingStep));
            // A child made after its parent is on screen stays hidden until it is shown, and no
            // layout does that for this label.
            m_leavingStep->show();
        }
        // The old step may be the one whose button is being handled right now.
        m_stepView->hide();
        m_stepView->deleteLater();
    }

    const OnboardingFlowModel::Step step = OnboardingFlowModel::stepForIndex(index);
    const auto onNext = [model = m_model] { model->advance(); };
    if (step == OnboardingFlowModel::Step::welcome) {
        m_stepView = new WelcomeStep(onNext, stepArea);
    } else if (AudioManager* audio = AudioManager::shared(); step == OnboardingFlowModel::Step::liveDemo && audio
               && TranscriptionEngine::shared() && ModelManager::shared()) {
        // Recorded and transcribed on the session's own capture and engines; without them (a
        // program still starting its services) the step stays one to pass.
        m_stepView = new LiveDemoStep(*audio, *TranscriptionEngine::shared(), *ModelManager::shared(),
            NotificationCenter::shared(), m_steps.clock, onNext, stepArea);
    } else if (step == OnboardingFlowModel::Step::permissions) {
        auto* permissions = new PermissionsStep(m_steps.permissions, m_steps.accessibility, onNext, stepArea);
        OnboardingSound& sounds = m_steps.sounds;
        // The page is the connection's context, so the connection goes when the page is deleted.
        connect(permissions, &PermissionsStep::confirmSoundRequested, permissions,
            [&sounds] { sounds.play(OnboardingSound::Sound::confirm); });
        m_stepView = permissions;
    } else if (step == OnboardingFlowModel::Step::hotkey) {
        auto* hotkey = new HotkeyStep(m_steps.shortcuts, m_steps.clock, onNext, stepArea);
        OnboardingSound& sounds = m_steps.sounds;
        connect(&hotkey->model(), &HotkeyStepModel::confirmSoundRequested, hotkey,
            [&sounds] { sounds.play(OnboardingSound::Sound::confirm); });
        connect(&hotkey->model(), &HotkeyStepModel::popSoundRequested, hotkey,
            [&sounds] { sounds.play(OnboardingSound::Sound::pop); });
        m_stepView = hotkey;
    } else {
        m_stepView = interimStep(stepTitle(step), onNext, stepArea);
    }
    m_stepLayout->addWidget(m_stepView);
    m_stepIsFallback = fallback;

    if (animated) {
        auto* fade = new QGraphicsOpacityEffect(m_stepView);
        // The starting state is set before the animation runs, so no frame shows the new step
        // already settled.
        fade->setOpacity(0.0);
        m_stepView->setGraphicsEffect(fade);
        m_stepLayout->setContentsMargins(kSlideDistance, 0, 0, 0);
        m_transition->start();
    }
}

// Derives the whole banner from the model, so it can be called at any time after construction.
// Starting a move clears the last error, disables the button and swaps its label for the bar; a
// failure enables it again with the error in red. After a successful move the model stays in the
// moving state, so the button remains disabled until the program ends.
void OnboardingView::updateBanner()
{
    m_banner->setVisible(m_model->showsInstallBanner());
    const std::optional<QString> error = m_model->moveError();
    m_bannerDetail->setText(m_model->bannerDetail());
    QPalette detail = m_bannerDetail->palette();
    detail.setColor(QPalette::WindowText, error ? ViewStyle::systemRed() : ViewStyle::secondaryLabel(palette()));
    m_bannerDetail->setPalette(detail);
    const bool moving = m_model->isMoving();
    m_moveButton->setEnabled(!moving);
    m_moveButton->setText(moving ? QString() : QStringLiteral("Move to ~/Applications"));
    m_moveProgress->setVisible(moving);
}
