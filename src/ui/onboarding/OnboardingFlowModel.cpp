#include "ui/onboarding/OnboardingFlowModel.h"

#include "platform/SystemLog.h"
#include "services/models/ModelManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace {
const QString kModelManagerReady = QStringLiteral("ModelManagerReady");
} // namespace

OnboardingFlowModel::Dependencies OnboardingFlowModel::sharedServices(OnboardingStateStore& store)
{
    return { store, AppSettings::shared(), ModelManager::shared(), NotificationCenter::shared(),
        AppInstallLocation::defaultLocations() };
}

OnboardingFlowModel::OnboardingFlowModel(Dependencies deps, std::function<void()> onComplete, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_models(m_deps.models)
    , m_onComplete(std::move(onComplete))
{
    // Completing puts the store back on step 0; the finished flow keeps its last step on screen
    // while the scene replaces it.
    connect(&m_deps.store, &OnboardingStateStore::currentStepChanged, this, [this](qint64 step) {
        if (!m_finished)
            emit currentStepChanged(step);
    });
}

qint64 OnboardingFlowModel::currentStep() const
{
    return m_deps.store.currentStep();
}

OnboardingFlowModel::Step OnboardingFlowModel::stepForIndex(qint64 index)
{
    switch (index) {
    case 1:
        return Step::permissions;
    case 2:
        return Step::liveDemo;
    case 3:
        return Step::hotkey;
    default:
        return Step::welcome;
    }
}

void OnboardingFlowModel::advance()
{
    // Once finished the store is back on step 0; a late click of the last step's button must not
    // start the flow over.
    if (m_finished)
        return;
    if (step() == Step::hotkey)
        finishOnboarding();
    else
        goToNextStep();
}

void OnboardingFlowModel::goToNextStep()
{
    emit popSoundRequested();
    setStep(std::max<qint64>(currentStep() + 1, 0));
}

void OnboardingFlowModel::goToPreviousStep()
{
    // Between finishing and the main window's showing, a late click must not bring the step back.
    if (m_finished)
        return;
    setStep(std::max<qint64>(currentStep() - 1, 0));
}

void OnboardingFlowModel::setStep(qint64 step)
{
    m_deps.store.saveCurrentStep(step);
}

void OnboardingFlowModel::finishOnboarding()
{
    if (m_finished)
        return;
    m_finished = true;
    m_deps.store.completeOnboarding();
    if (m_onComplete)
        m_onComplete();
}

void OnboardingFlowModel::handleAppear()
{
    if (!m_hasPlayedIntroSound) {
        m_hasPlayedIntroSound = true;
        emit introSoundRequested();
    }
    AppInstallLocation::logLaunchLocation(m_deps.locations);
    startDefaultModelDownloadWhenReady();
}

bool OnboardingFlowModel::showsInstallBanner() const
{
    return AppInstallLocation::isRunningFromDiskImage(m_deps.locations);
}

void OnboardingFlowModel::moveToApplications()
{
    if (m_isMoving)
        return;
    m_isMoving = true;
    m_moveError.reset();
    emit moveStateChanged();

    // The copy can take long, so it runs on its own thread; quitting, which the installed copy waits
    // for, is the main thread's business and happens once the answer is back.
    AppInstallLocation::Locations locations = m_deps.locations;
    std::function<void()> terminate = std::move(locations.terminate);
    locations.terminate = {};
    QPointer<OnboardingFlowModel> self(this);
    QThread* worker = QThread::create([locations, terminate, self] {
        const bool moved = AppInstallLocation::moveToApplicationsAndRelaunch(locations);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [moved, terminate, self] {
                if (moved) {
                    // The installed copy is already started and waits for this process to end,
                    // whether or not the flow is still shown.
                    if (terminate)
                        terminate();
                    return;
                }
                if (self)
                    self->moveFailed();
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void OnboardingFlowModel::moveFailed()
{
    m_isMoving = false;
    m_moveError = moveFailedText;
    emit moveStateChanged();
}

void OnboardingFlowModel::startDefaultModelDownloadWhenReady()
{
    if (!m_models)
        return;
    const QString id = m_deps.settings.defaultTranscriptionModel();
    if (m_models->isReady()) {
        downloadDefaultModelIfNeeded(id);
        return;
    }
    if (m_readyObserver != 0)
        return;
    m_readyObserver = m_deps.notifications.addObserver(kModelManagerReady, this, [this, id](const Notification&) {
        stopWaitingForModelManager();
        downloadDefaultModelIfNeeded(id);
    });
    // The manager may have become ready between the first look and the subscription.
    if (m_models->isReady()) {
        stopWaitingForModelManager();
        downloadDefaultModelIfNeeded(id);
    }
}

void OnboardingFlowModel::stopWaitingForModelManager()
{
    if (m_readyObserver == 0)
        return;
    m_deps.notifications.removeObserver(m_readyObserver);
    m_readyObserver = 0;
}

std::optional<AIModel> OnboardingFlowModel::defaultModelToDownload(const QString& id, const ModelManager& models)
{
    if (models.isDownloading())
        return std::nullopt;
    const auto hasId = [&id](const AIModel& model) { return model.id == id; };
    const QList<AIModel> installed = models.installedModels();
    if (std::any_of(installed.begin(), installed.end(), hasId))
        return std::nullopt;
    if (const std::optional<AIModel> current = models.currentModel(); current && current->id == id)
        return std::nullopt;
    const QList<AIModel> available = models.availableModels();
    const auto entry = std::find_if(available.begin(), available.end(), hasId);
    if (entry == available.end() || entry->category != ModelCategory::local || entry->isBuiltIn)
        return std::nullopt;
    return *entry;
}

void OnboardingFlowModel::downloadDefaultModelIfNeeded(const QString& id)
{
    if (!m_models)
        return;
    const std::optional<AIModel> model = defaultModelToDownload(id, *m_models);
    if (!model)
        return;
    qCDebug(debugLog, "Onboarding: background-downloading default model %s", qUtf8Printable(id));
    // The download outlives the flow; its model becomes the default only while nobody has chosen
    // another one since it began.
    const QString defaultAtStart = m_deps.settings.defaultTranscriptionModel();
    QPointer<ModelManager> models = m_models;
    QPointer<AppSettings> settings = &m_deps.settings;
    m_models->downloadModel(*model, {}, [models, settings, defaultAtStart](ModelManager::DownloadResult result) {
        if (!result || !models || !settings)
            return;
        if (settings->defaultTranscriptionModel() != defaultAtStart)
            return;
        models->setDefaultModel(*result);
    });
}
