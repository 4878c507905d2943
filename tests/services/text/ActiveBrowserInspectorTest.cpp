/*
 * Checks which front applications are asked for their tab address and which answers are kept. Each
 * row puts an application in front of a fake workspace, gives the fake reader an answer, and
 * compares both the inspector's result and the query that reached the reader.
 */
#include "services/text/ActiveBrowserInspector.h"

#include "support/Await.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeWorkspace.h"

#include <gtest/gtest.h>

TEST(ActiveBrowserInspectorTest, AsksOnlyAListedBrowserThatCanBeAskedAndKeepsOnlyAUsableAddress)
{
    struct Case
    {
        const char* name;
        // Without a value, no application is put in front and the reader is given no answer.
        std::optional<QString> front; // bundle identifier of the front application
        std::optional<QUrl> answer; // what the browser says
        std::optional<QUrl> expected;
        // Without a value, the reader must not have been called at all.
        std::optional<BrowserTabQuery> asked; // the query that reached the browser
    };
    const QUrl page(QStringLiteral("https://example.com/page"));
    // Rows that must not be asked still have a usable page as their answer, so an empty result
    // there comes from the refusal and not from a missing page. The identifier must match in case:
    // "com.google.chrome" is not asked. An absent answer, an empty QUrl and an invalid one all end
    // as no address, although the browser was asked.
    const Case cases[] = {
        { "chromium browser", QStringLiteral("com.google.Chrome"), page, page, BrowserTabQuery::chromium },
        { "webkit browser", QStringLiteral("com.apple.Safari"), page, page, BrowserTabQuery::webKit },
        { "firefox cannot be asked", QStringLiteral("org.mozilla.firefox"), page, std::nullopt, std::nullopt },
        { "zen cannot be asked", QStringLiteral("io.github.zen-browser.app"), page, std::nullopt, std::nullopt },
        { "case differs", QStringLiteral("com.google.chrome"), page, std::nullopt, std::nullopt },
        { "not a browser", QStringLiteral("com.apple.mail"), page, std::nullopt, std::nullopt },
        { "no front application", std::nullopt, page, std::nullopt, std::nullopt },
        { "no window (no answer)", QStringLiteral("com.apple.Safari"), std::nullopt, std::nullopt,
            BrowserTabQuery::webKit },
        { "empty answer", QStringLiteral("com.brave.Browser"), QUrl(), std::nullopt, BrowserTabQuery::chromium },
        { "not a URL", QStringLiteral("com.vivaldi.Vivaldi"), QUrl(QStringLiteral("http://[::1")), std::nullopt,
            BrowserTabQuery::chromium },
    };
    for (const Case& c : cases) {
        FakeWorkspace workspace;
        FakeBrowserTabReader reader;
        ActiveBrowserInspector inspector(workspace, reader);
        if (c.front)
            workspace.setFrontmostApplication(FakeWorkspace::application(*c.front));
        if (c.front)
            reader.setAddress(*c.front, c.answer);

        EXPECT_EQ(await(inspector.frontmostTabURL()), c.expected) << c.name;
        // Stops the test on a wrong count, since the code below reads the first request.
        ASSERT_EQ(reader.requests().size(), c.asked ? 1 : 0) << c.name;
        if (c.asked) {
            EXPECT_EQ(reader.requests()[0].query, *c.asked) << c.name;
        }
    }
}
