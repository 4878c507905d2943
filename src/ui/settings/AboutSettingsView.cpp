/*
 * Builds the About tab once, in the constructor, and afterwards rewrites only what can change.
 * Clicks go to the update manager; its change signals lead back to refresh(), which reads the
 * automatic-check setting and the last check date from it again. The symbol takes a path of its
 * own: it is a rendered pixmap, so changeEvent() has it drawn anew when the palette changes.
 */
#include "ui/settings/AboutSettingsView.h"

#include "services/updates/UpdateManager.h"
#include "ui/common/Divider.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/AboutSettingsViewModel.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kIdentitySymbolPoints = 40;
} // namespace

AboutSettingsView::AboutSettingsView(UpdateManager& updates, QWidget* parent)
    : QWidget(parent)
    , m_updates(updates)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(12);
    m_symbol = new QLabel(this);
    // The label has to exist by now, since showSymbol() writes to it without a test.
    showSymbol();
    identity->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = plainLabel(AboutSettingsViewModel::kApplicationName, this);
    name->setFont(ViewStyle::scaledFont(name->font(), 17, QFont::Bold));
    names->addWidget(name);
    QLabel* version = plainLabel(AboutSettingsViewModel::versionText(UpdateManager::currentVersion()), this);
    version->setFont(ViewStyle::scaledFont(version->font(), 11));
    // A palette role instead of a fixed colour lets the text follow a theme change by itself,
    // unlike the symbol.
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(version);
    identity->addLayout(names, 1);
    layout->addLayout(identity);

    layout->addWidget(makeDivider(Qt::Horizontal, this));

    QLabel* sentence = plainLabel(AboutSettingsViewModel::kPrivacySentence, this);
    sentence->setWordWrap(true);
    sentence->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(sentence);

    auto* card = new SettingsCard(this, 0.02, 0, 8);
    QVBoxLayout* cardLayout = card->contentLayout();
    cardLayout->setSpacing(8);
    cardLayout->addWidget(SettingsForm::headline(QStringLiteral("Updates"), card));
    m_automaticUpdates = new QCheckBox(QStringLiteral("Automatically check for updates"), card);
    cardLayout->addWidget(m_automaticUpdates);
    auto* checkRow = new QHBoxLayout;
    m_checkForUpdates = new QPushButton(QStringLiteral("Check for Updates…"), card);
    // In a dialog, push buttons are auto-default, so Return pressed in another control could start
    // a check. This takes the button out of that role.
    m_checkForUpdates->setAutoDefault(false);
    checkRow->addWidget(m_checkForUpdates);
    // Made empty; refresh() gives it its text and decides whether it shows.
    m_lastChecked = SettingsForm::caption(QString(), card);
    m_lastChecked->setWordWrap(false);
    checkRow->addWidget(m_lastChecked, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    cardLayout->addLayout(checkRow);
    layout->addWidget(card);
    layout->addStretch(1);

    // The switch asks the manager and then shows the manager's value, never its own.
    connect(m_automaticUpdates, &QCheckBox::clicked, this, [this](bool enabled) {
        m_updates.setAutomaticUpdates(enabled);
        // The click has already flipped the box. If the manager keeps its old value, no change
        // signal need follow, so this call is what sets the box back.
        refresh();
    });
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] { m_updates.checkForUpdates(); });
    connect(&m_updates, &UpdateManager::automaticUpdatesEnabledChanged, this, &AboutSettingsView::refresh);
    connect(&m_updates, &UpdateManager::lastCheckDateChanged, this, &AboutSettingsView::refresh);
    // The signals report only later changes, so the first values are fetched here.
    refresh();
}

void AboutSettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbol is drawn in the accent colour, which a theme change may change.
    if (event->type() == QEvent::PaletteChange && m_symbol)
        showSymbol();
}

// A pixmap keeps the colours it was drawn with, so this has to run again after a palette change.
void AboutSettingsView::showSymbol()
{
    m_symbol->setPixmap(
        ViewStyle::symbolPixmap(this, QStringLiteral("waveform"), kIdentitySymbolPoints, ViewStyle::accent(palette())));
}

void AboutSettingsView::refresh()
{
    // setChecked() emits toggled but not clicked, and the constructor connects clicked, so this
    // does not write the value back to the manager.
    m_automaticUpdates->setChecked(m_updates.automaticUpdatesEnabled());
    const std::optional<QString> lastChecked = AboutSettingsViewModel::lastCheckedText(m_updates.lastCheckDate());
    m_lastChecked->setText(lastChecked.value_or(QString()));
    // Before the first check there is no text, and the label is hidden rather than left as an
    // empty item in the row.
    m_lastChecked->setVisible(lastChecked.has_value());
}
