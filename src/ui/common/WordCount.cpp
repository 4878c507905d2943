#include "ui/common/WordCount.h"

int wordCount(const QString& text)
{
    // Counted in place: the menu counts every dictation of the history each time it opens. QChar::isSpace
    // is Unicode's White_Space (no-break and ideographic spaces, line and paragraph separators, NEL), and
    // each of those characters is a single UTF-16 unit.
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}
