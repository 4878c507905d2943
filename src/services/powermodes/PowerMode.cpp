/*
 * Converts power-mode profiles to and from JSON and supplies the built-in ones. Decoding narrows
 * step by step: bytes become an array, the array's elements become objects, and fromJson pulls
 * each object's keys through a Reader that remembers the first failure. The caller gets either
 * complete profiles or that one error. toJson and fromJson must agree on key names, on which keys
 * are optional and on the date encoding, which the caller has to pass the same way in both
 * directions. The built-in profiles are made on first use and then kept.
 */
#include "services/powermodes/PowerMode.h"

#include "core/Clock.h"
#include "core/Identifiers.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <limits>

namespace {

Error missingKey(const QString& key)
{
    return Error(QStringLiteral("Power mode is missing the key \"%1\"").arg(key));
}

Error mistyped(const QString& key)
{
    return Error(QStringLiteral("Power mode key \"%1\" holds a value of the wrong type").arg(key));
}

// Gives text for iso8601 and seconds for the other encoding. Reader::date accepts only the
// matching kind, so data written with one encoding fails to decode with the other.
QJsonValue encodeDate(const QDateTime& date, PowerMode::DateEncoding dates)
{
    if (dates == PowerMode::DateEncoding::iso8601)
        return Identifiers::iso8601(date);
    return Identifiers::secondsSinceReferenceDate(date);
}

// Reads the required and optional keys of one object, remembering the first failure.
class Reader
{
public:
    Reader(const QJsonObject& object, PowerMode::DateEncoding dates)
        : m_object(object)
        , m_dates(dates)
    { }

    // Set once, by the first failure. From then on the required reads return empty or zero
    // placeholders, so a caller must test this before using anything it has read.
    std::optional<Error> error;

    QString string(const QString& key)
    {
        // A missing key has set the error by now, so it is reported as missing and not as
        // mistyped. A required key that holds null passes the lookup but fails the type test.
        const QJsonValue v = required(key);
        if (!error && !v.isString())
            fail(mistyped(key));
        return v.toString();
    }

    bool boolean(const QString& key)
    {
        const QJsonValue v = required(key);
        if (!error && !v.isBool())
            fail(mistyped(key));
        return v.toBool();
    }

    qint64 integer(const QString& key)
    {
        const QJsonValue v = required(key);
        if (error)
            return 0;
        // Whole numbers only; 1.5 is not an integer.
        constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
        const qint64 result = v.toInteger(sentinel);
        if (!v.isDouble() || (result == sentinel && v.toDouble() != static_cast<double>(sentinel)))
            fail(mistyped(key));
        return result;
    }

    QStringList stringList(const QString& key)
    {
        const QJsonValue v = required(key);
        if (error)
            return {};
        if (!v.isArray()) {
            fail(mistyped(key));
            return {};
        }
        QStringList result;
        // One element of another type rejects the whole list, and the error names the list's key.
        // An empty array is valid and gives an empty list.
        for (const QJsonValue& element : v.toArray()) {
            if (!element.isString()) {
                fail(mistyped(key));
                return {};
            }
            result.append(element.toString());
        }
        return result;
    }

    std::optional<QString> optionalString(const QString& key)
    {
        const QJsonValue v = m_object.value(key);
        // An absent key and an explicit null both mean not set. An empty string is a set value and
        // stays distinct from them.
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // A wrong type is a failure rather than an unset value, so damaged data is not silently
        // dropped. This read also runs after an earlier failure, but fail then keeps the first
        // error.
        if (!v.isString()) {
            fail(mistyped(key));
            return std::nullopt;
        }
        return v.toString();
    }

    QUuid uuid(const QString& key)
    {
        const QString text = string(key);
        if (error)
            return {};
        // Only the plain 36-character form, in either case.
        const QUuid id = QUuid::fromString(text);
        // Both tests are needed: QUuid also parses the form in braces, which has 38 characters,
        // and text that does not parse gives a null id.
        if (text.size() != 36 || id.isNull())
            fail(mistyped(key));
        return id;
    }

    QDateTime date(const QString& key)
    {
        const QJsonValue v = required(key);
        if (error)
            return {};
        if (m_dates == PowerMode::DateEncoding::referenceSeconds) {
            // A value that is not a number and a number that cannot be turned into a date both end
            // up empty here and share one error.
            const auto moment = v.isDouble() ? Identifiers::dateFromReferenceSeconds(v.toDouble()) : std::nullopt;
            if (!moment) {
                fail(mistyped(key));
                return {};
            }
            return *moment;
        }
        // A value that is not text becomes an invalid date, so the single test below covers both a
        // wrong type and unreadable text.
        const QDateTime parsed = v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODate) : QDateTime();
        if (!parsed.isValid()) {
            fail(mistyped(key));
            return {};
        }
        // Brought to UTC, so 12:00 with offset +02:00 is returned as 10:00 UTC. Text without an
        // offset is read by Qt as local time first.
        return parsed.toUTC();
    }

private:
    QJsonValue required(const QString& key)
    {
        if (error)
            return {};
        // Looking the key up with constFind tells an absent key from a stored null, which value()
        // followed by a null test would not.
        const auto it = m_object.constFind(key);
        if (it == m_object.constEnd()) {
            fail(missingKey(key));
            return {};
        }
        return it.value();
    }

    // Later failures are ignored: if "id" is malformed and "name" is missing, the error is about
    // "id", which is read first.
    void fail(Error e)
    {
        if (!error)
            error = std::move(e);
    }

    // Held by reference, so the object must outlive the reader. In fromJson it does, as the reader
    // is local to the call.
    const QJsonObject& m_object;
    PowerMode::DateEncoding m_dates;
};

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    // An unset value leaves its key out instead of writing null; optionalString reads that back as
    // unset.
    if (value)
        object.insert(key, *value);
}

} // namespace

// Required keys are written even when their value is empty, zero or false, because fromJson
// rejects an object that lacks one. A new required field therefore makes data saved earlier
// undecodable, while an optional one does not.
QJsonObject PowerMode::toJson(DateEncoding dates) const
{
    QJsonObject o;
    o.insert("id", Identifiers::uuidString(id));
    o.insert("name", name);
    o.insert("emoji", emoji);
    o.insert("isEnabled", isEnabled);
    o.insert("priority", priority);
    o.insert("appBundleIdentifiers", QJsonArray::fromStringList(appBundleIdentifiers));
    o.insert("websitePatterns", QJsonArray::fromStringList(websitePatterns));
    o.insert("useWhisper", useWhisper);
    insertOptional(o, "whisperModelSize", whisperModelSize);
    insertOptional(o, "cloudModelId", cloudModelId);
    insertOptional(o, "preferredLanguage", preferredLanguage);
    o.insert("aiEnhancementEnabled", aiEnhancementEnabled);
    insertOptional(o, "enhancementModel", enhancementModel);
    insertOptional(o, "customEnhancementPrompt", customEnhancementPrompt);
    o.insert("autoSendEnabled", autoSendEnabled);
    o.insert("useShiftReturn", useShiftReturn);
    insertOptional(o, "postTranscriptionCommand", postTranscriptionCommand);
    o.insert("dateCreated", encodeDate(dateCreated, dates));
    o.insert("dateModified", encodeDate(dateModified, dates));
    o.insert("useCount", useCount);
    return o;
}

Expected<PowerMode> PowerMode::fromJson(const QJsonObject& object, DateEncoding dates)
{
    // The reads run in the order written, which decides which error is reported when several keys
    // are wrong. Keys not read here are ignored, and the defaults in the struct never stand in for
    // a missing required key.
    Reader r(object, dates);
    PowerMode m;
    m.id = r.uuid("id");
    m.name = r.string("name");
    m.emoji = r.string("emoji");
    m.isEnabled = r.boolean("isEnabled");
    m.priority = r.integer("priority");
    m.appBundleIdentifiers = r.stringList("appBundleIdentifiers");
    m.websitePatterns = r.stringList("websitePatterns");
    m.useWhisper = r.boolean("useWhisper");
    m.whisperModelSize = r.optionalString("whisperModelSize");
    m.cloudModelId = r.optionalString("cloudModelId");
    m.preferredLanguage = r.optionalString("preferredLanguage");
    m.aiEnhancementEnabled = r.boolean("aiEnhancementEnabled");
    m.enhancementModel = r.optionalString("enhancementModel");
    m.customEnhancementPrompt = r.optionalString("customEnhancementPrompt");
    m.autoSendEnabled = r.boolean("autoSendEnabled");
    m.useShiftReturn = r.boolean("useShiftReturn");
    m.postTranscriptionCommand = r.optionalString("postTranscriptionCommand");
    m.dateCreated = r.date("dateCreated");
    m.dateModified = r.date("dateModified");
    m.useCount = r.integer("useCount");
    // Tested once, after the last read. Until then the profile may hold placeholders, so it is
    // returned only when no read has failed.
    if (r.error)
        return unexpected(*r.error);
    return m;
}

QJsonArray PowerMode::encodeList(const QList<PowerMode>& modes, DateEncoding dates)
{
    QJsonArray array;
    for (const PowerMode& mode : modes)
        array.append(mode.toJson(dates));
    return array;
}

// Keeps the order of the array and stops at the first element that fails, passing on its error
// without the position. An empty array gives an empty list, not an error.
Expected<QList<PowerMode>> PowerMode::decodeList(const QJsonArray& array, DateEncoding dates)
{
    QList<PowerMode> modes;
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return unexpected(Error(QStringLiteral("Power mode list holds a value that is not an object")));
        auto mode = fromJson(element.toObject(), dates);
        if (!mode)
            return unexpected(mode.error());
        modes.append(std::move(mode.value()));
    }
    return modes;
}

Expected<QList<PowerMode>> PowerMode::decodeList(const QByteArray& json, DateEncoding dates)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Bad syntax is reported with the parser's own text. Valid JSON whose top level is something
    // else, such as a single profile not wrapped in an array, gets the separate error below.
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(Error(parseError.errorString()));
    if (!document.isArray())
        return unexpected(Error(QStringLiteral("Power mode list is not an array")));
    return decodeList(document.array(), dates);
}

namespace {

PowerMode makePreset(const QString& name, const QString& emoji, qint64 priority, QStringList apps, QStringList websites,
    std::optional<QString> whisperSize, std::optional<QString> cloudModel, bool enhancement,
    std::optional<QString> prompt, bool autoSend, const QDateTime& now)
{
    PowerMode m;
    // A random id, so the same preset has a different id in each run of the program and cannot be
    // matched by id with a copy saved earlier.
    m.id = QUuid::createUuid();
    m.name = name;
    m.emoji = emoji;
    m.isEnabled = true;
    m.priority = priority;
    m.appBundleIdentifiers = std::move(apps);
    m.websitePatterns = std::move(websites);
    m.useWhisper = true;
    // Each preset passes either a local size or a cloud model and leaves the other unset;
    // useWhisper is true in both cases.
    m.whisperModelSize = std::move(whisperSize);
    m.cloudModelId = std::move(cloudModel);
    m.aiEnhancementEnabled = enhancement;
    // The model is set only together with enhancement, so Quick Notes, the one preset without it,
    // has no enhancement model and no prompt. The preferred language and the command stay unset in
    // all presets.
    if (enhancement)
        m.enhancementModel = QStringLiteral("sayloren-hosted");
    m.customEnhancementPrompt = std::move(prompt);
    m.autoSendEnabled = autoSend;
    m.useShiftReturn = false;
    m.dateCreated = now;
    m.dateModified = now;
    m.useCount = 0;
    return m;
}

QList<PowerMode> buildPresets()
{
    // Read once, so all the presets share one creation and modification date.
    const QDateTime now = Clock::shared().now();
    const QString groqTurbo = QStringLiteral("groq-whisper-large-v3-turbo");
    // The list is not sorted by priority: the values run 80, 90, 70, 40, 60. A caller that needs
    // them ranked has to sort.
    return {
        makePreset("Slack Messages", "💬", 80, { "com.tinyspeck.slackmacgap" }, { "*.slack.com" }, std::nullopt,
            groqTurbo, true, QStringLiteral("Format like a casual chat message. Keep it conversational and concise."),
            true, now),
        makePreset("Code & Technical", "💻", 90,
            { "com.microsoft.VSCode", "com.apple.dt.Xcode", "com.jetbrains.intellij", "com.sublimetext.4" },
            { "*.github.com", "*.stackoverflow.com" }, std::nullopt, groqTurbo, true,
            QStringLiteral("Maintain technical accuracy. Preserve code-related terms, variable names, and technical "
                           "jargon exactly as spoken. Format code blocks with proper syntax."),
            false, now),
        makePreset("Email & Documents", "📧", 70,
            { "com.apple.mail", "com.microsoft.Outlook", "com.google.Chrome.app.Gmail" },
            { "mail.google.com", "outlook.com", "*.notion.so" }, QStringLiteral("base"), std::nullopt, true,
            QStringLiteral("Use professional, formal tone. Proper grammar, complete sentences. Format as clear "
                           "paragraphs suitable for business communication."),
            false, now),
        makePreset("Quick Notes", "📝", 40, { "com.apple.Notes", "md.obsidian", "com.bear-writer.Bear" }, {},
            QStringLiteral("tiny"), std::nullopt, false, std::nullopt, false, now),
        makePreset("Social Media", "📱", 60, { "com.electron.whatsapp", "com.telegram.desktop" },
            { "*.twitter.com", "*.x.com", "*.linkedin.com", "*.facebook.com" }, std::nullopt, groqTurbo, true,
            QStringLiteral("Format like a modern social media post. Short lines, natural breaks, emoji-friendly. "
                           "Casual and engaging tone."),
            true, now),
    };
}

} // namespace

const QList<PowerMode>& PowerMode::presets()
{
    // Built on the first call, so the dates are those of first use and not of program start.
    // Initialisation of a local static runs only once even with several threads, and the returned
    // reference stays valid until static destruction at exit.
    static const QList<PowerMode> list = buildPresets();
    return list;
}
