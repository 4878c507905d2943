#pragma once

#include "core/AIModel.h"

#include <QList>
#include <QString>
#include <optional>

class SystemInfo;

// How well each speech model suits this computer, for the badges of the model list, and the
// processor facts of a support request. Stores nothing: every answer reads the hardware again.
class SystemSpecsAnalyzer
{
public:
    // How fast this computer runs the on-device models, slowest first, from its memory, cores and
    // vector instructions. The names are those of the chip generations the model rules were first
    // written against; the rules still speak of them.
    enum class ChipGeneration
    {
        older,
        mac13,
        mac14to15,
        mac16,
        newest
    };
    enum class FitLevel
    {
        good,
        fair,
        heavy
    };
    struct FitBadge
    {
        QString text; // empty: no badge
        bool isRecommended = false;
        bool isHeavy = false;
        bool operator==(const FitBadge&) const = default;
    };

    // Reads `system` (this computer's when none is given); it must outlive the analyzer.
    explicit SystemSpecsAnalyzer(SystemInfo* system = nullptr);
    virtual ~SystemSpecsAnalyzer() = default;

    // The model to recommend among `models`: the fast English on-device model, else the first
    // downloadable local model.
    virtual std::optional<AIModel> recommendedModel(const QList<AIModel>& models) const;
    virtual FitBadge fitBadge(const AIModel& model, const QList<AIModel>& shownModels) const;

    // With `physicalMemory` standing for this computer's memory; the processor is read.
    FitLevel fitLevel(const QString& modelId, qint64 physicalMemory) const;
    ChipGeneration chipGeneration() const;
    QString chipName() const;
    // An ARM processor (the class the fit rules treat as the newer one when the model is unknown).
    bool isAppleSilicon() const;
    QString hardwareModel() const;

private:
    ChipGeneration chipGeneration(qint64 physicalMemory) const;

    SystemInfo& m_system;
};
