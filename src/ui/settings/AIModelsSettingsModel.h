#pragma once

#include "core/AIModel.h"
#include "services/models/SystemSpecsAnalyzer.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// What the AI & Models tab shows for the state of the model manager and the Whisper engine: which
// models each card lists, and for each model row its badges, facts line and action area; and what a
// click on a model does.
namespace AIModelsSettingsModel {

inline const QString kLocalTitle = QStringLiteral("Local Models");
inline const QString kLocalSubtitle
    = QStringLiteral("Run 100% on your device. Pick by what you need — a \"Best fit\" badge shows how well each "
                     "model runs on this computer.");
inline const QString kCloudTitle = QStringLiteral("Cloud Models");
inline const QString kCloudSubtitle = QStringLiteral("Select a cloud transcription provider. Live Deepgram streaming "
                                                     "is opt-in and billable; Groq remains batch-only.");
inline const QString kNoCloudModels = QStringLiteral("Add a provider key below to enable its model.");
inline const QString kDownloadFailedTitle = QStringLiteral("Download Failed");

// The local models, in catalog order.
QList<AIModel> localModels(const QList<AIModel>& catalog);
// The cloud models whose provider key is stored, in catalog order.
QList<AIModel> cloudModels(const QList<AIModel>& catalog, const std::function<bool(const AIModel&)>& hasAPIKey);

// What the tab knows of one model when it draws its row.
struct RowFacts
{
    // The model can be used now.
    bool available = false;
    // It is the model manager's current model.
    bool current = false;
    // The running download is this model's.
    bool downloading = false;
    // The Whisper engine is loading and this model is current.
    bool loading = false;
    // The tab started this model's download and its completion has not arrived.
    bool pending = false;

    bool highlighted() const { return current || pending; }
};

// The state the facts are worked out from.
struct ManagerState
{
    std::optional<QString> currentModelId;
    bool isDownloading = false;
    std::optional<QString> downloadingModelId;
    bool engineLoading = false;
    std::optional<QString> pendingSelectionId;
};
RowFacts rowFacts(const AIModel& model, bool available, const ManagerState& state);

enum class BadgeColor
{
    secondary,
    green,
    red,
    accent,
    orange
};
struct Badge
{
    QString text;
    BadgeColor color = BadgeColor::secondary;
    bool operator==(const Badge&) const = default;
};
// The title line's badges in their order: "Built-in", "Recommended", "Active", "Selected", then the
// fit badge of this computer.
QList<Badge> badges(const AIModel& model, const RowFacts& facts, const SystemSpecsAnalyzer::FitBadge& fit);

// "<language> • <size>", the size in the file style of byte counts, or "Built-in" for a model of no size.
QString factsLine(const AIModel& model);

// The right side of a row, the first case that applies.
struct ActionArea
{
    enum class Kind
    {
        // A built-in model: a bordered "Select".
        selectBuiltIn,
        // A usable cloud model: "Use", or "Active" while current.
        useCloud,
        // A downloaded local model: "Select", or "Active" while current, then "Delete".
        selectDownloaded,
        // A downloaded local model being loaded: the load progress, then "Delete".
        loadProgress,
        // This model's download: its progress.
        downloadProgress,
        // A model not on disk: "Download & Use".
        download
    };
    Kind kind = Kind::download;
    // Empty where the area shows progress instead of a button.
    QString buttonTitle;
    bool buttonEnabled = false;
    // A prominent button rather than a bordered one.
    bool prominent = false;
    bool showsDelete = false;
    bool operator==(const ActionArea&) const = default;
};
ActionArea actionArea(const AIModel& model, const RowFacts& facts, bool anyDownloading);

// "<n>%", n the fraction times 100 cut to a whole number.
QString percentText(double fraction);

// What a click on a model's row (or its "Select", "Active" or "Download & Use") does.
enum class Selection
{
    // The model is current, or it must be downloaded while another download runs.
    nothing,
    // Make it the default now; ask the engine to load it unless it is built in.
    useNow,
    // Download it first.
    download
};
Selection selection(
    const AIModel& model, const std::optional<QString>& currentModelId, bool available, bool anyDownloading);

// The message of the "Download Failed" alert.
QString downloadFailedMessage(const QString& modelName, const QString& errorDescription);

} // namespace AIModelsSettingsModel
