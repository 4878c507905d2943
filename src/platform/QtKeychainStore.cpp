#include "platform/QtKeychainStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QStringDecoder>
#include <QStringEncoder>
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

// The Secret Service reads a locked item as no item at all, which would make a locked keyring look like
// a missing key. Before "not found" is believed, ask the service whether a matching item exists but is
// locked. The attributes are the ones QtKeychain gives its Secret Service items.
std::optional<KeychainError> lockedItemError(const QString& service, const QString& account)
{
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(secrets).value())
        return std::nullopt;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(
        QMap<QString, QString> { { QStringLiteral("server"), service }, { QStringLiteral("user"), account } });
    const QDBusMessage reply = bus.call(search);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return KeychainError { KeychainError::Kind::otherError,
            QStringLiteral("The Secret Service could not be searched: %1").arg(reply.errorMessage()) };
    if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty())
        return KeychainError { KeychainError::Kind::accessDenied, QStringLiteral("The keyring is locked.") };
    return std::nullopt;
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
    if (job.error() == QKeychain::EntryNotFound) {
        if (auto locked = lockedItemError(m_service, account))
            return unexpected(*locked);
        return std::optional<QString> {};
    }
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
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    if (encoder.hasError())
        return unexpected(KeychainError {
            KeychainError::Kind::otherError, QStringLiteral("The value for \"%1\" is not valid text.").arg(account) });
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(account);
    job.setBinaryData(bytes);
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
