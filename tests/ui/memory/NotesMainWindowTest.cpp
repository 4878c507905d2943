/*
 * Runs the notes page inside the main window's detail view, from the first note to a new store
 * over the same preferences. The page finds its store and engine through shared instances here, so
 * these are registered before the window is built. Each visit to the notes item is checked through
 * the page pointer fetched anew from the detail view.
 */
#include "NotesPageFixture.h"
#include "platform/NotificationCenter.h"
#include "support/QtPrinters.h"
#include "ui/main/DetailView.h"
#include "ui/memory/NotesContentView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QToolButton>

namespace {

class NotesMainWindowTest : public NotesPageFixture
{
protected:
    static void typeKeys(QWidget* field, const QString& text)
    {
        // One key press per character, so the field's own editing signals fire as they do for a
        // user.
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    template <typename T> static T* part(QWidget* page, const char* name)
    {
        // A null page is accepted and ends in the same named failure as a missing child.
        T* found = page ? page->findChild<T*>(QLatin1String(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

// A new user's road through the Notes item of the main window, and the next launch.
TEST_F(NotesMainWindowTest, NotesWrittenOnTheNotesItemAreThereAfterARestart)
{
    NotesManager::setShared(store.get());
    AIEnhancementEngine::setShared(engine.get());
    // A failed ASSERT returns from the test at once, and the guard still unregisters both. Locals
    // are destroyed in reverse order, so the window goes before the guard runs.
    const auto unregister = qScopeGuard([] {
        NotesManager::setShared(nullptr);
        AIEnhancementEngine::setShared(nullptr);
    });
    NotificationCenter notifications;
    DetailView detail(notifications, std::nullopt, NavigationItem::home);
    detail.resize(960, 600);
    detail.show();
    detail.setSelectedView(NavigationItem::notes, false);
    // The cast gives null when the shown page is of another type, so the next check also proves
    // which page is up.
    QWidget* page = qobject_cast<NotesContentView*>(detail.page());
    ASSERT_NE(page, nullptr);

    // A new note goes to the front of the store, so after both passes the order is "Trip",
    // "Groceries".
    for (const char* title : { "Groceries", "Trip" }) {
        part<QToolButton>(page, "newNote")->click();
        auto* titleField = part<QLineEdit>(page, "noteTitle");
        // The new note already has a title. Selecting it first makes the typed text replace it
        // instead of joining it.
        titleField->selectAll();
        typeKeys(titleField, QString::fromLatin1(title));
        typeKeys(part<QPlainTextEdit>(page, "noteBody"), QStringLiteral("pack ") + QString::fromLatin1(title));
    }
    // "Trip" was made last and is still selected, so it gets the flag.
    part<QToolButton>(page, "favorite")->click();
    // The search ignores case: "GROC" finds "Groceries" and leaves "Trip" out, which gives one
    // row.
    typeKeys(part<QLineEdit>(page, "notesSearch"), QStringLiteral("GROC"));
    EXPECT_EQ(part<QListView>(page, "notesList")->model()->rowCount(), 1);

    // Back on the page after another: a fresh page, the whole list, the first note selected.
    detail.setSelectedView(NavigationItem::history, false);
    detail.setSelectedView(NavigationItem::notes, false);
    page = qobject_cast<NotesContentView*>(detail.page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(part<QLineEdit>(page, "notesSearch")->text().isEmpty());
    EXPECT_EQ(part<QListView>(page, "notesList")->model()->rowCount(), 2);
    EXPECT_EQ(part<QLineEdit>(page, "noteTitle")->text(), QStringLiteral("Trip"));
    // A third note is made and deleted at once, so the two notes expected below also show that a
    // deletion is saved.
    part<QToolButton>(page, "newNote")->click();
    part<QToolButton>(page, "deleteNote")->click();

    // The next launch's store, over what reached the disk.
    UserDefaults::standard().flush();
    // The reload follows the flush, as values not yet written out would not be there to read back.
    UserDefaults::standard().reload();
    store = std::make_unique<NotesStore>(UserDefaults::standard(), env.clock(), ErrorLogger::shared());
    ASSERT_EQ(store->notes().size(), 2);
    EXPECT_EQ(store->notes()[0].title, QStringLiteral("Trip"));
    EXPECT_EQ(store->notes()[0].content, QStringLiteral("pack Trip"));
    EXPECT_TRUE(store->notes()[0].isFavorite);
    EXPECT_EQ(store->notes()[1].title, QStringLiteral("Groceries"));
    EXPECT_FALSE(store->notes()[1].isFavorite);
}

} // namespace
