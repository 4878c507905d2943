#pragma once

#include "core/SharedInstance.h"
#include "services/enhancement/EnhancementProvider.h"

#include <optional>

class OnDeviceLanguageModel;

// Rewrites a transcript with the system's on-device language model: no network, no download, no
// key. Keeps nothing between calls; each refinement is a session of its own.
class OnDeviceRefinementProvider final : public EnhancementProvider, public SharedInstance<OnDeviceRefinementProvider>
{
public:
    enum class ErrorCase
    {
        modelUnavailable,
        unsupportedOS,
        emptyResponse
    };

    explicit OnDeviceRefinementProvider(OnDeviceLanguageModel& model);

    // Why the model cannot be used now; nothing when it is ready.
    std::optional<QString> unavailabilityMessage() const;
    // The refined text, trimmed and never empty; a blank text comes back unchanged without asking
    // the model. A failure's code is its ErrorCase, or -1 for the model's own failure.
    QCoro::Task<Expected<QString>> refine(QString text, QString instructions);
    QCoro::Task<Expected<QString>> polish(QString text, QString prompt) override { return refine(text, prompt); }

    static QString description(ErrorCase kind, const QString& reason = {});

private:
    OnDeviceLanguageModel& m_model;
};
