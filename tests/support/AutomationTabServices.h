#pragma once

#include "platform/NotificationCenter.h"
#include "platform/OnDeviceLanguageModel.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/EnhancementEngine.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/enhancement/LocalCLIEnhancementProvider.h"
#include "services/enhancement/OnDeviceRefinementProvider.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/TriggerWordRules.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeWorkspace.h"
#include "ui/settings/AIAutomationSettingsView.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

// The Automation tab's services as the program makes them, on the test environment's store: the
// settings, the enhancement engine with its local tool search, the trigger-word rules and the power
// modes. The local tool is looked for under `toolFolder` (as PATH) and an empty home folder only; the
// system language model is this computer's, which Linux does not have. Made again after a relaunch,
// they read what the last ones stored.
struct AutomationTabServices
{
    AutomationTabServices(TestEnvironment& env, const QString& toolFolder)
        : settings(AppSettings::shared())
        , requests(network, EnhancementRequests::Options {})
        , rules(UserDefaults::standard())
        , local(env.clock(),
              { settings.localEnhancementModel(), std::nullopt, [] { return true; }, env.path(QStringLiteral("home")),
                  toolFolder })
        , onDevice(OnDeviceLanguageModel::shared())
        , engine({ settings, rules, requests, env.clock(), local, onDevice,
              [this] { return local.resolveExecutablePath(); }, {}, {} })
        , inspector(workspace, reader)
        , powerModes(
              UserDefaults::standard(), env.clock(), workspace, inspector, settings, NotificationCenter::shared())
    { }

    // Puts a program where the local tool is looked for.
    static void installTool(const QString& toolFolder)
    {
        QDir().mkpath(toolFolder);
        QFile tool(toolFolder + QStringLiteral("/ollama"));
        tool.open(QIODevice::WriteOnly);
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    AIAutomationSettingsView::Services view()
    {
        return { settings, engine, local, onDevice, rules, powerModes, network };
    }

    AppSettings& settings;
    QNetworkAccessManager network;
    EnhancementRequests requests;
    TriggerWordRules rules;
    LocalCLIEnhancementProvider local;
    OnDeviceRefinementProvider onDevice;
    EnhancementEngine engine;
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector;
    PowerModeManager powerModes;
};
