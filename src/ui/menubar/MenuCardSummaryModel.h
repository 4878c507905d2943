#pragma once

#include "core/AIModel.h"
#include "core/EnhancementModel.h"
#include "services/audio/AudioDevice.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

// The overview's summary block: which model, which clean-up route and which microphone are in use, and
// the lifetime totals.
namespace MenuCardSummaryModel {

struct Row
{
    QString label;
    QString value;

    bool operator==(const Row&) const = default;
};

// What the rows read of the services.
struct Inputs
{
    std::optional<AIModel> currentModel;
    // AppSettings::enhancementInForce: none while nothing would be rewritten.
    std::optional<EnhancementModel> enhancementInForce;
    std::optional<AudioDevice> currentInputDevice;
    qint64 totalWordsTranscribed = 0;
    // Lifetime seconds saved; negative shows as none.
    double timeSaved = 0.0;
};

QString engineName(const std::optional<AIModel>& currentModel);
QString engineKind(const std::optional<AIModel>& currentModel);
// Who rewrites: the hosted service, a provider on the user's own key, or this computer. Decided by the
// model in force, since a stored key says nothing about where a power mode sent the text.
QString cleanupRoute(EnhancementModel enhancementInForce);
QString inputMicName(const std::optional<AudioDevice>& currentInputDevice);

// "Engine", "AI Cleanup", "Input Mic" and "Lifetime", in that order.
QList<Row> rows(const Inputs& inputs, const QLocale& locale = QLocale());

} // namespace MenuCardSummaryModel
