/*
 * Keeps preferences in memory as JSON values and writes them to a file after a short delay. A
 * setter changes the maps under the mutex, notes the key as changed and arms one delayed write;
 * flush then hands the changed keys to the file object and keeps those that come back. Large byte
 * values live in a second map, with a reference under the same key in the main one, so the two
 * must change together. valueChanged is emitted after the lock is released, so a handler can read
 * or set values itself.
 */
#include "platform/UserDefaults.h"

#include "core/Clock.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaultsCodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <memory>

namespace {

std::unique_ptr<UserDefaults>& standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

// Set through setStandard and not owned here: whoever registers an object must unregister it, by
// passing null, before destroying it.
UserDefaults* s_registered = nullptr;

bool isLargeData(const QJsonValue& value)
{
    if (!UserDefaultsCodec::isTagged(value, UserDefaultsCodec::dataTag))
        return false;
    const QJsonValue encoded = value.toObject().value(UserDefaultsCodec::dataTag);
    // Four Base64 characters stand for three bytes, so the size is worked out without decoding:
    // 400 characters count as 300 bytes.
    return encoded.isString() && encoded.toString().size() / 4 * 3 >= UserDefaults::kSeparateFileBytes;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    if (s_registered)
        return *s_registered;
    auto& instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(standardFilePath());
    return *instance;
}

QString UserDefaults::standardFilePath()
{
    return AppPaths::configDir() + QStringLiteral("/preferences.json");
}

void UserDefaults::setStandard(UserDefaults* defaults)
{
    s_registered = defaults;
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : UserDefaults(nullptr, std::move(filePath), parent)
{ }

UserDefaults::UserDefaults(QString filePath, Clock& clock, QObject* parent)
    : UserDefaults(&clock, std::move(filePath), parent)
{ }

UserDefaults::UserDefaults(Clock* clock, QString filePath, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_file(std::move(filePath), clock)
{
    load();
    // A change made shortly before quitting would otherwise wait for a timer that no longer fires.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &UserDefaults::flush);
}

UserDefaults::~UserDefaults()
{
    flush();
}

QDateTime UserDefaults::now() const
{
    return m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
}

void UserDefaults::load()
{
    QMutexLocker lock(&m_mutex);
    UserDefaultsFile::Contents contents = m_file.read();
    m_values = std::move(contents.values);
    m_largeData = std::move(contents.largeData);
    // Changes not yet written are dropped in favour of what the file holds. A delayed write still
    // pending then finds nothing to do.
    m_changedKeys.clear();
    m_dirty = false;
}

QString UserDefaults::separateFilePath(const QString& key) const
{
    return m_file.separateFilePath(key);
}

void UserDefaults::removeSetAsideFiles(const QString& key) const
{
    m_file.removeAsideFiles(key);
}

QList<UserDefaultsFile::SetAsideFile> UserDefaults::setAsideFiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.setAsideFiles();
}

void UserDefaults::reload()
{
    load();
}

// The caller holds the mutex.
void UserDefaults::markChangedLocked(const QString& key)
{
    m_changedKeys.insert(key);
    m_dirty = true;
    // The first change arms the timer and later ones join its write. The delay is not restarted,
    // so steady changes cannot put the write off for ever.
    if (std::exchange(m_writeScheduled, true))
        return;
    // The delay's timer belongs to this object's thread, whichever thread made the change.
    QMetaObject::invokeMethod(this, &UserDefaults::scheduleWrite, Qt::AutoConnection);
}

// When the change comes from this object's own thread this runs at once, inside the setter's lock,
// and so takes no lock itself; only the delayed callback does.
void UserDefaults::scheduleWrite()
{
    const auto writeScheduled = [this] {
        {
            QMutexLocker lock(&m_mutex);
            // Cleared before the flush, so that a change made once the values are written arms a
            // new timer.
            m_writeScheduled = false;
        }
        flush();
    };
    if (m_clock)
        m_clock->callAfter(kWriteDelayMs, this, writeScheduled);
    else
        QTimer::singleShot(kWriteDelayMs, this, writeScheduled);
}

bool UserDefaults::flush()
{
    QMutexLocker lock(&m_mutex);
    if (!m_file.isWritable())
        return false;
    if (m_dirty) {
        // Keys handed back stay marked as changed and go out with the next flush. No new timer is
        // armed for them here.
        m_changedKeys = m_file.write(m_values, m_largeData, m_changedKeys);
        m_dirty = !m_changedKeys.isEmpty();
    }
    return !m_dirty;
}

bool UserDefaults::lastWriteSucceeded() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.lastWriteSucceeded();
}

bool UserDefaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QJsonValue UserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    // For large data the main map holds only a reference, so the bytes are looked up first.
    const auto large = m_largeData.constFind(key);
    if (large != m_largeData.constEnd())
        return taggedData(*large);
    return m_values.value(key);
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

bool UserDefaults::boolValue(const QString& key) const
{
    return UserDefaultsCodec::toBool(value(key));
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    return UserDefaultsCodec::toInteger(value(key));
}

double UserDefaults::doubleValue(const QString& key) const
{
    return UserDefaultsCodec::toDouble(value(key));
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (stored.isString())
        return stored.toString();
    return std::nullopt;
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const
{
    return UserDefaultsCodec::toDate(value(key));
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    {
        QMutexLocker lock(&m_mutex);
        // Large bytes are returned directly, without the detour through Base64 that value() would
        // take.
        const auto large = m_largeData.constFind(key);
        if (large != m_largeData.constEnd())
            return *large;
    }
    return UserDefaultsCodec::toData(value(key));
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    return UserDefaultsCodec::toStringArray(value(key));
}

std::optional<QJsonArray> UserDefaults::array(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (!stored.isArray())
        return std::nullopt;
    return stored.toArray();
}

std::optional<QJsonObject> UserDefaults::dictionary(const QString& key) const
{
    return UserDefaultsCodec::toDictionary(value(key));
}

void UserDefaults::setValue(const QString& key, const QJsonValue& value)
{
    // Storing null means removing the key.
    if (value.isUndefined() || value.isNull()) {
        remove(key);
        return;
    }
    // Large data that arrives in its tagged JSON form takes the same route as setData. Text that
    // does not decode is stored below as it came.
    if (isLargeData(value)) {
        const auto bytes
            = QByteArray::fromBase64Encoding(value.toObject().value(UserDefaultsCodec::dataTag).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
        if (bytes) {
            setData(key, *bytes);
            return;
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        const auto stored = m_values.constFind(key);
        // An equal value causes neither a write nor a signal. A key with large data is left out of
        // this test, because its entry in the main map is only the reference.
        if (!m_largeData.contains(key) && stored != m_values.constEnd() && *stored == value)
            return;
        // Bytes left behind here would hide the new value, since value() looks at them first.
        m_largeData.remove(key);
        m_values.insert(key, value);
        markChangedLocked(key);
    }
    emit valueChanged(key);
}

void UserDefaults::setStringList(const QString& key, const QStringList& value)
{
    setValue(key, QJsonArray::fromStringList(value));
}

QJsonValue UserDefaults::taggedDate(const QDateTime& value)
{
    return UserDefaultsCodec::taggedDate(value);
}

QJsonValue UserDefaults::taggedData(const QByteArray& value)
{
    return UserDefaultsCodec::taggedData(value);
}

void UserDefaults::setDate(const QString& key, const QDateTime& value)
{
    setValue(key, taggedDate(value));
}

void UserDefaults::setData(const QString& key, const QByteArray& value)
{
    if (value.size() < kSeparateFileBytes) {
        setValue(key, taggedData(value));
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        const auto stored = m_largeData.constFind(key);
        if (stored != m_largeData.constEnd() && *stored == value)
            return;
        m_largeData.insert(key, value);
        // The reference makes contains() and keys() see the key like any other.
        m_values.insert(key, m_file.fileReference(key));
        markChangedLocked(key);
    }
    emit valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        m_largeData.remove(key);
        markChangedLocked(key);
    }
    emit valueChanged(key);
}

// Copies the value under another key and returns that key; the original stays where it is. Returns
// an empty string when there is nothing to keep.
QString UserDefaults::keepAside(const QString& key, QString asideKey)
{
    const QJsonValue stored = value(key);
    if (stored.isUndefined())
        return {};
    if (asideKey.isEmpty())
        asideKey = setAsideKey(key);
    // A value kept before keeps its copy: a bad value found at every launch must not add a key each time.
    const QString datedPrefix = asideKey + u'-';
    // The plain key and its dated variants are all searched for an equal value before a new copy
    // is made.
    QStringList copies { asideKey };
    for (const QString& existing : keys()) {
        if (existing.startsWith(datedPrefix))
            copies << existing;
    }
    for (const QString& copy : std::as_const(copies)) {
        if (value(copy) == stored)
            return copy;
    }
    // With "old" taken and the clock at 1000 seconds, the key becomes "old-1000", then
    // "old-1000-2", "old-1000-3" and so on until one is free.
    if (contains(asideKey)) {
        // Another value found in the same second gets a key of its own.
        const QString dated = datedPrefix + QString::number(now().toSecsSinceEpoch());
        asideKey = dated;
        for (int n = 2; contains(asideKey); ++n)
            asideKey = dated + u'-' + QString::number(n);
    }
    setValue(asideKey, stored);
    return asideKey;
}
