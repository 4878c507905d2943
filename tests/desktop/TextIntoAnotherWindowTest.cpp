#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11Workspace.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/CallbackResult.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/X11TestClient.h"
#include "support/X11TextWindow.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"

#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Another application's clipboard use, through xclip: a copy stays served by its xclip until the
// test ends; a read runs the event loop meanwhile, since our process may be the owner that answers.
class OtherApplicationClipboard
{
public:
    ~OtherApplicationClipboard()
    {
        if (m_owner) {
            m_owner->kill();
            m_owner->waitForFinished(kEventWaitLimitMs);
        }
    }

    // Returns once this process, too, has handled the X server's notice of the copy. Qt claims the
    // clipboard with the time of the last X event it handled, and the server ignores a claim dated
    // before the current owner's: a paste written before the notice was handled stays unwritten,
    // and the window pastes the user's copy instead.
    void copy(const QString& text)
    {
        int notices = 0;
        QObject receiver;
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &receiver,
            [&notices](QClipboard::Mode mode) { notices += mode == QClipboard::Clipboard ? 1 : 0; });
        m_owner = std::make_unique<QProcess>();
        m_owner->start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-i") });
        ASSERT_TRUE(m_owner->waitForStarted(kEventWaitLimitMs)) << "xclip is missing (scripts/setup installs it)";
        m_owner->write(text.toUtf8());
        m_owner->closeWriteChannel();
        ASSERT_TRUE(waitUntil([&] { return read() == text; }));
        ASSERT_TRUE(waitUntil([&notices] { return notices > 0; }));
    }

    static std::optional<QString> read()
    {
        QProcess process;
        process.start(QStringLiteral("xclip"),
            { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o") });
        if (!process.waitForStarted(kEventWaitLimitMs))
            return std::nullopt;
        if (!waitUntil([&process] { return process.state() == QProcess::NotRunning; })) {
            process.kill();
            process.waitForFinished(kEventWaitLimitMs);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    std::unique_ptr<QProcess> m_owner;
};

// A real xterm whose shell runs `cat > file`, so what reaches the terminal's line is read back from
// the file once a Return ends the line. The test stands in for the window manager: it gives the
// xterm the focus and names it the active window.
class XtermWithCat
{
public:
    XtermWithCat()
        : m_display(XOpenDisplay(nullptr))
    {
        m_file = m_dir.filePath(QStringLiteral("typed.txt"));
        // In UTF-8, as a desktop's terminal is, so that letters beyond ASCII reach cat as UTF-8.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_xterm.setProcessEnvironment(environment);
        m_xterm.start(QStringLiteral("xterm"),
            { QStringLiteral("-u8"), QStringLiteral("-geometry"), QStringLiteral("80x10+0+0"), QStringLiteral("-e"),
                QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exec cat > \"$0\""), m_file });
    }
    ~XtermWithCat()
    {
        m_xterm.kill();
        m_xterm.waitForFinished(kEventWaitLimitMs);
        if (m_display)
            XCloseDisplay(m_display);
    }

    // The xterm is mapped, its cat is reading, and it has the focus; without `namedActive` no window
    // manager names the active window.
    bool start(bool namedActive = true)
    {
        if (!m_display || !m_xterm.waitForStarted(kEventWaitLimitMs))
            return false;
        if (!waitUntil([this] { return (m_window = findWindow()) != 0 && QFile::exists(m_file); }))
            return false;
        // xterm maps its window before it asks for the window's keys; until then the server sends
        // typed keys nowhere and the line loses its first characters.
        if (!waitUntil([this] { return selectsKeys(); }))
            return false;
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        const long value = static_cast<long>(m_window);
        if (namedActive) {
            XChangeProperty(m_display, DefaultRootWindow(m_display), active, XA_WINDOW, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&value), 1);
        } else {
            XDeleteProperty(m_display, DefaultRootWindow(m_display), active);
        }
        XSync(m_display, False);
        return true;
    }
    unsigned long window() const { return m_window; }
    // The line cat wrote once a Return ended it; empty when none came.
    QString writtenLine() const
    {
        waitUntil([this] { return written().endsWith(QLatin1Char('\n')); });
        return written();
    }
    QString written() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    bool selectsKeys()
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_display, m_window, &attributes) && (attributes.all_event_masks & KeyPressMask);
    }

    // The viewable top-level window of class XTerm; there is no window manager to reparent it.
    unsigned long findWindow()
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        unsigned long found = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes;
            XClassHint hint { nullptr, nullptr };
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable
                || !XGetClassHint(m_display, children[i], &hint))
                continue;
            if (qstrcmp(hint.res_class, "XTerm") == 0)
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (children)
            XFree(children);
        return found;
    }

    Display* m_display;
    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_xterm;
    unsigned long m_window = 0;
};

// Runs the event loop for `ms` milliseconds (this process serves the clipboard meanwhile).
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class TextIntoAnotherWindowTest : public testing::Test
{
protected:
    TextIntoAnotherWindowTest()
    {
        workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.kde.kate")));
    }

    InsertionResult insert(bool paste, const QString& text, const TargetWindow& target)
    {
        CallbackResult<InsertionResult> result;
        if (paste)
            insertion.insertText(text, target, result.callback());
        else
            insertion.insertInWordGroups(text, 3, 0.012, target, result.callback());
        EXPECT_TRUE(result.wait());
        return result.value().value_or(InsertionResult { TextInsertionError::insertionFailed });
    }

    TestEnvironment env;
    QtPasteboard pasteboard;
    X11KeySynthesizer keys;
    X11Accessibility accessibility;
    FakeScreenContext screen;
    FakeWorkspace workspace;
    OtherApplicationClipboard otherApplication;
    SerialQueue typingQueue { QStringLiteral("com.sayloren.typing") };
    // The notices shown, as "title: body".
    QStringList notices;
    DesktopTextInsertion insertion { { pasteboard, keys, screen, workspace, accessibility, env.clock(), typingQueue,
        [this](const QString& title, const QString& body) { notices << title + QStringLiteral(": ") + body; } } };
};

TEST_F(TextIntoAnotherWindowTest, PastedAndTypedTextArrivesExactlyAndTheUsersClipboardComesBack)
{
    otherApplication.copy(QStringLiteral("the user's own copy"));
    const QString sentence = QStringLiteral(
        "Dictated on a Monday, the plan was simple: ship the draft, review it with Zoë and José, then rest. ");
    const QString paragraph = (sentence + sentence + sentence).trimmed();
    const QList<std::pair<const char*, QString>> texts {
        { "ASCII", QStringLiteral("Hello, World! It's 42 (\"quoted\") [a] {b} ~@#$%&*") },
        { "accents", QStringLiteral("Grüße aus Zürich, Señor Muñoz: crème brûlée") },
        { "emoji", QStringLiteral("Launch 🚀 done 👍🏽") },
        { "long paragraph", paragraph },
    };
    for (const bool paste : { true, false }) {
        for (const auto& [name, sample] : texts) {
            const QString text = sample;
            SCOPED_TRACE(std::string(name) + (paste ? " pasted" : " typed"));
            X11TextWindow window(qgetenv("DISPLAY"));
            ASSERT_TRUE(window.isOpen());
            const TargetWindow target = insertion.frontWindow();
            ASSERT_EQ(target, TargetWindow { window.windowId() });

            EXPECT_EQ(insert(paste, text, target), InsertionResult {});
            EXPECT_TRUE(waitUntil([&window, &text] { return window.text() == text; })) << window.text().toStdString();
            if (paste) {
                EXPECT_EQ(window.combinations(), QStringList { QStringLiteral("Control+v") });
            }
            // The clipboard gives back what the user had copied once the application has the text.
            env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
            EXPECT_EQ(OtherApplicationClipboard::read(), QStringLiteral("the user's own copy"));
        }
    }
}

TEST_F(TextIntoAnotherWindowTest, TextOnSeveralLinesIsPastedAndNoLineIsSentAlone)
{
    // Typed, each line break would be a Return: in a chat each line a message of its own.
    X11TextWindow window(qgetenv("DISPLAY"));
    ASSERT_TRUE(window.isOpen());
    const QString bullets = QStringLiteral("- Budget agreed\n- Launch date agreed");
    EXPECT_EQ(insert(false, bullets, insertion.frontWindow()), InsertionResult {});
    EXPECT_TRUE(waitUntil([&window, &bullets] { return window.text() == bullets; })) << window.text().toStdString();
    EXPECT_EQ(window.combinations(), QStringList { QStringLiteral("Control+v") });
}

TEST_F(TextIntoAnotherWindowTest, DictationIntoXtermArrivesAndRunsNoLineOnItsOwn)
{
    // xterm pastes the clipboard from neither Ctrl+V nor Ctrl+Shift+V: the text is typed there, a
    // text on several lines on one line, since each Return would run the line before it.
    X11Workspace desktop;
    DesktopTextInsertion xtermInsertion { { pasteboard, keys, screen, desktop, accessibility, env.clock(), typingQueue,
        {} } };
    const QList<std::tuple<const char*, bool, QString, QString>> cases {
        { "pasted", true, QStringLiteral("echo Hello, World! It's 42 ~ (quoted) & done"),
            QStringLiteral("echo Hello, World! It's 42 ~ (quoted) & done\n") },
        { "typed", false, QStringLiteral("Grüße aus Köln"), QStringLiteral("Grüße aus Köln\n") },
        { "several lines pasted", true, QStringLiteral("- Budget agreed\n- Launch date agreed"),
            QStringLiteral("- Budget agreed - Launch date agreed\n") },
        { "several lines typed", false, QStringLiteral("rm -rf build\n\nls"), QStringLiteral("rm -rf build ls\n") },
    };
    for (const auto& [name, paste, text, typedLine] : cases) {
        SCOPED_TRACE(name);
        const QString line = typedLine;
        XtermWithCat xterm;
        ASSERT_TRUE(xterm.start());
        ASSERT_TRUE(waitUntil([&] { return desktop.frontmostApplication().has_value(); }));
        EXPECT_EQ(desktop.frontmostApplication()->pasteShortcut, PasteShortcut::none);
        const TargetWindow target = xtermInsertion.frontWindow();
        ASSERT_EQ(target, TargetWindow { xterm.window() });

        CallbackResult<InsertionResult> result;
        if (paste)
            xtermInsertion.insertText(text, target, result.callback());
        else
            xtermInsertion.insertInWordGroups(text, 3, 0.012, target, result.callback());
        ASSERT_TRUE(result.wait());
        EXPECT_EQ(*result.value(), InsertionResult {});
        // Nothing reached cat before the Return the user presses.
        EXPECT_EQ(xterm.written(), QString());
        ASSERT_EQ(keys.pressKey(VirtualKey::returnKey, 0, target.windowId), KeyDelivery::sent);
        EXPECT_EQ(xterm.writtenLine(), line);
    }
}

TEST_F(TextIntoAnotherWindowTest, HeldModifiersAndAnotherClientsGrabLeaveTheTextOnTheClipboardWithANotice)
{
    otherApplication.copy(QStringLiteral("the user's own copy"));
    // The user's keyboard, and another client that may take it as a screen locker or an open menu does.
    X11TestClient user(qgetenv("DISPLAY"));
    ASSERT_TRUE(user.isOpen());
    struct Case
    {
        const char* name;
        bool paste;
        // The modifier the user holds; nullptr for another client's grab.
        const char* heldKey;
    };
    const Case cases[] = {
        { "typed with Ctrl held", false, "Control_L" },
        { "pasted with Alt held", true, "Alt_L" },
        { "typed into another client's grab", false, nullptr },
        { "pasted into another client's grab", true, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("hello world from ") + QLatin1String(c.name);
        X11TextWindow window(qgetenv("DISPLAY"));
        ASSERT_TRUE(window.isOpen());
        const TargetWindow target = insertion.frontWindow();
        if (c.heldKey)
            user.press(c.heldKey);
        else
            ASSERT_TRUE(user.grabKeyboard());
        const qsizetype noticesBefore = notices.size();
        {
            ExpectQtWarning warning(c.heldKey ? "Modifier keys stayed held" : "Another X client holds the keyboard");
            EXPECT_EQ(insert(c.paste, text, target), (InsertionResult { std::nullopt, true }));
        }
        // The paste's restore comes due: the text stays for the user to paste.
        env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
        EXPECT_EQ(OtherApplicationClipboard::read(), text);
        ASSERT_EQ(notices.size(), noticesBefore + 1);
        EXPECT_EQ(notices.last(),
            QStringLiteral("Text Copied to Clipboard: ") + DesktopTextInsertion::clipboardNoticeBody(text));
        if (c.heldKey)
            user.release(c.heldKey);
        else
            user.releaseKeyboard();
        EXPECT_EQ(window.text(), QString());
        EXPECT_EQ(window.combinations(), QStringList());
        EXPECT_EQ(user.received(), QStringList());
    }
}

TEST_F(TextIntoAnotherWindowTest, TextWaitsForAHeldModifierToBeReleased)
{
    X11TestClient user(qgetenv("DISPLAY"));
    ASSERT_TRUE(user.isOpen());
    struct Case
    {
        const char* name;
        bool paste;
        const char* heldKey;
    };
    for (const Case& c :
        { Case { "typed with Ctrl held", false, "Control_L" }, Case { "pasted with Alt held", true, "Alt_L" } }) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("hello world");
        X11TextWindow window(qgetenv("DISPLAY"));
        ASSERT_TRUE(window.isOpen());
        const TargetWindow target = insertion.frontWindow();
        user.press(c.heldKey);
        QTimer::singleShot(300, [&user, key = c.heldKey] { user.release(key); });
        EXPECT_EQ(insert(c.paste, text, target), InsertionResult {});
        EXPECT_TRUE(waitUntil([&window, &text] { return window.text() == text; })) << window.text().toStdString();
        EXPECT_EQ(window.combinations(), c.paste ? QStringList { QStringLiteral("Control+v") } : QStringList {});
        env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    }
}

TEST_F(TextIntoAnotherWindowTest, TheClipboardComesBackOnlyOnceAWindowThatReadsItsKeysLateHasPasted)
{
    otherApplication.copy(QStringLiteral("the user's own copy"));
    const QString text = QStringLiteral("Dictated while the window was busy");
    X11TextWindow window(qgetenv("DISPLAY"));
    ASSERT_TRUE(window.isOpen());
    const TargetWindow target = insertion.frontWindow();
    window.setBusy(true);
    EXPECT_EQ(insert(true, text, target), InsertionResult {});
    // Long past the usual wait, the window has still not asked for the clipboard.
    for (int turn = 0; turn < 4; ++turn) {
        env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
        runEventLoopFor(100);
    }
    window.setBusy(false);
    EXPECT_TRUE(waitUntil([&window, &text] { return window.text() == text; })) << window.text().toStdString();
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(OtherApplicationClipboard::read(), QStringLiteral("the user's own copy"));

    // A window that never fetches the text has the user's clipboard back all the same, a while later.
    X11TextWindow neverReads(qgetenv("DISPLAY"));
    ASSERT_TRUE(neverReads.isOpen());
    neverReads.setBusy(true);
    EXPECT_EQ(insert(true, text, insertion.frontWindow()), InsertionResult {});
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteAtMostMs - DesktopTextInsertion::restoreAfterPasteMs);
    runEventLoopFor(100);
    EXPECT_EQ(pasteboard.string(), text);
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(OtherApplicationClipboard::read(), QStringLiteral("the user's own copy"));
}

TEST_F(TextIntoAnotherWindowTest, CharactersMissingFromTheLayoutArriveExactlyInAWindowThatReadsItsKeysLate)
{
    QString manyMissing;
    for (char32_t c = 0x4E00; manyMissing.size() < 43; c += 7)
        manyMissing += QString::fromUcs4(&c, 1);
    const QList<std::pair<const char*, QString>> texts {
        { "a few accents", QStringLiteral("Zoë and José in Zürich, naïve façade") },
        { "43 distinct CJK characters", manyMissing },
    };
    for (const auto& [name, sample] : texts) {
        const QString text = sample;
        SCOPED_TRACE(name);
        X11TextWindow window(qgetenv("DISPLAY"));
        ASSERT_TRUE(window.isOpen());
        const TargetWindow target = insertion.frontWindow();
        window.setBusy(true);
        EXPECT_EQ(insert(false, text, target), InsertionResult {});
        // The window reads its keys two seconds after the last one was sent.
        runEventLoopFor(2000);
        window.setBusy(false);
        EXPECT_TRUE(waitUntil([&window, &text] { return window.text() == text; })) << window.text().toStdString();
        env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    }
}

TEST_F(TextIntoAnotherWindowTest, WithoutAWindowManagerTextStillArrivesInXterm)
{
    // Nothing names the active window: the focused xterm still gets typed text, not a Ctrl+V it ignores.
    X11Workspace desktop;
    DesktopTextInsertion xtermInsertion { { pasteboard, keys, screen, desktop, accessibility, env.clock(), typingQueue,
        {} } };
    XtermWithCat xterm;
    ASSERT_TRUE(xterm.start(false));
    const TargetWindow target = xtermInsertion.frontWindow();
    ASSERT_EQ(target, TargetWindow { xterm.window() });

    CallbackResult<InsertionResult> result;
    xtermInsertion.insertText(QStringLiteral("- Budget agreed\n- Launch date agreed"), target, result.callback());
    ASSERT_TRUE(result.wait());
    EXPECT_EQ(*result.value(), InsertionResult {});
    ASSERT_EQ(keys.pressKey(VirtualKey::returnKey, 0, target.windowId), KeyDelivery::sent);
    EXPECT_EQ(xterm.writtenLine(), QStringLiteral("- Budget agreed - Launch date agreed\n"));
}

} // namespace
