/*
 * Builds the scrolling help page once, in the constructor, and then reacts to three things: a
 * tapped question, the contact button and a palette change. A tap changes the model first, and the
 * rows are then set from it. The contact button gathers facts, turns them into a report and a mail
 * address, and passes that to the URL opener; the outcome decides whether the failure note shows.
 * The services are held by reference, so they must outlive the page. Secondary labels and the
 * contact icon carry fixed colours, which are applied again when the palette changes.
 */
#include "ui/main/help/HelpFeedbackView.h"

#include "platform/SystemInfo.h"
#include "platform/UrlOpener.h"
#include "services/models/ModelManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "ui/common/PageScrollArea.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/help/FaqRow.h"
#include "ui/main/help/ResourceCard.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSideInset = 24;
constexpr int kBottomInset = 32;
constexpr int kSpaceBetweenSections = 24;
constexpr int kContactRadius = 12;
constexpr int kContactIconSide = 16;

// The contact box: faintly blue, outlined in blue.
class ContactBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fill and outline are the same blue at 5 and 15 percent opacity, so the page's background
        // shows through the box.
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.05));
        painter.setPen(QPen(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.15), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kContactRadius, kContactRadius);
    }
};

} // namespace

std::optional<HelpFeedbackView::Dependencies> HelpFeedbackView::sharedServices()
{
    // Dependencies holds a reference, which cannot be null, so the pointer is checked before it is
    // dereferenced. A caller must be ready for the empty result.
    ModelManager* models = ModelManager::shared();
    if (!models)
        return std::nullopt;
    return Dependencies { PermissionsManager::shared(), AppSettings::shared(), *models, SystemInfo::shared(),
        UrlOpener::shared() };
}

HelpFeedbackView::HelpFeedbackView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
{
    const QFont base = font();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = pageScrollArea(this);
    outer->addWidget(m_scroll);

    // Created without a parent; setWidget at the end of the constructor gives it to the scroll
    // area, which then owns it and all the sections inside.
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(kSideInset, 0, kSideInset, kBottomInset);
    page->setSpacing(kSpaceBetweenSections);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 16, 0, 0);
    header->setSpacing(4);
    header->addWidget(
        plainLabel(QStringLiteral("Help & Support"), ViewStyle::scaledFont(base, 17, QFont::Bold), content));
    QLabel* subtitle = plainLabel(QStringLiteral("Find answers to common questions or reach out to our team."),
        ViewStyle::scaledFont(base, 11), content);
    subtitle->setWordWrap(true);
    // Besides colouring the label, this records it so that a later palette change reaches it.
    showSecondary(subtitle);
    header->addWidget(subtitle);
    page->addLayout(header);

    const QFont headline = ViewStyle::scaledFont(base, 13, QFont::DemiBold);
    auto* resources = new QVBoxLayout;
    resources->setSpacing(16);
    resources->addWidget(plainLabel(QStringLiteral("Helpful Resources"), headline, content));
    auto* grid = new QGridLayout;
    grid->setSpacing(14);
    const QList<HelpModel::Resource> links = HelpModel::resources();
    // The cards fill the grid row by row, two to a row: index 0 goes to (0, 0), 1 to (0, 1), 2 to
    // (1, 0) and 3 to (1, 1). With an odd count the last card would stand alone on the left.
    for (qsizetype i = 0; i < links.size(); ++i) {
        auto* card = new ResourceCard(links[i], m_deps.urlOpener, content);
        grid->addWidget(card, int(i / 2), int(i % 2));
        m_cards << card;
    }
    // Equal stretch shares spare width evenly between the two columns, whatever the length of the
    // cards' texts.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    resources->addLayout(grid);
    page->addLayout(resources);

    auto* questions = new QVBoxLayout;
    questions->setSpacing(16);
    questions->addWidget(plainLabel(QStringLiteral("Frequently Asked Questions"), headline, content));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    // A row's place in m_rows is its question's index in the model, and toggleFaq relies on the
    // two matching. The lambda copies that index, as the loop variable is gone by the time a tap
    // arrives.
    for (qsizetype i = 0; i < m_model.faqs().size(); ++i) {
        auto* row = new FaqRow(m_model.faqs()[i], m_model.isExpanded(int(i)), content);
        connect(row, &FaqRow::tapped, this, [this, i] { toggleFaq(int(i)); });
        rows->addWidget(row);
        m_rows << row;
    }
    questions->addLayout(rows);
    page->addLayout(questions);

    auto* box = new ContactBox(content);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 16, 16, 16);
    boxColumn->setSpacing(12);
    auto* contactRow = new QHBoxLayout;
    contactRow->setSpacing(16);
    auto* contactTexts = new QVBoxLayout;
    contactTexts->setSpacing(6);
    contactTexts->addWidget(plainLabel(QStringLiteral("Still need help?"), headline, box));
    QLabel* promise = plainLabel(QStringLiteral("Send us an email with diagnostic logs included. We will get back to "
                                                "you within 24 hours."),
        ViewStyle::scaledFont(base, 11), box);
    promise->setWordWrap(true);
    showSecondary(promise);
    contactTexts->addWidget(promise);
    contactRow->addLayout(contactTexts, 1);
    m_contact = new QPushButton(QStringLiteral("Contact Support"), box);
    m_contact->setFont(ViewStyle::scaledFont(base, 13, QFont::Medium));
    m_contact->setIconSize(QSize(kContactIconSide, kContactIconSide));
    m_contact->setMinimumHeight(32);
    // The prominent button of the page; Return presses it as Space does.
    m_contact->setDefault(true);
    m_contact->setAutoDefault(true);
    m_contact->setCursor(Qt::PointingHandCursor);
    showContactIcon();
    // Measured after the font and the icon are set, since both count in the size hint; the 16
    // pixels are extra room around them.
    m_contact->setMinimumWidth(m_contact->sizeHint().width() + 16);
    connect(m_contact, &QPushButton::clicked, this, &HelpFeedbackView::contactSupport);
    contactRow->addWidget(m_contact, 0, Qt::AlignVCenter);
    boxColumn->addLayout(contactRow);

    // One widget holds both lines of the note, so they show and hide together and take no room in
    // the box while hidden.
    m_failureNote = new QWidget(box);
    auto* note = new QVBoxLayout(m_failureNote);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(4);
    QLabel* noMail = plainLabel(QStringLiteral("No mail application opened the message. Write to us at:"),
        ViewStyle::scaledFont(base, 11), box);
    noMail->setWordWrap(true);
    note->addWidget(noMail);
    m_address = plainLabel(ProductLinks::supportEmailAddress(), ViewStyle::scaledFont(base, 13, QFont::DemiBold), box);
    // The address can be selected with the mouse or the keyboard, so the user can copy it into
    // another mail program.
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_address->setCursor(Qt::IBeamCursor);
    note->addWidget(m_address);
    m_failureNote->hide();
    boxColumn->addWidget(m_failureNote);
    page->addWidget(box);
    // Takes up the spare height of a tall window, so that the sections keep their spacing and stay
    // at the top.
    page->addStretch();

    m_scroll->setWidget(content);
}

void HelpFeedbackView::toggleFaq(int index)
{
    // Every row is set from the model, so the row that was open need not be remembered. With
    // answer 0 open, a tap on 2 closes row 0 and opens row 2, while the others find their state
    // unchanged and return at once.
    m_model.toggleFaq(index);
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setExpanded(m_model.isExpanded(int(i)));
}

void HelpFeedbackView::contactSupport()
{
    const HelpModel::Sources sources { m_deps.permissions, m_deps.settings, m_deps.models, m_deps.systemInfo };
    const QUrl mail = HelpModel::supportMailUrl(HelpModel::supportReport(HelpModel::currentFacts(sources)));
    // An invalid address is never passed to the opener and counts as a failure, just like a
    // refusal by the opener.
    const bool opened = mail.isValid() && m_deps.urlOpener.openUrl(mail);
    // Set on success too, which hides the note left by an earlier failed attempt.
    m_failureNote->setVisible(!opened);
    if (!opened) {
        // The note grows the page under the button, where a window scrolled just far enough to reach
        // the button would hide it.
        m_scroll->widget()->layout()->activate();
        // Scrolling goes by the note's geometry, so it has to come after the layout has given the
        // newly shown note its place.
        m_scroll->ensureWidgetVisible(m_failureNote);
    }
}

void HelpFeedbackView::showSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(this->palette()));
    label->setPalette(palette);
    // Each label is listed once. The check also matters for changeEvent, which calls this while
    // walking the same list: appending there would change the list under the loop.
    if (!m_secondaryLabels.contains(label))
        m_secondaryLabels << label;
}

// The symbol is painted into a pixmap in one fixed colour, so a new text colour needs a new icon.
void HelpFeedbackView::showContactIcon()
{
    // The page's palette, which the button inherits: on a theme change the page hears of it before
    // the button's own palette follows.
    m_contact->setIcon(QIcon(ViewStyle::symbolPixmap(
        this, QStringLiteral("envelope.fill"), kContactIconSide, palette().color(QPalette::ButtonText))));
}

void HelpFeedbackView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // A QPointer turns null when its label is destroyed. Those entries go first, because
    // showSecondary uses the label without checking it.
    m_secondaryLabels.removeAll(nullptr);
    for (const QPointer<QLabel>& label : std::as_const(m_secondaryLabels))
        showSecondary(label);
    showContactIcon();
}
