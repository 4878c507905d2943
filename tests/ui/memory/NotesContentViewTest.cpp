#include "ui/memory/NotesContentView.h"

#include "NotesPageFixture.h"
#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "ui/common/ViewStyle.h"

#include <QApplication>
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
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(field, &press);
        }
    }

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
    store->setNotes({ favorite, note(QString(), QString()), note(QStringLiteral("Ideas"), QStringLiteral("   ")) });
    auto view = showPage();
    auto* body = child<QPlainTextEdit>(*view, "noteBody");
    EXPECT_EQ(child<QLineEdit>(*view, "noteTitle")->text(), QStringLiteral("Groceries"));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("eggs, milk"));
    keep(*view, QStringLiteral("notes-page-list-selected"));

    body->setFocus();
    body->moveCursor(QTextCursor::End);
    type(body, QStringLiteral(", bread"));
    EXPECT_EQ(store->notes()[0].content, QStringLiteral("eggs, milk, bread"));
    EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());
    EXPECT_TRUE(body->document()->isUndoAvailable());
    // A click on the row of the note being edited keeps both.
    auto* list = child<QListView>(*view, "notesList");
    click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());
    EXPECT_TRUE(body->document()->isUndoAvailable());
    body->undo();
    EXPECT_EQ(store->notes()[0].content, body->toPlainText());

    // A row click selects its note; a blank body keeps both AI menus off.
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
    ASSERT_EQ(helperItems.size(), 6);
    EXPECT_TRUE(helperItems[4]->isSeparator());
    EXPECT_EQ(helperItems[2]->text(), QStringLiteral("Clean Up && Format"));

    server.setResponse(hostedPath, hostedReply(QStringLiteral("Call the bank."), true));
    helperItems[2]->trigger();
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object().value("prompt").toString(),
        NoteAIActions::prompt(NoteAIAction::cleanup));
    EXPECT_FALSE(assist->isEnabled());
    EXPECT_TRUE(child<QWidget>(*view, "rewriteSpinner")->isVisible());
    EXPECT_TRUE(child<QPlainTextEdit>(*view, "noteBody")->isEnabled());
    EXPECT_TRUE(child<QToolButton>(*view, "deleteNote")->isEnabled());
    keep(*view, QStringLiteral("notes-page-rewriting"));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !view->model().aiBusy(); }));
    EXPECT_EQ(child<QPlainTextEdit>(*view, "noteBody")->toPlainText(), QStringLiteral("Call the bank."));
    EXPECT_FALSE(child<QWidget>(*view, "rewriteSpinner")->isVisible());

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

TEST_F(NotesContentViewTest, TheKeyboardAloneOpensANoteAndShowsWhereItStands)
{
    store->setNotes(
        { note(QStringLiteral("First"), QStringLiteral("a")), note(QStringLiteral("Second"), QStringLiteral("b")) });
    auto view = showPage();
    QApplication::setActiveWindow(view.get());
    auto* list = child<QListView>(*view, "notesList");
    const QImage unfocused = list->viewport()->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    for (const int key : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Return }) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
    }
    ASSERT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(child<QLineEdit>(*view, "noteTitle")->text(), QStringLiteral("Second"));
    EXPECT_NE(list->viewport()->grab().toImage(), unfocused) << "the row the keyboard is on is drawn so";
}

// A theme changed while the page is open reaches the texts it colours itself.
TEST_F(NotesContentViewTest, SecondaryTextsFollowAThemeChange)
{
    auto view = showPage();
    QPalette dark = view->palette();
    for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        dark.setColor(role, QColor(30, 30, 30));
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        dark.setColor(role, QColor(235, 235, 235));
    dark.setColor(QPalette::Link, QColor(100, 170, 255));
    view->setPalette(dark);
    for (const char* name : { "noSelectionHint", "rewriteError", "emptyListMessage" }) {
        EXPECT_EQ(child<QLabel>(*view, name)->palette().color(QPalette::WindowText), ViewStyle::secondaryLabel(dark))
            << name;
    }
    EXPECT_EQ(child<QPushButton>(*view, "dismissError")->palette().color(QPalette::ButtonText), QColor(100, 170, 255));
    keep(*view, QStringLiteral("notes-page-dark"));
}

// A title or body holding line breaks, a reply's Unicode line separator among them, is drawn on the
// row's one line as if each break were a space.
TEST_F(NotesContentViewTest, ARowShowsItsTextsOnOneLine)
{
    Note broken = note(QString(), QString());
    store->setNotes({ broken, note(QStringLiteral("Next"), QStringLiteral("row")) });
    auto view = showPage();
    auto* list = child<QListView>(*view, "notesList");
    const auto rowImage = [&](const QString& title, const QString& body) {
        broken.title = title;
        broken.content = body;
        store->updateNote(broken);
        return list->viewport()->grab().toImage();
    };
    for (const QChar lineBreak : { QChar(u'\n'), QChar(QChar::LineSeparator) }) {
        EXPECT_EQ(rowImage(QStringLiteral("Call") + lineBreak + QStringLiteral("list"),
                      QStringLiteral("Alpha") + lineBreak + QStringLiteral("Beta")),
            rowImage(QStringLiteral("Call list"), QStringLiteral("Alpha Beta")))
            << int(lineBreak.unicode());
    }
}

// A title longer than a line field holds by default (a stored list from elsewhere) is edited whole.
TEST_F(NotesContentViewTest, ALongTitleIsEditedWhole)
{
    const QString longTitle = QString(40000, u't');
    store->setNotes({ note(longTitle, QStringLiteral("body")) });
    auto view = showPage();
    auto* title = child<QLineEdit>(*view, "noteTitle");
    EXPECT_EQ(title->text(), longTitle);
    title->setFocus();
    title->end(false);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(title, &backspace);
    EXPECT_EQ(store->notes()[0].title, longTitle.chopped(1));
}

} // namespace
