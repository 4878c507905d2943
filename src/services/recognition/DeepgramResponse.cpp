/*
 * Decodes transcription and error replies from JSON into plain structs. Each JSON object gets its
 * own reader, and all readers of one decode share a single failure string: the first problem fills
 * it, and every later read then returns none. The defaults given to required fields only carry the
 * code on to the end, where decode tests the string and rejects the whole reply.
 */
#include "services/recognition/DeepgramResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace {

// Reads fields of one JSON object; the first failure is kept and every later read is skipped.
class DeepgramJsonReader
{
public:
    // Keeps only a pointer to the failure string, which the caller owns and which must outlive
    // this reader and those made for list elements.
    DeepgramJsonReader(const QJsonObject& object, QString path, QString* failure)
        : m_object(object)
        , m_path(std::move(path))
        , m_failure(failure)
    { }

    bool failed() const { return !m_failure->isEmpty(); }

    // A present value; none (with the failure set) when absent and required. Null counts as absent.
    std::optional<QJsonValue> value(const QString& key, bool required)
    {
        if (failed())
            return std::nullopt;
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) {
            if (required)
                fail(QStringLiteral("No value for the key \"%1\".").arg(at(key)));
            return std::nullopt;
        }
        return value;
    }

    std::optional<QString> string(const QString& key, bool required = false)
    {
        const auto found = value(key, required);
        if (!found)
            return std::nullopt;
        // A value of the wrong type is a failure even for an optional field; only an absent or
        // null one is tolerated.
        if (!found->isString())
            return mismatch(key, QStringLiteral("a string"));
        return found->toString();
    }

    std::optional<double> number(const QString& key, bool required = false)
    {
        const auto found = value(key, required);
        if (!found)
            return std::nullopt;
        if (!found->isDouble())
            return mismatch(key, QStringLiteral("a number"));
        return found->toDouble();
    }

    std::optional<int> integer(const QString& key)
    {
        const std::optional<double> found = number(key);
        if (!found)
            return std::nullopt;
        double whole = 0;
        // A value of 2.0 passes as 2, while 2.5 and 3000000000 fail. The range is tested before
        // the cast because converting an out-of-range double to int is undefined.
        if (std::modf(*found, &whole) != 0.0 || whole < std::numeric_limits<int>::min()
            || whole > std::numeric_limits<int>::max())
            return mismatch(key, QStringLiteral("an integer"));
        return static_cast<int>(whole);
    }

    std::optional<QJsonObject> object(const QString& key, bool required)
    {
        const auto found = value(key, required);
        if (!found)
            return std::nullopt;
        if (!found->isObject())
            return mismatch(key, QStringLiteral("an object"));
        return found->toObject();
    }

    // Each element must be an object; `read` gets it with its own reader.
    template <typename T, typename Read> std::optional<QList<T>> list(const QString& key, bool required, Read read)
    {
        const auto found = value(key, required);
        if (!found)
            return std::nullopt;
        if (!found->isArray())
            return mismatch(key, QStringLiteral("a list"));
        QList<T> items;
        const QJsonArray array = found->toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The path names the element in messages: key "words" under "alternatives[0]" gives
            // "alternatives[0].words[3]" for the fourth word.
            const QString path = QStringLiteral("%1[%2]").arg(at(key)).arg(i);
            if (!array[i].isObject())
                return fail(QStringLiteral("The value at \"%1\" is not an object.").arg(path));
            DeepgramJsonReader element(array[i].toObject(), path, m_failure);
            T item = read(element);
            // Tested before the append, so an item half filled with defaults never enters the
            // list.
            if (failed())
                return std::nullopt;
            items.append(std::move(item));
        }
        return items;
    }

    QString at(const QString& key) const { return m_path.isEmpty() ? key : m_path + u'.' + key; }

private:
    // Returning nullopt_t lets a caller of any optional type record the failure and return none in
    // one statement.
    std::nullopt_t fail(const QString& message)
    {
        if (!failed())
            *m_failure = message;
        return std::nullopt;
    }
    std::nullopt_t mismatch(const QString& key, const QString& expected)
    {
        return fail(QStringLiteral("The value of \"%1\" is not %2.").arg(at(key), expected));
    }

    QJsonObject m_object;
    QString m_path;
    QString* m_failure;
};

DeepgramWord readWord(DeepgramJsonReader& reader)
{
    DeepgramWord word;
    // An empty word or a zero time used as a default here never reaches the caller, since the
    // missing field has already set the failure.
    word.word = reader.string(QStringLiteral("word"), true).value_or(QString());
    word.start = reader.number(QStringLiteral("start"), true).value_or(0);
    word.end = reader.number(QStringLiteral("end"), true).value_or(0);
    word.confidence = reader.number(QStringLiteral("confidence"));
    word.speaker = reader.integer(QStringLiteral("speaker"));
    return word;
}

DeepgramAlternative readAlternative(DeepgramJsonReader& reader)
{
    DeepgramAlternative alternative;
    alternative.transcript = reader.string(QStringLiteral("transcript"), true).value_or(QString());
    alternative.confidence = reader.number(QStringLiteral("confidence"));
    // An absent list stays none, which keeps it apart from a list that is present but empty.
    alternative.words = reader.list<DeepgramWord>(QStringLiteral("words"), false, readWord);
    return alternative;
}

DeepgramChannel readChannel(DeepgramJsonReader& reader)
{
    return { reader.list<DeepgramAlternative>(QStringLiteral("alternatives"), true, readAlternative)
                 .value_or(QList<DeepgramAlternative>()) };
}

} // namespace

QString DeepgramResponse::transcript() const
{
    // Only the first alternative of the first channel is used; further ones are ignored.
    if (results.channels.isEmpty() || results.channels.front().alternatives.isEmpty())
        return QString();
    return results.channels.front().alternatives.front().transcript;
}

Expected<DeepgramResponse, QString> DeepgramResponse::decode(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(QStringLiteral("The reply is not valid JSON (%1).").arg(parseError.errorString()));
    if (!document.isObject())
        return unexpected(QStringLiteral("The reply is not a JSON object."));

    QString failure;
    DeepgramJsonReader top(document.object(), QString(), &failure);
    DeepgramResponse response;
    // The metadata may be missing, but a field of the wrong type inside it still rejects the whole
    // reply.
    if (const auto metadata = top.object(QStringLiteral("metadata"), false)) {
        DeepgramJsonReader reader(*metadata, QStringLiteral("metadata"), &failure);
        DeepgramMetadata fields;
        fields.transaction_key = reader.string(QStringLiteral("transaction_key"));
        fields.request_id = reader.string(QStringLiteral("request_id"));
        fields.sha256 = reader.string(QStringLiteral("sha256"));
        fields.created = reader.string(QStringLiteral("created"));
        fields.duration = reader.number(QStringLiteral("duration"));
        fields.channels = reader.integer(QStringLiteral("channels"));
        response.metadata = fields;
    }
    // After a failure in the metadata this returns none at once, so the message about the metadata
    // is the one reported.
    if (const auto results = top.object(QStringLiteral("results"), true)) {
        DeepgramJsonReader reader(*results, QStringLiteral("results"), &failure);
        response.results.channels = reader.list<DeepgramChannel>(QStringLiteral("channels"), true, readChannel)
                                        .value_or(QList<DeepgramChannel>());
    }
    if (!failure.isEmpty())
        return unexpected(failure);
    return response;
}

std::optional<DeepgramErrorResponse> DeepgramErrorResponse::decode(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Invalid JSON gives a null document, which is not an object either, so this one test covers
    // both cases.
    if (!document.isObject())
        return std::nullopt;
    QString failure;
    DeepgramJsonReader reader(document.object(), QString(), &failure);
    // Both fields are optional, so an object holding neither still decodes, with both left at
    // none; only a wrong type makes the result none.
    DeepgramErrorResponse response { reader.string(QStringLiteral("err_code")),
        reader.string(QStringLiteral("err_msg")) };
    if (!failure.isEmpty())
        return std::nullopt;
    return response;
}
