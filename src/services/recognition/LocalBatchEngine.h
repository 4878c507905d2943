#pragma once

#include "core/AIModel.h"
#include "core/Expected.h"
#include "core/WhisperTranscriptionResult.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// What the Parakeet, SenseVoice and Paraformer engines of the on-device audio package share: a
// model prepared once (downloaded when needed) and whole-recording transcription.
class LocalBatchEngine : public QObject
{
    Q_OBJECT
public:
    using LoadCompletion = std::function<void(Expected<void>)>;

    using QObject::QObject;

    // The engine's model is loaded and ready.
    virtual bool isAvailable() const = 0;
    // Catalog id of the model last prepared successfully.
    virtual std::optional<QString> currentModelID() const = 0;

    // Prepares the model; the completion runs once, at once for an unknown id or a model already
    // ready, otherwise on the main thread when the preparation ends.
    virtual void loadModel(const AIModel& model, LoadCompletion completion) = 0;
    // Whether the model's files are present in the package's cache folder (no download needed).
    virtual bool isModelCached(const QString& modelId) const = 0;

    // Transcribes the bytes of a recorded audio file.
    virtual QCoro::Task<Expected<WhisperTranscriptionResult>> transcribe(QByteArray audio) = 0;

signals:
    void isAvailableChanged(bool available);
    void currentModelIDChanged();
};
