#include "platform/UserDefaults.h"

#include "core/Identifiers.h"
#include "platform/AppPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcDefaults, "com.sayloren.Sayloren.defaults")

namespace {
const QString kDateTag = QStringLiteral("$date");
const QString kDataTag = QStringLiteral("$data");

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

// Leading white space, an optional sign and the digits that follow; 0 without digits.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 result = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
        result = result * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    return negative ? -result : result;
}

double leadingDouble(const QString& text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    return std::strtod(latin.constData(), nullptr);
}

QString numberDescription(double number)
{
    if (std::trunc(number) == number && std::abs(number) < 1e15)
        return QString::number(static_cast<qint64>(number));
    return QString::number(number, 'g', 17 - 2);
}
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
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    load();
}

void UserDefaults::load()
{
    QMutexLocker lock(&m_mutex);
    m_values = {};
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults) << "Cannot read preferences:" << file.errorString();
        return;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Keep the unreadable file beside the new one instead of overwriting it on the next write.
        const QString aside
            = m_filePath + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
        QFile::rename(m_filePath, aside);
        qCWarning(lcDefaults) << "Preferences file was unreadable and was moved to" << aside;
        return;
    }
    m_values = document.object();
}

void UserDefaults::reload()
{
    load();
}

bool UserDefaults::write()
{
    // Called with the mutex held.
    const QFileInfo info(m_filePath);
    AppPaths::ensureDirectory(info.absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDefaults) << "Cannot write preferences:" << file.errorString();
        m_lastWriteOk = false;
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    m_lastWriteOk = file.commit();
    if (!m_lastWriteOk)
        qCWarning(lcDefaults) << "Cannot save preferences:" << file.errorString();
    return m_lastWriteOk;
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
    if (stored.isDouble())
        return stored.toDouble() != 0.0;
    if (stored.isString()) {
        const QString text = stored.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        return leadingInteger(text) != 0;
    }
    return false;
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool() ? 1 : 0;
    if (stored.isDouble()) {
        const double number = stored.toDouble();
        if (!std::isfinite(number))
            return 0;
        return static_cast<qint64>(std::trunc(number));
    }
    if (stored.isString())
        return leadingInteger(stored.toString());
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool() ? 1.0 : 0.0;
    if (stored.isDouble())
        return stored.toDouble();
    if (stored.isString())
        return leadingDouble(stored.toString());
    return 0.0;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QJsonValue stored = value(key);
    if (stored.isString())
        return stored.toString();
    if (stored.isDouble())
        return numberDescription(stored.toDouble());
    if (stored.isBool())
        return stored.toBool() ? QStringLiteral("1") : QStringLiteral("0");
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
        m_values.insert(key, value);
        write();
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
        write();
    }
    emit valueChanged(key);
}
