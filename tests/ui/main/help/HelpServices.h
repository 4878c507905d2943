/*
 * Prepares the surroundings in which the help page and its model are tested. The constructor
 * brings the fakes into a known state; sources() then bundles what the model reads, and
 * dependencies() adds an opener for links. Tests may change the members and ask for the facts
 * again.
 */
#pragma once

#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeSystemInfo.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/main/help/HelpFeedbackView.h"

// What the help page reads, in a temporary home: the real settings and permissions over fake desktop
// answers (microphone granted, keyboard control refused), a fixed computer and two installed models,
// one of them the default.
class HelpServices
{
public:
    HelpServices()
        : permissions(systemPermissions, accessibility, env.clock())
    {
        // The refusal has to be in place before the check below asks for it.
        accessibility.trust = AccessibilityTrust::notGranted;
        {
            // The inner braces confine the expected warning to this one check.
            ExpectQtWarning refused(QStringLiteral("accessibility unavailable"));
            permissions.checkAccessibilityPermission();
        }
        systemInfo.brand = QStringLiteral("AMD Ryzen 7 7840U w/ Radeon 780M Graphics");
        systemInfo.processors = 16;
        systemInfo.memory = 17179869184;
        const AIModel large
            = menuModel(QStringLiteral("large"), QStringLiteral("Large v3 & Turbo"), ModelCategory::local);
        models.setInstalledModels(
            { menuModel(QStringLiteral("base"), QStringLiteral("Base (English)"), ModelCategory::local), large });
        models.setCurrentModel(large);
    }

    // For tests that bring their own opener; the overload without an argument uses the recording
    // one.
    HelpFeedbackView::Dependencies dependencies(UrlOpener& opener)
    {
        return { permissions, AppSettings::shared(), models, systemInfo, opener };
    }
    HelpFeedbackView::Dependencies dependencies() { return dependencies(urlOpener); }
    HelpModel::Sources sources() { return { permissions, AppSettings::shared(), models, systemInfo }; }

    // Members are constructed in this order: permissions is built from systemPermissions,
    // accessibility and env.clock(), so those three must stay above it.
    TestEnvironment env;
    FakeSystemPermissions systemPermissions;
    FakeAccessibility accessibility;
    PermissionsManager permissions;
    FakeSystemInfo systemInfo;
    FakeModelManager models;
    RecordingUrlOpener urlOpener;
};
