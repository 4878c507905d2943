#include "platform/UserDefaults.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "platform/AppPaths.h"
#include "platform/OwnerOnlyFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcDefaults, "com.sayloren.Sayloren.defaults")

namespace {
const QString kDateTag = QStringLiteral("$date");
const QString kDataTag = QStringLiteral("$data");
const QString kAsideInfix = QStringLiteral(".corrupt-");
// In the preferences file, in place of a value kept in a file of its own: that file's name.
const QString kFileTag = QStringLiteral("$file");

std::unique_ptr<UserDefaults>& standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

bool isTagged(const QJsonValue& value, const QString& tag)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return object.size() == 1 && object.contains(tag);
}

bool isLargeData(const QJsonValue& value)
{
    if (!isTagged(value, kDataTag))
        return false;
    const QJsonValue encoded = value.toObject().value(kDataTag);
    return encoded.isString() && encoded.toString().size() / 4 * 3 >= UserDefaults::kSeparateFileBytes;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Where the number of `text` starts: after leading white space. `negative` tells the sign.
qsizetype skipSpaceAndSign(const QString& text, bool* negative)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    *negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        *negative = text[i] == u'-';
        ++i;
    }
    return i;
}

// Leading white space, an optional sign and the digits that follow; 0 without digits, nothing when
// the digits do not fit in 64 bits.
std::optional<qint64> leadingInteger(const QString& text)
{
    bool negative = false;
    qsizetype i = skipSpaceAndSign(text, &negative);
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 magnitude = 0;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i) {
        const quint64 digit = text[i].unicode() - u'0';
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Two's complement negation, so the most negative value needs no signed overflow.
    return static_cast<qint64>(negative ? ~magnitude + 1 : magnitude);
}

// The leading integer is not zero, however many digits it has.
bool leadingIntegerIsNonZero(const QString& text)
{
    bool negative = false;
    for (qsizetype i = skipSpaceAndSign(text, &negative); i < text.size() && isAsciiDigit(text[i]); ++i) {
        if (text[i] != u'0')
            return true;
    }
    return false;
}

// The leading decimal number in the C locale whatever the user's locale; 0 without one, and for a
// number beyond the range of a double.
double leadingDouble(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?))"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    bool ok = false;
    const double value = QLocale::c().toDouble(match.capturedView(1), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// The 64-bit integer a stored number holds, truncated toward zero; nothing when out of range.
std::optional<qint64> integerOfNumber(const QJsonValue& stored)
{
    const double number = stored.toDouble();
    // Integers the file spells out are held exactly, also beyond 2^53.
    const qint64 exact = stored.toInteger();
    if (static_cast<double>(exact) == number)
        return exact;
    const double whole = std::trunc(number);
    if (!(whole >= -0x1p63 && whole < 0x1p63))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

// "<file>.corrupt-<seconds>" or, for a second one within the same second, "-<n>" after it.
struct AsideFile
{
    QString name;
    qint64 seconds;
    qint64 sequence;
};
} // namespace

UserDefaults& UserDefaults::standard()
{
    auto& instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(AppPaths::configDir() + QStringLiteral("/preferences.json"));
    return *instance;
}

void UserDefaults::resetStandard()
{
    standardInstance().reset();
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : UserDefaults(nullptr, std::move(filePath), parent)
{ }

UserDefaults::UserDefaults(QString filePath, Clock& clock, QObject* parent)
    : UserDefaults(&clock, std::move(filePath), parent)
{ }

UserDefaults::UserDefaults(Clock* clock, QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_clock(clock)
{
    load();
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
    m_values = {};
    m_largeData.clear();
    m_onDisk = {};
    m_changedKeys.clear();
    m_untouchableKeys.clear();
    m_ownValueFiles.clear();
    m_dirty = false;
    m_keepFileUntouched = false;
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_keepFileUntouched = true;
        const QString message = QStringLiteral("Cannot read preferences from \"%1\": %2. The file is left as it is "
                                               "and changes are kept in memory until Sayloren quits.")
                                    .arg(m_filePath, file.errorString());
        qCWarning(lcDefaults).noquote() << message;
        return;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Keep the unreadable file beside the new one instead of overwriting it on the next write.
        QString cause;
        const QString aside = moveAsideLocked(m_filePath, &cause);
        if (aside.isEmpty()) {
            m_keepFileUntouched = true;
            const QString message = QStringLiteral("Preferences file \"%1\" was unreadable and cannot be moved aside: "
                                                   "%2. It is left as it is and changes are kept in memory until "
                                                   "Sayloren quits.")
                                        .arg(m_filePath, cause);
            qCWarning(lcDefaults).noquote() << message;
            return;
        }
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("Preferences file \"%1\" was unreadable and was moved to \"%2\".").arg(m_filePath, aside);
        return;
    }
    m_values = document.object();
    m_onDisk = m_values;
    for (auto it = m_onDisk.constBegin(); it != m_onDisk.constEnd(); ++it) {
        if (isTagged(it.value(), kFileTag))
            loadSeparateValueLocked(it.key());
    }
}

void UserDefaults::loadSeparateValueLocked(const QString& key)
{
    // Only the key's own file is ever read, whatever name the reference holds.
    const QString path = separateFilePath(key);
    if (m_onDisk.value(key) != QJsonValue(fileReference(key)))
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) {
            m_largeData.insert(key, bytes);
            m_ownValueFiles.insert(key);
            return;
        }
    }
    // The reference stays in place of the value, which then reads as no data, as a bad stored
    // value does; the file is kept aside so that no later write replaces what it held.
    if (!file.exists())
        return;
    QString cause;
    const QString aside = moveAsideLocked(path, &cause);
    if (aside.isEmpty()) {
        m_untouchableKeys.insert(key);
        qCWarning(lcDefaults).noquote() << QStringLiteral(
            "Value file \"%1\" is unreadable and cannot be moved aside: %2. It is left as it is.")
                                               .arg(path, cause);
        return;
    }
    qCWarning(lcDefaults).noquote()
        << QStringLiteral("Value file \"%1\" was unreadable and was moved to \"%2\".").arg(path, aside);
}

QJsonObject UserDefaults::fileReference(const QString& key) const
{
    return { { kFileTag, QFileInfo(separateFilePath(key)).fileName() } };
}

QString UserDefaults::separateFilePath(const QString& key) const
{
    const QFileInfo info(m_filePath);
    // Percent-encoded, so no key can name a path of its own.
    return info.absolutePath() + u'/' + info.completeBaseName() + u'.'
        + QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral(".data");
}

QString UserDefaults::moveAsideLocked(const QString& path, QString* cause)
{
    const QString stem = path + kAsideInfix + QString::number(now().toSecsSinceEpoch());
    QString aside = stem;
    for (int sequence = 1; QFileInfo::exists(aside); ++sequence)
        aside = stem + u'-' + QString::number(sequence);
    QFile file(path);
    if (!file.rename(aside)) {
        *cause = file.errorString();
        return {};
    }
    pruneAsideFilesLocked(path);
    return aside;
}

void UserDefaults::pruneAsideFilesLocked(const QString& path) const
{
    const QFileInfo info(path);
    const QRegularExpression pattern(
        QStringLiteral("^%1%2(\\d+)(?:-(\\d+))?$")
            .arg(QRegularExpression::escape(info.fileName()), QRegularExpression::escape(kAsideInfix)));
    QDir folder = info.absoluteDir();
    std::vector<AsideFile> files;
    for (const QString& name : folder.entryList({ info.fileName() + kAsideInfix + u'*' }, QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            files.push_back({ name, match.captured(1).toLongLong(), match.captured(2).toLongLong() });
    }
    std::sort(files.begin(), files.end(), [](const AsideFile& a, const AsideFile& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.sequence > b.sequence;
    });
    for (std::size_t i = kKeptUnreadableFiles; i < files.size(); ++i)
        folder.remove(files[i].name);
}

void UserDefaults::reload()
{
    load();
}

void UserDefaults::markChangedLocked(const QString& key)
{
    m_changedKeys.insert(key);
    m_dirty = true;
    if (std::exchange(m_writeScheduled, true))
        return;
    // The delay's timer belongs to this object's thread, whichever thread made the change.
    QMetaObject::invokeMethod(this, &UserDefaults::scheduleWrite, Qt::AutoConnection);
}

void UserDefaults::scheduleWrite()
{
    const auto writeScheduled = [this] {
        {
            QMutexLocker lock(&m_mutex);
            m_writeScheduled = false;
        }
        flush();
    };
    if (m_clock)
        m_clock->callAfter(kWriteDelayMs, this, writeScheduled);
    else
        QTimer::singleShot(kWriteDelayMs, this, writeScheduled);
}

void UserDefaults::flush()
{
    QMutexLocker lock(&m_mutex);
    if (m_dirty && !m_keepFileUntouched)
        m_dirty = !writeLocked();
}

bool UserDefaults::writeLocked()
{
    // Large values go first, each into its own file; the preferences file then refers only to
    // files that hold what it means, and keeps what it held before for a value whose file failed.
    QJsonObject main;
    QSet<QString> pending;
    QString cause;
    QString failedPath;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        const QString& key = it.key();
        if (!m_changedKeys.contains(key) && m_onDisk.contains(key)) {
            main.insert(key, m_onDisk.value(key));
            continue;
        }
        const auto large = m_largeData.constFind(key);
        if (large == m_largeData.constEnd()) {
            main.insert(key, it.value());
            continue;
        }
        const QString path = separateFilePath(key);
        QString fileCause;
        keepForeignValueFileLocked(key);
        if (!m_untouchableKeys.contains(key) && writeFileLocked(path, *large, &fileCause)) {
            m_ownValueFiles.insert(key);
            main.insert(key, it.value());
            continue;
        }
        pending.insert(key);
        if (m_onDisk.contains(key))
            main.insert(key, m_onDisk.value(key));
        if (!fileCause.isEmpty() && cause.isEmpty()) {
            cause = fileCause;
            failedPath = path;
        }
    }

    if (main != m_onDisk) {
        QString mainCause;
        if (!writeFileLocked(m_filePath, QJsonDocument(main).toJson(QJsonDocument::Indented), &mainCause)) {
            pending = m_changedKeys;
            cause = mainCause;
            failedPath = m_filePath;
        } else {
            // Files no longer referred to are removed only once nothing refers to them.
            for (auto it = m_onDisk.constBegin(); it != m_onDisk.constEnd(); ++it) {
                if (isTagged(it.value(), kFileTag) && !isTagged(main.value(it.key()), kFileTag)
                    && !m_untouchableKeys.contains(it.key()) && m_ownValueFiles.remove(it.key()))
                    QFile::remove(separateFilePath(it.key()));
            }
            m_onDisk = main;
        }
    }
    m_changedKeys = pending;

    m_lastWriteOk = failedPath.isEmpty();
    if (!m_lastWriteOk && !std::exchange(m_writeFailureReported, true)) {
        const QString message
            = QStringLiteral("Cannot save preferences to \"%1\": %2. Changes are kept in memory until Sayloren quits.")
                  .arg(failedPath, cause);
        qCWarning(lcDefaults).noquote() << message;
    }
    return pending.isEmpty();
}

void UserDefaults::keepForeignValueFileLocked(const QString& key)
{
    // A file this store neither read nor wrote may hold the only copy of a value: the preferences
    // file that referred to it was unreadable and moved aside, or a crash came before the reference.
    const QString path = separateFilePath(key);
    const QFileInfo info(path);
    if (m_ownValueFiles.contains(key) || m_untouchableKeys.contains(key) || !(info.isFile() || info.isSymLink()))
        return;
    QString cause;
    const QString aside = moveAsideLocked(path, &cause);
    if (aside.isEmpty()) {
        m_untouchableKeys.insert(key);
        qCWarning(lcDefaults).noquote()
            << QStringLiteral("Value file \"%1\" cannot be moved aside: %2. It is left as it is.").arg(path, cause);
        return;
    }
    qCWarning(lcDefaults).noquote()
        << QStringLiteral("Value file \"%1\" was not referred to and was moved to \"%2\".").arg(path, aside);
}

bool UserDefaults::writeFileLocked(const QString& path, const QByteArray& bytes, QString* cause)
{
    return OwnerOnlyFiles::writeStore(path, bytes, cause);
}

bool UserDefaults::lastWriteSucceeded() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastWriteOk;
}

bool UserDefaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QJsonValue UserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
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
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool();
    if (stored.isDouble()) {
        const double number = stored.toDouble();
        return std::isfinite(number) && number != 0.0;
    }
    if (stored.isString()) {
        const QString text = stored.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        return leadingIntegerIsNonZero(text);
    }
    return false;
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool() ? 1 : 0;
    if (stored.isDouble())
        return integerOfNumber(stored).value_or(0);
    if (stored.isString())
        return leadingInteger(stored.toString()).value_or(0);
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool() ? 1.0 : 0.0;
    if (stored.isDouble()) {
        const double number = stored.toDouble();
        return std::isfinite(number) ? number : 0.0;
    }
    if (stored.isString())
        return leadingDouble(stored.toString());
    return 0.0;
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
    const QJsonValue stored = value(key);
    if (!isTagged(stored, kDateTag))
        return std::nullopt;
    const QJsonValue seconds = stored.toObject().value(kDateTag);
    if (!seconds.isDouble())
        return std::nullopt;
    return Identifiers::dateFromReferenceSeconds(seconds.toDouble());
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    {
        QMutexLocker lock(&m_mutex);
        const auto large = m_largeData.constFind(key);
        if (large != m_largeData.constEnd())
            return *large;
    }
    const QJsonValue stored = value(key);
    if (!isTagged(stored, kDataTag))
        return std::nullopt;
    const QJsonValue encoded = stored.toObject().value(kDataTag);
    if (!encoded.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1());
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (!stored.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : stored.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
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
    const QJsonValue stored = value(key);
    if (!stored.isObject() || isTagged(stored, kDateTag) || isTagged(stored, kDataTag))
        return std::nullopt;
    return stored.toObject();
}

void UserDefaults::setValue(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        remove(key);
        return;
    }
    if (isLargeData(value)) {
        const auto bytes = QByteArray::fromBase64Encoding(
            value.toObject().value(kDataTag).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (bytes) {
            setData(key, *bytes);
            return;
        }
    }
    {
        QMutexLocker lock(&m_mutex);
        const auto stored = m_values.constFind(key);
        if (!m_largeData.contains(key) && stored != m_values.constEnd() && *stored == value)
            return;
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
    return QJsonObject { { kDateTag, Identifiers::secondsSinceReferenceDate(value) } };
}

QJsonValue UserDefaults::taggedData(const QByteArray& value)
{
    return QJsonObject { { kDataTag, QString::fromLatin1(value.toBase64()) } };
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
        m_values.insert(key, fileReference(key));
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

QString UserDefaults::keepAside(const QString& key, QString asideKey)
{
    const QJsonValue stored = value(key);
    if (stored.isUndefined())
        return {};
    if (asideKey.isEmpty())
        asideKey = key + QStringLiteral(".corrupt");
    // A value kept before keeps its copy: a bad value found at every launch must not add a key each time.
    const QString datedPrefix = asideKey + u'-';
    QStringList copies { asideKey };
    for (const QString& existing : keys()) {
        if (existing.startsWith(datedPrefix))
            copies << existing;
    }
    for (const QString& copy : std::as_const(copies)) {
        if (value(copy) == stored)
            return copy;
    }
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
