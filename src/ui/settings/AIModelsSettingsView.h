#pragma once

#include "core/AIModel.h"
#include "services/models/ModelManager.h"
#include "services/models/SystemSpecsAnalyzer.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <optional>

class AIModelRow;
class AppSettings;
class CloudAPIKeysCard;
class QLabel;
class QVBoxLayout;
class SettingsCard;
class UrlOpener;
class WhisperEngine;

// The AI & Models tab: the on-device models and the cloud models whose key is stored, each as a row
// to select, download, load or delete, and the cloud API keys. A click on a model makes it the
// default and loads it; a model not on disk is downloaded first, with its progress in its row, and
// becomes the default when the download completes, unless another default was chosen meanwhile. A
// failed download is reported in an alert. A download outlives the tab: its completion still
// applies, but finds no tab to report to.
class AIModelsSettingsView : public QWidget
{
    Q_OBJECT
public:
    AIModelsSettingsView(AppSettings& settings, ModelManager& models, WhisperEngine& whisper, UrlOpener& urls,
        QWidget* parent = nullptr);
    ~AIModelsSettingsView() override;

    // Runs for a click on a model's row, its "Select" or "Active", and "Download & Use".
    void selectModel(const AIModel& model);

    // The rows each card shows, in order.
    QList<AIModelRow*> localRows() const;
    QList<AIModelRow*> cloudRows() const;
    // Null when no row shows the model.
    AIModelRow* row(const QString& modelId) const;
    QLabel* noCloudModelsCaption() const { return m_noCloudModels; }
    CloudAPIKeysCard* keysCard() const { return m_keysCard; }
    // The "Download Failed" alert while it is open.
    QMessageBox* downloadFailedAlert() const { return m_alert; }
    std::optional<QString> pendingSelectionID() const { return m_pendingSelectionID; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshRows();
    void syncRows(QVBoxLayout* layout, QList<AIModelRow*>& rows, const QList<AIModel>& models);
    void orderFocusChain();
    void rowAction(const AIModel& model);
    void showDownloadError(const QString& message);
    void downloadFinished(const AIModel& model, const ModelManager::DownloadResult& result);

    AppSettings& m_settings;
    ModelManager& m_models;
    WhisperEngine& m_whisper;
    SystemSpecsAnalyzer m_analyzer;

    // Set as the view goes: what the services say from then on is not shown.
    bool m_closing = false;
    std::optional<QString> m_pendingSelectionID;
    std::optional<QString> m_downloadErrorMessage;

    SettingsCard* m_localCard = nullptr;
    QVBoxLayout* m_localRowsLayout = nullptr;
    QList<AIModelRow*> m_localRows;
    SettingsCard* m_cloudCard = nullptr;
    QVBoxLayout* m_cloudRowsLayout = nullptr;
    QList<AIModelRow*> m_cloudRows;
    QLabel* m_noCloudModels = nullptr;
    CloudAPIKeysCard* m_keysCard = nullptr;
    QPointer<QMessageBox> m_alert;
    // Which cloud models have a key: asked of the keyring only when the keys or the catalog change.
    QHash<QString, bool> m_keyedCloudModels;
    // Each model's fit for this computer, read when the catalog changes.
    QHash<QString, SystemSpecsAnalyzer::FitBadge> m_fitBadges;
};
