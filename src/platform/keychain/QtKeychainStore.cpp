#include "platform/keychain/QtKeychainStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMutex>
#include <QSemaphore>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <qt6keychain/keychain.h>

// GLib comes after every Qt header.
#include <glib.h>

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
//
// The Secret Service backend (libsecret) delivers its answers through the GLib main context that is
// the thread's default when a job starts. Qt iterates a GLib context only when its GLib event
// dispatcher is in use, which QT_NO_GLIB=1 turns off; the thread therefore has a context of its own
// and iterates it itself while a job is in flight, whatever dispatcher Qt chose.
class KeychainThread
{
public:
    static KeychainThread& shared()
    {
        static KeychainThread thread;
        return thread;
    }

    // Creates the job on the keychain thread, runs it there and waits until `collect` has read its
    // outcome (also on the keychain thread), at most kAnswerTimeout. The calling thread's events wait
    // meanwhile. Both functions may outlive the wait, so they hold what they use by value.
    template <typename T>
    Expected<T, KeychainError> run(
        std::function<QKeychain::Job*()> makeJob, std::function<Expected<T, KeychainError>(QKeychain::Job&)> collect)
    {
        struct Call
        {
            QSemaphore done;
            std::optional<Expected<T, KeychainError>> outcome;
        };
        {
            QMutexLocker lock(&m_mutex);
            if (m_unanswered > 0)
                return unexpected(KeychainError { KeychainError::Kind::noAnswer,
                    QStringLiteral("The secret store has not answered an earlier request yet.") });
            ++m_unanswered;
        }
        auto call = std::make_shared<Call>();
        QMetaObject::invokeMethod(
            &m_context,
            [this, call, makeJob = std::move(makeJob), collect = std::move(collect)] {
                QKeychain::Job* job = makeJob();
                job->setAutoDelete(false);
                // Never keep secrets in a plain file when the secret store is missing.
                job->setInsecureFallback(false);
                QObject::connect(job, &QKeychain::Job::finished, &m_context, [this, call, collect, job] {
                    call->outcome = collect(*job);
                    job->deleteLater();
                    {
                        QMutexLocker lock(&m_mutex);
                        --m_unanswered;
                    }
                    if (--m_running == 0)
                        m_pump->stop();
                    call->done.release();
                });
                if (m_running++ == 0)
                    m_pump->start();
                job->start();
            },
            Qt::QueuedConnection);
        if (!call->done.tryAcquire(1, int(QtKeychainStore::kAnswerTimeout.count())))
            return unexpected(KeychainError { KeychainError::Kind::noAnswer,
                QStringLiteral("The secret store did not answer within %1 ms.")
                    .arg(QtKeychainStore::kAnswerTimeout.count()) });
        return std::move(*call->outcome);
    }

private:
    // How often the thread's GLib context is looked at while a job runs.
    static constexpr int kGLibPollIntervalMs = 5;

    KeychainThread()
        : m_glibContext(g_main_context_new())
    {
        m_thread.setObjectName(QStringLiteral("Keychain"));
        m_context.moveToThread(&m_thread);
        // Both run on the keychain thread itself, before its event loop and after it.
        QObject::connect(
            &m_thread, &QThread::started, &m_context,
            [this] {
                // Every job started on this thread answers into this context.
                g_main_context_push_thread_default(m_glibContext);
                m_pump = new QTimer(&m_context);
                m_pump->setInterval(kGLibPollIntervalMs);
                QObject::connect(m_pump, &QTimer::timeout, &m_context, [this] {
                    while (g_main_context_iteration(m_glibContext, FALSE)) { }
                });
            },
            Qt::DirectConnection);
        QObject::connect(
            &m_thread, &QThread::finished, &m_context,
            [this] {
                delete m_pump;
                g_main_context_pop_thread_default(m_glibContext);
            },
            Qt::DirectConnection);
        m_thread.start();
    }

    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
        g_main_context_unref(m_glibContext);
    }

    GMainContext* m_glibContext;
    QThread m_thread;
    // Live on m_thread: queued work and job signals are delivered there.
    QObject m_context;
    // Looks at m_glibContext while a job runs; lives on m_thread.
    QTimer* m_pump = nullptr;
    // Jobs started and not yet finished; touched on m_thread only.
    int m_running = 0;
    // Requests whose job has not finished, timed out ones included.
    QMutex m_mutex;
    int m_unanswered = 0;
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
    const QDBusMessage reply = bus.call(search, QDBus::Block, int(QtKeychainStore::kAnswerTimeout.count()));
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
    const QString service = m_service;
    return KeychainThread::shared().run<std::optional<QString>>(
        [service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        [service, account](QKeychain::Job& job) -> Expected<std::optional<QString>, KeychainError> {
            if (job.error() == QKeychain::EntryNotFound) {
                if (auto locked = lockedItemError(service, account))
                    return unexpected(*locked);
                return std::optional<QString> {};
            }
            if (job.error() != QKeychain::NoError)
                return unexpected(errorOf(job));
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = decoder.decode(static_cast<QKeychain::ReadPasswordJob&>(job).binaryData());
            if (decoder.hasError())
                return unexpected(KeychainError { KeychainError::Kind::otherError,
                    QStringLiteral("The stored item for \"%1\" is not UTF-8 text.").arg(account) });
            return std::optional<QString> { std::move(text) };
        });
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
    const QString service = m_service;
    return KeychainThread::shared().run<void>(
        [service, account, bytes] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setBinaryData(bytes);
            return job;
        },
        [](QKeychain::Job& job) -> Expected<void, KeychainError> {
            if (job.error() != QKeychain::NoError)
                return unexpected(errorOf(job));
            return {};
        });
}

Expected<void, KeychainError> QtKeychainStore::remove(const QString& account)
{
    const QString service = m_service;
    return KeychainThread::shared().run<void>(
        [service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        [](QKeychain::Job& job) -> Expected<void, KeychainError> {
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
                return unexpected(errorOf(job));
            return {};
        });
}
