/*
 * Checks how a label fits text into a limited number of lines and where it puts the ellipsis. The
 * first test asks for the lines at a given width and compares them with the height the label
 * reports for that width. The second resizes the label and reads back the text it shows, for two
 * elide modes.
 */
#include "ui/common/ElidedLabel.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(ElidedLabel, CutsTheLastLineShownWhenMoreFollows)
{
    const QString ellipsis(QChar(0x2026));
    // 27 characters repeated 800 times, 21,600 in all, far more than two lines of 200 pixels hold.
    const QString longWords = QStringLiteral("lorem ipsum dolor sit amet ").repeated(800);
    struct Case
    {
        QString text;
        int maximumLines;
        int lines;
        // The start of the last line shown, and whether it ends with an ellipsis.
        QString lastStartsWith;
        bool cut;
    };
    const Case cases[] = {
        { "short", 2, 1, "short", false },
        { "first\nsecond", 2, 2, "second", false },
        // A third paragraph behind two short ones: the second line says there is more.
        { "first\nsecond\nthird", 2, 2, "second", true },
        { "first\nsecond", 1, 1, "first second", false },
        { longWords, 2, 2, "", true },
        { longWords, 1, 1, "lorem", true },
        // One word of 20,000 letters still wraps and ends cut.
        { QString(20000, QLatin1Char('x')), 2, 2, "xxx", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(30).toStdString());
        ElidedLabel label(c.text, c.maximumLines);
        const QStringList lines = label.linesForWidth(200);
        // Fatal on a mismatch, since the checks below read the last line and need the list to have
        // one.
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_TRUE(lines.last().startsWith(c.lastStartsWith)) << lines.last().toStdString();
        EXPECT_EQ(lines.last().endsWith(ellipsis), c.cut) << lines.last().toStdString();
        // The width limit holds for the cut line too, its ellipsis included.
        for (const QString& line : lines)
            EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 200) << line.toStdString();
        EXPECT_EQ(label.heightForWidth(200), c.lines * label.fontMetrics().lineSpacing());
    }
}

TEST(ElidedLabel, OneLineIsCutWhereTheViewChoseAndMarkupStaysText)
{
    const QString text = QStringLiteral("<b>first</b> line\nsecond line that goes on and on and on");
    const std::pair<Qt::TextElideMode, QString> cases[] = {
        { Qt::ElideRight, QStringLiteral("<b>first") },
        { Qt::ElideMiddle, QStringLiteral("<b>") },
    };
    for (const auto& [mode, start] : cases) {
        SCOPED_TRACE(int(mode));
        ElidedLabel label(mode);
        label.setText(text);
        EXPECT_EQ(label.heightForWidth(2000), label.fontMetrics().lineSpacing()) << "one line, the break included";

        // What is shown depends on the label's current width, so each check of the shown text
        // follows a resize.
        label.resize(2000, label.fontMetrics().lineSpacing());
        EXPECT_EQ(label.shownText(), QStringLiteral("<b>first</b> line second line that goes on and on and on"));
        EXPECT_FALSE(label.isElided());

        // Only as wide as the first line's text, so the joined text has to be cut.
        label.resize(label.fontMetrics().horizontalAdvance(QStringLiteral("<b>first</b> line")), label.height());
        const QString shown = label.shownText();
        EXPECT_TRUE(label.isElided()) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(start)) << shown.toStdString();
        // The full text ends in "on"; cutting in the middle keeps that end, while cutting on the
        // right replaces it with the ellipsis.
        EXPECT_EQ(shown.endsWith(QStringLiteral("on")), mode == Qt::ElideMiddle) << shown.toStdString();
    }
}

} // namespace
