#pragma once

#include "core/AIModel.h"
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
    bool aiEnhancementEnabled = false;
    QString groqAPIKey;
    QString geminiAPIKey;
    QString openaiAPIKey;
    std::optional<AudioDevice> currentInputDevice;
    qint64 totalWordsTranscribed = 0;
    // Lifetime seconds saved; negative shows as none.
    double timeSaved = 0.0;
};

QString engineName(const std::optional<AIModel>& currentModel);
QString engineKind(const std::optional<AIModel>& currentModel);
// Any key set, however it is written, means the user's own key is used.
QString cleanupRoute(const QString& groqAPIKey, const QString& geminiAPIKey, const QString& openaiAPIKey);
QString inputMicName(const std::optional<AudioDevice>& currentInputDevice);

// "Engine", "AI Cleanup", "Input Mic" and "Lifetime", in that order.
QList<Row> rows(const Inputs& inputs, const QLocale& locale = QLocale());

} // namespace MenuCardSummaryModel
