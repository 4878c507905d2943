#include "ui/main/share/ShareStatsView.h"

#include "platform/Pasteboard.h"
#include "platform/SharePicker.h"
#include "platform/UrlOpener.h"
#include "services/notices/ErrorLogger.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppState.h"
#include "ui/common/AccentButton.h"
#include "ui/common/FileChooser.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/share/ShareToast.h"
#include "ui/main/share/StatsCardView.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

constexpr int kPageInset = 24;
constexpr int kControlsMinWidth = 220;
constexpr int kControlsMaxWidth = 280;
constexpr int kControlsPadding = 16;

// The controls' column: a faint fill of the text colour, outlined, with round corners.
class ControlsPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(ViewStyle::fill(palette(), 0.02));
        painter.setPen(QPen(ViewStyle::fill(palette(), 0.05), 1));
        painter.drawRoundedRect(bounds, 12, 12);
    }
};

const QString kCopySymbol = QStringLiteral("photo.on.rectangle.angled");

QPushButton* actionButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(SymbolIcon::icon(symbol), text, parent);
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(button->sizeHint().height() + 8);
    return button;
}

QLabel* headline(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(ViewStyle::scaledFont(label->font(), 13, QFont::DemiBold));
    return label;
}

} // namespace

ThemeRow::ThemeRow(GradientOption option, QWidget* parent)
    : PaintedButton(parent)
    , m_option(std::move(option))
{
    setText(m_option.name);
    setAccessibleName(m_option.name);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ThemeRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(
        12 + 20 + 10 + metrics.horizontalAdvance(m_option.name) + 10 + 16 + 12, std::max(20, metrics.height()) + 16);
}

void ThemeRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.08));
        painter.drawRoundedRect(bounds, 8, 8);
    }
    const QRectF sample(12, (height() - 20) / 2.0, 20, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        m_option.gradient(QPointF(sample.left(), sample.center().y()), QPointF(sample.right(), sample.center().y())));
    painter.drawEllipse(sample);

    QFont font = this->font();
    font.setWeight(isChecked() ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen(ViewStyle::primary(palette()));
    const int checkSide = 14;
    const QRectF textRect(sample.right() + 10, 0, width() - sample.right() - 10 - 12 - checkSide - 6, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(font).elidedText(m_option.name, Qt::ElideRight, textRect.width()));
    if (isChecked())
        painter.drawPixmap(width() - 12 - checkSide, (height() - checkSide) / 2,
            ViewStyle::symbolPixmap(this, QStringLiteral("checkmark"), checkSide, ViewStyle::systemBlue()));
    paintFocusRing(painter, bounds.adjusted(1, 1, -1, -1), 8);
}

std::optional<ShareStatsView::Dependencies> ShareStatsView::sharedServices()
{
    TranscriptionStats* stats = TranscriptionStats::shared();
    if (!stats)
        return std::nullopt;
    return Dependencies { { AppState::shared(), *stats, WhisperEngine::shared(), Pasteboard::shared(),
                              UrlOpener::shared(), ErrorLogger::shared(), Clock::shared() },
        FileChooser::shared(), SharePicker::shared() };
}

ShareStatsView::ShareStatsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
    , m_model(new ShareStatsModel(dependencies.services, this))
{
    m_model->setBaseFont(font());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(kPageInset, 16, kPageInset, 0);
    header->setSpacing(4);
    QLabel* title = plainLabel(QStringLiteral("Share Your Progress"), content);
    title->setFont(ViewStyle::scaledFont(title->font(), 17, QFont::Bold));
    QLabel* subtitle = plainLabel(
        QStringLiteral("Export a gorgeous card of your Sayloren statistics to share on social media."), content);
    subtitle->setFont(ViewStyle::scaledFont(subtitle->font(), 11));
    subtitle->setWordWrap(true);
    m_secondaryLabels << subtitle;
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(kPageInset, 0, kPageInset, kPageInset);
    row->setSpacing(24);

    // The controls: the themes, then the four ways out.
    auto* controls = new ControlsPanel(content);
    controls->setMinimumWidth(kControlsMinWidth);
    controls->setMaximumWidth(kControlsMaxWidth);
    controls->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(kControlsPadding, kControlsPadding, kControlsPadding, kControlsPadding);
    controlsLayout->setSpacing(20);
    controlsLayout->addWidget(headline(QStringLiteral("Customize Card"), controls));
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
    m_copy = actionButton(kCopySymbol, QStringLiteral("Copy Card as Image"), controls);
    fillWithAccent(m_copy, kCopySymbol, palette());
    m_save = actionButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save PNG\u2026"), controls);
    m_share = actionButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share\u2026"), controls);
    m_post = actionButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Share on X (Twitter)"), controls);
    for (QPushButton* button : { m_copy, m_save, m_share, m_post })
        actions->addWidget(button);
    controlsLayout->addLayout(actions);
    row->addWidget(controls);

    // The preview and, under it, the toast or the footnote.
    auto* preview = new QVBoxLayout;
    preview->setSpacing(16);
    preview->addWidget(headline(QStringLiteral("Card Preview"), content));
    m_card = new StatsCardView(m_model->makeCard(), content);
    preview->addWidget(m_card, 0, Qt::AlignHCenter);
    m_toast = new ShareToast(content);
    m_toast->hide();
    m_footnote = plainLabel(QStringLiteral("Time Saved assumes 40 wpm typing vs your speaking pace."), content);
    m_footnote->setFont(ViewStyle::scaledFont(m_footnote->font(), 10));
    m_footnote->setAlignment(Qt::AlignHCenter);
    m_secondaryLabels << m_footnote;
    preview->addWidget(m_toast);
    preview->addWidget(m_footnote);
    preview->addStretch(1);
    row->addLayout(preview, 1);
    column->addLayout(row);
    column->addStretch(1);
    m_scroll->setWidget(content);

    m_toast->setOnHidden([this] { m_footnote->setVisible(!m_model->isToastShown()); });

    connect(m_copy, &QPushButton::clicked, m_model, &ShareStatsModel::copyCardImage);
    connect(m_save, &QPushButton::clicked, this, &ShareStatsView::saveCardImage);
    connect(m_share, &QPushButton::clicked, this, &ShareStatsView::showShareMenu);
    connect(m_post, &QPushButton::clicked, m_model, &ShareStatsModel::postToSocial);
    connect(m_model, &ShareStatsModel::cardChanged, this, [this] {
        m_card->setCard(m_model->makeCard());
        updateThemeRows();
    });
    connect(m_model, &ShareStatsModel::renderedCardImageChanged, this, &ShareStatsView::updateButtons);
    connect(m_model, &ShareStatsModel::toastChanged, this, &ShareStatsView::updateToast);

    applySecondaryColours();
    updateThemeRows();
    updateButtons();
}

ShareStatsView::~ShareStatsView() = default;

void ShareStatsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->appear();
}

void ShareStatsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applySecondaryColours();
        // A change can come while the constructor is still building the buttons.
        if (m_copy)
            fillWithAccent(m_copy, kCopySymbol, palette());
    } else if (event->type() == QEvent::FontChange)
        m_model->setBaseFont(font());
}

void ShareStatsView::applySecondaryColours()
{
    for (QLabel* label : m_secondaryLabels) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(this->palette()));
        label->setPalette(palette);
    }
}

void ShareStatsView::updateButtons()
{
    const bool hasImage = m_model->canExportImage();
    m_copy->setEnabled(hasImage);
    m_save->setEnabled(hasImage);
    m_share->setEnabled(hasImage);
}

void ShareStatsView::updateThemeRows()
{
    for (int index = 0; index < m_themeRows.size(); ++index)
        m_themeRows[index]->setSelected(index == m_model->selectedGradient());
}

void ShareStatsView::updateToast()
{
    if (m_model->isToastShown()) {
        m_footnote->hide();
        m_toast->present(m_model->toastMessage(), m_model->isToastFailure());
    } else {
        m_toast->dismiss();
    }
}

void ShareStatsView::saveCardImage()
{
    m_model->cardExport().chooseFileAndSave(window(), m_deps.fileChooser);
}

void ShareStatsView::showShareMenu()
{
    if (!m_model->canExportImage())
        return;
    delete m_shareMenu;
    m_shareMenu = m_model->cardExport().popupShareMenu(m_share, m_deps.sharePicker);
}
