#pragma once

#include "core/Expected.h"
#include "core/SharedInstance.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Batch speech-to-text at Deepgram.
class DeepgramTranscriptionService : public QObject, public SharedInstance<DeepgramTranscriptionService>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The transcript of the reply's first alternative of its first channel (empty when there is none);
    // `language` is none for automatic detection.
    virtual QCoro::Task<Expected<QString>> transcribe(
        QByteArray audio, QString model, std::optional<QString> language, bool punctuate, bool diarize, QString apiKey)
        = 0;
};
