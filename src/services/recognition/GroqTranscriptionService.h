#pragma once

#include "core/Expected.h"
#include "core/SharedInstance.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Batch speech-to-text at Groq, or at xAI for an xAI key.
class GroqTranscriptionService : public QObject, public SharedInstance<GroqTranscriptionService>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The transcript of a recording; `language` is none for automatic detection.
    virtual QCoro::Task<Expected<QString>> transcribe(QByteArray audio, std::optional<QString> language, QString apiKey)
        = 0;
};
