/*
 * Pure functions that turn the model catalog and a snapshot of download, engine and selection
 * state into what each row shows, and decide what a click does. For a row the view calls rowFacts
 * first and hands the result to badges and actionArea; selection works at click time from the
 * current id and availability instead. No state is kept between calls, so the caller recomputes a
 * row whenever its inputs change.
 */
#include "ui/settings/AIModelsSettingsModel.h"

#include "core/ByteCountText.h"

#include <cmath>

namespace AIModelsSettingsModel {

namespace {
const QString kRecommendedModelId = QStringLiteral("parakeet-tdt-0.6b-v3");
}

QList<AIModel> localModels(const QList<AIModel>& catalog)
{
    QList<AIModel> models;
    for (const AIModel& model : catalog) {
        if (model.category == ModelCategory::local)
            models.append(model);
    }
    return models;
}

// hasAPIKey is asked only about cloud models, because the category is tested first.
QList<AIModel> cloudModels(const QList<AIModel>& catalog, const std::function<bool(const AIModel&)>& hasAPIKey)
{
    QList<AIModel> models;
    for (const AIModel& model : catalog) {
        if (model.category == ModelCategory::cloud && hasAPIKey(model))
            models.append(model);
    }
    return models;
}

RowFacts rowFacts(const AIModel& model, bool available, const ManagerState& state)
{
    RowFacts facts;
    facts.available = available;
    // An empty optional equals no id, so without a current model no row counts as current.
    facts.current = state.currentModelId == model.id;
    facts.downloading = state.isDownloading && state.downloadingModelId == model.id;
    // The engine state names no model, so loading is credited to the current one; facts.current
    // must be set before this line.
    facts.loading = state.engineLoading && facts.current;
    facts.pending = state.pendingSelectionId == model.id;
    return facts;
}

QList<Badge> badges(const AIModel& model, const RowFacts& facts, const SystemSpecsAnalyzer::FitBadge& fit)
{
    QList<Badge> shown;
    if (model.isBuiltIn)
        shown.append({ QStringLiteral("Built-in"), BadgeColor::secondary });
    if (model.id == kRecommendedModelId)
        shown.append({ QStringLiteral("Recommended"), BadgeColor::green });
    if (facts.current)
        shown.append({ QStringLiteral("Active"), BadgeColor::red });
    // A model both pending and current shows "Active" alone.
    if (facts.pending && !facts.current)
        shown.append({ QStringLiteral("Selected"), BadgeColor::accent });
    if (!fit.text.isEmpty()) {
        // Recommended wins when a fit is also marked heavy.
        const BadgeColor color = fit.isRecommended ? BadgeColor::green
            : fit.isHeavy                          ? BadgeColor::orange
                                                   : BadgeColor::accent;
        shown.append({ fit.text, color });
    }
    return shown;
}

QString factsLine(const AIModel& model)
{
    const QString size = model.size == 0 ? QStringLiteral("Built-in") : fileByteCountText(model.size);
    return model.language + QStringLiteral(" • ") + size;
}

ActionArea actionArea(const AIModel& model, const RowFacts& facts, bool anyDownloading)
{
    using Kind = ActionArea::Kind;
    // Tested before availability, so a built-in model never offers "Delete" or a download.
    if (model.isBuiltIn)
        return { Kind::selectBuiltIn, QStringLiteral("Select"), !facts.current, false, false };
    if (facts.available && model.category == ModelCategory::cloud) {
        return { Kind::useCloud, facts.current ? QStringLiteral("Active") : QStringLiteral("Use"), !facts.current, true,
            false };
    }
    if (facts.available) {
        if (facts.loading)
            return { Kind::loadProgress, {}, false, false, true };
        return { Kind::selectDownloaded, facts.current ? QStringLiteral("Active") : QStringLiteral("Select"),
            !facts.current, true, true };
    }
    // Must precede the general case: this model's own download also sets anyDownloading and would
    // otherwise show as a disabled button.
    if (facts.downloading)
        return { Kind::downloadProgress, {}, false, false, false };
    return { Kind::download, QStringLiteral("Download & Use"), !anyDownloading, true, false };
}

QString percentText(double fraction)
{
    // NaN or infinity becomes "0%", as casting either to an integer is undefined. The cut is
    // toward zero: 0.999 gives 99.9, shown as "99%".
    const double percent = std::isfinite(fraction) ? fraction * 100.0 : 0.0;
    return QString::number(static_cast<qint64>(std::trunc(percent))) + u'%';
}

Selection selection(
    const AIModel& model, const std::optional<QString>& currentModelId, bool available, bool anyDownloading)
{
    if (currentModelId == model.id)
        return Selection::nothing;
    if (model.isBuiltIn || available)
        return Selection::useNow;
    // Reached only by models not yet usable, so switching to a usable one still works during a
    // download.
    if (anyDownloading)
        return Selection::nothing;
    return Selection::download;
}

QString downloadFailedMessage(const QString& modelName, const QString& errorDescription)
{
    return modelName + QStringLiteral(" could not be downloaded: ") + errorDescription;
}

} // namespace AIModelsSettingsModel
