#include "platform/x11/X11KeySynthesizer.h"

#include "platform/Accessibility.h"
#include "platform/NotificationCenter.h"
#include "platform/x11/X11Support.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"
#include "support/X11TestClient.h"
#include "support/X11TextWindow.h"
#include "support/XvfbServer.h"

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// The test's own connection, for what other clients and a window manager would do. It survives the
// server going away.
class TestConnection
{
public:
    explicit TestConnection(const QByteArray& displayName)
        : display(X11Support::openDisplay(displayName))
    { }
    ~TestConnection() { X11Support::closeDisplay(display); }
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;

    // Every keycode's keysyms, in order.
    std::vector<KeySym> keyboardMap() const
    {
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        KeySym* syms = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
        std::vector<KeySym> map(syms, syms + (maxCode - minCode + 1) * perCode);
        XFree(syms);
        return map;
    }

    void setPid(Window window, long pid)
    {
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&pid), 1);
        XSync(display, False);
    }

    Display* display;
};

class X11KeySynthesizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_xvfb.start(&error)) << error.toStdString();
    }

    XvfbServer m_xvfb;
};

TEST_F(X11KeySynthesizerTest, TypesTextExactlyAndLeavesTheKeyboardMapAsItWas)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    TestConnection x(m_xvfb.displayName());
    const std::vector<KeySym> mapBefore = x.keyboardMap();

    // More distinct characters missing from the layout than there are spare keycodes in one turn.
    const QString sentence
        = QStringLiteral("Grüße aus Zürich! Señor Muñoz isst Crème brûlée 😀 und trinkt Café. 東京で寿司を食べました。"
                         "Ça va? Øresund, Łódź, Ærø: „so“ … naïve façade; 北京欢迎你 🎉👍 (end) ");
    const QString paragraph = sentence + sentence + sentence;
    ASSERT_GE(paragraph.toStdU32String().size(), 400u);
    struct Case
    {
        const char* name;
        QString typed;
        QString expected;
    };
    const QString ascii = QStringLiteral("Hello, World! It's 42 (\"quoted\") [a] {b} <c> ~`@#$%^&*_+-=|\\/:;?.");
    const Case cases[] = {
        { "ASCII with capitals and punctuation", ascii, ascii },
        { "accents missing from the layout", QStringLiteral("é ñ ß Zürich"), QStringLiteral("é ñ ß Zürich") },
        { "emoji", QStringLiteral("😀"), QStringLiteral("😀") },
        { "combining marks and joined emoji", QStringLiteral("e\u0301 n\u0303 👩‍👩‍👧 🇩🇪 👍🏽"),
            QStringLiteral("e\u0301 n\u0303 👩‍👩‍👧 🇩🇪 👍🏽") },
        { "CJK", QStringLiteral("漢字かな"), QStringLiteral("漢字かな") },
        { "line breaks and tabs", QStringLiteral("one\ntwo\r\nthree\tfour"), QStringLiteral("one\ntwo\nthree\tfour") },
        { "a long paragraph", paragraph, paragraph },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11TextWindow window(m_xvfb.displayName());
        ASSERT_TRUE(window.isOpen());
        EXPECT_EQ(synthesizer.typeText(c.typed, window.windowId()), KeyDelivery::sent);
        EXPECT_EQ(window.text(), c.expected);
    }
    // Every spare keycode has its empty mapping back once its keys had time to be read.
    EXPECT_TRUE(waitUntil([&] { return x.keyboardMap() == mapBefore; }));
}

TEST_F(X11KeySynthesizerTest, MixedTextTypedGroupByGroupArrivesExactly)
{
    // As a dictation is typed: a few words a call, each call sending its keys together. Capitals and
    // symbols need Shift, and the characters the layout lacks (ë, €, the dash, é, the emoji) go through
    // spare keycodes, kept from one call to the next.
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    const QString text = QStringLiteral("Dear Zoë, the Q3 report (draft #2) costs €1,250.50 – not $900!\nCan we meet "
                                        "at 10:30? Tabs\tstay; \"quotes\" & <angles> [square] {curly} ~50% off "
                                        "@home_base | a^b `code` back\\slash. Café au lait 😀 ")
                             .repeated(3);
    ASSERT_GE(text.size(), 400);
    const QStringList words = text.split(QLatin1Char(' '));
    QString sent;
    for (qsizetype i = 0; i < words.size(); i += 3) {
        const QString group = (i == 0 ? QString() : QStringLiteral(" ")) + words.mid(i, 3).join(QLatin1Char(' '));
        qsizetype sentLength = -1;
        ASSERT_EQ(synthesizer.typeText(group, window.windowId(), &sentLength), KeyDelivery::sent)
            << group.toStdString();
        EXPECT_EQ(sentLength, group.size());
        sent += group;
    }
    ASSERT_EQ(sent, text);
    EXPECT_EQ(window.text(), text);
}

TEST_F(X11KeySynthesizerTest, AKeyboardMapChangedBetweenCallsIsReadAgain)
{
    // The keyboard as read is kept from one call to the next. A layout loaded meanwhile, or keys given
    // other keysyms, must be read again: keys found in the old map would type the old layout's letters.
    TestConnection x(m_xvfb.displayName());
    const auto loadGermanLayout = [this] {
        QProcess setxkbmap;
        setxkbmap.start(QStringLiteral("setxkbmap"),
            { QStringLiteral("-display"), QString::fromLatin1(m_xvfb.displayName()), QStringLiteral("-layout"),
                QStringLiteral("de") });
        ASSERT_TRUE(setxkbmap.waitForFinished(kEventWaitLimitMs)) << "setxkbmap is missing";
        ASSERT_EQ(setxkbmap.exitCode(), 0) << setxkbmap.readAllStandardError().toStdString();
    };
    const auto swapYAndZ = [&x] {
        const KeyCode y = XKeysymToKeycode(x.display, XK_y);
        const KeyCode z = XKeysymToKeycode(x.display, XK_z);
        ASSERT_NE(y, 0);
        ASSERT_NE(z, 0);
        int perCode = 0;
        KeySym* ySyms = XGetKeyboardMapping(x.display, y, 1, &perCode);
        KeySym* zSyms = XGetKeyboardMapping(x.display, z, 1, &perCode);
        XChangeKeyboardMapping(x.display, y, perCode, zSyms, 1);
        XChangeKeyboardMapping(x.display, z, perCode, ySyms, 1);
        XFree(ySyms);
        XFree(zSyms);
        XSync(x.display, False);
    };
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "another layout loaded", loadGermanLayout },
        { "two keys swapped", swapYAndZ },
    };
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    const QString text = QStringLiteral("Zany yaks zip by; (quiet) \"zebras\" yell-yodel: 42? ");
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        X11TextWindow window(m_xvfb.displayName());
        ASSERT_TRUE(window.isOpen());
        EXPECT_EQ(synthesizer.typeText(text, window.windowId()), KeyDelivery::sent);
        ASSERT_EQ(window.text(), text);
        change();
        // The window takes the change in before the next keys come, as a client would long before.
        window.text();
        EXPECT_EQ(synthesizer.typeText(text, window.windowId()), KeyDelivery::sent);
        EXPECT_EQ(window.text(), text + text);
    }
}

TEST_F(X11KeySynthesizerTest, TextWithMoreDistinctMissingCharactersThanSpareKeycodesIsNotTypedExactly)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    TestConnection x(m_xvfb.displayName());
    // The keycodes that carry no keysym and no modifier: each can type one character the layout lacks.
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(x.display, &minCode, &maxCode);
    const std::vector<KeySym> map = x.keyboardMap();
    perCode = int(map.size()) / (maxCode - minCode + 1);
    XModifierKeymap* modifiers = XGetModifierMapping(x.display);
    std::vector<bool> isModifier(256, false);
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i)
        isModifier[modifiers->modifiermap[i]] = true;
    XFreeModifiermap(modifiers);
    int spares = 0;
    for (int code = minCode; code <= maxCode; ++code) {
        const auto first = map.begin() + (code - minCode) * perCode;
        if (!isModifier[code] && std::all_of(first, first + perCode, [](KeySym s) { return s == NoSymbol; }))
            ++spares;
    }
    ASSERT_GT(spares, 0);
    const auto distinctMissing = [](int count) {
        QString text;
        for (char32_t c = 0x4E00; c < char32_t(0x4E00 + count); ++c)
            text += QString::fromUcs4(&c, 1) + QStringLiteral(" a");
        return text;
    };
    EXPECT_TRUE(synthesizer.typesExactly(QStringLiteral("Hello, World! 42\tthen\n")));
    EXPECT_TRUE(synthesizer.typesExactly(distinctMissing(spares)));
    EXPECT_TRUE(synthesizer.typesExactly(distinctMissing(spares) + distinctMissing(spares)));
    EXPECT_FALSE(synthesizer.typesExactly(distinctMissing(spares + 1)));
    EXPECT_FALSE(synthesizer.typesExactly(distinctMissing(200)));
}

TEST_F(X11KeySynthesizerTest, AClientThatHandlesItsKeysLateStillGetsEveryCharacter)
{
    // A client learns what a spare keycode types only when it handles the key, from the keyboard map
    // the server has then: the keycode must still carry the character after the call returned, also
    // when the next text has come in the meantime.
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    ASSERT_EQ(window.text(), QString());
    window.setBusy(true);
    for (const QString& group : { QStringLiteral("Zoë "), QStringLiteral("and José, "), QStringLiteral("Zoë. ") })
        EXPECT_EQ(synthesizer.typeText(group, window.windowId()), KeyDelivery::sent);
    window.setBusy(false);
    EXPECT_EQ(window.text(), QStringLiteral("Zoë and José, Zoë. "));
}

TEST_F(X11KeySynthesizerTest, KeysWaitForHeldModifiersAndAnotherClientsGrabAndAreNotSentWhileTheyLast)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    // The user's keyboard, and another client that may take it as a screen locker or an open menu does.
    X11TestClient user(m_xvfb.displayName());
    ASSERT_TRUE(user.isOpen());
    struct Case
    {
        const char* name;
        // The key the user holds; nullptr for another client's grab.
        const char* heldKey;
        bool pasteChord;
    };
    const Case cases[] = {
        { "Ctrl held", "Control_L", false },
        { "Shift held", "Shift_L", false },
        { "Alt held with the paste chord", "Alt_L", true },
        { "another client's grab", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11TextWindow window(m_xvfb.displayName());
        ASSERT_TRUE(window.isOpen());
        const auto send = [&] {
            return c.pasteChord ? synthesizer.pressKey(VirtualKey::v, EventFlags::control, window.windowId())
                                : synthesizer.typeText(QStringLiteral("hello é"), window.windowId());
        };
        const QString sentText = c.pasteChord ? QString() : QStringLiteral("hello é");
        const QStringList sentCombinations = c.pasteChord ? QStringList { "Control+v" } : QStringList {};

        // Still there once the wait is over: nothing is sent.
        if (c.heldKey)
            user.press(c.heldKey);
        else
            ASSERT_TRUE(user.grabKeyboard());
        {
            ExpectQtWarning warning(c.heldKey ? "Modifier keys stayed held" : "Another X client holds the keyboard");
            EXPECT_EQ(send(), c.heldKey ? KeyDelivery::modifiersHeld : KeyDelivery::keyboardGrabbed);
            EXPECT_EQ(warning.matched(), 1);
        }
        EXPECT_EQ(window.text(), QString());
        EXPECT_EQ(window.combinations(), QStringList());
        EXPECT_EQ(user.received(), QStringList());

        // Over while the keys wait: they go out then, as meant.
        KeyDelivery delivery = KeyDelivery::unavailable;
        std::thread sending([&] { delivery = send(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.heldKey)
            user.release(c.heldKey);
        else
            user.releaseKeyboard();
        sending.join();
        EXPECT_EQ(delivery, KeyDelivery::sent);
        EXPECT_EQ(window.text(), sentText);
        EXPECT_EQ(window.combinations(), sentCombinations);
        EXPECT_EQ(user.received(), QStringList());
    }
}

TEST_F(X11KeySynthesizerTest, LayoutSwitchesWhileTypingChangeNoCharacter)
{
    // Two layouts that differ in letters (y and z swap) and in where punctuation is.
    QProcess setxkbmap;
    setxkbmap.start(QStringLiteral("setxkbmap"),
        { QStringLiteral("-display"), QString::fromLatin1(m_xvfb.displayName()), QStringLiteral("-layout"),
            QStringLiteral("us,de") });
    ASSERT_TRUE(setxkbmap.waitForFinished(kEventWaitLimitMs)) << "setxkbmap is missing";
    ASSERT_EQ(setxkbmap.exitCode(), 0) << setxkbmap.readAllStandardError().toStdString();
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());

    // The user's layout switcher, flipping between the two while the text is typed.
    std::atomic<bool> typed = false;
    std::atomic<int> switches = 0;
    std::thread switcher([&] {
        TestConnection x(m_xvfb.displayName());
        for (unsigned int group = 1; !typed; group ^= 1) {
            XkbLockGroup(x.display, XkbUseCoreKbd, group);
            XSync(x.display, False);
            ++switches;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // How many switches land while a text is typed depends on how busy the machine is and how fast
    // the keys go: the text is typed again until enough have, ten times at most, as typing that
    // starves other clients lets only a handful through each time.
    const QString text = QStringLiteral("Zany yaks zip by; (quiet) \"zebras\" yell-yodel: 42? ").repeated(20);
    QString sent;
    KeyDelivery delivery = KeyDelivery::sent;
    for (int round = 0; round < 10 && switches < 20 && delivery == KeyDelivery::sent; ++round) {
        delivery = synthesizer.typeText(text, window.windowId());
        sent += text;
    }
    typed = true;
    switcher.join();
    EXPECT_EQ(delivery, KeyDelivery::sent);
    EXPECT_GE(switches, 20);
    EXPECT_EQ(window.text(), sent);
}

// Other threads of the program open and close connections of their own while keys are typed. Xlib's
// XOpenDisplay holds a process-wide lock while it waits for the server, which our server grab holds
// up: the typing thread must need neither that lock nor any of ours that such a thread holds while
// it has the grab, or both wait for ever.
TEST_F(X11KeySynthesizerTest, OtherThreadsOpeningConnectionsWhileKeysAreTypedStallNothing)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    std::atomic<bool> typed = false;
    std::atomic<int> opened = 0;
    std::thread opener([&] {
        while (!typed) {
            Display* display = X11Support::openDisplay(m_xvfb.displayName());
            if (display)
                ++opened;
            X11Support::closeDisplay(display);
        }
    });
    // Characters the layout lacks change the keyboard map while the server is grabbed.
    const QString text = QStringLiteral("Zoë and José, señor. ").repeated(5);
    std::promise<KeyDelivery> delivery;
    std::future<KeyDelivery> delivered = delivery.get_future();
    std::thread typist([&] { delivery.set_value(synthesizer.typeText(text, window.windowId())); });
    const bool finished = delivered.wait_for(std::chrono::milliseconds(kEventWaitLimitMs)) == std::future_status::ready;
    std::optional<ExpectQtWarning> lost;
    if (!finished) {
        ADD_FAILURE() << "Typing and opening a connection wait for each other.";
        // Without a server every wait ends, and the test can stop its threads.
        lost.emplace("The connection to the X11 display :[0-9]+ was lost");
        m_xvfb.stop();
    }
    typed = true;
    typist.join();
    opener.join();
    if (finished) {
        EXPECT_EQ(delivered.get(), KeyDelivery::sent);
        EXPECT_EQ(window.text(), text);
        EXPECT_GT(opened, 0);
    }
}

TEST_F(X11KeySynthesizerTest, CapsLockChangesNothingThatIsTyped)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    TestConnection x(m_xvfb.displayName());
    XkbLockModifiers(x.display, XkbUseCoreKbd, LockMask, LockMask);
    XSync(x.display, False);
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    const QString text = QStringLiteral("aB é ñ Zürich ÄÖ ß ø œ");
    EXPECT_EQ(synthesizer.typeText(text, window.windowId()), KeyDelivery::sent);
    EXPECT_EQ(window.text(), text);
}

TEST_F(X11KeySynthesizerTest, ALockedModifierThatWouldMakeShortcutsHoldsKeysBackLikeAHeldOne)
{
    // Sticky keys lock Ctrl or Alt when pressed twice; every key would then reach the window as a
    // shortcut. Num Lock only changes the keypad, and the layout is read with it.
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    TestConnection x(m_xvfb.displayName());
    const unsigned int numLock = XkbKeysymToModifiers(x.display, XK_Num_Lock);
    ASSERT_NE(numLock, 0u);
    struct Case
    {
        const char* name;
        unsigned int locked;
        KeyDelivery expected;
    };
    const Case cases[] = {
        { "Control locked", ControlMask, KeyDelivery::modifiersHeld },
        { "Alt locked", Mod1Mask, KeyDelivery::modifiersHeld },
        { "Num Lock on", numLock, KeyDelivery::sent },
        { "Caps Lock and Num Lock on", LockMask | numLock, KeyDelivery::sent },
    };
    const QString text = QStringLiteral("hello é");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XkbLockModifiers(x.display, XkbUseCoreKbd, 0xff, c.locked);
        XSync(x.display, False);
        X11TextWindow window(m_xvfb.displayName());
        ASSERT_TRUE(window.isOpen());
        {
            ExpectQtWarning warning("Modifier keys stayed held");
            EXPECT_EQ(synthesizer.typeText(text, window.windowId()), c.expected);
            EXPECT_EQ(warning.matched(), c.expected == KeyDelivery::modifiersHeld ? 1 : 0);
        }
        EXPECT_EQ(window.text(), c.expected == KeyDelivery::sent ? text : QString());
        EXPECT_EQ(window.combinations(), QStringList());
    }
    XkbLockModifiers(x.display, XkbUseCoreKbd, 0xff, 0);
    XSync(x.display, False);
}

TEST_F(X11KeySynthesizerTest, PressesKeysWithTheirModifiers)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    const quint64 target = window.windowId();

    EXPECT_EQ(synthesizer.typeText(QStringLiteral("ab"), target), KeyDelivery::sent);
    EXPECT_EQ(synthesizer.pressKey(VirtualKey::deleteKey, 0, target), KeyDelivery::sent);
    EXPECT_EQ(synthesizer.pressKey(VirtualKey::returnKey, 0, target), KeyDelivery::sent);
    EXPECT_EQ(synthesizer.pressKey(VirtualKey::a, EventFlags::shift | EventFlags::option | EventFlags::command, target),
        KeyDelivery::sent);
    EXPECT_EQ(window.combinations(), QStringList({ "BackSpace", "Return", "Shift+Alt+Super+a" }));
    EXPECT_EQ(window.text(), QStringLiteral("a\n"));

    // Control+V pastes what the clipboard's owner hands over.
    TestConnection owner(m_xvfb.displayName());
    const Window ownerWindow
        = XCreateSimpleWindow(owner.display, DefaultRootWindow(owner.display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(owner.display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(owner.display, "UTF8_STRING", False);
    XSetSelectionOwner(owner.display, clipboard, ownerWindow, CurrentTime);
    XSync(owner.display, False);
    EXPECT_EQ(synthesizer.pressKey(VirtualKey::v, EventFlags::control, target), KeyDelivery::sent);
    XEvent request {};
    ASSERT_TRUE(waitUntil([&] {
        while (request.type != SelectionRequest && XPending(owner.display) > 0)
            XNextEvent(owner.display, &request);
        return request.type == SelectionRequest;
    }));
    ASSERT_EQ(request.xselectionrequest.target, utf8);
    const QByteArray pasted = QStringLiteral("Grüße 😀").toUtf8();
    XChangeProperty(owner.display, request.xselectionrequest.requestor, request.xselectionrequest.property, utf8, 8,
        PropModeReplace, reinterpret_cast<const unsigned char*>(pasted.constData()), int(pasted.size()));
    XEvent answer {};
    answer.xselection.type = SelectionNotify;
    answer.xselection.requestor = request.xselectionrequest.requestor;
    answer.xselection.selection = clipboard;
    answer.xselection.target = utf8;
    answer.xselection.property = request.xselectionrequest.property;
    answer.xselection.time = request.xselectionrequest.time;
    XSendEvent(owner.display, answer.xselection.requestor, False, NoEventMask, &answer);
    XSync(owner.display, False);
    EXPECT_TRUE(waitUntil([&] { return window.text() == QStringLiteral("a\nGrüße 😀"); }))
        << window.text().toStdString();
    EXPECT_EQ(window.combinations().last(), QStringLiteral("Control+v"));

    ExpectQtWarning unknownKey("has no X11 counterpart");
    EXPECT_EQ(synthesizer.pressKey(VirtualKey::unknown, 0, target), KeyDelivery::unavailable);
    EXPECT_EQ(unknownKey.matched(), 1);
}

TEST_F(X11KeySynthesizerTest, SendsNothingOnceTheTargetLostTheFocus)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    TestConnection x(m_xvfb.displayName());
    const std::vector<KeySym> mapBefore = x.keyboardMap();
    X11TextWindow target(m_xvfb.displayName());
    X11TextWindow other(m_xvfb.displayName()); // takes the focus
    ASSERT_TRUE(target.isOpen() && other.isOpen());

    EXPECT_EQ(synthesizer.typeText(QStringLiteral("abc"), target.windowId()), KeyDelivery::targetLost);
    EXPECT_EQ(synthesizer.pressKey(VirtualKey::returnKey, 0, target.windowId()), KeyDelivery::targetLost);
    EXPECT_EQ(target.text(), QString());
    EXPECT_EQ(other.text(), QString());
    EXPECT_TRUE(target.combinations().isEmpty());
    EXPECT_TRUE(other.combinations().isEmpty());

    // The focus moves while a long text is being typed: the target keeps what came before, the other
    // window gets nothing, and the spare keycode is cleared although typing stopped early.
    target.focus();
    // Characters missing from the layout each wait for the clients to take in a new keyboard map,
    // so this run lasts many seconds unless it is cut short: the focus change below cannot come
    // after the last key, however loaded the machine.
    QString text = QStringLiteral("é").repeated(2);
    for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c)
        text += QString::fromUcs4(&c, 1);
    KeyDelivery result = KeyDelivery::sent;
    qsizetype sentLength = -1;
    std::thread typing([&] { result = synthesizer.typeText(text, target.windowId(), &sentLength); });
    const bool started = waitUntil([&] { return !target.text().isEmpty(); });
    other.focus();
    typing.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(result, KeyDelivery::targetLost);
    const QString received = target.text();
    EXPECT_LT(received.size(), text.size());
    // What is said to be sent is exactly what arrived, so the caller knows the rest.
    EXPECT_EQ(received, text.left(sentLength));
    EXPECT_EQ(other.text(), QString());
    EXPECT_TRUE(waitUntil([&] { return x.keyboardMap() == mapBefore; }));
}

TEST_F(X11KeySynthesizerTest, ReportsTheTopLevelWindowThatHasTheFocus)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    TestConnection x(m_xvfb.displayName());
    // A fresh server gives the focus to no window.
    EXPECT_EQ(synthesizer.focusedWindow(), FocusedWindow {});
    EXPECT_EQ(synthesizer.typeText(QStringLiteral("x"), 12345), KeyDelivery::targetLost);

    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    EXPECT_EQ(synthesizer.focusedWindow(), (FocusedWindow { window.windowId(), false }));
    x.setPid(window.windowId(), 1);
    EXPECT_EQ(synthesizer.focusedWindow(), (FocusedWindow { window.windowId(), false }));
    x.setPid(window.windowId(), long(getpid()));
    EXPECT_EQ(synthesizer.focusedWindow(), (FocusedWindow { window.windowId(), true }));

    // The focus on a window inside another: the top-level one is reported, and is ours by its pid.
    const Window topLevel = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 50, 50, 0, 0, 0);
    const Window inner = XCreateSimpleWindow(x.display, topLevel, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(x.display, inner);
    XMapWindow(x.display, topLevel);
    XSync(x.display, False);
    XSetInputFocus(x.display, inner, RevertToParent, CurrentTime);
    XSync(x.display, False);
    EXPECT_EQ(synthesizer.focusedWindow(), (FocusedWindow { topLevel, false }));
    x.setPid(topLevel, long(getpid()));
    EXPECT_EQ(synthesizer.focusedWindow(), (FocusedWindow { topLevel, true }));

    // Gone with the focus: it reverts to the root, which is no window.
    XDestroyWindow(x.display, topLevel);
    XSync(x.display, False);
    EXPECT_EQ(synthesizer.focusedWindow(), FocusedWindow {});
}

TEST_F(X11KeySynthesizerTest, TellsWhereTheFocusIsWhileTyping)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    // Each character missing from the layout waits for clients before the next map change.
    const QString text = QStringLiteral("東京で寿司を食べました北京欢迎你");
    std::atomic<bool> typed = false;
    // Joined however the test ends, so it never types into a window that is gone.
    std::jthread typing([&] {
        EXPECT_EQ(synthesizer.typeText(text, window.windowId()), KeyDelivery::sent);
        typed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return !window.text().isEmpty(); }));
    EXPECT_EQ(synthesizer.focusedWindow().id, window.windowId());
    EXPECT_FALSE(typed);
    typing.join();
    EXPECT_EQ(window.text(), text);
}

TEST_F(X11KeySynthesizerTest, AServerThatWentAwayLeavesKeysUnavailableUntilOneAnswersAgain)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    QObject observer;
    int lostNotices = 0;
    {
        X11TextWindow window(m_xvfb.displayName());
        ASSERT_TRUE(window.isOpen());
        ASSERT_EQ(synthesizer.typeText(QStringLiteral("é"), window.windowId()), KeyDelivery::sent);
        ASSERT_EQ(window.text(), QStringLiteral("é"));

        ExpectQtWarning lost("The connection to the X11 display :[0-9]+ was lost");
        m_xvfb.stop();
        EXPECT_EQ(synthesizer.typeText(QStringLiteral("a"), window.windowId()), KeyDelivery::unavailable);
        // Noticed on the synthesizer's own thread, the loss still reaches observers on the main thread.
        NotificationCenter::shared().addObserver(
            Accessibility::connectionLostNotification, &observer, [&](const Notification&) { ++lostNotices; });
        EXPECT_TRUE(waitUntil([&] { return lostNotices > 0; }));
        EXPECT_EQ(synthesizer.pressKey(VirtualKey::returnKey, 0, 0), KeyDelivery::unavailable);
        EXPECT_EQ(synthesizer.focusedWindow(), FocusedWindow {});
        // The window's own connection notices the loss too, on its reader thread.
        EXPECT_TRUE(waitUntil([&] { return lost.matched() >= 2; }));
    }

    QString error;
    ASSERT_TRUE(m_xvfb.startAgain(&error)) << error.toStdString();
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    EXPECT_EQ(synthesizer.focusedWindow().id, window.windowId());
    EXPECT_EQ(synthesizer.typeText(QStringLiteral("ñ!"), window.windowId()), KeyDelivery::sent);
    EXPECT_EQ(window.text(), QStringLiteral("ñ!"));
}

TEST_F(X11KeySynthesizerTest, AServerThatGoesAwayWhileTypingEndsTheRunAsUnavailable)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName());
    KeyDelivery result = KeyDelivery::sent;
    std::atomic<bool> typed = false;
    {
        X11TextWindow window(m_xvfb.displayName());
        ASSERT_TRUE(window.isOpen());
        // Long enough (a keyboard map change per character) that the server goes while it runs.
        QString text;
        for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c)
            text += QString::fromUcs4(&c, 1);
        // Joined however the test ends, before the window it types into is gone.
        std::jthread typing([&] {
            result = synthesizer.typeText(text, window.windowId());
            typed = true;
        });
        ASSERT_TRUE(waitUntil([&] { return !window.text().isEmpty(); }));
        ExpectQtWarning lost("The connection to the X11 display :[0-9]+ was lost");
        m_xvfb.stop();
        EXPECT_TRUE(waitUntil([&] { return typed.load(); }));
        typing.join();
    }
    EXPECT_EQ(result, KeyDelivery::unavailable);
    EXPECT_EQ(synthesizer.focusedWindow(), FocusedWindow {});
}

TEST_F(X11KeySynthesizerTest, AServerThatStopsAnsweringIsGivenUpOnAndTypedIntoOnceItAnswersAgain)
{
    X11KeySynthesizer synthesizer(m_xvfb.displayName(), std::chrono::seconds(3));
    X11TextWindow window(m_xvfb.displayName());
    ASSERT_TRUE(window.isOpen());
    ASSERT_EQ(synthesizer.typeText(QStringLiteral("é"), window.windowId()), KeyDelivery::sent);
    {
        ExpectQtWarning silent("The X11 display (did not|still does not) answer");
        ExpectQtWarning lost("The connection to the X11 display :[0-9]+ was lost");
        // A stopped server takes connections but answers none: the connection in use is cut, and the
        // new one never gets past its opening.
        ASSERT_EQ(kill(pid_t(m_xvfb.processId()), SIGSTOP), 0);
        const KeyDelivery delivery = synthesizer.typeText(QStringLiteral("a"), window.windowId());
        kill(pid_t(m_xvfb.processId()), SIGCONT);
        EXPECT_EQ(delivery, KeyDelivery::unavailable);
        EXPECT_EQ(silent.matched(), 2);
        EXPECT_EQ(lost.matched(), 1);
    }
    // The text given up on is not typed late.
    EXPECT_EQ(synthesizer.typeText(QStringLiteral("ñ"), window.windowId()), KeyDelivery::sent);
    EXPECT_EQ(window.text(), QStringLiteral("éñ"));
}

TEST(X11KeySynthesizerWithoutServerTest, AnswersUnavailable)
{
    X11KeySynthesizer synthesizer(":999999");
    EXPECT_EQ(synthesizer.focusedWindow(), FocusedWindow {});
    EXPECT_EQ(synthesizer.typeText(QStringLiteral("a"), 0), KeyDelivery::unavailable);
    EXPECT_EQ(synthesizer.pressKey(VirtualKey::v, EventFlags::control, 0), KeyDelivery::unavailable);
}

} // namespace
