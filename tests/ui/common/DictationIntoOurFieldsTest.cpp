/*
 * Checks how dictated text reaches text fields in the application's own windows. Each test puts
 * real Qt widgets under the keyboard focus, takes the front window as the target, passes the text
 * to the insertion service and compares the result, the field's content and the pasteboard.
 * Accessibility, pasteboard, keys, screen and workspace are fakes held by the fixture. The
 * pasteboard starts out with text of the user's, so a needless overwrite shows.
 */
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/CallbackResult.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeKeySynthesizer.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

constexpr quint64 kOurWindow = 0x2a00003;
// What an insertion answers when the text was left on the clipboard; a default InsertionResult
// stands for text that went into the field.
const InsertionResult kOnClipboard { std::nullopt, true };

// A dictation handed to a text field of one of our own windows.
class DictationIntoOurFieldsTest : public testing::Test
{
protected:
    DictationIntoOurFieldsTest()
    {
        keys.setFocus({ kOurWindow, true });
        pasteboard.copyTextFromOtherApplication(QStringLiteral("user's"));
    }

    // Shows `window` with the focus on `field`.
    static void focus(QWidget& window, QWidget& field)
    {
        // Activation and focus can arrive later through the event loop, so the helper waits until
        // the application names this field as its focus object. A failed assertion returns from
        // this helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        window.show();
        window.activateWindow();
        field.setFocus();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusObject() == &field; }));
    }
    // Turns the callback into a plain return value by waiting for it. If no answer comes, the
    // expectation fails the test and the caller carries on with a default result.
    InsertionResult insert(const QString& text, const TargetWindow& target)
    {
        CallbackResult<InsertionResult> result;
        insertion.insertText(text, target, result.callback());
        EXPECT_TRUE(result.wait());
        return result.value().value_or(InsertionResult {});
    }

    TestEnvironment env;
    FakeAccessibility accessibility;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeScreenContext screen;
    FakeWorkspace workspace;
    SerialQueue typingQueue { QStringLiteral("com.sayloren.typing") };
    // Declared last because it is built from the members above, which are constructed before it
    // and destroyed after it.
    DesktopTextInsertion insertion { { pasteboard, keys, screen, workspace, accessibility, env.clock(), typingQueue } };
};

TEST_F(DictationIntoOurFieldsTest, FieldsGetTheTextTheyCanHoldAndTheRestWaitsOnTheClipboard)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit;
    auto* full = new QLineEdit;
    // Four letters allowed and four present leave no room for a fifth.
    full->setMaxLength(4);
    full->setText(QStringLiteral("full"));
    auto* number = new QSpinBox;
    auto* text = new QPlainTextEdit;
    for (QWidget* field : std::initializer_list<QWidget*> { line, full, number, text })
        layout->addWidget(field);

    const struct
    {
        QWidget* field;
        QString spoken;
        QString content;
        bool onClipboard;
    } cases[] {
        // One line holds no line break: the lines come joined, as one line.
        { line, QStringLiteral("first line\n\nsecond\tline"), QStringLiteral("first line second line"), false },
        { text, QStringLiteral("first line\nsecond line"), QStringLiteral("first line\nsecond line"), false },
        // A field that turns the text away changes nothing: the text is not lost.
        { full, QStringLiteral("more"), QStringLiteral("full"), true },
        { number, QStringLiteral("hello there"), QStringLiteral("0"), true },
    };
    for (const auto& row : cases) {
        ASSERT_NO_FATAL_FAILURE(focus(window, *row.field));
        // The rows share one pasteboard, and a text turned away in an earlier row would otherwise
        // still lie there.
        pasteboard.copyTextFromOtherApplication(QStringLiteral("user's"));
        EXPECT_EQ(insert(row.spoken, insertion.frontWindow()), row.onClipboard ? kOnClipboard : InsertionResult {})
            << row.spoken.toStdString();
        // QPlainTextEdit names its content property differently from the line edit and the spin
        // box.
        const char* property = row.field == text ? "plainText" : "text";
        EXPECT_EQ(row.field->property(property).toString().trimmed(), row.content);
        EXPECT_EQ(pasteboard.string(), row.onClipboard ? row.spoken : QStringLiteral("user's"));
    }
    // Neither the accepted nor the refused texts may cause a synthesized key press.
    EXPECT_EQ(keys.calls(), QStringList());
}

TEST_F(DictationIntoOurFieldsTest, ATakeAimedAtOneOfOurWindowsNeverLandsInAnotherOfOurs)
{
    QWidget settingsWindow;
    auto* name = new QLineEdit(&settingsWindow);
    QWidget mainWindow;
    auto* tryOut = new QPlainTextEdit(&mainWindow);
    ASSERT_NO_FATAL_FAILURE(focus(settingsWindow, *name));
    // Taken while the settings window has the focus and kept across the switch below, so the
    // target and the focused window disagree.
    const TargetWindow target = insertion.frontWindow();

    // The user went to our other window before the text was ready.
    ASSERT_NO_FATAL_FAILURE(focus(mainWindow, *tryOut));
    EXPECT_EQ(insert(QStringLiteral("meant for the name"), target), kOnClipboard);
    EXPECT_EQ(tryOut->toPlainText(), QString());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("meant for the name"));

    // Back in the window the take was aimed at, the text goes in.
    ASSERT_NO_FATAL_FAILURE(focus(settingsWindow, *name));
    EXPECT_EQ(insert(QStringLiteral("Ada"), target), InsertionResult {});
    EXPECT_EQ(name->text(), QStringLiteral("Ada"));
}

} // namespace
