#include "platform/QtKeychainStore.h"

#include <QEventLoop>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

namespace {

KeychainError errorOf(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return { KeychainError::Kind::noBackend, job.errorString() };
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return { KeychainError::Kind::accessDenied, job.errorString() };
    default:
        return { KeychainError::Kind::otherError, job.errorString() };
    }
}

// Runs the job to its end. Never store secrets in a plain file when the secret store is missing.
void runToCompletion(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    // Some failures finish inside start().
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

QtKeychainStore::QtKeychainStore(QString service)
    : m_service(std::move(service))
{ }

Expected<std::optional<QString>, KeychainError> QtKeychainStore::load(const QString& account)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(account);
    runToCompletion(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::optional<QString> {};
    if (job.error() != QKeychain::NoError)
        return unexpected(errorOf(job));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(job.binaryData());
    if (decoder.hasError())
        return unexpected(KeychainError { KeychainError::Kind::otherError,
            QStringLiteral("The stored item for \"%1\" is not UTF-8 text.").arg(account) });
    return std::optional<QString> { std::move(text) };
}

Expected<void, KeychainError> QtKeychainStore::save(const QString& account, const QString& value)
{
    // One write replaces an existing item with the same service and account, so a failed write
    // leaves the previous secret in place.
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(account);
    job.setBinaryData(value.toUtf8());
    runToCompletion(job);
    if (job.error() != QKeychain::NoError)
        return unexpected(errorOf(job));
    return {};
}

Expected<void, KeychainError> QtKeychainStore::remove(const QString& account)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(account);
    runToCompletion(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return unexpected(errorOf(job));
    return {};
}
