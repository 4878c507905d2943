/*
 * Picks the profile that fits the application or website in front and writes its values into the
 * app settings. An activation reported by the workspace passes handleAppSwitch, waits out a short
 * delay and reaches detectAndApplyPowerMode, which records what is in front, asks
 * findMatchingPowerMode for the best profile and hands it to applyPowerMode. Matching reads the
 * recorded application and website, so both must be up to date before it runs. The setters store
 * the two switches at once, while a changed profile list reaches the user defaults only through
 * savePowerModes.
 */
#include "services/powermodes/PowerModeManager.h"

#include "core/EnhancementModel.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "services/models/ModelManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/AppSettings.h"
#include "services/text/ActiveBrowserInspector.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

PowerModeManager& PowerModeManager::shared()
{
    // Created on the first call and never deleted, so the destructor does not run at program exit,
    // when the services it refers to might already be gone.
    static PowerModeManager* manager = new PowerModeManager(UserDefaults::standard(), Clock::shared(),
        Workspace::shared(), ActiveBrowserInspector::shared(), AppSettings::shared(), NotificationCenter::shared());
    return *manager;
}

PowerModeManager::PowerModeManager(UserDefaults& defaults, Clock& clock, Workspace& workspace,
    ActiveBrowserInspector& browser, AppSettings& settings, NotificationCenter& notifications, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_workspace(workspace)
    , m_browser(browser)
    , m_settings(settings)
    , m_notifications(notifications)
{
    // The list and the switches are loaded before observation starts, so no activation is handled
    // with an empty list. Virtual calls made here run this class's own versions, not those of a
    // subclass.
    loadPowerModes();
    loadSettings();
    startObservingAppSwitches();
}

PowerModeManager::~PowerModeManager()
{
    stopObservingAppSwitches();
}

void PowerModeManager::setPowerModes(const QList<PowerMode>& modes)
{
    m_powerModes = modes;
    emit powerModesChanged();
}

void PowerModeManager::setAutoSwitchEnabled(bool enabled)
{
    m_isAutoSwitchEnabled = enabled;
    m_defaults.setBool(autoSwitchKey, enabled);
    emit isAutoSwitchEnabledChanged(enabled);
}

void PowerModeManager::setEnabled(bool enabled)
{
    m_isEnabled = enabled;
    m_defaults.setBool(enabledKey, enabled);
    emit isEnabledChanged(enabled);
    // m_isEnabled must already be set here, because the detection reads it. Switching on detects
    // at once, even when automatic switching is off; switching off clears the current mode without
    // posting the notification.
    if (enabled)
        startDetection();
    else
        setCurrentPowerMode(std::nullopt);
}

void PowerModeManager::loadPowerModes()
{
    const QJsonValue stored = m_defaults.value(storageKey);
    if (!stored.isUndefined()) {
        if (const auto bytes = m_defaults.data(storageKey)) {
            auto decoded = PowerMode::decodeList(*bytes, PowerMode::DateEncoding::referenceSeconds);
            if (decoded) {
                setPowerModes(decoded.value());
                return;
            }
            debugPrint("Stored power modes could not be read: %s", qPrintable(decoded.error().message));
        }
        // Reached when the entry yields no bytes as well as when decoding fails. It must come
        // before savePowerModes below, which writes the presets under the same key.
        m_defaults.keepAside(storageKey, corruptDataKey);
    }
    setPowerModes(PowerMode::presets());
    savePowerModes();
}

void PowerModeManager::loadSettings()
{
    // A switch that was never stored counts as on, and that default is written back.
    const auto load = [this](const QString& key) {
        if (m_defaults.contains(key))
            return m_defaults.boolValue(key);
        m_defaults.setBool(key, true);
        return true;
    };
    m_isEnabled = load(enabledKey);
    emit isEnabledChanged(m_isEnabled);
    m_isAutoSwitchEnabled = load(autoSwitchKey);
    emit isAutoSwitchEnabledChanged(m_isAutoSwitchEnabled);
}

void PowerModeManager::savePowerModes()
{
    const QJsonArray array = PowerMode::encodeList(m_powerModes, PowerMode::DateEncoding::referenceSeconds);
    m_defaults.setData(storageKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void PowerModeManager::startObservingAppSwitches()
{
    // A second connection would run handleAppSwitch twice for one activation.
    if (m_appSwitchObserver)
        return;
    // The context object makes an activation announced off the main thread arrive on it.
    m_appSwitchObserver
        = connect(&m_workspace, &Workspace::applicationActivated, this, &PowerModeManager::handleAppSwitch);
}

void PowerModeManager::stopObservingAppSwitches()
{
    if (m_appSwitchObserver) {
        disconnect(m_appSwitchObserver);
        m_appSwitchObserver = {};
    }
    // Without this, a detection scheduled shortly before would still run after observation has
    // ended.
    m_appSwitchWorkItem.cancel();
}

void PowerModeManager::handleAppSwitch(const RunningApplication& application)
{
    if (!m_isEnabled || !m_isAutoSwitchEnabled)
        return;
    if (!application.bundleIdentifier)
        return;
    // The comparison is with what the last detection saw, not with the last activation. Going from
    // A to B and back to A within the delay returns here and leaves B's timer running; its
    // detection then reads the front application afresh and finds A.
    if (m_currentAppIdentifier && *m_currentAppIdentifier == *application.bundleIdentifier)
        return;
    // Each activation restarts the delay: switches at 0, 100 and 200 ms lead to one detection at
    // about 500 ms.
    m_appSwitchWorkItem.cancel();
    m_appSwitchWorkItem = m_clock.callAfter(appSwitchDelay, this, [this] { startDetection(); });
}

void PowerModeManager::startDetection()
{
    // Runs to its first wait at once; the coroutine frees itself when it ends.
    static_cast<void>(detectAndApplyPowerMode());
}

QCoro::Task<> PowerModeManager::detectAndApplyPowerMode()
{
    if (!m_isEnabled) {
        setCurrentPowerMode(std::nullopt);
        co_return;
    }
    // If detection 4 waits for the browser while detection 5 begins, 4 finds the counter at 5 and
    // gives up. Switching the feature off does not raise the counter, hence the separate
    // m_isEnabled test after the wait.
    const quint64 detection = ++m_detectionCount;

    const auto front = m_workspace.frontmostApplication();
    m_currentAppIdentifier = front ? front->bundleIdentifier : std::nullopt;

    std::optional<QString> website;
    if (m_currentAppIdentifier && ActiveBrowserInspector::tabQueries().contains(*m_currentAppIdentifier)) {
        // The manager may be destroyed during the wait. This pointer lives in the coroutine, so it
        // can be tested without touching the manager.
        QPointer<PowerModeManager> self(this);
        const auto address = co_await m_browser.frontmostTabURL();
        if (!self)
            co_return;
        // While the browser answered, a later detection began (it alone decides), or the feature
        // was switched off (nothing may be applied then).
        if (detection != m_detectionCount || !m_isEnabled)
            co_return;
        if (address)
            website = address->toString(QUrl::FullyEncoded);
    }
    // Set only after the check for a later detection. With no browser in front, or no address from
    // it, this clears the previous website, which could otherwise match for the new application.
    m_currentWebsiteURL = website;

    if (const auto match = findMatchingPowerMode()) {
        applyPowerMode(*match);
    } else if (m_currentPowerMode) {
        setCurrentPowerMode(std::nullopt);
        revertToGlobalSettings();
    }
}

std::optional<PowerMode> PowerModeManager::findMatchingPowerMode() const
{
    QList<PowerMode> candidates;
    for (const PowerMode& mode : m_powerModes) {
        if (!mode.isEnabled)
            continue;
        // An application match is enough; skipping the website patterns keeps the mode from being
        // added twice.
        if (m_currentAppIdentifier && mode.appBundleIdentifiers.contains(*m_currentAppIdentifier)) {
            candidates.append(mode);
            continue;
        }
        if (!m_currentWebsiteURL)
            continue;
        for (const QString& pattern : mode.websitePatterns) {
            // Dots are escaped before asterisks are expanded, so "docs.*" becomes "docs\..*". In
            // the other order the dot of each inserted ".*" would be escaped too. Other regular
            // expression characters keep their special meaning.
            QString expression = pattern;
            expression.replace(QLatin1String("."), QLatin1String("\\."));
            expression.replace(QLatin1String("*"), QLatin1String(".*"));
            const QRegularExpression regex(expression, QRegularExpression::CaseInsensitiveOption);
            if (!regex.isValid())
                continue;
            // The expression is not anchored, so a pattern matches anywhere in the address.
            if (regex.match(*m_currentWebsiteURL).hasMatch()) {
                candidates.append(mode);
                break;
            }
        }
    }
    // Higher priority comes first, then the higher use count; full ties keep their list order.
    // Priorities 1, 5, 5 with use counts 9, 2, 7 put the third mode first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const PowerMode& a, const PowerMode& b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return a.useCount > b.useCount;
    });
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first();
}

void PowerModeManager::applyPowerMode(const PowerMode& mode)
{
    // Detecting the current mode again neither raises its use count nor overwrites settings the
    // user has changed since.
    if (m_currentPowerMode && m_currentPowerMode->id == mode.id)
        return;
    setCurrentPowerMode(mode);

    // The count is raised in the list, where later matching reads it; the copy in
    // m_currentPowerMode keeps the earlier count. A mode that is not in the list is still applied,
    // only not counted.
    const auto stored = std::find_if(
        m_powerModes.begin(), m_powerModes.end(), [&mode](const PowerMode& m) { return m.id == mode.id; });
    if (stored != m_powerModes.end()) {
        stored->useCount += 1;
        stored->dateModified = m_clock.now();
        emit powerModesChanged();
        savePowerModes();
    }

    applyModeSettings(mode);
    // Posted last, so a listener that reads the settings finds the mode's values already there.
    m_notifications.post(changedNotification, { { notificationObjectKey, QVariant::fromValue(mode) } });
}

namespace {

const QString kLogCategory = QStringLiteral("PowerMode");

// A speech model that sends the recording away counts as set up only while the model manager holds
// its key. Ids outside the catalog stay as they are: the model manager never makes one current.
std::optional<QString> speechModelNotSetUp(const QString& id)
{
    const ModelManager* models = ModelManager::shared();
    if (!models)
        return QStringLiteral("the speech models are not known yet");
    const QList<AIModel> catalog = models->availableModels();
    const auto entry
        = std::find_if(catalog.begin(), catalog.end(), [&id](const AIModel& model) { return model.id == id; });
    if (entry == catalog.end() || entry->category != ModelCategory::cloud || models->hasAPIKey(*entry))
        return std::nullopt;
    return entry->name + QStringLiteral(" has no API key");
}

} // namespace

void PowerModeManager::applyModeSettings(const PowerMode& mode)
{
    // Switching to an app must not send its dictations to a service the user never set up; the
    // user's own rewrite setting stays then, whatever the profile says.
    if (mode.aiEnhancementEnabled) {
        // A mode without a rewrite model of its own is judged by the one currently selected.
        const QString requested = mode.enhancementModel.value_or(m_settings.selectedEnhancementModel());
        const std::optional<EnhancementModel> model = EnhancementModels::fromRawValue(requested);
        if (model && m_settings.isEnhancementProviderSetUp(*model)) {
            m_settings.setAiEnhancementEnabledForPowerMode(true);
            if (mode.enhancementModel)
                m_settings.setSelectedEnhancementModel(*mode.enhancementModel);
            if (mode.customEnhancementPrompt)
                m_settings.setCustomEnhancementPrompt(*mode.customEnhancementPrompt);
        } else {
            ErrorLogger::shared().logInfo(
                QStringLiteral("Power mode \"%1\" left AI enhancement as it was: %2 is not set up")
                    .arg(mode.name, model ? EnhancementModels::providerLabel(*model) : requested),
                kLogCategory);
        }
    } else {
        m_settings.setAiEnhancementEnabledForPowerMode(false);
    }

    m_settings.setAutoSendEnabled(mode.autoSendEnabled);
    m_defaults.setBool(QStringLiteral("autoSendEnabled"), mode.autoSendEnabled);

    if (mode.preferredLanguage)
        m_settings.setPreferredLanguage(*mode.preferredLanguage);

    QString modelId;
    // A non-empty cloud model wins over the Whisper choice. Otherwise a size of "base" gives
    // "whisper-base" before migration, and with neither the current speech model stays.
    if (mode.cloudModelId && !mode.cloudModelId->isEmpty())
        modelId = AppSettings::migrateLegacyModelID(*mode.cloudModelId);
    else if (mode.useWhisper && mode.whisperModelSize)
        modelId = AppSettings::migrateLegacyModelID(QStringLiteral("whisper-") + *mode.whisperModelSize);
    else
        return;
    if (const std::optional<QString> reason = speechModelNotSetUp(modelId)) {
        ErrorLogger::shared().logInfo(
            QStringLiteral("Power mode \"%1\" left the speech model as it was: %2").arg(mode.name, *reason),
            kLogCategory);
        return;
    }
    m_settings.setDefaultTranscriptionModel(modelId);
}

void PowerModeManager::revertToGlobalSettings()
{
    // Writes no settings itself; it only tells listeners that no mode applies any more.
    m_notifications.post(changedNotification);
}

void PowerModeManager::setCurrentPowerMode(const std::optional<PowerMode>& mode)
{
    // The signal goes out even when nothing changed, for example from none to none.
    m_currentPowerMode = mode;
    emit currentPowerModeChanged();
}
