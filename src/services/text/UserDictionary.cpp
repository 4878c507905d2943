#include "services/text/UserDictionary.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/text/DictionaryEntries.h"
#include "services/text/TextPatterns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using DictionaryEntries::DateForm;

namespace {

QByteArray compactJson(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The stored list, or nothing when it is absent or does not decode as a JSON array.
std::optional<QJsonValue> storedArray(UserDefaults& defaults, const QString& key)
{
    const std::optional<QByteArray> data = defaults.data(key);
    if (!data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue(document.array());
}

// Keeps what the user had under a side key, so a list that no longer decodes is not lost when
// the defaults or a later save replace it; an earlier list kept there stays too. The side key, empty
// when the key held nothing.
QString keepUnreadable(UserDefaults& defaults, const QString& key)
{
    return defaults.keepAside(key);
}

} // namespace

UserDictionary::UserDictionary(UserDefaults& defaults, Clock& clock, QObject* parent)
    : DictionaryManager(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    const QJsonValue stored = m_defaults.value(phoneticMatchingKey);
    m_phoneticMatchingEnabled = stored.isBool() ? stored.toBool() : true;
    rebuildMatcher();
    loadDictionary();
    rebuildMatcher();
}

void UserDictionary::rebuildMatcher()
{
    m_matcher = std::make_unique<SoundAlikeMatcher>(m_correctSpellings, kMatcherMinimumScore);
}

void UserDictionary::setWordReplacements(const QList<WordReplacement>& list)
{
    m_wordReplacements = list;
    emit wordReplacementsChanged();
}

void UserDictionary::setCorrectSpellings(const QList<CorrectSpelling>& list)
{
    m_correctSpellings = list;
    rebuildMatcher();
    emit correctSpellingsChanged();
}

void UserDictionary::setPhoneticMatchingEnabled(bool enabled)
{
    m_phoneticMatchingEnabled = enabled;
    m_defaults.setBool(phoneticMatchingKey, enabled);
    rebuildMatcher();
    emit phoneticMatchingEnabledChanged();
}

void UserDictionary::addWordReplacement(const WordReplacement& entry)
{
    QList<WordReplacement> list = m_wordReplacements;
    list.append(entry);
    setWordReplacements(list);
    saveWordReplacements();
}

void UserDictionary::removeWordReplacement(const QUuid& id)
{
    QList<WordReplacement> list = m_wordReplacements;
    list.removeIf([&id](const WordReplacement& entry) { return entry.id == id; });
    setWordReplacements(list);
    saveWordReplacements();
}

void UserDictionary::toggleWordReplacement(const QUuid& id)
{
    QList<WordReplacement> list = m_wordReplacements;
    for (WordReplacement& entry : list) {
        if (entry.id == id) {
            entry.isEnabled = !entry.isEnabled;
            setWordReplacements(list);
            saveWordReplacements();
            return;
        }
    }
}

// A phrase that does not occur in the text at all cannot match as a whole word; skipping it saves
// compiling an expression per dictionary entry on every dictation.
static bool mayOccurIn(const QString& text, const QString& phrase, bool caseSensitive)
{
    return text.contains(phrase, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

QString UserDictionary::applyWordReplacements(const QString& text) const
{
    QString result = text;
    for (const WordReplacement& entry : m_wordReplacements) {
        if (!entry.isEnabled || !mayOccurIn(result, entry.spokenForm, entry.caseSensitive))
            continue;
        result = TextPatterns::replaceWholeWords(result, entry.spokenForm, entry.caseSensitive, entry.writtenForm);
    }
    return result;
}

void UserDictionary::addCorrectSpelling(const CorrectSpelling& entry)
{
    QList<CorrectSpelling> list = m_correctSpellings;
    list.append(entry);
    setCorrectSpellings(list);
    saveCorrectSpellings();
}

void UserDictionary::removeCorrectSpelling(const QUuid& id)
{
    QList<CorrectSpelling> list = m_correctSpellings;
    list.removeIf([&id](const CorrectSpelling& entry) { return entry.id == id; });
    setCorrectSpellings(list);
    saveCorrectSpellings();
}

void UserDictionary::toggleCorrectSpelling(const QUuid& id)
{
    QList<CorrectSpelling> list = m_correctSpellings;
    for (CorrectSpelling& entry : list) {
        if (entry.id == id) {
            entry.isEnabled = !entry.isEnabled;
            setCorrectSpellings(list);
            saveCorrectSpellings();
            return;
        }
    }
}

// Letters, numbers and the underscore, judged per UTF-16 unit: surrogates, marks and letters of
// scripts written without spaces end a token, so tokens are never longer than whole words.
static bool isTokenUnit(QChar c)
{
    return (c.isLetterOrNumber() || c == QLatin1Char('_')) && !TextMetrics::isWrittenWithoutSpaces(c.unicode());
}

// The case-folded tokens of a text.
static QSet<QString> foldedWordTokens(const QString& folded)
{
    QSet<QString> tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        const bool inToken = i < folded.size() && isTokenUnit(folded.at(i));
        if (inToken && start < 0) {
            start = i;
        } else if (!inToken && start >= 0) {
            tokens.insert(folded.mid(start, i - start));
            start = -1;
        }
    }
    return tokens;
}

// A whole-word match of a phrase that starts with a letter or number begins at a whole token of the
// text equal to the phrase's first token; without one, no expression needs to be built.
static bool mayMatchWholeWord(const QString& folded, const QSet<QString>& tokens, const QString& phrase)
{
    const QString foldedPhrase = phrase.toCaseFolded();
    if (foldedPhrase.isEmpty() || !isTokenUnit(foldedPhrase.at(0)))
        return folded.contains(foldedPhrase);
    qsizetype end = 0;
    while (end < foldedPhrase.size() && isTokenUnit(foldedPhrase.at(end)))
        ++end;
    return tokens.contains(foldedPhrase.left(end));
}

QString UserDictionary::applyCorrectSpellings(const QString& text) const
{
    QString result = text;
    QString folded = result.toCaseFolded();
    QSet<QString> tokens = foldedWordTokens(folded);
    for (const CorrectSpelling& entry : m_correctSpellings) {
        if (!entry.isEnabled)
            continue;
        for (const QString& variation : entry.variations) {
            if (!mayMatchWholeWord(folded, tokens, variation))
                continue;
            result = TextPatterns::replaceWholeWords(result, variation, false, entry.word);
            folded = result.toCaseFolded();
            tokens = foldedWordTokens(folded);
        }
    }
    return result;
}

void UserDictionary::saveWordReplacements()
{
    m_defaults.setData(replacementsKey,
        compactJson(DictionaryEntries::encodeReplacements(m_wordReplacements, DateForm::referenceSeconds)));
}

void UserDictionary::saveCorrectSpellings()
{
    m_defaults.setData(
        spellingsKey, compactJson(DictionaryEntries::encodeSpellings(m_correctSpellings, DateForm::referenceSeconds)));
}

void UserDictionary::loadDictionary()
{
    const std::optional<QJsonValue> replacements = storedArray(m_defaults, replacementsKey);
    const auto decodedReplacements = replacements
        ? DictionaryEntries::decodeReplacements(*replacements, DateForm::referenceSeconds)
        : std::nullopt;
    if (decodedReplacements) {
        QList<WordReplacement> read = *decodedReplacements;
        const bool renamed = Identifiers::giveRepeatedIdsTheirOwn(read);
        setWordReplacements(read);
        if (renamed)
            saveWordReplacements();
    } else {
        keepUnreadable(m_defaults, replacementsKey);
        const QDateTime now = m_clock.now();
        QList<WordReplacement> defaults;
        for (const auto& [spoken, written] :
            { std::pair { "btw", "by the way" }, { "fyi", "for your information" }, { "asap", "as soon as possible" } })
            defaults.append(
                { QUuid::createUuid(), QString::fromLatin1(spoken), QString::fromLatin1(written), false, true, now });
        setWordReplacements(defaults);
        saveWordReplacements();
    }

    const std::optional<QJsonValue> spellings = storedArray(m_defaults, spellingsKey);
    const auto decodedSpellings
        = spellings ? DictionaryEntries::decodeSpellings(*spellings, DateForm::referenceSeconds) : std::nullopt;
    if (decodedSpellings) {
        QList<CorrectSpelling> read = *decodedSpellings;
        const bool renamed = Identifiers::giveRepeatedIdsTheirOwn(read);
        setCorrectSpellings(read);
        if (renamed)
            saveCorrectSpellings();
    } else if (!keepUnreadable(m_defaults, spellingsKey).isEmpty()) {
        // Also a stored value that is no list at all. With its copy kept, the key holds the list in
        // use, as the replacements' does: the unreadable one is then in one place only, the copy.
        saveCorrectSpellings();
    }
    seedDefaultSpellings();
}

void UserDictionary::seedDefaultSpellings()
{
    if (m_defaults.boolValue(seededKey))
        return;
    const QDateTime now = m_clock.now();
    const QList<CorrectSpelling> builtIns {
        { QUuid::createUuid(), QStringLiteral("Sayloren"),
            { QStringLiteral("say loren"), QStringLiteral("saylorn"), QStringLiteral("sa loren") }, true, now },
        { QUuid::createUuid(), whisperPackageName, { QStringLiteral("whisper cpp") }, true, now },
        { QUuid::createUuid(), QStringLiteral("Parakeet"), { QStringLiteral("para keet"), QStringLiteral("parrakeet") },
            true, now },
    };
    bool appended = false;
    for (const CorrectSpelling& builtIn : builtIns) {
        const QString key = builtIn.word.toLower();
        const bool exists = std::any_of(m_correctSpellings.cbegin(), m_correctSpellings.cend(),
            [&key](const CorrectSpelling& entry) { return entry.word.toLower() == key; });
        if (exists)
            continue;
        QList<CorrectSpelling> list = m_correctSpellings;
        list.append(builtIn);
        setCorrectSpellings(list);
        appended = true;
    }
    if (appended)
        saveCorrectSpellings();
    m_defaults.setBool(seededKey, true);
}

QJsonObject UserDictionary::encodeExport(const DictionaryExport& document)
{
    return QJsonObject {
        { QStringLiteral("version"), document.version },
        { QStringLiteral("exportDate"), DictionaryEntries::encodeDate(document.exportDate, DateForm::iso8601) },
        { QStringLiteral("wordReplacements"),
            DictionaryEntries::encodeReplacements(document.wordReplacements, DateForm::iso8601) },
        { QStringLiteral("correctSpellings"),
            DictionaryEntries::encodeSpellings(document.correctSpellings, DateForm::iso8601) },
    };
}

std::optional<UserDictionary::DictionaryExport> UserDictionary::decodeExport(const QJsonObject& object)
{
    const QJsonValue version = object.value(QStringLiteral("version"));
    const auto date = DictionaryEntries::decodeDate(object.value(QStringLiteral("exportDate")), DateForm::iso8601);
    const auto replacements
        = DictionaryEntries::decodeReplacements(object.value(QStringLiteral("wordReplacements")), DateForm::iso8601);
    const auto spellings
        = DictionaryEntries::decodeSpellings(object.value(QStringLiteral("correctSpellings")), DateForm::iso8601);
    if (!version.isString() || !date || !replacements || !spellings)
        return std::nullopt;
    return DictionaryExport { version.toString(), *date, *replacements, *spellings };
}

QByteArray UserDictionary::exportDictionary() const
{
    // QJsonObject keeps its keys sorted, so the file lists them in ascending order.
    return QJsonDocument(encodeExport(makeExport())).toJson(QJsonDocument::Indented);
}

UserDictionary::DictionaryExport UserDictionary::makeExport() const
{
    const DictionaryExport document { QStringLiteral("1.0"), m_clock.now(), m_wordReplacements, m_correctSpellings };
    // Round trip through the written form, so the value carries whole-second dates as a reader gets them.
    return *decodeExport(encodeExport(document));
}

UserDictionary::MergeCounts UserDictionary::mergeEntries(const DictionaryExport& document)
{
    MergeCounts counts;
    QSet<QUuid> usedIds;
    for (const WordReplacement& entry : m_wordReplacements)
        usedIds.insert(entry.id);
    for (const CorrectSpelling& entry : m_correctSpellings)
        usedIds.insert(entry.id);
    // Two entries with one id would make remove take both and toggle flip the wrong one.
    auto freshId = [&usedIds](QUuid id) {
        while (usedIds.contains(id))
            id = QUuid::createUuid();
        usedIds.insert(id);
        return id;
    };
    QList<WordReplacement> replacements = m_wordReplacements;
    QList<CorrectSpelling> spellings = m_correctSpellings;
    QSet<QString> spokenKeys;
    for (const WordReplacement& entry : replacements)
        spokenKeys.insert(entry.spokenForm.toLower());
    QSet<QString> wordKeys;
    for (const CorrectSpelling& entry : spellings)
        wordKeys.insert(entry.word.toLower());

    for (WordReplacement entry : document.wordReplacements) {
        // A blank spoken form would match between any two punctuation marks of every dictation.
        if (entry.spokenForm.trimmed().isEmpty())
            continue;
        const QString key = entry.spokenForm.toLower();
        if (spokenKeys.contains(key))
            continue;
        spokenKeys.insert(key);
        entry.id = freshId(entry.id);
        replacements.append(entry);
        ++counts.replacementsAdded;
    }
    for (CorrectSpelling entry : document.correctSpellings) {
        if (entry.word.trimmed().isEmpty())
            continue;
        const QString key = entry.word.toLower();
        if (wordKeys.contains(key))
            continue;
        wordKeys.insert(key);
        entry.variations.removeIf([](const QString& variation) { return variation.trimmed().isEmpty(); });
        entry.id = freshId(entry.id);
        spellings.append(entry);
        ++counts.spellingsAdded;
    }
    // Set once: a file of thousands of entries must not rebuild the matcher and notify per entry.
    if (counts.replacementsAdded > 0)
        setWordReplacements(replacements);
    if (counts.spellingsAdded > 0)
        setCorrectSpellings(spellings);
    return counts;
}

UserDictionary::MergeCounts UserDictionary::mergeImport(const DictionaryExport& document)
{
    const MergeCounts counts = mergeEntries(document);
    if (counts.replacementsAdded > 0)
        saveWordReplacements();
    if (counts.spellingsAdded > 0)
        saveCorrectSpellings();
    return counts;
}

std::optional<UserDictionary::DictionaryFileError> UserDictionary::importDictionary(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    const auto document
        = (error.error == QJsonParseError::NoError && json.isObject()) ? decodeExport(json.object()) : std::nullopt;
    if (!document)
        return DictionaryFileError::unreadableDocument;
    mergeEntries(*document);
    saveWordReplacements();
    saveCorrectSpellings();
    return std::nullopt;
}
