#include "services/audio/AudioChunker.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(AudioChunkerTest, SeamsDropRepeatedWordsOfUpToFive)
{
    struct Case
    {
        QStringList pieces;
        QString merged;
    };
    const QList<Case> cases = {
        { {}, "" },
        { { "hello world" }, "hello world" },
        { { "  hello world  " }, "  hello world  " }, // a single piece is returned untouched
        { { "the quick brown", "brown fox" }, "the quick brown fox" },
        { { "The Quick", "quick brown" }, "The Quick brown" }, // the earlier piece's words stay
        { { "a b c d e f g", "c d e f g h" }, "a b c d e f g h" },
        // Six repeated words are more than the seam looks at.
        { { "x a b c d e f", "a b c d e f g" }, "x a b c d e f a b c d e f g" },
        { { "one two", "one two" }, "one two" },
        { { "hi.", "hi there" }, "hi. hi there" },
        { { " first  ", "   ", "", "second" }, "first second" },
        // A blank first piece leaves nothing to compare with; the next piece follows a space.
        { { "  ", "next words" }, " next words" },
        // Only spaces split words; runs of them give no empty words.
        { { "stop  right\there", "right\there  we go" }, "stop  right\there we go" },
        { { "line one\n", "\n one more" }, "line one more" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces.join(" | ").toStdString());
        EXPECT_EQ(AudioChunker::mergeTranscripts(c.pieces), c.merged);
    }
}
