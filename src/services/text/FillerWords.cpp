#include "services/text/FillerWords.h"

#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace {

QString fillerKey(const QString& word)
{
    return word.trimmed().toLower();
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    return text.mid(start, end - start);
}

// Compiled once per pattern: the filler patterns change only when the user's list does.
QRegularExpression fillerPattern(const QString& pattern, bool caseInsensitive)
{
    thread_local QHash<QString, QRegularExpression> cache;
    const QString key = (caseInsensitive ? QStringLiteral("i:") : QStringLiteral("s:")) + pattern;
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression expression(pattern, options);
    expression.optimize();
    // Bounded: every edit of the user's list makes new patterns.
    if (cache.size() > 64)
        cache.clear();
    cache.insert(key, expression);
    return expression;
}

// Replaces every match by `replacement`, where "\1" in a replacement of ours stands for group 1.
QString replaceFillerPattern(
    const QString& text, const QString& pattern, const QString& replacement, bool caseInsensitive = false)
{
    const QRegularExpression expression = fillerPattern(pattern, caseInsensitive);
    if (!expression.isValid())
        return text;
    return QString(text).replace(expression, replacement);
}

bool isTrimmedForGuard(QChar c)
{
    return c.isSpace() || c.isPunct();
}

} // namespace

const QStringList& FillerWords::builtInFillers()
{
    static const QStringList list { QStringLiteral("uh"), QStringLiteral("uhh"), QStringLiteral("uhhh"),
        QStringLiteral("um"), QStringLiteral("umm"), QStringLiteral("ummm"), QStringLiteral("erm"),
        QStringLiteral("er"), QStringLiteral("ermm"), QStringLiteral("ah"), QStringLiteral("ahh"),
        QStringLiteral("hmm"), QStringLiteral("hmmm"), QStringLiteral("mm"), QStringLiteral("mmm"),
        QStringLiteral("uh-huh"), QStringLiteral("ehm") };
    return list;
}

FillerWords::FillerWords(UserDefaults& defaults, QObject* parent)
    : FillerWordManager(parent)
    , m_defaults(defaults)
{
    loadCustomFillers();
}

void FillerWords::loadCustomFillers()
{
    QStringList kept;
    for (const QString& entry : m_defaults.stringArray(defaultsKey).value_or(QStringList {}))
        if (!trimSpacesAndTabs(entry).isEmpty())
            kept << entry;
    m_customFillers = kept;
}

bool FillerWords::addCustomFiller(const QString& word)
{
    const QString key = fillerKey(word);
    if (key.isEmpty() || builtInFillers().contains(key) || m_customFillers.contains(key))
        return false;
    m_customFillers << key;
    m_defaults.setStringList(defaultsKey, m_customFillers);
    return true;
}

bool FillerWords::removeCustomFiller(const QString& word)
{
    if (m_customFillers.removeAll(fillerKey(word)) == 0)
        return false;
    m_defaults.setStringList(defaultsKey, m_customFillers);
    return true;
}

QString FillerWords::fillerAlternation() const
{
    QStringList entries;
    for (const QString& entry : builtInFillers() + m_customFillers) {
        const QString trimmed = trimSpacesAndTabs(entry);
        if (!trimmed.isEmpty())
            entries << trimmed;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
        return TextMetrics::graphemeCount(a) > TextMetrics::graphemeCount(b);
    });
    QStringList escaped;
    for (const QString& entry : entries)
        escaped << QRegularExpression::escape(entry);
    return escaped.join(QLatin1Char('|'));
}

QString FillerWords::removeFillers(const QString& text) const
{
    qsizetype start = 0, end = text.size();
    while (start < end && isTrimmedForGuard(text.at(start)))
        ++start;
    while (end > start && isTrimmedForGuard(text.at(end - 1)))
        --end;
    const QString core = text.mid(start, end - start);
    for (const QString& entry : builtInFillers() + m_customFillers)
        if (core.compare(entry, Qt::CaseInsensitive) == 0)
            return text;

    const QString alt = fillerAlternation();
    QString result = text;
    result
        = replaceFillerPattern(result, QStringLiteral("\\s*,\\s*(?:%1)\\s*,\\s*").arg(alt), QStringLiteral(", "), true);
    result = replaceFillerPattern(result, QStringLiteral(",\\s*(?:%1)\\b").arg(alt), QString(), true);
    result = replaceFillerPattern(result, QStringLiteral("\\b(?:%1)\\s*,\\s*").arg(alt), QString(), true);
    result = replaceFillerPattern(result, QStringLiteral("\\b(?:%1)\\b").arg(alt), QStringLiteral(" "), true);

    const QRegularExpression nextToComma
        = fillerPattern(QStringLiteral("\\b(?:%1)\\b\\s*,|,\\s*\\b(?:%1)\\b").arg(alt), true);
    if (nextToComma.isValid() && nextToComma.match(text).hasMatch())
        result = replaceFillerPattern(result, QStringLiteral(",\\s+(?=[\\p{L}\\p{N}])"), QStringLiteral(" "));
    return result;
}

QString FillerWords::cleanupPunctuationOf(const QString& text)
{
    QString result = text;
    result = replaceFillerPattern(result, QStringLiteral("\\s*,\\s*,"), QStringLiteral(","));
    result = replaceFillerPattern(result, QStringLiteral(",\\s*(?=[.!?])"), QString());
    // A space the recognizer or a removed filler left before a mark goes.
    result = replaceFillerPattern(result, QStringLiteral("[ \\t]+([,.!?;:])"), QStringLiteral("\\1"));
    result = replaceFillerPattern(result, QStringLiteral("([.!?])\\1{1,}"), QStringLiteral("\\1"));
    result = replaceFillerPattern(result, QStringLiteral("\\s{2,}"), QStringLiteral(" "));
    result = replaceFillerPattern(result, QStringLiteral("^[\\s,;:]+"), QString());
    result = replaceFillerPattern(result, QStringLiteral("\\.\\s*,"), QStringLiteral("."));
    result = replaceFillerPattern(result, QStringLiteral(",\\s*$"), QString());
    return result;
}

QString FillerWords::capitalizeSentencesOf(const QString& text)
{
    static const QRegularExpression sentenceStart(QStringLiteral("(^|[.!?]\\s+)([a-z])"));
    QString result = text;
    QList<qsizetype> positions;
    QRegularExpressionMatchIterator it = sentenceStart.globalMatch(text);
    while (it.hasNext())
        positions << it.next().capturedStart(2);
    for (auto position = positions.crbegin(); position != positions.crend(); ++position)
        result[*position] = result.at(*position).toUpper();
    return result;
}
