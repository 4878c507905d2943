/*
 * Hands out the process-wide Whisper package and, until one is registered, a fallback whose loads
 * all fail with a readable message.
 */
#include "platform/WhisperPackage.h"

namespace {
WhisperPackage* g_sharedPackage = nullptr;
}

WhisperPackage& WhisperPackage::shared()
{
    // Never deleted, so references to it hold even during static destruction at exit.
    static WhisperPackage* unavailable = new UnavailableWhisperPackage;
    return g_sharedPackage ? *g_sharedPackage : *unavailable;
}

// Stores the bare pointer without taking ownership; null brings the fallback back.
void WhisperPackage::setShared(WhisperPackage* package)
{
    g_sharedPackage = package;
}

UnavailableWhisperPackage::UnavailableWhisperPackage(QString reason, QObject* parent)
    : WhisperPackage(parent)
    , m_reason(std::move(reason))
{ }

QString UnavailableWhisperPackage::unavailableMessage()
{
    return QStringLiteral("The Whisper library is not available on this computer.");
}

QString UnavailableWhisperPackage::message() const
{
    return m_reason.isEmpty() ? unavailableMessage() : unavailableMessage() + QLatin1Char(' ') + m_reason;
}

QCoro::Task<Expected<std::shared_ptr<WhisperPackage::Pipeline>>> UnavailableWhisperPackage::loadPipeline(
    PipelineOptions)
{
    co_return unexpected(Error(message()));
}
