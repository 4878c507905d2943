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
    return text;
}

QString commonPrefix(const QString& a, const QString& b)
{
    const QStringList left = graphemeClusters(a);
    const QStringList right = graphemeClusters(b);
    QString prefix;
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        if (left[i] != right[i])
            break;
        prefix += left[i];
    }
    return prefix;
}

QStringList whitespaceWords(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s\\x{2028}\\x{2029}\\x{85}]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

int whitespaceWordCount(const QString& text)
{
    return static_cast<int>(whitespaceWords(text).size());
}

int spaceSeparatedWordCount(const QString& text)
{
    return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

QStringList boundaryWords(const QString& text)
{
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const auto reasons = finder.boundaryReasons();
        if (reasons.testFlag(QTextBoundaryFinder::EndOfItem) && end > start) {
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
        start = end;
    }
    return words;
}

int boundaryWordCount(const QString& text)
{
    return static_cast<int>(boundaryWords(text).size());
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace TextMetrics
