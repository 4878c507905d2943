/*
 * Checks the text step that replaces a spoken slip with its correction and capitalises sentence
 * starts. The first two tests pass both switches as arguments, correction first and capitalisation
 * second, so they do not depend on stored settings. The last one uses the overload that reads the
 * settings, and confirms that the router's default step behaves like it.
 */
#include "services/recognition/SpokenSelfCorrections.h"

#include "services/recognition/SystemTranscriptionEngine.h"
#include "services/settings/AppSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(SpokenSelfCorrectionsTest, RewritesTheFirstSpokenCorrection)
{
    // In the row ending in "z", the letters c to q with the space before each make exactly 30
    // characters after "b", which still fits; after "a" there are 32, so "a" stays. Outer spaces
    // survive when nothing matches but are trimmed by a rewrite, as the two padded rows show. A
    // phrase with no word before it, such as "Correction: tomorrow", is left alone.
    const struct
    {
        const char* spoken;
        const char* written;
    } cases[] = {
        { "use blue sorry I meant red", "red" },
        { "use blue SORRY I MEANT red", "red" },
        { "send it to John sorry I meant Jane and Bob", "Jane and Bob" },
        { "meet at noon. ok oops I meant one. thanks", "meet at noon. one. thanks" },
        // A full stop cuts every earlier word off from the phrase.
        { "Buy milk. Sorry I meant bread", "Buy milk. Sorry I meant bread" },
        // "a" lies more than 30 characters before the phrase, "b" does not.
        { "a b c d e f g h i j k l m n o p q sorry i meant z", "a z" },
        // The greedy gap runs to the later phrase.
        { "x sorry I meant y, then a sorry I meant b", "b" },
        { "use blue no,i meant red", "use blue no,i meant red" },
        { "use blue no, i meant red", "red" },
        { "use blue oops, i meant red", "red" },
        { "meet at 3 it should be 4:30", "4:30" },
        { "Correction: tomorrow", "Correction: tomorrow" },
        { "  nothing to see here  ", "  nothing to see here  " },
        { "  padded   correction: fix  ", "fix" },
        { "x sorry I meant y. then a sorry I meant b", "y. then a sorry I meant b" },
        { "pick grün sorry i meant blå", "blå" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        EXPECT_EQ(applySpokenSelfCorrections(QString::fromUtf8(c.spoken), true, false), QString::fromUtf8(c.written));
    }
}

// The first letter of the text is raised too. A question mark, a line break or a second space does
// not start a sentence here. Raising "ß" gives "SS", so the result can be longer than the input,
// and a text ending in ". " has no letter to raise.
TEST(SpokenSelfCorrectionsTest, CapitalisesOnlyAfterAFullStopAndOneSpace)
{
    const struct
    {
        const char* text;
        const char* capitalised;
    } cases[] = {
        { "hello. world. again", "Hello. World. Again" },
        { "what? yes. ok", "What? yes. Ok" },
        { "one.\ntwo.  three", "One.\ntwo.  three" },
        { "straße. ßo", "Straße. SSo" },
        { "end. ", "End. " },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(applySpokenSelfCorrections(QString::fromUtf8(c.text), false, true), QString::fromUtf8(c.capitalised));
    }
}

TEST(SpokenSelfCorrectionsTest, FollowsBothSettingsAtEveryCall)
{
    TestEnvironment env;
    AppSettings& settings = AppSettings::shared();
    const QString spoken = QStringLiteral("meet at noon. ok oops I meant one. thanks");

    settings.setAutoCorrection(false);
    settings.setSmartCapitalization(false);
    EXPECT_EQ(applySpokenSelfCorrections(QStringLiteral("use blue sorry I meant red")),
        QStringLiteral("use blue sorry I meant red"));

    settings.setAutoCorrection(true);
    EXPECT_EQ(applySpokenSelfCorrections(spoken), QStringLiteral("meet at noon. one. thanks"));

    settings.setSmartCapitalization(true);
    EXPECT_EQ(applySpokenSelfCorrections(spoken), QStringLiteral("Meet at noon. One. Thanks"));

    settings.setAutoCorrection(false);
    EXPECT_EQ(applySpokenSelfCorrections(spoken), QStringLiteral("Meet at noon. Ok oops I meant one. Thanks"));

    // The router's texts pass through this step unless a test replaces it.
    settings.setAutoCorrection(true);
    settings.setSmartCapitalization(false);
    // Taken from the default dependencies, so this covers the wiring as well as the function. With
    // capitalisation off, "red" stays lower-case.
    const auto routerStep = SystemTranscriptionEngine::defaultDependencies().spokenSelfCorrections;
    ASSERT_TRUE(routerStep);
    EXPECT_EQ(routerStep(QStringLiteral("use blue sorry I meant red")), QStringLiteral("red"));
}
