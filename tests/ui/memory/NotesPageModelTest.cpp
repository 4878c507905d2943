/*
 * Tests the notes page's logic without widgets: selection, search, editing and AI rewrites. Calls
 * on the model change the fixture's store at once, while a rewrite goes to the local server and
 * lands later, so those tests wait for aiBusy to turn false before they look. The store is then
 * read directly to see what was kept. Whether a rewrite starts at all depends on the note's body,
 * the chosen model and which services are set up, and the last test covers edits made while one is
 * out.
 */
#include "NotesPageFixture.h"
#include "support/QtPrinters.h"

#include <QPointer>

namespace {

class NotesPageModelTest : public NotesPageFixture
{
protected:
    // Goes through rowTitle, so a note with an empty title is listed as "Untitled Note", just as
    // its row shows it.
    QStringList listedTitles(const NotesPageModel& page) const
    {
        QStringList titles;
        for (const Note& listed : page.filteredNotes())
            titles << NotesPageModel::rowTitle(listed);
        return titles;
    }
};

TEST_F(NotesPageModelTest, AnEmptyStoreShowsItsMessagesAndSelectsNothing)
{
    NotesPageModel page(deps());
    page.appear();
    EXPECT_FALSE(page.selectedNote());
    EXPECT_TRUE(page.filteredNotes().isEmpty());
    EXPECT_EQ(page.emptyListMessage(), QStringLiteral("No notes created"));
    // The message depends on the search text and not on whether any notes exist: the store is
    // still empty here, yet it now speaks of matches.
    page.setSearchText(QStringLiteral("x"));
    EXPECT_EQ(page.emptyListMessage(), QStringLiteral("No matches found"));
    EXPECT_FALSE(page.aiMenusEnabled());
}

TEST_F(NotesPageModelTest, CreatingEditingAndDeletingKeepTheListInStoreOrder)
{
    const Note older = note(QStringLiteral("Older"), QStringLiteral("first body"));
    store->setNotes({ older });
    NotesPageModel page(deps());
    page.appear();
    // Appearing selected the first note by itself; select was not called.
    ASSERT_TRUE(page.selectedNote());
    EXPECT_EQ(page.selectedNote()->id, older.id);

    // A note made under a search it does not match is selected and stored, but not listed.
    page.setSearchText(QStringLiteral("first"));
    env.clock().setNow(env.clock().now().addSecs(5));
    page.createNote();
    ASSERT_TRUE(page.selectedNote());
    EXPECT_EQ(page.selectedNote()->title, QStringLiteral("New Note"));
    EXPECT_EQ(listedTitles(page), QStringList({ "Older" }));
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_EQ(store->notes().first().id, page.selectedNote()->id);

    // Typing goes to the store at once; the edited note keeps its place, and what the page does not
    // show travels unchanged.
    page.setSearchText(QString());
    // Nothing has edited this note yet, so the copy taken at the start still equals the stored
    // one.
    page.select(older);
    page.editTitle(QString());
    page.editContent(QStringLiteral("first body, edited"));
    // The edited note stays second, although its modified date has moved up to the present.
    EXPECT_EQ(listedTitles(page), QStringList({ "New Note", "Untitled Note" }));
    EXPECT_EQ(NotesPageModel::rowBody(store->notes().first()), QStringLiteral("No content"));
    const Note stored = store->notes()[1];
    EXPECT_EQ(stored.content, QStringLiteral("first body, edited"));
    EXPECT_EQ(stored.items, older.items);
    EXPECT_EQ(stored.tags, older.tags);
    // The clock has not moved since the note was created, so an exact comparison holds.
    EXPECT_EQ(stored.dateModified, env.clock().now());

    // A search of one space is searched as typed.
    page.setSearchText(QStringLiteral(" "));
    // "New Note" has the space in its title. The other note's stored title is empty, but its body
    // "first body, edited" has spaces.
    EXPECT_EQ(listedTitles(page), QStringList({ "New Note", "Untitled Note" }));
    page.setSearchText(QString());

    const QDateTime modified = store->notes()[1].dateModified;
    // The clock moves a minute on, so a toggle that touched the modified date would show up in the
    // comparison below.
    env.clock().setNow(env.clock().now().addSecs(60));
    page.toggleFavorite();
    EXPECT_EQ(page.favoriteSymbol(), QStringLiteral("star.fill"));
    EXPECT_TRUE(store->notes()[1].isFavorite);
    EXPECT_EQ(store->notes()[1].dateModified, modified);

    page.deleteSelectedNote();
    EXPECT_FALSE(page.selectedNote()) << "no other note is selected in its place";
    EXPECT_EQ(listedTitles(page), QStringList({ "New Note" }));

    // A second store over the same preferences shows that the edits and the deletion were saved
    // and did not live just in the first store's memory.
    store = std::make_unique<NotesStore>(UserDefaults::standard(), env.clock(), ErrorLogger::shared());
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes().first().title, QStringLiteral("New Note"));
}

TEST_F(NotesPageModelTest, TheFiveInstructionsAndTheirMenuItems)
{
    // Each row ties an action to its prompt's length and to its titles in the two menus. The
    // length pins the wording: adding or dropping a single character in a prompt fails the test.
    const struct
    {
        NoteAIAction action;
        qsizetype length;
        const char* first;
        const char* second;
    } cases[] = {
        { NoteAIAction::summarize, 118, "Summarize", "Summarize" },
        { NoteAIAction::todo, 243, "To-Do List", "Extract To-Do List" },
        { NoteAIAction::cleanup, 164, "Clean Up Dictation", "Clean Up & Format" },
        { NoteAIAction::keyPoints, 119, "Key Points", "Key Points Bullets" },
        { NoteAIAction::professional, 107, "Make Professional", "Rewrite Professionally" },
    };
    ASSERT_EQ(NoteAIActions::allCases().size(), 5);
    for (const auto& c : cases) {
        const QString prompt = NoteAIActions::prompt(c.action);
        EXPECT_EQ(prompt.size(), c.length) << c.first;
        // The prompt ends in a heading with nothing under it, because the note's text travels in a
        // separate field of the request.
        EXPECT_TRUE(prompt.endsWith(QStringLiteral(".\n\nContent:\n"))) << c.first;
        EXPECT_EQ(NoteAIActions::firstMenuTitle(c.action), QLatin1String(c.first));
        EXPECT_EQ(NoteAIActions::secondMenuTitle(c.action), QLatin1String(c.second));
    }
    EXPECT_TRUE(NoteAIActions::prompt(NoteAIAction::todo).contains(QStringLiteral("'- [ ] '")));
}

TEST_F(NotesPageModelTest, EachActionSendsTheTrimmedBodyAndItsReplyReplacesTheBody)
{
    // The title is a marker to look for in the request. The body has white space at both ends to
    // show what is trimmed before sending.
    const Note original = note(QStringLiteral("Secret title"), QStringLiteral("  \n um so call the bank  \n"));
    // The rewritten note is the second one, so a reply put into the first row by mistake would be
    // noticed.
    store->setNotes({ note(QStringLiteral("Above"), QString()), original });
    NotesPageModel page(deps());
    page.select(original);
    for (NoteAIAction action : NoteAIActions::allCases()) {
        // The reply differs per action, so what an earlier pass left behind cannot satisfy this
        // one.
        const QString reply = QStringLiteral("- [ ] Call the bank ") + NoteAIActions::firstMenuTitle(action);
        server.setResponse(hostedPath, hostedReply(reply));
        // Puts the original body back, since the previous pass replaced it with its reply. The
        // page then selects the note again to work from that body.
        store->updateNote(original);
        page.select(original);
        // Each pass gets its own time, so the modified date can equal the clock only if this
        // rewrite set it.
        env.clock().setNow(env.clock().now().addSecs(30));
        page.runAIAction(action, *page.selectedNote());
        // The page is busy before runAIAction returns. Without that, the wait below could end
        // before the request had begun.
        EXPECT_TRUE(page.aiBusy());
        EXPECT_FALSE(page.aiMenusEnabled());
        ASSERT_TRUE(waitUntil([&] { return !page.aiBusy(); }));

        const QJsonObject sent = lastRequestBody();
        // "  \n um so call the bank  \n" loses its outer white space and keeps the inner spaces.
        EXPECT_EQ(sent.value("transcript").toString(), QStringLiteral("um so call the bank"));
        EXPECT_EQ(sent.value("prompt").toString(), NoteAIActions::prompt(action));
        // The raw bytes are searched, so the title is ruled out in every field and not just in the
        // two read above.
        EXPECT_FALSE(server.requests().last().body.contains("Secret title"));
        EXPECT_FALSE(page.aiError()) << page.aiError().value_or(QString()).toStdString();
        const Note stored = store->notes()[1];
        EXPECT_EQ(stored.content, reply) << "the whole body, its outer white space too, is the reply";
        EXPECT_EQ(stored.title, original.title);
        EXPECT_EQ(stored.items, original.items) << "a to-do reply makes no items";
        EXPECT_EQ(stored.dateModified, env.clock().now());
        // The page's copy has to match the stored note in full, or its next edit would write old
        // values back.
        EXPECT_EQ(page.selectedNote(), stored);
    }
}

TEST_F(NotesPageModelTest, ABlankBodyOrAnUnknownModelSendsNothing)
{
    // Spaces, a tab and line breaks trim down to nothing, which counts as blank.
    const Note blank = note(QStringLiteral("Blank"), QStringLiteral(" \n\t \n"));
    const Note full = note(QStringLiteral("Full"), QStringLiteral("words"));
    store->setNotes({ blank, full });
    NotesPageModel page(deps());
    page.select(blank);
    EXPECT_FALSE(page.aiMenusEnabled());
    // The action is called directly although the menus are off: the model itself turns a blank
    // body away, without an error.
    page.runAIAction(NoteAIAction::summarize, blank);
    EXPECT_FALSE(page.aiBusy());
    EXPECT_FALSE(page.aiError());

    page.select(full);
    EXPECT_TRUE(page.aiMenusEnabled());
    AppSettings::shared().setSelectedEnhancementModel(QStringLiteral("gpt-9"));
    // Adds one for each state change that finds the page busy. The signal for the error itself
    // comes while the page is idle and adds nothing, so 0 means that the rewrite never started.
    int busyChanges = 0;
    QObject::connect(&page, &NotesPageModel::aiStateChanged, &page, [&] { busyChanges += page.aiBusy() ? 1 : 0; });
    page.runAIAction(NoteAIAction::summarize, full);
    EXPECT_EQ(page.aiError(), QStringLiteral("No enhancement model configured."));
    EXPECT_EQ(busyChanges, 0);
    // Holds for the blank note as well, as nothing was sent in either half.
    EXPECT_TRUE(server.requests().isEmpty());
    page.dismissError();
    EXPECT_FALSE(page.aiError());
}

TEST_F(NotesPageModelTest, AFailureLeavesTheNoteAndShowsTheBanner)
{
    const QString keyHint
        = QStringLiteral(". Add a key in Settings > Intelligence, or switch to Sayloren Hosted (free).");
    // This is valid JSON, but "enhanced" is the number 42 and not a string, so the reply fails on
    // its type.
    LocalHttpServer::Response malformed { 200, "{\"enhanced\": 42}", "application/json", {} };
    LocalHttpServer::Response refused { 401, "{\"error\":{\"message\":\"Invalid API Key\"}}", "application/json", {} };
    // Each case names a model, the stored Groq key and the reply to register, if there is one. A
    // message is checked by its start and its end, because the reason in between may come from the
    // service or the system.
    const struct
    {
        const char* model;
        QString groqKey;
        QString path;
        LocalHttpServer::Response response;
        QString expectedStart;
        QString expectedEnd;
    } cases[] = {
        { "sayloren-hosted", {}, hostedPath, malformed,
            QStringLiteral("AI request failed: Invalid response from AI service."), {} },
        { "llama-3.3-70b-versatile", {}, groqPath, malformed,
            QStringLiteral("AI failed (Groq): AI API key is not configured. Please add your API key in Settings."),
            keyHint },
        { "llama-3.3-70b-versatile", QStringLiteral("gsk-test"), groqPath, refused,
            QStringLiteral("AI failed (Groq): AI API error: "), keyHint },
        { "ollama-local", {}, {}, {}, QStringLiteral("AI failed (Ollama (local)): "), keyHint },
        { "apple-on-device", {}, {}, {}, QStringLiteral("AI failed (On-Device): "), keyHint },
    };
    const Note original = note(QStringLiteral("Plan"), QStringLiteral("buy milk"));
    store->setNotes({ original });
    NotesPageModel page(deps());
    page.select(original);
    for (const auto& c : cases) {
        AppSettings::shared().setSelectedEnhancementModel(QLatin1String(c.model));
        // Set in every pass, so the "gsk-test" key of the third case does not stay for the next
        // ones.
        AppSettings::shared().setGroqAPIKey(c.groqKey);
        // The last two models do not use the local server, so they have no path and no reply to
        // register.
        if (!c.path.isEmpty())
            server.setResponse(c.path, c.response);
        page.runAIAction(NoteAIAction::cleanup, *page.selectedNote());
        ASSERT_TRUE(waitUntil([&] { return !page.aiBusy(); }));
        ASSERT_TRUE(page.aiError()) << c.model;
        EXPECT_TRUE(page.aiError()->startsWith(c.expectedStart)) << page.aiError()->toStdString();
        EXPECT_TRUE(page.aiError()->endsWith(c.expectedEnd)) << page.aiError()->toStdString();
        // Whole notes are compared, so a failure may not even move the modified date.
        EXPECT_EQ(store->notes(), QList<Note>({ original }));
    }
    // The next start clears the banner.
    AppSettings::shared().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    // The last case left its error showing. Holding the reply lets the test see it gone while the
    // rewrite is still out, and not only after success.
    server.setResponse(hostedPath, hostedReply(QStringLiteral("fine"), true));
    page.runAIAction(NoteAIAction::cleanup, *page.selectedNote());
    EXPECT_FALSE(page.aiError());
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // The reply is let out and awaited, so no rewrite is still running when the page is destroyed.
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !page.aiBusy(); }));
}

// Passes true to the fixture, which then leaves out switching AI enhancement on and off, so no
// service counts as set up at the start.
class NotesPageOnAFreshProfileTest : public NotesPageFixture
{
protected:
    NotesPageOnAFreshProfileTest()
        : NotesPageFixture(true)
    { }
};

// A note leaves this computer only for a service the user has set up, as a dictation does: the hosted
// service once AI enhancement was switched on, Groq or Gemini once its key is stored.
TEST_F(NotesPageOnAFreshProfileTest, ARewriteSendsNothingUntilItsServiceIsSetUp)
{
    // Both services would answer with a good rewrite. A note that stays unchanged therefore shows
    // that the page refused, not that the server failed.
    server.setResponse(hostedPath, hostedReply(QStringLiteral("Hosted rewrite.")));
    server.setResponse(groqPath, groqReply(QStringLiteral("Groq rewrite.")));
    const Note original = note(QStringLiteral("Plan"), QStringLiteral("call the bank"));
    store->setNotes({ original });
    NotesPageModel page(deps());
    page.select(original);

    const QString keyHint
        = QStringLiteral(". Add a key in Settings > Intelligence, or switch to Sayloren Hosted (free).");
    // Pairs each model with its exact refusal. The hosted one has its own message; Groq and Gemini
    // name the missing key and add the same hint.
    const struct
    {
        const char* model;
        QString message;
    } refused[] = {
        { "sayloren-hosted", NotesPageModel::hostedNotSetUpMessage },
        { "llama-3.3-70b-versatile",
            QStringLiteral("AI failed (Groq): AI API key is not configured. Please add your API key in Settings.")
                + keyHint },
        { "gemini-2.5-flash-lite",
            QStringLiteral("AI failed (Gemini): AI API key is not configured. Please add your API key in Settings.")
                + keyHint },
    };
    for (const auto& c : refused) {
        // Adds the model's name to a failure reported inside this pass.
        SCOPED_TRACE(c.model);
        AppSettings::shared().setSelectedEnhancementModel(QLatin1String(c.model));
        int busyChanges = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &page, &NotesPageModel::aiStateChanged, &page, [&] { busyChanges += page.aiBusy() ? 1 : 0; });
        page.runAIAction(NoteAIAction::summarize, *page.selectedNote());
        // The counter lives for one pass and the lambda holds a reference to it, so the connection
        // has to end before the next pass signals again.
        QObject::disconnect(counting);
        EXPECT_EQ(busyChanges, 0);
        EXPECT_EQ(page.aiError(), c.message);
        EXPECT_EQ(store->notes(), QList<Note>({ original }));
    }
    // Three refusals and still no request: the notes were held back before sending.
    EXPECT_TRUE(server.requests().isEmpty());

    // A stored Groq key sets Groq up.
    AppSettings::shared().setGroqAPIKey(QStringLiteral("gsk-test"));
    AppSettings::shared().setSelectedEnhancementModel(QStringLiteral("llama-3.3-70b-versatile"));
    page.runAIAction(NoteAIAction::summarize, *page.selectedNote());
    ASSERT_TRUE(waitUntil([&] { return !page.aiBusy(); }));
    // Exactly one request since the start of the test, and its path shows that it went to Groq.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().last().path, groqPath);
    EXPECT_EQ(store->notes().first().content, QStringLiteral("Groq rewrite."));

    // Switching AI enhancement on once sets the hosted service up, even after it is switched off.
    AppSettings::shared().setAiEnhancementEnabled(true);
    AppSettings::shared().setAiEnhancementEnabled(false);
    AppSettings::shared().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
    page.runAIAction(NoteAIAction::summarize, *page.selectedNote());
    ASSERT_TRUE(waitUntil([&] { return !page.aiBusy(); }));
    // The second request goes to the hosted path, though the Groq key is still stored: the
    // selected model decides, not which keys exist.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().path, hostedPath);
    EXPECT_EQ(store->notes().first().content, QStringLiteral("Hosted rewrite."));
    EXPECT_FALSE(page.aiError());
}

// Changes made while a rewrite is out are never lost to it.
TEST_F(NotesPageModelTest, WhatChangesDuringARewriteDecidesWhetherItLands)
{
    const Note first = note(QStringLiteral("First"), QStringLiteral("draft text"));
    const Note second = note(QStringLiteral("Second"), QStringLiteral("other"));
    // Held for the four cases below: each starts a rewrite, changes something, then lets the same
    // reply out.
    server.setResponse(hostedPath, hostedReply(QStringLiteral("Polished text."), true));

    // Puts both notes back to their drafts, so no case sees what the one before it left. It
    // returns once the server holds the request, which means the draft has been sent and later
    // changes really come during the rewrite.
    const auto startHeld = [&](NotesPageModel& page) {
        store->setNotes({ first, second });
        page.select(first);
        page.runAIAction(NoteAIAction::summarize, *page.selectedNote());
        EXPECT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    };
    // With a page it waits until the rewrite is settled. With null it waits just until the server
    // holds nothing, which does not yet mean that the reply has been dealt with.
    const auto finish = [&](NotesPageModel* page) {
        server.releaseHeld();
        EXPECT_TRUE(waitUntil([&] { return page ? !page->aiBusy() : server.heldCount() == 0; }));
    };

    {
        // Typing meanwhile: the typed body stays and the banner says why.
        NotesPageModel page(deps());
        startHeld(page);
        // The body no longer equals the "draft text" that was sent, so "Polished text." is
        // dropped.
        page.editContent(QStringLiteral("draft text and more"));
        finish(&page);
        EXPECT_EQ(store->notes()[0].content, QStringLiteral("draft text and more"));
        EXPECT_EQ(page.aiError(), NotesPageModel::changedDuringRewriteMessage);
    }
    {
        // Deleted meanwhile: nothing comes back, and the selection stays as the user left it.
        NotesPageModel page(deps());
        startHeld(page);
        page.deleteSelectedNote();
        finish(&page);
        // The second note is untouched too: the reply does not fall to whichever note now comes
        // first.
        EXPECT_EQ(store->notes(), QList<Note>({ second }));
        EXPECT_FALSE(page.selectedNote());
        EXPECT_EQ(page.aiError(), NotesPageModel::deletedDuringRewriteMessage);
    }
    {
        // A new title and the favourite flag meanwhile are kept; the rewritten note is selected again.
        NotesPageModel page(deps());
        startHeld(page);
        // The title and the flag do not count as a conflict, since the reply replaces the body
        // alone. It has to go into the note as stored now, not into the copy from the start, or
        // "Renamed" would be lost.
        page.editTitle(QStringLiteral("Renamed"));
        page.toggleFavorite();
        // Selects the second note, so the check below shows that the landing rewrite moves the
        // selection back to the first.
        page.select(store->notes()[1]);
        finish(&page);
        const Note stored = store->notes()[0];
        EXPECT_EQ(stored.content, QStringLiteral("Polished text."));
        EXPECT_EQ(stored.title, QStringLiteral("Renamed"));
        EXPECT_TRUE(stored.isFavorite);
        EXPECT_EQ(page.selectedNote(), stored);
        EXPECT_FALSE(page.aiError());
    }
    {
        // The page left meanwhile: the rewrite still reaches the store, and the page shown since then
        // takes it into its editor, so its next edit does not write the draft back.
        auto page = std::make_unique<NotesPageModel>(deps());
        startHeld(*page);
        // The old page is reset but not destroyed, so it is still there when the reply comes in.
        page.reset();
        NotesPageModel next(deps());
        // The new page selects the first note while its body is still the draft, so it has to pick
        // up the change by itself.
        next.appear();
        finish(nullptr);
        // The page that started the rewrite has been left, so the store's content is the sign to
        // wait for.
        EXPECT_TRUE(waitUntil([&] { return store->notes()[0].content == QStringLiteral("Polished text."); }));
        ASSERT_TRUE(next.selectedNote());
        EXPECT_EQ(next.selectedNote()->content, QStringLiteral("Polished text."));
        next.editTitle(QStringLiteral("First, polished"));
        EXPECT_EQ(store->notes()[0].content, QStringLiteral("Polished text."));
        EXPECT_EQ(store->notes()[0].title, QStringLiteral("First, polished"));
    }
}

} // namespace
