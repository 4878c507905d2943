/*
 * Measures and cuts text by grapheme clusters, by words and by code points. The cluster and word
 * functions walk a Qt boundary finder from one boundary to the next and take the text between
 * them, and the word counts are the sizes of the matching lists. The script test works on whole
 * code points, which codePointAt() puts together from surrogate pairs. All functions leave their
 * input unchanged.
 */
#include "core/TextMetrics.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace TextMetrics {

QStringList graphemeClusters(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

int graphemeCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at position 0 and the end of the text is a boundary too, so each step
    // closes exactly one cluster.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString& text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    // The text has fewer clusters than asked for, so all of it is the prefix.
    return text;
}

QString commonPrefix(const QString& a, const QString& b)
{
    const QStringList left = graphemeClusters(a);
    const QStringList right = graphemeClusters(b);
    QString prefix;
    // Whole clusters are compared, so an "e" with a combining accent and a plain "e" share
    // nothing, though their first UTF-16 unit is the same.
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        if (left[i] != right[i])
            break;
        prefix += left[i];
    }
    return prefix;
}

QStringList whitespaceWords(const QString& text)
{
    // Built once and reused by later calls. The class adds the line separator, paragraph separator
    // and next-line characters to what \s matches.
    static const QRegularExpression separators(QStringLiteral("[\\s\\x{2028}\\x{2029}\\x{85}]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

int whitespaceWordCount(const QString& text)
{
    return static_cast<int>(whitespaceWords(text).size());
}

int spaceSeparatedWordCount(const QString& text)
{
    // "a\nb c" counts as two words here but as three in whitespaceWordCount().
    return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

QStringList boundaryWords(const QString& text)
{
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        // Not by the boundary's reasons: the finder marks no word start or end around ideographs.
        if (end > start) {
            const QString piece = text.mid(start, end - start);
            bool hasWordCharacter = false;
            for (const QChar c : piece) {
                if (c.isLetterOrNumber() || c.isMark()) {
                    hasWordCharacter = true;
                    break;
                }
            }
            if (hasWordCharacter)
                words.append(piece);
        }
        // Moves on past dropped pieces too, so that a space or comma is not joined to the next
        // word.
        start = end;
    }
    return words;
}

int boundaryWordCount(const QString& text)
{
    return static_cast<int>(boundaryWords(text).size());
}

bool isWrittenWithoutSpaces(char32_t c)
{
    // Hangul is not listed, as Korean puts spaces between words.
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        // The prolonged sound mark belongs to both kana scripts, so to none.
        return c == U'\u30FC' || c == U'\uFF70';
    }
}

bool containsTextWithoutSpaces(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (isWrittenWithoutSpaces(c))
            return true;
        // A code point above 0xFFFF fills two UTF-16 units, so its low surrogate is skipped.
        if (c > 0xFFFF)
            ++i;
    }
    return false;
}

char32_t codePointBefore(const QString& text, qsizetype position)
{
    // The position is an exclusive end: text.size() is valid and reads the last character, while 0
    // has nothing before it.
    if (position <= 0 || position > text.size())
        return 0;
    const QChar last = text.at(position - 1);
    if (last.isLowSurrogate() && position >= 2 && text.at(position - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(position - 2), last);
    return last.unicode();
}

char32_t codePointAt(const QString& text, qsizetype position)
{
    if (position < 0 || position >= text.size())
        return 0;
    const QChar first = text.at(position);
    if (first.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(position + 1));
    // A surrogate without its partner comes back as its own unit value.
    return first.unicode();
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace TextMetrics
