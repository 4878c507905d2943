#include "ui/common/TextLines.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

// The quick count of a row's lines agrees with the lines laid out, whether the text is plain ASCII
// measured from the advances, or anything else, from one line to many, near a line's edge and far
// from it.
TEST(TextLines, TheQuickCountIsTheLinesLaidOut)
{
    const QFont font = QApplication::font();
    const AsciiAdvances advances(font);
    const int width = 300;
    const int letter = QFontMetrics(font).horizontalAdvance(QLatin1Char('n'));
    const QString word = QStringLiteral("dictation ");
    QStringList texts { QString(), QStringLiteral("one line"), QStringLiteral("first\nsecond\nthird\nfourth"),
        QStringLiteral("Café au lait, s’il vous plaît, et deux croissants"), QString(5000, u'x'),
        QStringLiteral("word ").repeated(400) };
    // Around the edge of one line, and of three.
    for (int lines : { 1, 3 })
        for (int extra = -3; extra <= 3; ++extra)
            texts << QString(qMax(0, lines * width / letter + extra), u'n');
    for (int words = 1; words < 40; words += 3)
        texts << word.repeated(words);
    for (const QString& text : texts)
        for (int limit : { 0, 1, 3 })
            for (const AsciiAdvances* quick : { static_cast<const AsciiAdvances*>(nullptr), &advances })
                EXPECT_EQ(wrappedTextLineCount(text, font, width, limit, quick),
                    wrappedTextLines(text, font, width, limit).size())
                    << text.left(40).toStdString() << " (" << text.size() << ") limit " << limit << " quick "
                    << bool(quick);
}

} // namespace
