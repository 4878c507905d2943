#include "NotesPageFixture.h"
#include "support/TestChildProcess.h"
#include "support/XvfbServer.h"
#include "ui/memory/NotesContentView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QToolButton>
#include <QWindow>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr char kNotesTypingChildVariable[] = "SAYLOREN_NOTES_TYPING_CHILD";
constexpr char kNotesTypingTestName[] = "NotesRewriteTypingDesktopTest.TextTypedDuringARewriteSurvivesItsReply";

void notesDesktopClick(Display* display, QWidget* widget, QPoint at)
{
    const QPoint target = widget->mapToGlobal(at);
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

// Each character of `text` (lower-case letters and spaces) as a key tapped on the keyboard.
void notesDesktopType(Display* display, const char* text)
{
    for (const char* c = text; *c; ++c) {
        const char name[2] = { *c, '\0' };
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(*c == ' ' ? "space" : name));
        ASSERT_NE(code, 0) << *c;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XSync(display, False);
}

class NotesRewriteTypingDesktopTest : public NotesPageFixture
{
protected:
    // In the child, on the X server: the user types into the body while the rewrite's reply is held.
    void typeDuringTheRewrite()
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        store->setNotes({ note(QStringLiteral("Plan"), QStringLiteral("call the bank")) });
        server.setResponse(hostedPath, hostedReply(QStringLiteral("Call the bank."), true));
        NotesContentView page(deps());
        page.resize(900, 600);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
        auto* body = page.findChild<QPlainTextEdit*>(QStringLiteral("noteBody"));
        ASSERT_NE(body, nullptr);

        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // Below the text's one line: the cursor lands at its end.
        notesDesktopClick(display, body->viewport(), QPoint(body->viewport()->width() / 2, 200));
        ASSERT_TRUE(waitUntil([&] { return body->hasFocus(); }));
        page.findChild<QToolButton*>(QStringLiteral("aiHelperMenu"))->menu()->actions()[2]->trigger();
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));

        notesDesktopType(display, " today");
        XCloseDisplay(display);
        ASSERT_TRUE(waitUntil([&] { return body->toPlainText() == QStringLiteral("call the bank today"); }))
            << body->toPlainText().toStdString();
        EXPECT_EQ(store->notes().first().content, QStringLiteral("call the bank today"));

        server.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return !page.model().aiBusy(); }));
        EXPECT_EQ(body->toPlainText(), QStringLiteral("call the bank today"));
        EXPECT_EQ(store->notes().first().content, QStringLiteral("call the bank today"));
        EXPECT_EQ(page.model().aiError(), NotesPageModel::changedDuringRewriteMessage);
        EXPECT_TRUE(body->document()->isUndoAvailable()) << "the rewrite did not reload the editor";
    }
};

} // namespace

// The test runs itself again in a child on the xcb platform of a private Xvfb, where the keys come
// from the X server as the user's would.
TEST_F(NotesRewriteTypingDesktopTest, TextTypedDuringARewriteSurvivesItsReply)
{
    if (qEnvironmentVariableIsSet(kNotesTypingChildVariable)) {
        typeDuringTheRewrite();
        return;
    }
    XvfbServer display;
    QString error;
    ASSERT_TRUE(display.start(&error)) << error.toStdString();
    QProcessEnvironment environment = xcbChildEnvironment();
    environment.insert(QString::fromLatin1(kNotesTypingChildVariable), QStringLiteral("1"));
    EXPECT_EQ(runTestAgain(kNotesTypingTestName, environment), 0);
}
