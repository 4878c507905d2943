#include "ui/memory/SaylorenProfileShareView.h"

#include "platform/Pasteboard.h"
#include "platform/SharePicker.h"
#include "platform/UrlOpener.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/text/CorrectionLearner.h"
#include "ui/common/AccentButton.h"
#include "ui/common/FileChooser.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/share/ShareStatsModel.h"
#include "ui/main/share/ShareStatsView.h"
#include "ui/main/share/ShareToast.h"
#include "ui/memory/SaylorenProfileCardView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kProfileSharePageInset = 24;
constexpr int kProfileSharePanelPadding = 16;
const QString kProfileCopySymbol = QStringLiteral("photo.on.rectangle.angled");

// The controls' column: a faint fill of the text colour, outlined, with round corners.
class ProfileShareControlsPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(ViewStyle::fill(palette(), 0.02));
        painter.setPen(QPen(ViewStyle::fill(palette(), 0.05), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

QPushButton* profileShareActionButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(SymbolIcon::icon(symbol), text, parent);
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(button->sizeHint().height() + 8);
    return button;
}

QLabel* profileShareHeadline(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(ViewStyle::scaledFont(label->font(), 13, QFont::DemiBold));
    return label;
}

} // namespace

std::optional<SaylorenProfileShareView::Dependencies> SaylorenProfileShareView::sharedServices()
{
    SaylorenMemoryManager* memory = SaylorenMemoryManager::shared();
    CorrectionLearner* learner = CorrectionLearner::shared();
    if (!memory || !learner)
        return std::nullopt;
    return Dependencies { { *memory, *learner, Pasteboard::shared(), UrlOpener::shared(), ErrorLogger::shared(),
                              Clock::shared() },
        FileChooser::shared(), SharePicker::shared() };
}

SaylorenProfileShareView::SaylorenProfileShareView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
    , m_model(new ProfileShareModel(dependencies.services, this))
{
    m_model->setBaseFont(font());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(kProfileSharePageInset, 16, kProfileSharePageInset, 0);
    header->setSpacing(4);
    QLabel* title = plainLabel(QStringLiteral("Share Your Sayloren Profile"), content);
    title->setFont(ViewStyle::scaledFont(title->font(), 17, QFont::Bold));
    QLabel* subtitle
        = plainLabel(QStringLiteral("Export a gorgeous card of what Sayloren has learned about you."), content);
    subtitle->setFont(ViewStyle::scaledFont(subtitle->font(), 11));
    subtitle->setWordWrap(true);
    m_secondaryLabels << subtitle;
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(kProfileSharePageInset, 0, kProfileSharePageInset, kProfileSharePageInset);
    row->setSpacing(24);
    row->setAlignment(Qt::AlignTop);

    auto* controls = new ProfileShareControlsPanel(content);
    controls->setMinimumWidth(220);
    controls->setMaximumWidth(280);
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(
        kProfileSharePanelPadding, kProfileSharePanelPadding, kProfileSharePanelPadding, kProfileSharePanelPadding);
    controlsLayout->setSpacing(20);
    controlsLayout->addWidget(profileShareHeadline(QStringLiteral("Customize Card"), controls));
    auto* themes = new QVBoxLayout;
    themes->setSpacing(10);
    QLabel* themesTitle = plainLabel(QStringLiteral("Background Theme"), controls);
    themesTitle->setFont(ViewStyle::scaledFont(themesTitle->font(), 11));
    m_secondaryLabels << themesTitle;
    themes->addWidget(themesTitle);
    const QList<GradientOption>& options = ShareStatsModel::gradients();
    for (int index = 0; index < options.size(); ++index) {
        auto* themeRow = new ThemeRow(options[index], controls);
        connect(themeRow, &ThemeRow::clicked, this, [this, index] { m_model->setSelectedGradient(index); });
        themes->addWidget(themeRow);
        m_themeRows << themeRow;
    }
    controlsLayout->addLayout(themes);
    controlsLayout->addStretch(1);
    auto* actions = new QVBoxLayout;
    actions->setSpacing(12);
    m_copy = profileShareActionButton(kProfileCopySymbol, QStringLiteral("Copy Card as Image"), controls);
    fillWithAccent(m_copy, kProfileCopySymbol, palette());
    m_save
        = profileShareActionButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save PNG\u2026"), controls);
    m_share = profileShareActionButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share\u2026"), controls);
    m_post = profileShareActionButton(
        QStringLiteral("arrow.up.right.square"), QStringLiteral("Share on X (Twitter)"), controls);
    for (QPushButton* button : { m_copy, m_save, m_share, m_post })
        actions->addWidget(button);
    controlsLayout->addLayout(actions);
    row->addWidget(controls, 0, Qt::AlignTop);

    auto* preview = new QVBoxLayout;
    preview->setSpacing(16);
    preview->addWidget(profileShareHeadline(QStringLiteral("Card Preview"), content));
    m_card = new SaylorenProfileCardView(m_model->cardInputs(), content);
    preview->addWidget(m_card, 0, Qt::AlignHCenter);
    m_toast = new ShareToast(content);
    m_toast->hide();
    m_footnote = plainLabel(
        QStringLiteral("Your profile stays 100% on-device. Only what you share leaves this computer."), content);
    m_footnote->setFont(ViewStyle::scaledFont(m_footnote->font(), 10));
    m_footnote->setAlignment(Qt::AlignHCenter);
    m_footnote->setWordWrap(true);
    m_secondaryLabels << m_footnote;
    preview->addWidget(m_toast);
    preview->addWidget(m_footnote);
    preview->addStretch(1);
    row->addLayout(preview, 1);
    column->addLayout(row);
    column->addStretch(1);
    scroll->setWidget(content);

    CardImageExport& cardExport = m_model->cardExport();
    m_toast->setOnHidden([this] { m_footnote->setVisible(!m_model->cardExport().isToastShown()); });
    connect(m_copy, &QPushButton::clicked, &cardExport, &CardImageExport::copy);
    connect(m_save, &QPushButton::clicked, this,
        [this] { m_model->cardExport().chooseFileAndSave(window(), m_deps.fileChooser); });
    connect(m_share, &QPushButton::clicked, this, [this] {
        delete m_shareMenu;
        m_shareMenu = m_model->cardExport().popupShareMenu(m_share, m_deps.sharePicker);
    });
    connect(m_post, &QPushButton::clicked, m_model, &ProfileShareModel::openPostIntent);
    connect(m_model, &ProfileShareModel::cardChanged, this, [this] {
        m_card->setInputs(m_model->cardInputs());
        updateThemeRows();
    });
    connect(&cardExport, &CardImageExport::imageChanged, this, &SaylorenProfileShareView::updateButtons);
    connect(&cardExport, &CardImageExport::toastChanged, this, &SaylorenProfileShareView::updateToast);

    applySecondaryColours();
    updateThemeRows();
    updateButtons();
}

void SaylorenProfileShareView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->appear();
}

void SaylorenProfileShareView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applySecondaryColours();
        // A change can come while the constructor is still building the buttons.
        if (m_copy)
            fillWithAccent(m_copy, kProfileCopySymbol, palette());
    } else if (event->type() == QEvent::FontChange) {
        m_model->setBaseFont(font());
    }
}

void SaylorenProfileShareView::applySecondaryColours()
{
    for (QLabel* label : m_secondaryLabels) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(this->palette()));
        label->setPalette(palette);
    }
}

void SaylorenProfileShareView::updateButtons()
{
    const bool hasImage = m_model->cardExport().canExport();
    m_copy->setEnabled(hasImage);
    m_save->setEnabled(hasImage);
    m_share->setEnabled(hasImage);
}

void SaylorenProfileShareView::updateThemeRows()
{
    for (int index = 0; index < m_themeRows.size(); ++index)
        m_themeRows[index]->setSelected(index == m_model->selectedGradient());
}

void SaylorenProfileShareView::updateToast()
{
    const CardImageExport& cardExport = m_model->cardExport();
    if (cardExport.isToastShown()) {
        m_footnote->hide();
        m_toast->present(cardExport.toastMessage(), cardExport.isToastFailure());
    } else {
        m_toast->dismiss();
    }
}
