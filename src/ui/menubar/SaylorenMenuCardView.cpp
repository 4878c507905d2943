#include "ui/menubar/SaylorenMenuCardView.h"

#include "services/audio/AudioManager.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/models/ModelManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/text/CorrectionLearner.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/menubar/MenuCardControlsTab.h"
#include "ui/menubar/MenuCardOverviewTab.h"
#include "ui/menubar/MenuCardRecentTab.h"
#include "ui/menubar/MenuCardServices.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

// The signal colours of the card; the label colours come from the desktop's palette.
QColor cardColor(MenuCardColor color, const QPalette& palette)
{
    switch (color) {
    case MenuCardColor::green:
        return QColor(52, 199, 89);
    case MenuCardColor::red:
        return QColor(255, 59, 48);
    case MenuCardColor::blue:
        return QColor(0, 122, 255);
    case MenuCardColor::orange:
        return QColor(255, 149, 0);
    case MenuCardColor::secondaryLabel:
        break;
    }
    return ViewStyle::secondaryLabel(palette);
}

// The card's sizes are given against a 13-point body text; they follow the application's font.
qreal scaleOf(const QFont& base)
{
    return QFontInfo(base).pixelSize() / 13.0;
}

int scaledPixels(const QFont& base, qreal points)
{
    return qMax(1, qRound(points * scaleOf(base)));
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// One tab of the header: symbol and title on a rounded plate, the accent plate when selected.
class TabButton : public QAbstractButton
{
public:
    explicit TabButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    void setModel(const MenuCardTabButton& model)
    {
        m_model = model;
        setText(model.title);
        setObjectName(QStringLiteral("tabButton.") + model.title);
        setAccessibleName(model.title);
        update();
    }
    const MenuCardTabButton& model() const { return m_model; }

    QSize sizeHint() const override { return { 0, scaledPixels(font(), 25) }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        const bool selected = m_model.selected;
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(plate,
            selected ? colors.color(QPalette::Highlight)
                     : ViewStyle::withAlpha(colors.color(QPalette::WindowText), 0.04));

        const QColor foreground
            = selected ? colors.color(QPalette::HighlightedText) : cardColor(MenuCardColor::secondaryLabel, colors);
        const QFont titleFont = ViewStyle::scaledFont(font(), 11.5, selected ? QFont::DemiBold : QFont::Medium);
        const int symbolSize = scaledPixels(font(), 12);
        const int spacing = scaledPixels(font(), 5);
        const QFontMetrics metrics(titleFont);
        const int available = width() - symbolSize - spacing - 4;
        const QString title = metrics.elidedText(m_model.title, Qt::ElideRight, qMax(0, available));
        const int contentWidth = symbolSize + spacing + metrics.horizontalAdvance(title);
        int x = (width() - contentWidth) / 2;
        painter.drawPixmap(QPoint(x, (height() - symbolSize) / 2),
            ViewStyle::symbolPixmap(this, m_model.symbol, symbolSize, foreground));
        x += symbolSize + spacing;
        painter.setFont(titleFont);
        painter.setPen(foreground);
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    }

private:
    MenuCardTabButton m_model;
};

// The coloured dot before the app's name.
class StatusDot : public QWidget
{
public:
    explicit StatusDot(QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    const QColor& color() const { return m_color; }
    QSize sizeHint() const override
    {
        const int side = qCeil(7.5 * scaleOf(font()));
        return { side, side };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// A banner's rounded, tinted plate.
class BannerPlate : public QWidget
{
public:
    BannerPlate(const QString& name, int verticalPadding, QWidget* parent)
        : QWidget(parent)
        , row(new QHBoxLayout(this))
    {
        setObjectName(name);
        row->setSpacing(8);
        row->setContentsMargins(10, verticalPadding, 10, verticalPadding);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setFill(const QColor& fill)
    {
        m_fill = fill;
        update();
    }
    const QColor& fill() const { return m_fill; }

    QHBoxLayout* row;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(plate, m_fill);
    }

private:
    QColor m_fill;
};

// A hairline in the separator colour across the card.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ViewStyle::withAlpha(palette().color(QPalette::WindowText), 0.12));
    }
};

QLabel* symbolLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QToolButton* symbolButton(const QString& name, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* miniButton(const QString& name, const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

int indexOf(SaylorenMenuCardTab tab)
{
    return int(SaylorenMenuCardTabs::all().indexOf(tab));
}

} // namespace

struct SaylorenMenuCardView::Widgets
{
    std::array<TabButton*, 3> tabButtons {};
    StatusDot* dot = nullptr;
    QLabel* title = nullptr;
    ElidedLabel* subtitle = nullptr;
    ElidedLabel* statusText = nullptr;

    BannerPlate* permission = nullptr;
    QLabel* permissionSymbol = nullptr;
    ElidedLabel* permissionText = nullptr;
    QPushButton* grant = nullptr;

    BannerPlate* correction = nullptr;
    QLabel* correctionSymbol = nullptr;
    ElidedLabel* correctionPair = nullptr;
    ElidedLabel* correctionDetail = nullptr;
    QToolButton* accept = nullptr;
    QToolButton* dismiss = nullptr;

    BannerPlate* commitments = nullptr;
    QLabel* commitmentsSymbol = nullptr;
    ElidedLabel* commitmentsText = nullptr;
    QPushButton* review = nullptr;

    std::array<QWidget*, 3> tabSlots {};
    std::array<QPointer<QWidget>, 3> contents {};
};

SaylorenMenuCardView::SaylorenMenuCardView(
    MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_presentation(presentation)
    , m_widgets(std::make_unique<Widgets>())
    , m_remeasure(counts())
{
    Widgets& p = *m_widgets;
    setObjectName(QStringLiteral("SaylorenMenuCard"));
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    header->setContentsMargins(12, 8, 12, 8);
    for (SaylorenMenuCardTab tab : SaylorenMenuCardTabs::all()) {
        auto* button = new TabButton(this);
        p.tabButtons[indexOf(tab)] = button;
        header->addWidget(button, 1);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { m_presentation.selectTab(tab); });
    }
    outer->addLayout(header);
    outer->addWidget(new Divider(this));

    auto* content = new QVBoxLayout;
    content->setSpacing(11);
    content->setContentsMargins(18, 10, 18, 8);
    outer->addLayout(content);

    auto* statusBlock = new QVBoxLayout;
    statusBlock->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* nameGroup = new QHBoxLayout;
    nameGroup->setSpacing(6);
    p.dot = new StatusDot(this);
    p.dot->setObjectName(QStringLiteral("statusDot"));
    p.title = new QLabel(QStringLiteral("Sayloren"), this);
    p.title->setTextFormat(Qt::PlainText);
    p.title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    nameGroup->addWidget(p.dot, 0, Qt::AlignVCenter);
    nameGroup->addWidget(p.title);
    titleRow->addLayout(nameGroup);
    // The free space between name and subtitle, never less than its minimum; the subtitle takes the
    // rest, so its width never waits on a new measure of its text.
    titleRow->addSpacing(6 + titleRow->spacing());
    p.subtitle = new ElidedLabel(Qt::ElideMiddle, this);
    p.subtitle->setObjectName(QStringLiteral("subtitle"));
    p.subtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleRow->addWidget(p.subtitle, 1);
    statusBlock->addLayout(titleRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    // The text's room ends where the row's spacing and the free space after it begin.
    statusRow->setContentsMargins(0, 0, 10 + 6, 0);
    p.statusText = new ElidedLabel(Qt::ElideRight, this);
    p.statusText->setObjectName(QStringLiteral("statusText"));
    statusRow->addWidget(p.statusText, 1);
    statusBlock->addLayout(statusRow);
    content->addLayout(statusBlock);

    // Permission banner.
    p.permission = new BannerPlate(QStringLiteral("permissionBanner"), 7, this);
    p.permissionSymbol = symbolLabel(p.permission);
    p.permissionText = new ElidedLabel(Qt::ElideRight, p.permission);
    p.permissionText->setObjectName(QStringLiteral("permissionText"));
    p.grant = miniButton(QStringLiteral("grantButton"), QStringLiteral("Grant"), p.permission);
    p.permission->row->addWidget(p.permissionSymbol);
    p.permission->row->addWidget(p.permissionText, 1);
    p.permission->row->addWidget(p.grant);
    connect(p.grant, &QPushButton::clicked, this, &SaylorenMenuCardView::grantPermission);
    content->addWidget(p.permission);

    // Correction banner.
    p.correction = new BannerPlate(QStringLiteral("correctionBanner"), 7, this);
    p.correctionSymbol = symbolLabel(p.correction);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    p.correctionPair = new ElidedLabel(Qt::ElideRight, p.correction);
    p.correctionPair->setObjectName(QStringLiteral("correctionPair"));
    p.correctionDetail = new ElidedLabel(Qt::ElideRight, p.correction);
    p.correctionDetail->setObjectName(QStringLiteral("correctionDetail"));
    texts->addWidget(p.correctionPair);
    texts->addWidget(p.correctionDetail);
    p.accept = symbolButton(QStringLiteral("acceptSuggestionButton"), QStringLiteral("Teach Sayloren"), p.correction);
    p.dismiss = symbolButton(QStringLiteral("dismissSuggestionButton"), QStringLiteral("Dismiss"), p.correction);
    p.correction->row->addWidget(p.correctionSymbol);
    p.correction->row->addLayout(texts, 1);
    p.correction->row->addWidget(p.accept);
    p.correction->row->addWidget(p.dismiss);
    connect(p.accept, &QToolButton::clicked, this, &SaylorenMenuCardView::acceptSuggestion);
    connect(p.dismiss, &QToolButton::clicked, this, &SaylorenMenuCardView::dismissSuggestion);
    content->addWidget(p.correction);

    // Commitments banner.
    p.commitments = new BannerPlate(QStringLiteral("commitmentBanner"), 6, this);
    p.commitmentsSymbol = symbolLabel(p.commitments);
    p.commitmentsText = new ElidedLabel(Qt::ElideRight, p.commitments);
    p.commitmentsText->setObjectName(QStringLiteral("commitmentText"));
    p.review = miniButton(QStringLiteral("reviewButton"), QStringLiteral("Review"), p.commitments);
    p.commitments->row->addWidget(p.commitmentsSymbol);
    p.commitments->row->addWidget(p.commitmentsText, 1);
    p.commitments->row->addWidget(p.review);
    connect(p.review, &QPushButton::clicked, this, &SaylorenMenuCardView::reviewCommitments);
    content->addWidget(p.commitments);

    content->addWidget(new Divider(this));

    for (SaylorenMenuCardTab tab : SaylorenMenuCardTabs::all()) {
        auto* slot = new QWidget(this);
        slot->setObjectName(QStringLiteral("tabSlot.") + SaylorenMenuCardTabs::rawValue(tab));
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->setSpacing(0);
        p.tabSlots[indexOf(tab)] = slot;
        content->addWidget(slot);
    }

    connect(
        &m_presentation, &SaylorenMenuPresentationState::selectedTabChanged, this, &SaylorenMenuCardView::refreshTabs);

    AppState& appState = m_services.appState;
    connect(&appState, &AppState::recordingStateChanged, this, &SaylorenMenuCardView::refreshStatus);
    connect(&appState, &AppState::recordingStatusDetailChanged, this, &SaylorenMenuCardView::refreshStatus);
    connect(&m_services.settings, &AppSettings::recordingModeChanged, this, &SaylorenMenuCardView::refreshStatus);
    connect(&m_services.models, &ModelManager::currentModelChanged, this, &SaylorenMenuCardView::refreshStatus);
    connect(&m_services.models, &ModelManager::downloadStateChanged, this, &SaylorenMenuCardView::refreshStatus);
    connect(&m_services.audio, &AudioManager::recordingDurationChanged, this, &SaylorenMenuCardView::refreshStatus);

    PermissionsManager& permissions = m_services.permissions;
    connect(
        &permissions, &PermissionsManager::hasMicrophonePermissionChanged, this, &SaylorenMenuCardView::refreshBanners);
    connect(&permissions, &PermissionsManager::hasAccessibilityPermissionChanged, this,
        &SaylorenMenuCardView::refreshBanners);
    connect(&m_services.learner, &CorrectionLearner::suggestionsChanged, this, [this] {
        refreshBanners();
        countsMayHaveChanged();
    });
    if (CommitmentMemoryManager* commitments = m_services.commitments)
        connect(commitments, &CommitmentMemoryManager::pendingProposalsChanged, this, [this] {
            refreshBanners();
            countsMayHaveChanged();
        });
    connect(&m_services.history, &TranscriptionHistoryManager::transcriptionsChanged, this,
        &SaylorenMenuCardView::countsMayHaveChanged);

    applyFonts();
    paintSymbols();
    refresh();
    refreshTabs();
}

SaylorenMenuCardView::~SaylorenMenuCardView() = default;

SaylorenMenuCardView* SaylorenMenuCardView::withTabs(
    MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent)
{
    auto* card = new SaylorenMenuCardView(services, presentation, parent);
    card->setTabContent(SaylorenMenuCardTab::overview, new MenuCardOverviewTab(services, presentation));
    card->setTabContent(SaylorenMenuCardTab::controls, new MenuCardControlsTab(services, presentation));
    card->setTabContent(SaylorenMenuCardTab::recent, new MenuCardRecentTab(services, presentation));
    return card;
}

void SaylorenMenuCardView::setTabContent(SaylorenMenuCardTab tab, QWidget* content)
{
    const int index = indexOf(tab);
    QPointer<QWidget>& held = m_widgets->contents[index];
    if (held == content)
        return;
    if (held) {
        held->hide();
        held->deleteLater();
    }
    held = content;
    if (content) {
        m_widgets->tabSlots[index]->layout()->addWidget(content);
        // A child added to a card already on screen stays hidden until told otherwise.
        content->show();
    }
    refreshTabs();
}

QWidget* SaylorenMenuCardView::tabContent(SaylorenMenuCardTab tab) const
{
    return m_widgets->contents[indexOf(tab)];
}

void SaylorenMenuCardView::refresh()
{
    refreshStatus();
    refreshBanners();
}

void SaylorenMenuCardView::refreshStatus()
{
    const ModelManager& models = m_services.models;
    MenuCardStatusInputs inputs;
    inputs.state = m_services.appState.recordingState();
    inputs.statusDetail = m_services.appState.recordingStatusDetail();
    inputs.recordingMode = m_services.settings.recordingMode();
    inputs.shortcutDisplay = m_services.shortcuts.shortcutDisplayString();
    inputs.isDownloading = models.isDownloading();
    inputs.downloadProgress = models.downloadProgress();
    inputs.recordingDuration = m_services.audio.recordingDuration();
    inputs.currentModel = models.currentModel();
    m_status = SaylorenMenuCardModel::status(inputs);

    Widgets& p = *m_widgets;
    p.dot->setColor(cardColor(m_status.dotColor, palette()));
    p.subtitle->setText(m_status.subtitle);
    setForeground(p.subtitle, cardColor(MenuCardColor::secondaryLabel, palette()));
    p.statusText->setText(m_status.text);
    setForeground(p.statusText, cardColor(m_status.textColor, palette()));
}

void SaylorenMenuCardView::refreshBanners()
{
    MenuCardBannerInputs inputs;
    inputs.hasMicrophonePermission = m_services.permissions.hasMicrophonePermission();
    inputs.hasAccessibilityPermission = m_services.permissions.hasAccessibilityPermission();
    inputs.suggestions = m_services.learner.suggestions();
    inputs.pendingProposals = m_services.commitments ? m_services.commitments->pendingProposalCount() : 0;
    m_banners = SaylorenMenuCardModel::banners(inputs);

    Widgets& p = *m_widgets;
    p.permission->setVisible(m_banners.permission.has_value());
    if (m_banners.permission)
        p.permissionText->setText(m_banners.permission->text);
    p.correction->setVisible(m_banners.correction.has_value());
    if (m_banners.correction) {
        p.correctionPair->setText(m_banners.correction->pair);
        p.correctionDetail->setText(m_banners.correction->detail);
    }
    p.commitments->setVisible(m_banners.commitments.has_value());
    if (m_banners.commitments)
        p.commitmentsText->setText(m_banners.commitments->text);
}

void SaylorenMenuCardView::refreshTabs()
{
    const SaylorenMenuCardTab selected = m_presentation.selectedTab();
    Widgets& p = *m_widgets;
    const QList<MenuCardTabButton> buttons = SaylorenMenuCardModel::tabButtons(selected);
    for (const MenuCardTabButton& button : buttons)
        p.tabButtons[indexOf(button.tab)]->setModel(button);
    // Only the selected tab takes room: the card is as tall as what it shows.
    for (SaylorenMenuCardTab tab : SaylorenMenuCardTabs::all()) {
        const int index = indexOf(tab);
        p.tabSlots[index]->setVisible(tab == selected && p.contents[index]);
    }
}

void SaylorenMenuCardView::applyFonts()
{
    Widgets& p = *m_widgets;
    const QFont base = font();
    const QFont footnote = ViewStyle::scaledFont(base, 10, QFont::Normal);
    p.title->setFont(ViewStyle::scaledFont(base, 13, QFont::DemiBold));
    p.subtitle->setFont(ViewStyle::scaledFont(base, 11, QFont::Normal));
    p.statusText->setFont(footnote);
    p.permissionText->setFont(footnote);
    p.correctionPair->setFont(ViewStyle::scaledFont(base, 11.5, QFont::Medium));
    p.correctionDetail->setFont(footnote);
    p.commitmentsText->setFont(footnote);
    for (QPushButton* button : { p.grant, p.review })
        button->setFont(ViewStyle::scaledFont(base, 10, QFont::Medium));
}

void SaylorenMenuCardView::paintSymbols()
{
    Widgets& p = *m_widgets;
    const QPalette& colors = palette();
    const QColor accent = colors.color(QPalette::Highlight);
    const QColor orange = cardColor(MenuCardColor::orange, colors);
    p.permissionSymbol->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("exclamationmark.shield.fill"), scaledPixels(font(), 13), orange));
    p.correctionSymbol->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("brain.head.profile"), scaledPixels(font(), 12.5), accent));
    p.commitmentsSymbol->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("checklist"), scaledPixels(font(), 12.5), accent));

    const int buttonSymbol = scaledPixels(font(), 15);
    p.accept->setIconSize(QSize(buttonSymbol, buttonSymbol));
    p.accept->setIcon(QIcon(ViewStyle::symbolPixmap(
        this, QStringLiteral("checkmark.circle.fill"), buttonSymbol, cardColor(MenuCardColor::green, colors))));
    p.dismiss->setIconSize(QSize(buttonSymbol, buttonSymbol));
    p.dismiss->setIcon(QIcon(ViewStyle::symbolPixmap(
        this, QStringLiteral("xmark.circle.fill"), buttonSymbol, ViewStyle::tertiaryLabel(colors))));

    // The prominent orange "Grant" of the permission banner.
    QPalette grant = p.grant->palette();
    grant.setColor(QPalette::Button, orange);
    grant.setColor(QPalette::ButtonText, Qt::white);
    p.grant->setPalette(grant);

    const QColor banner = ViewStyle::withAlpha(cardColor(MenuCardColor::secondaryLabel, colors), 0.08 / 0.55);
    p.permission->setFill(ViewStyle::withAlpha(orange, 0.11));
    p.correction->setFill(banner);
    p.commitments->setFill(banner);
    setForeground(p.correctionDetail, cardColor(MenuCardColor::secondaryLabel, colors));
}

MenuCardRemeasureWatch::Counts SaylorenMenuCardView::counts() const
{
    return { m_services.learner.suggestions().size(),
        m_services.commitments ? m_services.commitments->pendingProposalCount() : 0,
        m_services.history.transcriptions().size() };
}

void SaylorenMenuCardView::countsMayHaveChanged()
{
    if (m_remeasure.update(counts()))
        m_presentation.invalidateLayout();
}

void SaylorenMenuCardView::grantPermission()
{
    m_presentation.dismissMenu();
    PermissionsManager& permissions = m_services.permissions;
    if (!permissions.hasMicrophonePermission()) {
        QPointer<PermissionsManager> guard(&permissions);
        MenuCardActions* actions = &m_services.actions;
        permissions.requestMicrophonePermission([guard, actions](bool granted) {
            if (!guard)
                return;
            guard->checkMicrophonePermission();
            guard->checkAccessibilityPermission();
            guard->checkScreenRecordingPermission();
            // There is no desktop pane that grants a microphone: the Permissions tab says what to do.
            if (!granted)
                actions->showSettings(SettingsTab::permissions);
        });
        return;
    }
    // Catches up at once when trust is already there; otherwise prompts and watches for the grant.
    permissions.requestAccessibilityPermission();
}

void SaylorenMenuCardView::acceptSuggestion()
{
    if (m_banners.correction)
        m_services.learner.acceptSuggestion(m_banners.correction->candidate);
}

void SaylorenMenuCardView::dismissSuggestion()
{
    if (m_banners.correction)
        m_services.learner.dismissSuggestion(m_banners.correction->candidate);
}

void SaylorenMenuCardView::reviewCommitments()
{
    m_presentation.dismissMenu();
    m_services.actions.showCommitments();
}

void SaylorenMenuCardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshStatus();
}

void SaylorenMenuCardView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        applyFonts();
        paintSymbols();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        paintSymbols();
        refreshStatus();
        break;
    default:
        break;
    }
}
