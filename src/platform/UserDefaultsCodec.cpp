#include "platform/UserDefaultsCodec.h"

#include "core/Identifiers.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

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

} // namespace

namespace UserDefaultsCodec {

bool isTagged(const QJsonValue& value, const QString& tag)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return object.size() == 1 && object.contains(tag);
}

QJsonValue taggedDate(const QDateTime& value)
{
    return QJsonObject { { dateTag, Identifiers::secondsSinceReferenceDate(value) } };
}

QJsonValue taggedData(const QByteArray& value)
{
    return QJsonObject { { dataTag, QString::fromLatin1(value.toBase64()) } };
}

bool toBool(const QJsonValue& stored)
{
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

qint64 toInteger(const QJsonValue& stored)
{
    if (stored.isBool())
        return stored.toBool() ? 1 : 0;
    if (stored.isDouble())
        return integerOfNumber(stored).value_or(0);
    if (stored.isString())
        return leadingInteger(stored.toString()).value_or(0);
    return 0;
}

double toDouble(const QJsonValue& stored)
{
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

std::optional<QDateTime> toDate(const QJsonValue& stored)
{
    if (!isTagged(stored, dateTag))
        return std::nullopt;
    const QJsonValue seconds = stored.toObject().value(dateTag);
    if (!seconds.isDouble())
        return std::nullopt;
    return Identifiers::dateFromReferenceSeconds(seconds.toDouble());
}

std::optional<QByteArray> toData(const QJsonValue& stored)
{
    if (!isTagged(stored, dataTag))
        return std::nullopt;
    const QJsonValue encoded = stored.toObject().value(dataTag);
    if (!encoded.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1());
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QStringList> toStringArray(const QJsonValue& stored)
{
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

std::optional<QJsonObject> toDictionary(const QJsonValue& stored)
{
    if (!stored.isObject() || isTagged(stored, dateTag) || isTagged(stored, dataTag))
        return std::nullopt;
    return stored.toObject();
}

} // namespace UserDefaultsCodec
