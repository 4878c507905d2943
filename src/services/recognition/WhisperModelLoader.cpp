/*
 * Loads one speech model at a time into a shared pipeline and publishes name, availability,
 * progress and stage through signals. A request is answered at once, queued behind the running
 * load, or starts a load that downloads the model if its path has no entry and then builds the
 * pipeline. Requests queued meanwhile are answered when that load ends: those for the same model
 * share its outcome, those for other models fail and are not started. A repeating ticker moves the
 * progress while the pipeline is being built, since that step reports none of its own.
 */
#include "services/recognition/WhisperModelLoader.h"

#include "services/models/ModelManager.h"
#include "services/recognition/WhisperErrors.h"
#include "services/recognition/WhisperWork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <cmath>

namespace {
using WhisperError = WhisperEngine::WhisperError;
using WhisperErrors::asError;
using WhisperErrors::whisperFailure;

bool entryExists(const QString& path)
{
    // A dangling link is an entry too.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}
} // namespace

WhisperModelLoader::WhisperModelLoader(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{ }

WhisperModelLoader::~WhisperModelLoader()
{
    m_loadTicker.cancel();
}

void WhisperModelLoader::loadModel(const AIModel& model, LoadCompletion completion)
{
    // A built-in model needs no pipeline from here, so the request succeeds while availability
    // goes to false. Taking over the current id also means that the shortcut below no longer
    // matches the model loaded before, even if its pipeline is still held.
    if (model.isBuiltIn) {
        setAvailable(false);
        setLoadedModelName(model.name);
        m_currentModelID = model.id;
        completion({});
        return;
    }
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    // A missing manager and a model without a folder end the same way, as modelNotFound, before
    // any published state has changed.
    const std::optional<QString> folder = manager ? manager->modelFolderURL(model) : std::nullopt;
    if (!folder) {
        completion(whisperFailure(WhisperError::Case::modelNotFound));
        return;
    }
    // This check comes before the queueing below, so the installed model is confirmed at once even
    // while another one loads. In that case the published state is left to the running load.
    if (m_currentModelID == model.id && m_pipeline) {
        // The pipeline of this model is still installed (a later load of another model may have
        // failed): it is usable, and the published state says so again.
        if (!m_isLoading) {
            setLoadedModelName(model.name);
            setAvailable(true);
        }
        completion({});
        return;
    }
    // Completions are grouped by model id, and the id enters the order list only once, however
    // many requests wait for it.
    if (m_isLoading) {
        m_pendingLoadCompletions[model.id] << std::move(completion);
        if (!m_pendingLoadOrder.contains(model.id))
            m_pendingLoadOrder << model.id;
        return;
    }
    // Set before the queued call below, so that a second request arriving before the load really
    // begins is queued instead of starting a load of its own.
    setLoading(true);
    setLoadedModelName(std::nullopt);
    setLoadingProgress(0.0);
    setLoadingStage(QStringLiteral("Preparing..."));
    // The loading task begins on a later turn, so no completion runs inside this call.
    QMetaObject::invokeMethod(
        this,
        [this, model, folder = *folder, completion = std::move(completion)] {
            // The task is dropped here because the outcome travels through the completion, not
            // through a return value.
            static_cast<void>(runLoad(model, folder, completion));
        },
        Qt::QueuedConnection);
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references could dangle after the first suspension.
QCoro::Task<> WhisperModelLoader::runLoad(AIModel model, QString folder, LoadCompletion completion)
{
    // The loader may be destroyed while the coroutine is suspended, so this pointer is checked
    // after each wait before any member is touched.
    QPointer<WhisperModelLoader> self(this);
    setLoadingProgress(0.05);
    setLoadingStage(QStringLiteral("Setting up..."));
    setLoadingProgress(0.1);
    setLoadingStage(QStringLiteral("Preparing model directory..."));
    const bool exists = prepareModelFolder(folder);
    setLoadingProgress(0.3);
    // The stage has to be set before the ticker starts: advanceLoadProgress leaves the progress
    // alone as long as the text begins with "Downloading".
    setLoadingStage(exists ? QStringLiteral("Loading model files...") : QStringLiteral("Downloading model..."));

    m_loadElapsed = 0.0;
    m_loadTicker.cancel();
    m_loadTicker = m_deps.clock.callEvery(kLoadTickerInterval, this, [this] {
        m_loadElapsed += 0.25;
        advanceLoadProgress(m_loadElapsed);
    });

    QString folderToLoad = folder;
    if (!exists) {
        setLoadingProgress(0.15);
        setLoadingStage(QStringLiteral("Downloading model — this may take a few minutes..."));
        const Expected<AIModel> downloaded = co_await downloadModel(model);
        if (!self)
            co_return;
        // A download that succeeds but names no local path is a failure too, since there would be
        // nothing to load.
        if (!downloaded || !downloaded->localPath) {
            m_loadTicker.cancel();
            handleLoadFailure(model,
                downloaded ? asError(WhisperError(WhisperError::Case::modelNotFound)) : downloaded.error(), completion);
            co_return;
        }
        setLoadingProgress(0.55);
        setLoadingStage(QStringLiteral("Loading AI engine..."));
        folderToLoad = downloaded->localPath->toLocalFile();
    }
    Expected<std::shared_ptr<Pipeline>> loaded
        = co_await m_deps.package.loadPipeline(pipelineOptions(model.id, folderToLoad));
    if (!self)
        co_return;
    if (!loaded) {
        m_loadTicker.cancel();
        handleLoadFailure(model, loaded.error(), completion);
        co_return;
    }
    std::shared_ptr<Pipeline> pipeline = *loaded;
    setLoadingProgress(0.75);
    setLoadingStage(exists ? QStringLiteral("Compiling model for this computer...")
                           : QStringLiteral("Compiling model for this computer — first time only..."));
    handleLoadSuccess(model, std::move(pipeline), completion);
    m_loadTicker.cancel();
}

QCoro::Task<Expected<AIModel>> WhisperModelLoader::downloadModel(AIModel model)
{
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    if (!manager)
        co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotFound)));
    // The download answers once through its completion; the wait ends on that answer.
    auto answer = std::make_shared<std::optional<ModelManager::DownloadResult>>();
    auto done = std::make_shared<WhisperWork>();
    QPointer<WhisperModelLoader> self(this);
    manager->downloadModel(
        model,
        [self](double fraction) {
            // Each report is applied on a later turn of its own.
            QMetaObject::invokeMethod(
                self.data(),
                [self, fraction] {
                    if (self)
                        self->updateDownloadProgress(fraction);
                },
                Qt::QueuedConnection);
        },
        [answer, done](ModelManager::DownloadResult result) {
            *answer = std::move(result);
            done->markFinished();
        });
    co_await done->waitUntilFinished();
    const ModelManager::DownloadResult& result = **answer;
    if (!result)
        co_return unexpected(Error(result.error().description()));
    co_return AIModel(result.value());
}

void WhisperModelLoader::updateDownloadProgress(double fraction)
{
    // A report that arrives after the load ended would undo its "Ready!" or "Failed".
    if (!m_isLoading)
        return;
    // The download fills the range from 0.15 to 0.55: a fraction of 0.5 gives 0.35 and 50%. The
    // upper end equals the value runLoad sets once the download is done.
    setLoadingProgress(0.15 + 0.4 * fraction);
    const int percent = int(100.0 * fraction);
    // The conversion cuts off decimals, so 0.999 still shows 99% and only a full fraction reaches
    // this branch.
    if (percent > 99) {
        setLoadingStage(QStringLiteral("Download complete!"));
        return;
    }
    ModelManager* manager = m_deps.modelManager ? m_deps.modelManager() : nullptr;
    setLoadingStage(QStringLiteral("Downloading model... %1% · %2")
                        .arg(percent)
                        .arg(manager ? manager->downloadStatusText() : QString()));
}

void WhisperModelLoader::advanceLoadProgress(double elapsed)
{
    // Download reports own the progress while the stage begins with "Downloading"; the elapsed
    // time still counts on during that phase.
    if (!m_isLoading || m_loadingStage.startsWith(QLatin1String("Downloading")))
        return;
    // The curve rises quickly at first and flattens towards 0.74: after 30 seconds it gives about
    // 0.3 + 0.44 * 0.632 = 0.578. Taking the larger of the old and new values keeps the bar from
    // moving back, and the cap leaves room for the 0.75 that runLoad sets when the pipeline has
    // arrived.
    const double target = 0.3 + 0.44 * (1.0 - std::exp(-elapsed / 30.0));
    setLoadingProgress(std::min(std::max(m_loadingProgress, target), 0.74));
    const int seconds = int(elapsed);
    // The text changes at 10, 20, 30 seconds and so on, and stays in place between those marks.
    if (seconds >= 10 && seconds % 10 == 0)
        setLoadingStage(QStringLiteral("Loading AI engine… %1s (first load is the slowest)").arg(seconds));
}

void WhisperModelLoader::handleLoadSuccess(
    const AIModel& model, std::shared_ptr<Pipeline> pipeline, const LoadCompletion& completion)
{
    setLoadingProgress(1.0);
    setLoadingStage(QStringLiteral("Ready!"));
    // Pipeline, id, name and availability are all in place before the first completion runs, so a
    // caller that reads the state from its completion finds the model ready.
    m_pipeline = std::move(pipeline);
    m_currentModelID = model.id;
    setLoadedModelName(model.name);
    setAvailable(true);
    setLoading(false);
    completion({});
    // With model A loading and requests queued for B, A and C, the waiting A succeeds first, then
    // B and C fail with modelNotLoaded in the order they were first requested. The lists are moved
    // out of the members beforehand, so a completion that calls loadModel again cannot change what
    // is being iterated.
    const QList<LoadCompletion> same = m_pendingLoadCompletions.take(model.id);
    m_pendingLoadOrder.removeAll(model.id);
    const auto others = std::exchange(m_pendingLoadCompletions, {});
    const QStringList order = std::exchange(m_pendingLoadOrder, {});
    for (const LoadCompletion& waiting : same)
        waiting({});
    for (const QString& id : order) {
        for (const LoadCompletion& waiting : others.value(id))
            waiting(whisperFailure(WhisperError::Case::modelNotLoaded));
    }
}

// The installed pipeline and its id are left untouched, which lets loadModel bring an earlier
// model back without loading it again. Requests waiting for the failed model receive the same
// error as the first caller, the others modelNotLoaded.
void WhisperModelLoader::handleLoadFailure(const AIModel& model, const Error& error, const LoadCompletion& completion)
{
    setLoading(false);
    setAvailable(false);
    setLoadingProgress(0.0);
    setLoadingStage(QStringLiteral("Failed"));
    completion(whisperFailure(WhisperError::Case::modelLoadFailed, error));
    const QList<LoadCompletion> same = m_pendingLoadCompletions.take(model.id);
    m_pendingLoadOrder.removeAll(model.id);
    const auto others = std::exchange(m_pendingLoadCompletions, {});
    const QStringList order = std::exchange(m_pendingLoadOrder, {});
    for (const LoadCompletion& waiting : same)
        waiting(whisperFailure(WhisperError::Case::modelLoadFailed, error));
    for (const QString& id : order) {
        for (const LoadCompletion& waiting : others.value(id))
            waiting(whisperFailure(WhisperError::Case::modelNotLoaded));
    }
}

WhisperPackage::PipelineOptions WhisperModelLoader::pipelineOptions(const QString& modelId, const QString& folder) const
{
    WhisperPackage::PipelineOptions options;
    options.modelName = modelId;
    options.downloadBase = m_deps.modelsRoot;
    options.modelFolder = folder;
    return options;
}

bool WhisperModelLoader::prepareModelFolder(const QString& folder)
{
    // The models root is created first, so it is there as the download base even when no model has
    // been stored yet.
    QDir().mkpath(m_deps.modelsRoot);
    // whisper.cpp reads its ggml file as it is: no compiled form ships with the program to be
    // verified and linked in beside it.
    return entryExists(folder);
}

void WhisperModelLoader::setAvailable(bool available)
{
    // Emits on every call, even when the value stays the same, unlike the setters for loading and
    // the model name.
    m_isAvailable = available;
    emit isAvailableChanged(available);
}

void WhisperModelLoader::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void WhisperModelLoader::setLoadingProgress(double progress)
{
    m_loadingProgress = progress;
    emit loadingProgressChanged();
}

void WhisperModelLoader::setLoadingStage(const QString& stage)
{
    m_loadingStage = stage;
    emit loadingStageChanged();
}

void WhisperModelLoader::setLoadedModelName(const std::optional<QString>& name)
{
    if (m_loadedModelName == name)
        return;
    m_loadedModelName = name;
    emit loadedModelNameChanged();
}
