/*
 * Shows one PermissionRow per permission inside a card and keeps them in step with the manager.
 * The constructor makes the rows from the view model's list and files each under its permission's
 * number. Any of the connected signals leads to refresh, which reads all the flags again and hands
 * each row its new content. A press on a button goes the other way, through grant to the manager,
 * and its outcome comes back only through those signals.
 */
#include "ui/settings/PermissionsPrivacySettingsView.h"

#include "platform/Accessibility.h"
#include "services/permissions/PermissionsManager.h"
#include "ui/common/Divider.h"
#include "ui/settings/PermissionRow.h"
#include "ui/settings/SettingsForm.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {
using PermissionsPrivacySettingsViewModel::Permission;

constexpr int kCardSpacing = 12;
constexpr int kCardPadding = 16;

} // namespace

PermissionsPrivacySettingsView::PermissionsPrivacySettingsView(
    PermissionsManager& permissions, Accessibility& accessibility, QWidget* parent)
    : QWidget(parent)
    , m_permissions(permissions)
    , m_accessibility(accessibility)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(SettingsForm::kSectionSpacing);
    layout->addWidget(SettingsForm::headline(PermissionsPrivacySettingsViewModel::headline, this));

    auto* card = new SettingsCard(this);
    card->contentLayout()->setSpacing(kCardSpacing);
    card->contentLayout()->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    const QList<PermissionsPrivacySettingsViewModel::Row> rows = PermissionsPrivacySettingsViewModel::rows(flags());
    for (const PermissionsPrivacySettingsViewModel::Row& row : rows) {
        // The microphone is the first row of the list, so this puts a divider between rows and
        // none on top. Another order in the view model would need another test here.
        if (row.permission != Permission::microphone)
            card->contentLayout()->addWidget(makeDivider(Qt::Horizontal, card));
        // The permission is copied into the lambda because `row` refers into a list that is gone
        // once the constructor returns.
        auto* widget = new PermissionRow(
            row, [this, permission = row.permission] { grant(permission); }, card);
        // The array has three slots, so the enum's values must stay within 0 to 2, each used by
        // one row.
        m_rows[size_t(row.permission)] = widget;
        card->contentLayout()->addWidget(widget);
    }
    layout->addWidget(card);
    layout->addStretch(1);

    // The braced list compiles only while these signals share one signature; a signal with another
    // needs a connect of its own.
    for (auto changed :
        { &PermissionsManager::hasMicrophonePermissionChanged, &PermissionsManager::hasAccessibilityPermissionChanged,
            &PermissionsManager::hasScreenRecordingPermissionChanged,
            &PermissionsManager::screenCaptureAvailableChanged,
            &PermissionsManager::screenCaptureActivatesAfterRelaunchChanged })
        connect(&m_permissions, changed, this, &PermissionsPrivacySettingsView::refresh);
    // refresh reads the status text again too, so the accessibility row's guidance is renewed
    // along with the trust.
    connect(
        &m_permissions, &PermissionsManager::accessibilityTrustChanged, this, &PermissionsPrivacySettingsView::refresh);
}

PermissionRow* PermissionsPrivacySettingsView::row(Permission permission) const
{
    return m_rows[size_t(permission)];
}

PermissionsPrivacySettingsViewModel::Flags PermissionsPrivacySettingsView::flags() const
{
    // Filled by position: two neighbouring bools swapped here would still compile and show the
    // wrong status.
    return { m_permissions.hasMicrophonePermission(), m_permissions.hasAccessibilityPermission(),
        m_permissions.hasScreenRecordingPermission(), m_permissions.screenCaptureActivatesAfterRelaunch(),
        m_permissions.accessibilityStatusText(), m_permissions.screenCaptureAvailable() };
}

// The widgets are reused, so pointers handed out by row() stay valid. A permission that was not in
// the list at construction would meet a null slot here.
void PermissionsPrivacySettingsView::refresh()
{
    for (const PermissionsPrivacySettingsViewModel::Row& row : PermissionsPrivacySettingsViewModel::rows(flags()))
        m_rows[size_t(row.permission)]->setRow(row);
}

// Leaves the rows untouched, as the request may be answered later or refused.
void PermissionsPrivacySettingsView::grant(Permission permission)
{
    PermissionsPrivacySettingsViewModel::grant(m_permissions, m_accessibility, permission);
}
