#include "platform/keychain/QtKeychainStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QSemaphore>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <functional>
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

// QtKeychain queues every job through one process-wide executor that is not thread-safe and that
// lives in the thread of the first job, so all jobs of the process run on this one thread.
class KeychainThread
{
public:
    static KeychainThread& shared()
    {
        static KeychainThread thread;
        return thread;
    }

    // Creates the job on the keychain thread, runs it there and blocks until `collect` has read its
    // outcome (also on the keychain thread). The calling thread's events wait meanwhile.
    void run(const std::function<QKeychain::Job*()>& makeJob, const std::function<void(QKeychain::Job&)>& collect)
    {
        QSemaphore done;
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                QKeychain::Job* job = makeJob();
                job->setAutoDelete(false);
                // Never keep secrets in a plain file when the secret store is missing.
                job->setInsecureFallback(false);
                QObject::connect(job, &QKeychain::Job::finished, &m_context, [&, job] {
                    collect(*job);
                    job->deleteLater();
                    done.release();
                });
                job->start();
            },
            Qt::QueuedConnection);
        done.acquire();
    }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("Keychain"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    // Lives on m_thread: queued work and job signals are delivered there.
    QObject m_context;
};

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
    Expected<std::optional<QString>, KeychainError> result = std::optional<QString> {};
    KeychainThread::shared().run(
        [&] {
            auto* job = new QKeychain::ReadPasswordJob(m_service);
            job->setKey(account);
            return job;
        },
        [&](QKeychain::Job& job) {
            if (job.error() == QKeychain::EntryNotFound) {
                if (auto locked = lockedItemError(m_service, account))
                    result = unexpected(*locked);
                return;
            }
            if (job.error() != QKeychain::NoError) {
                result = unexpected(errorOf(job));
                return;
            }
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = decoder.decode(static_cast<QKeychain::ReadPasswordJob&>(job).binaryData());
            if (decoder.hasError())
                result = unexpected(KeychainError { KeychainError::Kind::otherError,
                    QStringLiteral("The stored item for \"%1\" is not UTF-8 text.").arg(account) });
            else
                result = std::optional<QString> { std::move(text) };
        });
    return result;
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
    Expected<void, KeychainError> result;
    KeychainThread::shared().run(
        [&] {
            auto* job = new QKeychain::WritePasswordJob(m_service);
            job->setKey(account);
            job->setBinaryData(bytes);
            return job;
        },
        [&](QKeychain::Job& job) {
            if (job.error() != QKeychain::NoError)
                result = unexpected(errorOf(job));
        });
    return result;
}

Expected<void, KeychainError> QtKeychainStore::remove(const QString& account)
{
    Expected<void, KeychainError> result;
    KeychainThread::shared().run(
        [&] {
            auto* job = new QKeychain::DeletePasswordJob(m_service);
            job->setKey(account);
            return job;
        },
        [&](QKeychain::Job& job) {
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
                result = unexpected(errorOf(job));
        });
    return result;
}
