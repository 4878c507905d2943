// Transcript guards and cleaning of the session coordinator.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "core/TextMetrics.h"
#include "platform/Workspace.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/text/CustomCommandRunner.h"
#include "services/text/TranscriptCleaner.h"

namespace {

// Cleans a transcript with the steps the settings allow and starts the current power mode's hook
// on the cleaned text. cleaningSteps turns settings and services into a step list,
// cleanTranscriptWithoutHook applies it, and cleanTranscript adds the hook, so one call to it
// starts at most one hook. The services are reached through functions held in m_resultServices,
// which setResultServices replaces as a whole.
constexpr double kHookTimeoutSeconds = 15.0;

} // namespace

AppCoordinator::ResultServices AppCoordinator::sharedResultServices()
{
    ResultServices services;
    services.powerModeManager = [] { return &PowerModeManager::shared(); };
    services.workspace = [] { return &Workspace::shared(); };
    services.startHook = [](const QString& command, const QString& transcript) {
        CustomCommandRunner::run(command, transcript, kHookTimeoutSeconds);
    };
    return services;
}

void AppCoordinator::setResultServices(ResultServices services)
{
    m_resultServices = std::move(services);
}

TranscriptCleaner::Steps AppCoordinator::cleaningSteps(bool appendSpace) const
{
    TranscriptCleaner::Steps steps;
    if (m_deps.settings.vocabularyBiasingEnabled())
        steps.vocabulary = resolveService(m_resultServices.dictionaryManager);
    if (m_deps.settings.fillerRemovalEnabled())
        steps.fillers = resolveService(m_resultServices.fillerWordManager);
    // Both must agree: a caller passes false for text that more text will follow, whatever the
    // setting says.
    steps.appendSpace = appendSpace && m_deps.settings.insertSpaceAfterText();
    return steps;
}

QString AppCoordinator::cleanTranscriptWithoutHook(const QString& text)
{
    return TranscriptCleaner::clean(text, cleaningSteps(true));
}

QString AppCoordinator::cleanTranscript(const QString& text)
{
    const QString cleaned = cleanTranscriptWithoutHook(text);
    runPostTranscriptionHook(cleaned);
    return cleaned;
}

void AppCoordinator::runPostTranscriptionHook(const QString& cleanedText)
{
    // The hook gets the trimmed text, so a trailing space added by the cleaning does not reach it,
    // and a transcript of blanks only starts no hook.
    const QString transcript = TextMetrics::trimmed(cleanedText);
    if (transcript.isEmpty())
        return;
    PowerModeManager* powerModes = resolveService(m_resultServices.powerModeManager);
    if (!powerModes || !powerModes->currentPowerMode())
        return;
    const std::optional<QString>& command = powerModes->currentPowerMode()->postTranscriptionCommand;
    if (!command || TextMetrics::trimmed(*command).isEmpty())
        return;
    if (m_resultServices.startHook)
        m_resultServices.startHook(*command, transcript);
}
