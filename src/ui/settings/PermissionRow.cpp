/*
 * Makes every label and the button once, with the row's texts still empty, and leaves it to setRow
 * to fill them and choose which are visible. Fonts and colours are kept apart in applyStyle, which
 * runs at construction and again after a font or palette change. Pressing the button only runs the
 * stored action; the row looks different only when its owner calls setRow again.
 */
#include "ui/settings/PermissionRow.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/SettingsForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kLineSpacing = 4;
constexpr int kGrantedIconSide = 14;
// The subheadline font, against the 13 pt body.
constexpr double kSubheadlinePoints = 11;
} // namespace

PermissionRow::PermissionRow(
    const PermissionsPrivacySettingsViewModel::Row& row, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_action(std::move(action))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(kLineSpacing);
    m_title = plainLabel(QString(), this);
    m_description = SettingsForm::caption(QString(), this);
    m_relaunchNote = SettingsForm::caption(QString(), this);
    m_guidance = SettingsForm::caption(QString(), this);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    texts->addWidget(m_relaunchNote);
    texts->addWidget(m_guidance);
    layout->addLayout(texts, 1);

    // Icon and text share a container, so one setVisible in setRow covers both.
    m_granted = new QWidget(this);
    auto* granted = new QHBoxLayout(m_granted);
    granted->setContentsMargins(0, 0, 0, 0);
    granted->setSpacing(kLineSpacing);
    m_grantedIcon = new QLabel(m_granted);
    m_grantedText = plainLabel(PermissionsPrivacySettingsViewModel::grantedText, m_granted);
    granted->addWidget(m_grantedIcon);
    granted->addWidget(m_grantedText);
    layout->addWidget(m_granted, 0, Qt::AlignVCenter);

    m_grantButton = new QPushButton(PermissionsPrivacySettingsViewModel::grantText, this);
    // The prominent button of its row; Return presses it as Space does.
    m_grantButton->setDefault(true);
    m_grantButton->setAutoDefault(true);
    // Calling an empty std::function throws, so a row made without an action has a button that
    // does nothing.
    connect(m_grantButton, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    layout->addWidget(m_grantButton, 0, Qt::AlignVCenter);

    applyStyle();
    setRow(row);
}

// Can be called any number of times, as each call sets every text and visibility anew. The two
// optional lines are hidden when empty, since a visible empty label would still take up space. The
// granted mark and the button may both be hidden: a permission that is missing and cannot be
// obtained leaves only its guidance.
void PermissionRow::setRow(const PermissionsPrivacySettingsViewModel::Row& row)
{
    m_title->setText(row.title);
    m_description->setText(row.description);
    m_relaunchNote->setText(row.relaunchNote);
    m_relaunchNote->setVisible(!row.relaunchNote.isEmpty());
    m_guidance->setText(row.guidance);
    m_guidance->setVisible(!row.guidance.isEmpty());
    m_granted->setVisible(row.hasPermission);
    m_grantButton->setVisible(row.showsGrantButton);
    // Every row's button has the same text, so the title is added to tell them apart for a screen
    // reader.
    m_grantButton->setAccessibleName(PermissionsPrivacySettingsViewModel::grantText + QLatin1Char(' ') + row.title);
}

void PermissionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyStyle changes the children's fonts and palettes and never the row's own, so it does not
    // bring this event back.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

// Sizes are worked out from the row's own font, and the icon is a finished pixmap in a set colour;
// neither would follow a change by itself.
void PermissionRow::applyStyle()
{
    m_title->setFont(ViewStyle::scaledFont(font(), 13, QFont::DemiBold));
    const QColor green = ViewStyle::copiedGreen();
    m_grantedText->setFont(ViewStyle::scaledFont(font(), kSubheadlinePoints));
    // Starts from the label's present palette, so only the text colour differs and the other roles
    // are kept.
    QPalette palette = m_grantedText->palette();
    palette.setColor(QPalette::WindowText, green);
    m_grantedText->setPalette(palette);
    m_grantedIcon->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("checkmark.circle.fill"), kGrantedIconSide, green));
}
