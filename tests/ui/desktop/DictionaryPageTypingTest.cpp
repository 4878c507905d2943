#include "platform/UserDefaults.h"
#include "services/text/UserDictionary.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/RecordingFileChooser.h"
#include "ui/dictionary/AddReplacementSheet.h"
#include "ui/dictionary/DictionaryContentView.h"
#include "ui/dictionary/DictionaryEntryRow.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// A press and release of the first button over the middle of `widget`, through XTest.
void dictionaryPageClick(Display* display, QWidget* widget)
{
    const QPoint target = widget->mapToGlobal(widget->rect().center());
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

// Each character of `text` (lower-case letters and spaces) as a key tapped on the keyboard.
void dictionaryPageType(Display* display, const char* text)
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

} // namespace

// The user's road on a real X server: the add button opens the sheet, the keyboard fills it, "Add"
// puts the entry in the dictionary and a row on the page, and the row's switch turns it off.
TEST(DictionaryPageTypingTest, AReplacementTypedIntoTheSheetBecomesARowWhoseSwitchTurnsItOff)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TestEnvironment env;
    UserDictionary dictionary(UserDefaults::standard(), env.clock());
    RecordingFileChooser files;
    DictionaryContentView page({ dictionary, files, env.clock() });
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    AddReplacementSheet* sheet = page.replacementSheet();
    dictionaryPageClick(display, page.addButton(DictionaryPageModel::Tab::replacements));
    ASSERT_TRUE(waitUntil([&] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); }));

    dictionaryPageClick(display, sheet->spokenField());
    ASSERT_TRUE(waitUntil([&] { return sheet->spokenField()->hasFocus(); }));
    dictionaryPageType(display, " imo ");
    ASSERT_TRUE(waitUntil([&] { return sheet->spokenField()->text() == " imo "; }));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    dictionaryPageClick(display, sheet->writtenField());
    ASSERT_TRUE(waitUntil([&] { return sheet->writtenField()->hasFocus(); }));
    dictionaryPageType(display, "in my opinion");
    ASSERT_TRUE(waitUntil([&] { return sheet->addButton()->isEnabled(); }));
    dictionaryPageClick(display, sheet->addButton());

    ASSERT_TRUE(waitUntil([&] { return dictionary.wordReplacements().size() == 4; }));
    EXPECT_EQ(dictionary.wordReplacements().last().spokenForm, "imo");
    EXPECT_EQ(dictionary.wordReplacements().last().writtenForm, "in my opinion");
    EXPECT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    ASSERT_EQ(page.rows(DictionaryPageModel::Tab::replacements).size(), 4);
    EXPECT_EQ(page.countTitle(DictionaryPageModel::Tab::replacements)->text(), "Text Replacements (4)");

    DictionaryEntryRow* row = page.rows(DictionaryPageModel::Tab::replacements).last();
    ASSERT_TRUE(waitUntil([&] { return row->enabledSwitch()->isVisible(); }));
    dictionaryPageClick(display, row->enabledSwitch());
    XCloseDisplay(display);
    ASSERT_TRUE(waitUntil([&] { return !dictionary.wordReplacements().last().isEnabled; }));
    EXPECT_EQ(dictionary.applyWordReplacements("imo it works"), "imo it works");
    EXPECT_TRUE(dictionary.wordReplacements().first().isEnabled);
}
