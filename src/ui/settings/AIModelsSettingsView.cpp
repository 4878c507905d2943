#include "ui/settings/AIModelsSettingsView.h"

#include "platform/NotificationCenter.h"
#include "services/recognition/WhisperEngine.h"
#include "services/settings/AppSettings.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/AIModelRow.h"
#include "ui/settings/AIModelsSettingsModel.h"
#include "ui/settings/APIKeyField.h"
#include "ui/settings/CloudAPIKeysCard.h"
#include "ui/settings/SettingsForm.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <memory>

namespace {
constexpr int kCardSpacing = 20;
constexpr int kCardPartSpacing = 14;
constexpr int kRowSpacing = 10;

// A card of the tab: its title and subtitle, then what the caller adds to its column.
SettingsCard* makeCard(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* card = new SettingsCard(parent, 0.02, 0.06, 14);
    card->contentLayout()->setSpacing(kCardPartSpacing);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    QLabel* titleLabel = plainLabel(title, card);
    titleLabel->setFont(ViewStyle::scaledFont(titleLabel->font(), 15, QFont::DemiBold));
    header->addWidget(titleLabel);
    header->addWidget(SettingsForm::caption(subtitle, card));
    card->contentLayout()->addLayout(header);
    return card;
}

void ignoreLoadResult(Expected<void, WhisperEngine::WhisperError>) { }
} // namespace

AIModelsSettingsView::AIModelsSettingsView(
    AppSettings& settings, ModelManager& models, WhisperEngine& whisper, UrlOpener& urls, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_models(models)
    , m_whisper(whisper)
{
    using namespace AIModelsSettingsModel;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, kCardSpacing);
    layout->setSpacing(kCardSpacing);

    m_localCard = makeCard(kLocalTitle, kLocalSubtitle, this);
    m_localRowsLayout = new QVBoxLayout;
    m_localRowsLayout->setSpacing(kRowSpacing);
    m_localCard->contentLayout()->addLayout(m_localRowsLayout);
    layout->addWidget(m_localCard);

    m_cloudCard = makeCard(kCloudTitle, kCloudSubtitle, this);
    m_cloudRowsLayout = new QVBoxLayout;
    m_cloudRowsLayout->setSpacing(kRowSpacing);
    m_cloudCard->contentLayout()->addLayout(m_cloudRowsLayout);
    m_noCloudModels = SettingsForm::caption(kNoCloudModels, m_cloudCard);
    m_cloudCard->contentLayout()->addWidget(m_noCloudModels);
    layout->addWidget(m_cloudCard);

    connect(&models, &ModelManager::availableModelsChanged, this, &AIModelsSettingsView::refresh);
    connect(&models, &ModelManager::installedModelsChanged, this, &AIModelsSettingsView::refresh);
    connect(&models, &ModelManager::currentModelChanged, this, &AIModelsSettingsView::refreshRows);
    connect(&models, &ModelManager::downloadStateChanged, this, &AIModelsSettingsView::refreshRows);
    connect(&whisper, &WhisperEngine::isLoadingChanged, this, &AIModelsSettingsView::refreshRows);
    connect(&whisper, &WhisperEngine::loadingProgressChanged, this, &AIModelsSettingsView::refreshRows);
    connect(&whisper, &WhisperEngine::loadingStageChanged, this, &AIModelsSettingsView::refreshRows);
    NotificationCenter::shared().addObserver(
        QStringLiteral("APIKeyChanged"), this, [this](const Notification&) { refresh(); });
    refresh();

    m_keysCard = new CloudAPIKeysCard(settings, urls, this);
    layout->addWidget(m_keysCard);
    layout->addStretch(1);
}

AIModelsSettingsView::~AIModelsSettingsView()
{
    // The keys card stores an unfinished edit as it goes, which notifies the services; by then this
    // view no longer follows them. The services themselves may be gone already (at quit they end
    // before the settings window), so they are not touched here.
    m_closing = true;
    NotificationCenter::shared().removeObservers(this);
    delete m_keysCard;
}

void AIModelsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The settings window is kept while closed, and this tab with it: shown again, its state starts
    // afresh. A window brought back from the task bar is only uncovered.
    if (event->spontaneous() || !m_keysCard)
        return;
    m_pendingSelectionID.reset();
    m_keysCard->setSelectedProvider(CloudAPIKeyProvider::groq);
    m_keysCard->keyField()->setKeyVisible(false);
    refreshRows();
}

QList<AIModelRow*> AIModelsSettingsView::localRows() const
{
    return m_localRows;
}

QList<AIModelRow*> AIModelsSettingsView::cloudRows() const
{
    QList<AIModelRow*> shown;
    for (AIModelRow* row : m_cloudRows) {
        if (m_keyedCloudModels.value(row->modelId()))
            shown.append(row);
    }
    return shown;
}

AIModelRow* AIModelsSettingsView::row(const QString& modelId) const
{
    for (AIModelRow* row : m_localRows + cloudRows()) {
        if (row->modelId() == modelId)
            return row;
    }
    return nullptr;
}

void AIModelsSettingsView::refresh()
{
    if (m_closing)
        return;
    // The keys and the hardware are asked only here, not on every tick of a download.
    const QList<AIModel> catalog = m_models.availableModels();
    m_keyedCloudModels.clear();
    m_fitBadges.clear();
    for (const AIModel& model : catalog) {
        if (model.category == ModelCategory::cloud)
            m_keyedCloudModels.insert(model.id, m_models.hasAPIKey(model));
        m_fitBadges.insert(model.id, m_analyzer.fitBadge(model, catalog));
    }
    refreshRows();
}

void AIModelsSettingsView::refreshRows()
{
    if (m_closing)
        return;
    using namespace AIModelsSettingsModel;
    const QList<AIModel> catalog = m_models.availableModels();
    syncRows(m_localRowsLayout, m_localRows, localModels(catalog));
    // Every cloud model has its row, shown while its key is set: rows made and dropped as keys come
    // and go would each time move to the end of the Tab order.
    syncRows(m_cloudRowsLayout, m_cloudRows, cloudModels(catalog, [](const AIModel&) { return true; }));
    const QList<AIModel> keyed
        = cloudModels(catalog, [this](const AIModel& model) { return m_keyedCloudModels.value(model.id); });
    for (AIModelRow* row : m_cloudRows)
        row->setVisible(m_keyedCloudModels.value(row->modelId()));
    m_noCloudModels->setVisible(keyed.isEmpty());
}

void AIModelsSettingsView::syncRows(QVBoxLayout* layout, QList<AIModelRow*>& rows, const QList<AIModel>& models)
{
    using namespace AIModelsSettingsModel;
    const std::optional<AIModel> current = m_models.currentModel();
    const std::optional<AIModel> downloading = m_models.currentDownloadModel();
    ManagerState state;
    if (current)
        state.currentModelId = current->id;
    state.isDownloading = m_models.isDownloading();
    if (downloading)
        state.downloadingModelId = downloading->id;
    state.engineLoading = m_whisper.isLoading();
    state.pendingSelectionId = m_pendingSelectionID;

    QList<AIModelRow::State> states;
    for (const AIModel& model : models) {
        AIModelRow::State row;
        row.model = model;
        row.facts = rowFacts(model, m_models.isModelAvailable(model), state);
        row.badges = badges(model, row.facts, m_fitBadges.value(model.id));
        row.action = actionArea(model, row.facts, state.isDownloading);
        if (row.facts.downloading) {
            row.downloadProgress = m_models.downloadProgress();
            row.downloadStatus = m_models.downloadStatusText();
        }
        if (row.facts.loading) {
            row.loadingProgress = m_whisper.loadingProgress();
            row.loadingStage = m_whisper.loadingStage();
        }
        states.append(row);
    }

    bool sameModels = rows.size() == states.size();
    for (qsizetype i = 0; sameModels && i < rows.size(); ++i)
        sameModels = rows[i]->modelId() == states[i].model.id;
    if (sameModels) {
        // The rows stay, so a button keeps the focus while a download ticks.
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i]->setState(states[i]);
        return;
    }
    qDeleteAll(rows);
    rows.clear();
    for (const AIModelRow::State& state : states) {
        auto* row = new AIModelRow(state, layout->parentWidget());
        connect(row, &AIModelRow::selectRequested, this, &AIModelsSettingsView::selectModel);
        connect(row, &AIModelRow::actionRequested, this, &AIModelsSettingsView::rowAction);
        connect(row, &AIModelRow::deleteRequested, this, [this](const AIModel& model) {
            // No confirmation; a refusal (the model in use) is only logged by the manager.
            m_models.deleteModel(model);
        });
        layout->addWidget(row);
        rows.append(row);
    }
    orderFocusChain();
}

void AIModelsSettingsView::orderFocusChain()
{
    // Rows made again (a changed catalog) join the end of the focus chain; Tab goes down the tab as
    // it reads instead. The first rows are made before the keys card, in reading order already.
    if (!m_keysCard)
        return;
    QList<QWidget*> chain;
    for (AIModelRow* row : m_localRows + m_cloudRows)
        chain << row->actionButton() << row->deleteButton();
    chain << m_keysCard->focusChain();
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void AIModelsSettingsView::rowAction(const AIModel& model)
{
    const AIModelsSettingsModel::RowFacts facts
        = AIModelsSettingsModel::rowFacts(model, m_models.isModelAvailable(model), {});
    const auto kind = AIModelsSettingsModel::actionArea(model, facts, false).kind;
    using Kind = AIModelsSettingsModel::ActionArea::Kind;
    if (kind == Kind::selectBuiltIn || kind == Kind::useCloud) {
        // These make the model the default directly, without loading anything.
        m_models.setDefaultModel(model);
        return;
    }
    selectModel(model);
}

void AIModelsSettingsView::selectModel(const AIModel& model)
{
    using namespace AIModelsSettingsModel;
    const std::optional<AIModel> current = m_models.currentModel();
    const std::optional<QString> currentId = current ? std::optional(current->id) : std::nullopt;
    switch (selection(model, currentId, m_models.isModelAvailable(model), m_models.isDownloading())) {
    case Selection::nothing:
        return;
    case Selection::useNow:
        m_pendingSelectionID.reset();
        m_models.setDefaultModel(model);
        if (!model.isBuiltIn)
            m_whisper.loadModel(model, ignoreLoadResult);
        refreshRows();
        return;
    case Selection::download:
        break;
    }

    m_downloadErrorMessage.reset();
    m_pendingSelectionID = model.id;
    // The completion may arrive after the tab is gone: it holds the services weakly and the tab only
    // through a guard.
    // Any default chosen while the download runs is newer than this click, also one that goes back
    // to the model in use when it started: the model then stays installed without replacing it.
    auto defaultChosen = std::make_shared<bool>(false);
    auto watch = std::make_shared<QMetaObject::Connection>(connect(&m_settings,
        &AppSettings::defaultTranscriptionModelChanged, &m_settings, [defaultChosen] { *defaultChosen = true; }));
    m_models.downloadModel(model, {},
        [self = QPointer(this), models = QPointer(&m_models), whisper = QPointer(&m_whisper), defaultChosen, watch,
            model](ModelManager::DownloadResult result) {
            QObject::disconnect(*watch);
            if (result && models && !*defaultChosen) {
                models->setDefaultModel(*result);
                if (whisper)
                    whisper->loadModel(*result, ignoreLoadResult);
            }
            if (self)
                self->downloadFinished(model, result);
        });
    refreshRows();
}

void AIModelsSettingsView::downloadFinished(const AIModel& model, const ModelManager::DownloadResult& result)
{
    m_pendingSelectionID.reset();
    // A closed settings window keeps its tab: a failure then is not shown, neither now nor later.
    if (!result && isVisible())
        showDownloadError(AIModelsSettingsModel::downloadFailedMessage(model.name, result.error().description()));
    refreshRows();
}

void AIModelsSettingsView::showDownloadError(const QString& message)
{
    m_downloadErrorMessage = message;
    if (m_alert)
        m_alert->close();
    auto* alert = new QMessageBox(
        QMessageBox::Warning, AIModelsSettingsModel::kDownloadFailedTitle, message, QMessageBox::Ok, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setEscapeButton(QMessageBox::Ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] { m_downloadErrorMessage.reset(); });
    m_alert = alert;
    // Window-modal and without a loop of its own: the completion that reported it returns at once.
    alert->open();
}
