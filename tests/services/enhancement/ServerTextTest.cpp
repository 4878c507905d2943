/*
 * Checks how the body of a server's reply is cut down to a short plain line that can be shown.
 * Markup, scripts, control characters and broken bytes go in as a table of cases, and further
 * tests cover text that is not markup, the length limit and very large bodies. There are two ways
 * in, one that strips markup and one that keeps it, and both are held to the same limit and the
 * same ellipsis.
 */
#include "services/network/ServerText.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QString kEllipsis = QString(QChar(0x2026));

struct ExcerptCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    QByteArray body;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExcerptCase. Without it, failures would print the raw bytes of the case.
void PrintTo(const ExcerptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerTextExcerptTest : public testing::TestWithParam<ExcerptCase>
{ };

TEST_P(ServerTextExcerptTest, KeepsThePlainText)
{
    EXPECT_EQ(ServerText::excerpt(GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ServerTextExcerptTest,
    testing::Values(ExcerptCase { "plainText", "  Service   Unavailable \n", "Service Unavailable" },
        ExcerptCase { "empty", "", "" }, ExcerptCase { "onlyMarkup", "<html><body></body></html>", "" },
        ExcerptCase { "tagsSeparateWords", "<h1>Bad</h1><p>Gateway</p>", "Bad Gateway" },
        ExcerptCase { "inlineTagsStillSeparate", "a<b>b</b>c", "a b c" },
        ExcerptCase { "scriptsStylesAndCommentsGo",
            "<style>p { x: '<b>' }</style><SCRIPT type=x>if (a < b) f('</p>');</SCRIPT ><!-- <p>hidden</p> -->Shown",
            "Shown" },
        ExcerptCase { "selfClosingScriptHidesNothing", "<script src=x.js />Text", "Text" },
        ExcerptCase { "lessThanThatIsNoTag", "a < b and 1<2", "a < b and 1<2" },
        ExcerptCase { "entitiesAreRead", "Tom &amp; Jerry &lt;3 &quot;hi&quot; &#233;t&#xE9;&nbsp;!",
            "Tom & Jerry <3 \"hi\" été !" },
        ExcerptCase { "unknownOrBrokenEntitiesStay", "&bogus; & more &#xD800; &#99999999;",
            "&bogus; & more &#xD800; &#99999999;" },
        ExcerptCase { "controlsBecomeSpaces", "a\x1b[2Jb\r\n\tc\x07", "a [2Jb c" },
        ExcerptCase { "directionOverridesGo",
            "abc \xE2\x80\xAE"
            "def &#x2067;x\xE2\x81\xA9",
            "abc def x" },
        ExcerptCase { "invalidUtf8IsReplaced", "ok \xff\xfe end", "ok \xEF\xBF\xBD\xEF\xBF\xBD end" }),
    [](const testing::TestParamInfo<ExcerptCase>& info) { return std::string(info.param.name); });

// Text that is no markup keeps its angle brackets and ampersands; everything else is as above.
TEST(ServerTextExcerpt, PlainTextKeepsWhatLooksLikeMarkup)
{
    // The tab and the line break each end up as one space, while the direction override U+202E
    // vanishes without leaving one. The tag and the entity stay as typed.
    EXPECT_EQ(ServerText::plainExcerpt(u"usage:\trun <model> &amp;\r\n\u202Eend  "), "usage: run <model> &amp; end");
    // The limit counts the text alone: the ellipsis is added on top, so a cut result is one unit
    // longer than maxExcerptLength.
    EXPECT_EQ(ServerText::plainExcerpt(QString(400, u'e')), QString(ServerText::maxExcerptLength, u'e') + kEllipsis);
}

// The cut falls at a character boundary within the limit, whatever sits across it.
TEST(ServerTextExcerpt, LongTextIsCutAtACharacterBoundaryWithAnEllipsis)
{
    const qsizetype limit = ServerText::maxExcerptLength;
    // Text of exactly the limit is the longest that passes whole and gets no ellipsis.
    const QString exact(limit, u'a');
    EXPECT_EQ(ServerText::excerpt(exact.toUtf8()), exact);

    struct Case
    {
        const char* name;
        QString straddling; // placed so that it begins one unit before the limit
        QString expectedEnd;
    };
    // One character outside the basic plane, so two UTF-16 units. The first lands on the last
    // allowed place and the second beyond it, and keeping only the first would leave half a pair.
    const QString thumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");
    // A letter and a combining accent are two code points but one visible character. Cutting
    // between them would show a bare "e", so both are dropped.
    const QString accented = QStringLiteral("e") + QChar(0x0301);
    const Case cases[] = {
        { "surrogatePair", thumbsUp, QString() },
        { "letterAndMark", accented, QString() },
        { "spaceBeforeTheCut", QStringLiteral(" b"), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The total is the limit plus 51 units, so a cut is certain. In the third case the space
        // takes the last allowed place and must not be left before the ellipsis.
        const QString text = QString(limit - 1, u'a') + c.straddling + QString(50, u'z');
        // The overload for bytes and the one for decoded text must cut at the same place.
        for (const QString& result : { ServerText::excerpt(text.toUtf8()), ServerText::excerpt(QStringView(text)) }) {
            EXPECT_EQ(result, QString(limit - 1, u'a') + kEllipsis);
        }
    }
}

// A body of megabytes whose text lies behind a long head is still read to its first words, and a
// UTF-8 sequence split between the pieces it is decoded in stays whole.
TEST(ServerTextExcerpt, LongBodiesAreReadPieceByPiece)
{
    // Five megabytes inside a style element yield no text, so a reader that gave up after a fixed
    // number of bytes would return nothing.
    const QByteArray head = "<head><style>" + QByteArray(5 * 1024 * 1024, 'x') + "</style></head>";
    EXPECT_EQ(ServerText::excerpt(head + "<p>Bad Gateway</p>"), "Bad Gateway");

    // Padding of 16381 to 16384 spaces moves the words along byte by byte. Leading spaces are
    // dropped, so the expected text is the same for the four lengths.
    for (qsizetype offset = 16 * 1024 - 3; offset <= 16 * 1024; ++offset) {
        const QByteArray body = QByteArray(offset, ' ') + "caf\xC3\xA9 \xF0\x9F\x91\x8D";
        EXPECT_EQ(ServerText::excerpt(body), QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x91\x8D")) << offset;
    }
}

} // namespace
