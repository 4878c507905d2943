/*
 * Clicks, types and triggers menu items on the real notes widget, then compares what its child
 * widgets show with what the fixture's store holds. A test that needs notes fills the store before
 * it calls showPage, so the page opens on them. Child widgets are looked up by object name, which
 * ties these tests to the names set in the view. Rewrites are answered by the fixture's local
 * server, and an image of the page is kept at its main states.
 */
#include "ui/memory/NotesContentView.h"

#include "NotesPageFixture.h"
#include "support/QtPrinters.h"
#include "support/ViewImages.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace {

class NotesContentViewTest : public NotesPageFixture
{
protected:
    // The view takes references from deps(), so it works on the same store the test reads. The
    // fixed size keeps layout and kept images alike between runs.
    std::unique_ptr<NotesContentView> showPage()
    {
        auto view = std::make_unique<NotesContentView>(deps());
        view->resize(960, 600);
        view->show();
        return view;
    }

    static void keep(QWidget& view, const QString& name)
    {
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // Press and release are sent straight to the widget and handled before the call returns. The
    // buttons argument holds what is still down after the event, hence the left button on press
    // and none on release.
    static void click(QWidget* widget, QPoint at)
    {
        for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(widget, &event);
        }
    }
    static void click(QWidget* widget) { click(widget, widget->rect().center()); }
    // Typed as keys, so the editor reacts as to the user.
    static void type(QWidget* field, const QString& text)
    {
        // The key code is 0 because the text editors insert the event's text, not its code.
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(field, &press);
        }
    }

    // A missing child is reported under its name and comes back as null, since EXPECT does not
    // stop the test.
    template <typename T> static T* child(const QWidget& view, const char* name)
    {
        T* found = view.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(NotesContentViewTest, TheEmptyPageSaysSoOnBothSides)
{
    auto view = showPage();
    EXPECT_EQ(child<QLabel>(*view, "emptyListMessage")->text(), QStringLiteral("No notes created"));
    // Index 0 of the detail stack is the side shown while no note is selected. The deletion test
    // below comes back to it.
    EXPECT_EQ(child<QStackedWidget>(*view, "notesDetail")->currentIndex(), 0);
    EXPECT_FALSE(child<QListView>(*view, "notesList")->isVisible());
    keep(*view, QStringLiteral("notes-page-empty"));

    click(child<QToolButton>(*view, "newNote"));
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(child<QLineEdit>(*view, "noteTitle")->text(), QStringLiteral("New Note"));
    EXPECT_TRUE(child<QListView>(*view, "notesList")->isVisible());
}

TEST_F(NotesContentViewTest, TypingGoesToTheStoreAndKeepsTheCursorAndUndo)
{
    Note favorite = note(QStringLiteral("Groceries"), QStringLiteral("eggs, milk"));
    favorite.isFavorite = true;
    // Three bodies for three cases: the favourite has text, the second note is wholly empty, and
    // the third holds three spaces, which count as blank.
    store->setNotes({ favorite, note(QString(), QString()), note(QStringLiteral("Ideas"), QStringLiteral("   ")) });
    auto view = showPage();
    auto* body = child<QPlainTextEdit>(*view, "noteBody");
    EXPECT_EQ(child<QLineEdit>(*view, "noteTitle")->text(), QStringLiteral("Groceries"));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("eggs, milk"));
    keep(*view, QStringLiteral("notes-page-list-selected"));

    body->setFocus();
    // The cursor goes to the end first, or the typed text would land wherever it stands and not
    // after "eggs, milk".
    body->moveCursor(QTextCursor::End);
    type(body, QStringLiteral(", bread"));
    EXPECT_EQ(store->notes()[0].content, QStringLiteral("eggs, milk, bread"));
    // Setting the editor's whole text again after a store change would move the cursor to the
    // start and clear the undo history. These two checks show that typing does not cause that.
    EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());
    EXPECT_TRUE(body->document()->isUndoAvailable());
    body->undo();
    // How much one undo step takes back is up to Qt, so the store is compared with the editor and
    // not with a fixed string.
    EXPECT_EQ(store->notes()[0].content, body->toPlainText());

    // A row click selects its note; a blank body keeps both AI menus off.
    auto* list = child<QListView>(*view, "notesList");
    // An item view gets its mouse events on the viewport, and visualRect is in viewport
    // coordinates. Row 2 is the third note, "Ideas".
    click(list->viewport(), list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_EQ(child<QLineEdit>(*view, "noteTitle")->text(), QStringLiteral("Ideas"));
    EXPECT_FALSE(child<QToolButton>(*view, "aiAssistMenu")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(*view, "aiHelperMenu")->isEnabled());

    click(child<QToolButton>(*view, "deleteNote"));
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_EQ(child<QStackedWidget>(*view, "notesDetail")->currentIndex(), 0);
}

TEST_F(NotesContentViewTest, ARewriteShowsItsSpinnersAndAFailureItsBanner)
{
    store->setNotes({ note(QStringLiteral("Plan"), QStringLiteral("call the bank")) });
    auto view = showPage();
    auto* assist = child<QToolButton>(*view, "aiAssistMenu");
    auto* helper = child<QToolButton>(*view, "aiHelperMenu");
    ASSERT_TRUE(assist->isEnabled());
    const QList<QAction*> helperItems = helper->menu()->actions();
    // Five actions and a separator at index 4 make six entries, so index 2 is the clean-up action.
    // The double ampersand is Qt's way to show a single one in a menu.
    ASSERT_EQ(helperItems.size(), 6);
    EXPECT_TRUE(helperItems[4]->isSeparator());
    EXPECT_EQ(helperItems[2]->text(), QStringLiteral("Clean Up && Format"));

    // The reply is held back, so the busy state lasts until releaseHeld and can be looked at
    // without a race.
    server.setResponse(hostedPath, hostedReply(QStringLiteral("Call the bank."), true));
    helperItems[2]->trigger();
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object().value("prompt").toString(),
        NoteAIActions::prompt(NoteAIAction::cleanup));
    EXPECT_FALSE(assist->isEnabled());
    EXPECT_TRUE(child<QWidget>(*view, "rewriteSpinner")->isVisible());
    // A running rewrite locks the AI menus but not the note: it can still be edited or deleted.
    EXPECT_TRUE(child<QPlainTextEdit>(*view, "noteBody")->isEnabled());
    EXPECT_TRUE(child<QToolButton>(*view, "deleteNote")->isEnabled());
    keep(*view, QStringLiteral("notes-page-rewriting"));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !view->model().aiBusy(); }));
    EXPECT_EQ(child<QPlainTextEdit>(*view, "noteBody")->toPlainText(), QStringLiteral("Call the bank."));
    EXPECT_FALSE(child<QWidget>(*view, "rewriteSpinner")->isVisible());

    // The status is 200, so the failure comes from reading the body and not from the HTTP code.
    server.setResponse(hostedPath, { 200, "not json", "application/json", {} });
    assist->menu()->actions().first()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !view->model().aiBusy(); }));
    auto* banner = child<QWidget>(*view, "rewriteErrorBanner");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(child<QLabel>(*view, "rewriteError")->text(),
        QStringLiteral("AI request failed: Invalid response from AI service."));
    keep(*view, QStringLiteral("notes-page-error-banner"));
    click(child<QPushButton>(*view, "dismissError"));
    EXPECT_FALSE(banner->isVisible());
}

} // namespace
