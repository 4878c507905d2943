/*
 * Builds a scrolling page with card controls on one side and a preview column on the other, then
 * ties them to a card and its exporter. The constructor makes everything but the card;
 * attachCard() must follow before the buttons are used. From then on the exporter's signals drive
 * the page: a new image updates the buttons, and a toast change swaps the footnote for the toast
 * and back.
 */
#include "ui/main/share/CardSharePage.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/share/CardImageExport.h"
#include "ui/main/share/ShareStatsModel.h"
#include "ui/main/share/ShareToast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kCardSharePageInset = 24;

} // namespace

CardSharePage::CardSharePage(
    const Texts& texts, Arrangement arrangement, FileChooser& fileChooser, SharePicker& sharePicker, QWidget* parent)
    : QWidget(parent)
    , m_fileChooser(fileChooser)
    , m_sharePicker(sharePicker)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(arrangement.verticalScrollBar);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(kCardSharePageInset, 16, kCardSharePageInset, 0);
    header->setSpacing(4);
    QLabel* title = plainLabel(texts.title, content);
    title->setFont(ViewStyle::scaledFont(title->font(), 17, QFont::Bold));
    QLabel* subtitle = plainLabel(texts.subtitle, content);
    subtitle->setFont(ViewStyle::scaledFont(subtitle->font(), 11));
    subtitle->setWordWrap(true);
    // Collected so that applySecondaryColours() can colour them again after a palette change.
    m_secondaryLabels << subtitle;
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(kCardSharePageInset, 0, kCardSharePageInset, kCardSharePageInset);
    row->setSpacing(24);
    if (arrangement.alignTop)
        row->setAlignment(Qt::AlignTop);

    m_controls = new ShareCardControls(ShareStatsModel::gradients(), content);
    row->addWidget(m_controls, 0, arrangement.alignTop ? Qt::AlignTop : Qt::Alignment());

    // The preview, where the page puts its card, and under it the toast or the footnote.
    m_preview = new QVBoxLayout;
    m_preview->setSpacing(16);
    m_preview->addWidget(shareSectionHeadline(QStringLiteral("Card Preview"), content));
    m_toast = new ShareToast(content);
    // Toast and footnote take turns in the same place; the footnote has it at first.
    m_toast->hide();
    m_footnote = plainLabel(texts.footnote, content);
    m_footnote->setFont(ViewStyle::scaledFont(m_footnote->font(), 10));
    m_footnote->setAlignment(Qt::AlignHCenter);
    m_footnote->setWordWrap(arrangement.wrapFootnote);
    m_secondaryLabels << m_footnote;
    m_preview->addWidget(m_toast);
    m_preview->addWidget(m_footnote);
    m_preview->addStretch(1);
    row->addLayout(m_preview, 1);
    column->addLayout(row);
    column->addStretch(1);
    m_scroll->setWidget(content);

    // m_export is read at the click, not now, so this can be connected before attachCard() has set
    // it.
    connect(m_controls->saveButton(), &QPushButton::clicked, this,
        [this] { m_export->chooseFileAndSave(window(), m_fileChooser); });
    connect(m_controls->shareButton(), &QPushButton::clicked, this, &CardSharePage::showShareMenu);

    applySecondaryColours();
}

CardSharePage::~CardSharePage() = default;

// Meant to be called once: a second call would add another card and another set of connections.
// The exporter is kept by address and must stay alive while the page uses it.
void CardSharePage::attachCard(QWidget* card, CardImageExport& cardExport)
{
    m_export = &cardExport;
    // Right under the "Card Preview" headline.
    m_preview->insertWidget(1, card, 0, Qt::AlignHCenter);
    // The footnote returns only when the toast has gone. The state is asked again because a new
    // message may have come up meanwhile, and then the footnote stays hidden.
    m_toast->setOnHidden([this] { m_footnote->setVisible(!m_export->isToastShown()); });
    connect(m_controls->copyButton(), &QPushButton::clicked, &cardExport, &CardImageExport::copy);
    connect(&cardExport, &CardImageExport::imageChanged, this, &CardSharePage::updateButtons);
    connect(&cardExport, &CardImageExport::toastChanged, this, &CardSharePage::updateToast);
    // An image set before the connection sent its signal unheard, so the buttons are brought in
    // line here.
    updateButtons();
}

void CardSharePage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applySecondaryColours();
}

void CardSharePage::applySecondaryColours()
{
    // Each label keeps its own palette apart from the text colour, which is taken from the page's
    // current palette.
    for (QLabel* label : m_secondaryLabels) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(this->palette()));
        label->setPalette(palette);
    }
}

void CardSharePage::updateButtons()
{
    m_controls->setImageActionsEnabled(m_export->canExport());
}

void CardSharePage::updateToast()
{
    if (m_export->isToastShown()) {
        m_footnote->hide();
        m_toast->present(m_export->toastMessage(), m_export->isToastFailure());
    } else {
        // The footnote is not shown here; the callback set in attachCard() does that once the
        // toast is hidden.
        m_toast->dismiss();
    }
}

void CardSharePage::showShareMenu()
{
    if (!m_export->canExport())
        return;
    // Removes a menu left from an earlier click, so two never stand open. The menu also deletes
    // itself on closing, so this relies on m_shareMenu being null by then.
    delete m_shareMenu;
    m_shareMenu = m_export->popupShareMenu(shareButton(), m_sharePicker);
}
