#include "services/enhancement/EnhancementOutputSanitizer.h"

#include "core/TextMetrics.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Unicode properties make \s, \w and \b see all of Unicode, not only ASCII. The (*ANY) prefix
// makes ^ and $ treat every line terminator (CR, LF, CRLF, NEL, LS, PS, VT, FF) as a line end,
// as the patterns were written for.
QRegularExpression sanitizerPattern(const QString& pattern)
{
    return QRegularExpression(QStringLiteral("(*ANY)") + pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// Replaces every match by what `replacement` builds from it.
QString replaceSanitizerMatches(const QString& text, const QRegularExpression& pattern,
    const std::function<QString(const QRegularExpressionMatch&)>& replacement)
{
    if (!pattern.isValid())
        return text;
    auto it = pattern.globalMatch(text);
    // Most replies hold nothing to replace: they are handed on shared, not copied.
    if (!it.hasNext())
        return text;
    QString result;
    qsizetype copied = 0;
    while (it.hasNext()) {
        const auto match = it.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement(match);
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString removeSanitizerMatches(const QString& text, const QRegularExpression& pattern)
{
    return replaceSanitizerMatches(text, pattern, [](const QRegularExpressionMatch&) { return QString(); });
}

QString collapseBlankLineRuns(const QString& text)
{
    static const QRegularExpression runs = sanitizerPattern(QStringLiteral("\\n{3,}"));
    return replaceSanitizerMatches(text, runs, [](const QRegularExpressionMatch&) { return QStringLiteral("\n\n"); });
}

QString removePreamble(const QString& text)
{
    static const QRegularExpression preamble
        = sanitizerPattern(QStringLiteral("(?is)^\\s*(?:polished|output|result)\\s*:\\s*"
                                          "|^\\s*here\\s+is\\s+(?:the\\s+)?polished\\s+text\\s*:\\s*"));
    return removeSanitizerMatches(text, preamble);
}

// A tag block is an opening tag (optional white space after "<", a name of ASCII letters, digits,
// ':', '_' and '-' starting with a letter, anything up to the first '>'), the shortest stretch of
// anything, and a closing tag of the same name in any letter case (white space allowed after "</"
// and before ">"). Blocks are found from left to right and never overlap, so a reasoning block inside
// another block stays. Replies can be megabytes of tags, so each block is found in one pass over the
// text with an index of the closing tags: a pattern that searches the rest of the text again from
// every '<' takes minutes on them.

// A tag name character folded for comparing names without regard to case; 0 for a character a name
// cannot hold. The Kelvin sign and the long s are case variants of k and s.
char16_t foldedTagNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u':' || u == u'_' || u == u'-')
        return u;
    if (u >= u'A' && u <= u'Z')
        return char16_t(u - u'A' + u'a');
    if (u == 0x212A)
        return u'k';
    if (u == 0x017F)
        return u's';
    return 0;
}

bool isTagNameLetter(QChar c)
{
    const char16_t folded = foldedTagNameCharacter(c);
    return folded >= u'a' && folded <= u'z';
}

// A name may end inside a longer run of name characters only where a word ends; words are made of
// Unicode letters, numbers and '_'.
bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

bool isReasoningTagName(const QString& name)
{
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("reason")) || lower.contains(QLatin1String("think"));
}

// Every closing tag of a text, by its folded name, with where each one starts and ends.
class ClosingTags
{
public:
    explicit ClosingTags(const QString& text)
        : m_text(text)
    {
        const qsizetype size = text.size();
        for (qsizetype open = text.indexOf(QLatin1String("</")); open >= 0;
             open = text.indexOf(QLatin1String("</"), open + 1)) {
            qsizetype nameStart = open + 2;
            while (nameStart < size && text.at(nameStart).isSpace())
                ++nameStart;
            quint64 hash = 0;
            qsizetype nameEnd = nameStart;
            for (char16_t folded; nameEnd < size && (folded = foldedTagNameCharacter(text.at(nameEnd))) != 0; ++nameEnd)
                hash = extendHash(hash, folded);
            qsizetype close = nameEnd;
            while (close < size && text.at(close).isSpace())
                ++close;
            if (nameEnd == nameStart || close >= size || text.at(close) != QLatin1Char('>'))
                continue;
            const QStringView name = QStringView(text).sliced(nameStart, nameEnd - nameStart);
            Name* entry = find(name, hash);
            if (!entry) {
                entry = &m_names.emplace_back(Name { nameStart, name.size(), {}, 0 });
                m_byHash.emplace(hash, m_names.size() - 1);
            }
            entry->tags.push_back({ open, close + 1 });
        }
    }

    bool isEmpty() const { return m_names.empty(); }

    // The end of the first closing tag of `name` that starts after `position`, or -1. Across calls
    // `position` never decreases, so each name's list is walked once in all.
    qsizetype firstEndAfter(QStringView name, quint64 hash, qsizetype position)
    {
        const auto [first, last] = m_byHash.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            Name& entry = m_names[it->second];
            if (entry.length != name.size())
                continue;
            while (entry.next < entry.tags.size() && entry.tags[entry.next].first <= position)
                ++entry.next;
            // Names are compared only when one would close the block, so a long name with many
            // word ends inside it costs no more than one comparison.
            if (entry.next < entry.tags.size() && sameName(entry, name))
                return entry.tags[entry.next].second;
        }
        return -1;
    }

    // A polynomial hash of a folded name, extended by one character at a time so that every prefix of
    // an opening tag's name is looked up without hashing it anew.
    static quint64 extendHash(quint64 hash, char16_t folded)
    {
        constexpr quint64 modulus = (quint64(1) << 61) - 1;
        constexpr quint64 base = 1'000'003;
        return quint64(static_cast<unsigned __int128>(hash) * base % modulus + folded) % modulus;
    }

private:
    struct Name
    {
        qsizetype start;
        qsizetype length;
        // Where each closing tag of this name starts and ends, in text order.
        std::vector<std::pair<qsizetype, qsizetype>> tags;
        std::size_t next;
    };

    bool sameName(const Name& entry, QStringView name) const
    {
        const QStringView known = QStringView(m_text).sliced(entry.start, entry.length);
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (foldedTagNameCharacter(known.at(i)) != foldedTagNameCharacter(name.at(i)))
                return false;
        }
        return true;
    }

    Name* find(QStringView name, quint64 hash)
    {
        const auto [first, last] = m_byHash.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            Name& entry = m_names[it->second];
            if (entry.length == name.size() && sameName(entry, name))
                return &entry;
        }
        return nullptr;
    }

    const QString& m_text;
    std::deque<Name> m_names;
    std::unordered_multimap<quint64, std::size_t> m_byHash;
};

} // namespace

namespace EnhancementOutputSanitizer {

QString stripReasoningBlocks(const QString& text)
{
    ClosingTags closings(text);
    if (closings.isEmpty())
        return text;

    const qsizetype size = text.size();
    QString result;
    qsizetype copied = 0;
    bool removedAny = false;
    std::vector<quint64> prefixHashes;
    // The first '>' at or after the end of the current name: it ends the opening tag. Each name ends
    // further right than the one before, so a search is never repeated over the same stretch.
    qsizetype tagEnd = -1;
    qsizetype position = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), position);
        if (open < 0)
            break;
        position = open + 1;
        qsizetype nameStart = open + 1;
        while (nameStart < size && text.at(nameStart).isSpace())
            ++nameStart;
        if (nameStart >= size || !isTagNameLetter(text.at(nameStart)))
            continue;
        prefixHashes.assign(1, 0);
        qsizetype nameEnd = nameStart;
        for (char16_t folded; nameEnd < size && (folded = foldedTagNameCharacter(text.at(nameEnd))) != 0; ++nameEnd)
            prefixHashes.push_back(ClosingTags::extendHash(prefixHashes.back(), folded));

        if (tagEnd < nameEnd)
            tagEnd = text.indexOf(QLatin1Char('>'), nameEnd);
        // No '>' is left to end an opening tag, here or further on.
        if (tagEnd < 0)
            break;

        // The longest name that has a closing tag wins, as a pattern that backtracks from the longest
        // name would find it; a shorter name must end where a word ends.
        for (qsizetype nameLength = nameEnd - nameStart; nameLength > 0; --nameLength) {
            const qsizetype cut = nameStart + nameLength;
            const bool leftIsWord = isWordCharacter(text.at(cut - 1).unicode());
            if (leftIsWord == isWordCharacter(TextMetrics::codePointAt(text, cut)))
                continue;
            const qsizetype blockEnd = closings.firstEndAfter(
                QStringView(text).sliced(nameStart, nameLength), prefixHashes[nameLength], tagEnd);
            if (blockEnd < 0)
                continue;
            if (isReasoningTagName(text.sliced(nameStart, nameLength))) {
                result += QStringView(text).sliced(copied, open - copied);
                copied = blockEnd;
                removedAny = true;
            }
            position = blockEnd;
            break;
        }
    }
    if (!removedAny)
        return text;
    result += QStringView(text).sliced(copied);
    return result;
}

QString stripCodeFences(const QString& text)
{
    static const QRegularExpression fenceWithLineEnd
        = sanitizerPattern(QStringLiteral("(?m)(^|\\n)([^\\n]*?)```[A-Za-z0-9_+.-]*[ \\t]*(?:\\r?\\n|$)"));
    static const QRegularExpression fenceOnlyLine = sanitizerPattern(QStringLiteral("(?m)^[ \\t]*```[ \\t]*$"));

    QString result = replaceSanitizerMatches(
        text, fenceWithLineEnd, [](const QRegularExpressionMatch& m) { return m.captured(1) + m.captured(2); });
    result = removeSanitizerMatches(result, fenceOnlyLine);
    result.remove(QStringLiteral("```"));
    return result;
}

QString stripControlCharacters(const QString& text)
{
    // Typed, ESC starts a terminal's escape sequence, BEL rings, CR is another Return; pasted, they
    // reach the application as they are. The controls that end a line (CR, CR LF, NEL, VT, FF) still
    // end it, as a line feed: removed, they would join the words on either side.
    const auto isKept = [](QChar c) {
        return c.category() != QChar::Other_Control || c == QLatin1Char('\n') || c == QLatin1Char('\t');
    };
    if (std::all_of(text.cbegin(), text.cend(), isKept))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QChar(0x0085) || c == QLatin1Char('\v') || c == QLatin1Char('\f')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            result += QLatin1Char('\n');
        } else if (isKept(c)) {
            result += c;
        }
    }
    return result;
}

QString stripWrappingQuotes(const QString& text)
{
    static const std::array<std::pair<QChar, QChar>, 4> pairs { {
        { QChar(0x0022), QChar(0x0022) },
        { QChar(0x0027), QChar(0x0027) },
        { QChar(0x201C), QChar(0x201D) },
        { QChar(0x2018), QChar(0x2019) },
    } };
    if (text.size() < 2)
        return text;
    // Each quote must be a character of its own. Beside a quote mark a character boundary depends
    // only on the code point on its other side (a mark combining with it, a prepended one before it),
    // so a few units at each end decide it: a long reply is never segmented as a whole.
    const auto isBoundary = [](QStringView window, qsizetype position) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.data(), window.size());
        finder.setPosition(position);
        return finder.isAtBoundary();
    };
    const qsizetype window = std::min<qsizetype>(3, text.size());
    for (const auto& [opening, closing] : pairs) {
        if (text.front() == opening && text.back() == closing) {
            if (isBoundary(QStringView(text).first(window), 1)
                && isBoundary(QStringView(text).last(window), window - 1))
                return text.mid(1, text.size() - 2);
            return text;
        }
    }
    return text;
}

} // namespace EnhancementOutputSanitizer

QString sanitizeEnhancementOutput(const QString& text, bool strip)
{
    using namespace EnhancementOutputSanitizer;
    // Control characters go whatever the switch, which is about the model's wrappers.
    const QString printable = stripControlCharacters(text);
    if (!strip)
        return printable;
    QString result = stripReasoningBlocks(printable);
    result = stripCodeFences(result);
    result = removePreamble(result);
    result = collapseBlankLineRuns(result);
    result = TextMetrics::trimmed(result);
    result = stripWrappingQuotes(result);
    result = TextMetrics::trimmed(result);
    result = collapseBlankLineRuns(result);
    return TextMetrics::trimmed(result);
}
