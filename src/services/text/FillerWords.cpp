#include "services/text/FillerWords.h"

#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/text/TextPatterns.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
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

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The marks after a filler: Latin ones only where a space follows (".env" and "-5" begin words),
// the ellipsis and CJK ones, which take no space, always.
const QString kMarksAfterFiller = QStringLiteral("(?:[,.!?;:\\-\\x{2013}\\x{2014}]+(?=\\s)|[\\x{2026}\\x{3001}\\x{3002}"
                                                 "\\x{FF0C}\\x{FF01}\\x{FF1F}\\x{FF1B}\\x{FF1A}]+)");

// Letters written without spaces, CJK punctuation and full-width forms: text set without spaces.
bool isUnspacedContext(char32_t c)
{
    // The ellipsis and the dash are written doubled and without spaces in Chinese: "……", "——".
    return TextMetrics::isWrittenWithoutSpaces(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)
        || c == U'\u2026' || c == U'\u2014';
}

// Every match of `pattern` whose group "filler" stands as a whole word, replaced by what `replace`
// makes of it; `replace` may widen the replaced range [from, to) over the spaces around the match.
template <typename Replace> QString replaceWholeFillers(const QString& text, const QString& pattern, Replace replace)
{
    const QRegularExpression expression = fillerPattern(pattern, true);
    const QList<QRegularExpressionMatch> matches
        = TextPatterns::wholeWordMatches(text, expression, QStringLiteral("filler"));
    if (matches.isEmpty())
        return text;
    QString result;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : matches) {
        qsizetype from = match.capturedStart(), to = match.capturedEnd();
        const QString replacement = replace(text, from, to);
        from = std::max(from, copied);
        result += QStringView(text).mid(copied, from - copied);
        result += replacement;
        copied = std::max(to, copied);
    }
    result += QStringView(text).mid(copied);
    return result;
}

// Spaces the recognizer or a removed filler left before marks that end a word ("wait ?", "so ,")
// go. Marks that begin a word (".env", ":)") keep their space, and so does a mark said between two
// numbers ("2 . 5"), which may be a decimal point as well as a full stop.
QString removeSpaceBeforeClosingMarks(const QString& text)
{
    const auto isMark = [](QChar c) { return QStringView(u",.!?;:").contains(c); };
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isSpaceOrTab(text.at(i))) {
            result += text.at(i++);
            continue;
        }
        qsizetype marksStart = i;
        while (marksStart < text.size() && isSpaceOrTab(text.at(marksStart)))
            ++marksStart;
        qsizetype marksEnd = marksStart;
        while (marksEnd < text.size() && isMark(text.at(marksEnd)))
            ++marksEnd;
        bool closes = marksEnd > marksStart && (marksEnd == text.size() || text.at(marksEnd).isSpace());
        if (closes && i > 0 && text.at(i - 1).isDigit()) {
            qsizetype next = marksEnd;
            while (next < text.size() && text.at(next).isSpace())
                ++next;
            closes = next == text.size() || !text.at(next).isDigit();
        }
        if (!closes)
            result += QStringView(text).mid(i, marksStart - i);
        i = marksStart;
    }
    return result;
}

} // namespace

const QStringList& FillerWordManager::builtInFillers()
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

int FillerWords::addCustomFillers(const QStringList& words)
{
    QSet<QString> known(m_customFillers.cbegin(), m_customFillers.cend());
    int added = 0;
    for (const QString& word : words) {
        const QString key = fillerKey(word);
        if (key.isEmpty() || builtInFillers().contains(key) || known.contains(key))
            continue;
        known.insert(key);
        m_customFillers << key;
        ++added;
    }
    if (added > 0)
        m_defaults.setStringList(defaultsKey, m_customFillers);
    return added;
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

    // A filler stands at word edges: where a word character meets another character (\b, but with
    // combining marks inside words), or where a letter written without spaces touches it, which the
    // word segmentation judges.
    const QString edge = QStringLiteral("(?:(?<=%1)(?!%1)|(?<!%1)(?=%1)|(?<=%2)|(?=%2))")
                             .arg(TextPatterns::wordCharacterClass, TextPatterns::unspacedLetterClass);
    const QString filler = QStringLiteral("%1(?<filler>%2)%1").arg(edge, fillerAlternation());
    const auto replacedBy = [](const QString& replacement) {
        return [replacement](const QString&, qsizetype&, qsizetype&) { return replacement; };
    };

    QString result = text;
    // A filler that starts a sentence takes the marks after it along, spaced or not, so no sentence
    // begins with a stray ". ". After a Latin sentence mark the space before the next sentence stays.
    const QString sentenceStart = QStringLiteral("(?:^\\s*|(?<=[.!?])\\s+|(?<=[\\x{3002}\\x{FF01}\\x{FF1F}])\\s*)");
    for (QString before; before != result;) {
        before = result;
        result = replaceWholeFillers(result,
            QStringLiteral("%1%2(?:\\s*%3)+\\s*(?=\\S)").arg(sentenceStart, filler, kMarksAfterFiller),
            [](const QString& subject, qsizetype& from, qsizetype&) {
                return from > 0 && QStringView(u".!?").contains(subject.at(from - 1)) ? QStringLiteral(" ") : QString();
            });
    }
    result = replaceWholeFillers(
        result, QStringLiteral("\\s*,\\s*%1\\s*,\\s*").arg(filler), replacedBy(QStringLiteral(", ")));
    // The same between the commas of Chinese and Japanese, which take no space: the first one stays.
    result
        = replaceWholeFillers(result, QStringLiteral("[\\x{FF0C}\\x{3001}]\\s*%1\\s*[\\x{FF0C}\\x{3001}]").arg(filler),
            [](const QString& subject, qsizetype& from, qsizetype&) { return QString(subject.at(from)); });
    result = replaceWholeFillers(result, QStringLiteral(",\\s*%1").arg(filler), replacedBy(QString()));
    result = replaceWholeFillers(result, QStringLiteral("%1\\s*,\\s*").arg(filler), replacedBy(QString()));
    result = replaceWholeFillers(result, filler, [](const QString& subject, qsizetype& from, qsizetype& to) {
        // Between two characters of a script written without spaces, a space would split the
        // sentence: the filler goes with the spaces around it. So it does where it was glued to such
        // a character on both sides ("3嗯个", "Python嗯写"): that text was set without spaces.
        qsizetype left = from, right = to;
        while (left > 0 && isSpaceOrTab(subject.at(left - 1)))
            --left;
        while (right < subject.size() && isSpaceOrTab(subject.at(right)))
            ++right;
        if (left == 0 || right == subject.size())
            return QStringLiteral(" ");
        const bool unspacedBefore = isUnspacedContext(TextMetrics::codePointBefore(subject, left));
        const bool unspacedAfter = isUnspacedContext(TextMetrics::codePointAt(subject, right));
        const bool glued = left == from && right == to;
        if (!(unspacedBefore && unspacedAfter) && !(glued && (unspacedBefore || unspacedAfter)))
            return QStringLiteral(" ");
        from = left;
        to = right;
        return QString();
    });

    const auto nextToComma = [&](const QString& pattern) {
        return !TextPatterns::wholeWordMatches(text, fillerPattern(pattern, true), QStringLiteral("filler")).isEmpty();
    };
    if (nextToComma(QStringLiteral("%1\\s*,").arg(filler)) || nextToComma(QStringLiteral(",\\s*%1").arg(filler)))
        result = replaceFillerPattern(result, QStringLiteral(",\\s+(?=[\\p{L}\\p{N}])"), QStringLiteral(" "));
    return result;
}

QString FillerWords::cleanupPunctuationOf(const QString& text)
{
    QString result = text;
    result = replaceFillerPattern(result, QStringLiteral("\\s*,\\s*,"), QStringLiteral(","));
    result = replaceFillerPattern(result, QStringLiteral(",\\s*(?=[.!?])"), QString());
    result = removeSpaceBeforeClosingMarks(result);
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
