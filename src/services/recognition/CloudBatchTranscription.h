#pragma once

#include "core/AIModel.h"
#include "core/Expected.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class DeepgramTranscriptionService;
class GroqTranscriptionService;

// One upload of a whole recording to the batch service of a cloud backend, as every cloud route
// makes it: Groq (or xAI for an xAI key) with the language, or Deepgram nova-2 with the language,
// punctuation on and no speaker diarization.
namespace CloudBatchTranscription {

struct Services
{
    QPointer<GroqTranscriptionService> groq;
    QPointer<DeepgramTranscriptionService> deepgram;
};

// The language code of every cloud request: none with automatic detection, else the preferred
// language up to its first hyphen ("en-US" gives "en").
std::optional<QString> languageCode(bool autoDetect, const QString& preferredLanguage);

// The transcript as the service returned it (Deepgram's may be empty). A failure carries the
// service's own message, with its error case as the code; a backend without a batch service, or a
// service that is not there, fails too.
QCoro::Task<Expected<QString>> transcribe(
    Services services, AIModelBackend backend, QByteArray audio, std::optional<QString> language, QString apiKey);

} // namespace CloudBatchTranscription
