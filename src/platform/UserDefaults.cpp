#include "platform/UserDefaults.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

Q_LOGGING_CATEGORY(lcDefaults, "com.sayloren.Sayloren.defaults")

namespace {
const QString kDateTag = QStringLiteral("$date");
const QString kDataTag = QStringLiteral("$data");
const QString kAsideInfix = QStringLiteral(".corrupt-");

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
        moveAsideLocked();
        return;
    }
    m_values = document.object();
}

void UserDefaults::moveAsideLocked()
{
    const QString stem = m_filePath + kAsideInfix + QString::number(now().toSecsSinceEpoch());
    QString aside = stem;
    for (int sequence = 1; QFileInfo::exists(aside); ++sequence)
        aside = stem + u'-' + QString::number(sequence);
    QFile file(m_filePath);
    if (!file.rename(aside)) {
        m_keepFileUntouched = true;
        const QString message = QStringLiteral("Preferences file \"%1\" was unreadable and cannot be moved aside: "
                                               "%2. It is left as it is and changes are kept in memory until "
                                               "Sayloren quits.")
                                    .arg(m_filePath, file.errorString());
        qCWarning(lcDefaults).noquote() << message;
        return;
    }
    qCWarning(lcDefaults).noquote()
        << QStringLiteral("Preferences file \"%1\" was unreadable and was moved to \"%2\".").arg(m_filePath, aside);
    pruneAsideFilesLocked();
}

void UserDefaults::pruneAsideFilesLocked() const
{
    const QFileInfo info(m_filePath);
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

void UserDefaults::markChanged()
{
    // Called with the mutex held.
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
    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    QString cause;
    // Made here rather than with QDir::mkpath, which keeps the reason to itself: opening the file
    // afterwards would only say that the folder does not exist.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    std::error_code folderError;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), folderError);
    if (folderError) {
        cause = QStringLiteral("the folder \"%1\" cannot be made: %2")
                    .arg(folder, QString::fromLocal8Bit(folderError.message()));
    } else {
        QSaveFile file(m_filePath);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            if (file.write(bytes) == bytes.size() && file.commit()) {
                m_lastWriteOk = true;
                return true;
            }
        }
        cause = file.errorString();
    }
    m_lastWriteOk = false;
    if (!std::exchange(m_writeFailureReported, true)) {
        const QString message
            = QStringLiteral("Cannot save preferences to \"%1\": %2. Changes are kept in memory until Sayloren quits.")
                  .arg(m_filePath, cause);
        qCWarning(lcDefaults).noquote() << message;
    }
    return false;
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
    {
        QMutexLocker lock(&m_mutex);
        const auto stored = m_values.constFind(key);
        if (stored != m_values.constEnd() && *stored == value)
            return;
        m_values.insert(key, value);
        markChanged();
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
    setValue(key, taggedData(value));
}

void UserDefaults::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
        markChanged();
    }
    emit valueChanged(key);
}
