#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "services/settings/AppSettings.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/X11TextWindow.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"

#include <QProcess>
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
    DesktopTextInsertion insertion { { pasteboard, keys, screen, workspace, accessibility, env.clock(), settings,
        UserDefaults::standard(), typingQueue, {}, {} } };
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

} // namespace
