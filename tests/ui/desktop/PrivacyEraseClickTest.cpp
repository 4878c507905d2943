/*
 * Erases a profile's stores the way a user does, with X pointer clicks on the erase button and
 * then on the confirming one. A history item with saved audio is put in place first, so that the
 * empty stores at the end prove something. Both clicks go through the same helper, and each waits
 * until the window it aims at is exposed.
 */
#include "support/HistoryItems.h"
#include "support/PrivacyTabStores.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "ui/settings/PrivacySettingsView.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Finds the first button with exactly this text at any depth below the root, or null.
QPushButton* eraseClickButton(const QWidget& root, const QString& text)
{
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A press and release of the first mouse button at the middle of `widget`, through the X server.
void eraseClickRealButton(QWidget* widget)
{
    Display* display = XOpenDisplay(nullptr);
    // A failed assertion leaves only this helper; the test goes on and fails at its next wait.
    ASSERT_NE(display, nullptr);
    const QPoint target = widget->mapToGlobal(widget->rect().center());
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

bool eraseClickExposed(QWidget* widget)
{
    // Null is accepted because the confirmation does not exist until it is asked for.
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

} // namespace

TEST(PrivacyEraseClickTest, ARealClickOnTheEraseConfirmedEmptiesTheStores)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    PrivacyTabStores stores(env.path("profile"), env.clock());
    TranscriptionHistoryItem item = historyItemAt(env.clock().now(), "private words");
    item.audioFilePath = stores.history.saveAudio("recorded audio", item.id);
    stores.history.setTranscriptions({ item });
    stores.history.saveHistory();
    ASSERT_EQ(stores.recordings().size(), 1);

    PrivacySettingsView view(stores.viewServices());
    view.resize(640, 600);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return eraseClickExposed(&view); }));
    // The doubled ampersand is how Qt writes a literal one in a button's text, and text() returns
    // it doubled.
    QPushButton* erase = eraseClickButton(view, "Erase All Local History, Notes, Tasks && Logs…");
    ASSERT_NE(erase, nullptr);
    eraseClickRealButton(erase);

    ASSERT_TRUE(waitUntil([&] { return eraseClickExposed(view.eraseConfirmation()); }));
    // Asking erases nothing.
    EXPECT_EQ(stores.history.transcriptions().size(), 1);
    QPushButton* confirm = eraseClickButton(*view.eraseConfirmation(), "Erase Everything");
    ASSERT_NE(confirm, nullptr);
    eraseClickRealButton(confirm);

    ASSERT_TRUE(waitUntil([&] {
        return view.statusBanner() == "All local transcriptions, notes, tasks, audio, and logs have been erased.";
    }));
    EXPECT_TRUE(stores.history.transcriptions().isEmpty());
    EXPECT_EQ(stores.recordings(), QStringList());
    // The dialog may outlast the banner, so its end is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return view.eraseConfirmation() == nullptr; }));
}
