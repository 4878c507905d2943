#include "platform/UserDefaults.h"
#include "services/settings/AppSettings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/RecordingKeychainStore.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/settings/APIKeyField.h"
#include "ui/settings/CloudAPIKeysCard.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Presses and releases each key as a keyboard does, through XTest on the real X server.
void tapKeys(Display* display, const QList<const char*>& keysymNames)
{
    for (const char* name : keysymNames) {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
        ASSERT_NE(code, 0) << name;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFlush(display);
}

// Real key events, one per character: the key reaches the keyring once, when the focus leaves the
// field, not with each character.
TEST(APIKeyFieldTypingTest, AKeyTypedOnTheKeyboardIsStoredOnceWhenTheFocusLeaves)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    UserDefaults::standard().setBool("hasLaunchedBefore", true);
    RecordingKeychainStore keychain;
    AppSettings settings(UserDefaults::standard(), keychain, env.clock());
    RecordingUrlOpener urls;
    CloudAPIKeysCard card(settings, urls);
    card.resize(520, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(waitUntil([&] { return card.windowHandle() && card.windowHandle()->isExposed(); }));
    QLineEdit* field = card.keyField()->lineEdit();
    card.activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return card.isActiveWindow() && field->hasFocus(); }))
        << "our window never took the X input focus";

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto saves = [&] { return keychain.count(RecordingKeychainStore::Call::Operation::save, "groqAPIKey"); };
    tapKeys(display, { "g", "s", "k", "4", "l", "i", "v", "e", "7", "k", "e", "y" });
    EXPECT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("gsk4live7key"); }))
        << field->text().toStdString();
    EXPECT_EQ(saves(), 0);
    EXPECT_EQ(settings.groqAPIKey(), QString());

    tapKeys(display, { "Tab" });
    EXPECT_TRUE(waitUntil([&] { return card.keyField()->eyeButton()->hasFocus(); }));
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(keychain.storedValue("groqAPIKey"), QStringLiteral("gsk4live7key"));
    EXPECT_EQ(settings.groqAPIKey(), QStringLiteral("gsk4live7key"));

    // Back into the field and out again without a change: nothing more is stored.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym("Shift_L")), True, CurrentTime);
    tapKeys(display, { "Tab" });
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym("Shift_L")), False, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    tapKeys(display, { "Tab" });
    EXPECT_TRUE(waitUntil([&] { return card.keyField()->eyeButton()->hasFocus(); }));
    EXPECT_EQ(saves(), 1);
    XCloseDisplay(display);
}

} // namespace
