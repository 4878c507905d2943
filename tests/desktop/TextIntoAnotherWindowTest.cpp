#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "services/settings/AppSettings.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/X11TestClient.h"
#include "support/X11TextWindow.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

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
            m_owner->waitForFinished(5000);
        }
    }

    void copy(const QString& text)
    {
        m_owner = std::make_unique<QProcess>();
        m_owner->start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-i") });
        ASSERT_TRUE(m_owner->waitForStarted(5000)) << "xclip is missing (scripts/setup installs it)";
        m_owner->write(text.toUtf8());
        m_owner->closeWriteChannel();
        ASSERT_TRUE(waitUntil([&] { return read() == text; }));
    }

    static std::optional<QString> read()
    {
        QProcess process;
        process.start(QStringLiteral("xclip"),
            { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o") });
        if (!process.waitForStarted(5000))
            return std::nullopt;
        if (!waitUntil([&process] { return process.state() == QProcess::NotRunning; })) {
            process.kill();
            process.waitForFinished(5000);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    std::unique_ptr<QProcess> m_owner;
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
        : settings(UserDefaults::standard(), keychain, env.clock())
    {
        workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.kde.kate")));
    }

    InsertionResult insert(bool paste, const QString& text, const TargetWindow& target)
    {
        std::optional<InsertionResult> result;
        const auto done = [&result](const InsertionResult& r) { result = r; };
        if (paste)
            insertion.insertText(text, target, done);
        else
            insertion.insertInWordGroups(text, 3, 0.012, target, done);
        EXPECT_TRUE(waitUntil([&result] { return result.has_value(); }));
        return result.value_or(InsertionResult { TextInsertionError::insertionFailed });
    }

    TestEnvironment env;
    InMemoryKeychainStore keychain;
    AppSettings settings;
    QtPasteboard pasteboard;
    X11KeySynthesizer keys;
    X11Accessibility accessibility;
    FakeScreenContext screen;
    FakeWorkspace workspace;
    OtherApplicationClipboard otherApplication;
    SerialQueue typingQueue { QStringLiteral("com.sayloren.typing") };
    // The notices shown, as "title: body".
    QStringList notices;
    DesktopTextInsertion insertion { { pasteboard, keys, screen, workspace, accessibility, env.clock(), settings,
        UserDefaults::standard(), typingQueue, {},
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
            if (paste)
                EXPECT_EQ(window.combinations(), QStringList { QStringLiteral("Control+v") });
            // The clipboard gives back what the user had copied once the application has the text.
            env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
            EXPECT_EQ(OtherApplicationClipboard::read(), QStringLiteral("the user's own copy"));
        }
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

} // namespace
