#include "ui/settings/CustomEndpointSettingsSection.h"

#include "platform/UserDefaults.h"
#include "services/enhancement/CustomEndpointConnectionTest.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/AppSettings.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/RecordingKeychainStore.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/SymbolTextLine.h"

#include <QAccessible>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Status = CustomEndpointConnectionTest::Status;
const QString kChatPath = QStringLiteral("/v1/chat/completions");
const QString kKeyAccount = QStringLiteral("customEndpointAPIKey");

// The section on real settings (keys in the recording test keyring) against a server on this
// computer; the test's time-outs are short so a silent server fails soon.
class CustomEndpointSettingsSectionTest : public testing::Test
{
protected:
    CustomEndpointSettingsSection& open()
    {
        section = std::make_unique<CustomEndpointSettingsSection>(settings, network, RequestTimeouts { 300, 600 });
        section->resize(640, section->sizeHint().height());
        section->show();
        QCoreApplication::processEvents();
        return *section;
    }

    // The server's address as a user types it: no scheme, no "/v1".
    QString typedAddress() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }

    static void type(QLineEdit* field, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    static void leave(QLineEdit* field)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }

    Status status() const { return section->connectionTest().status(); }
    SymbolTextLine* statusLine() const { return section->testStatusLine(); }

    TestEnvironment env { TestEnvironment::Settings::leftOut };
    RecordingKeychainStore keychain;
    AppSettings settings { UserDefaults::standard(), keychain, env.clock() };
    QNetworkAccessManager network;
    LocalHttpServer server;
    std::unique_ptr<CustomEndpointSettingsSection> section;
};

TEST_F(CustomEndpointSettingsSectionTest, ShowsItsRowsWithTheStoredValuesOnlyWhileInUse)
{
    open();
    EXPECT_FALSE(section->enabledToggle()->isChecked());
    EXPECT_FALSE(section->details()->isVisibleTo(section.get()));

    section->enabledToggle()->click();
    EXPECT_TRUE(settings.customEndpointEnabled());
    ASSERT_TRUE(section->details()->isVisibleTo(section.get()));
    EXPECT_EQ(section->baseURLField()->text(), "http://localhost:1234/v1");
    EXPECT_EQ(section->speechModelField()->text(), "whisper-1");
    EXPECT_EQ(section->chatModelField()->text(), "local-model");
    EXPECT_EQ(section->addressLine()->text(), "Requests go to http://localhost:1234/v1/chat/completions");
    EXPECT_FALSE(section->apiKeyField()->isVisibleTo(section.get()));
    EXPECT_EQ(section->keyLine()->text(), "Local endpoint — no API key needed.");
    EXPECT_EQ(section->apiKeyField()->echoMode(), QLineEdit::Password);
    QStringList presets;
    for (QPushButton* button : section->presetButtons())
        presets << button->text();
    EXPECT_EQ(presets, (QStringList { "LM Studio", "Ollama (HTTP)", "vLLM", "faster-whisper-server", "OpenRouter" }));

    // Every edit is stored as it is typed; an address that cannot be used says so and stops the test.
    section->baseURLField()->clear();
    type(section->baseURLField(), QStringLiteral("https://gw.example.com"));
    EXPECT_EQ(settings.customEndpointBaseURL(), "https://gw.example.com");
    EXPECT_EQ(section->addressLine()->text(), "Requests go to https://gw.example.com/v1/chat/completions");
    EXPECT_TRUE(section->apiKeyField()->isVisibleTo(section.get()));
    EXPECT_EQ(section->keyLine()->text(), "This endpoint is not local, so a key is required.");
    section->baseURLField()->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(section->baseURLField(), &erase);
    EXPECT_EQ(settings.customEndpointBaseURL(), "");
    EXPECT_EQ(section->addressLine()->text(), "That is not a usable URL.");
    EXPECT_EQ(section->addressLine()->color(), ViewStyle::systemOrange());
    EXPECT_FALSE(section->testButton()->isEnabled());
    section->testConnection();
    EXPECT_EQ(status(), Status::idle);

    type(section->chatModelField(), QStringLiteral("-2"));
    EXPECT_EQ(settings.customEndpointChatModel(), "local-model-2");
}

TEST_F(CustomEndpointSettingsSectionTest, TheToggleFollowsAChangeMadeElsewhereWithoutWritingItAgain)
{
    open();
    int changes = 0;
    QObject::connect(&settings, &AppSettings::customEndpointEnabledChanged, section.get(), [&changes] { ++changes; });
    settings.setCustomEndpointEnabled(true);
    EXPECT_TRUE(section->enabledToggle()->isChecked());
    EXPECT_TRUE(section->details()->isVisibleTo(section.get()));
    EXPECT_EQ(changes, 1);

    section->enabledToggle()->click();
    EXPECT_FALSE(settings.customEndpointEnabled());
    EXPECT_EQ(changes, 2);
}

TEST_F(CustomEndpointSettingsSectionTest, EachFieldIsNamedToAssistiveTools)
{
    settings.setCustomEndpointEnabled(true);
    settings.setCustomEndpointBaseURL(QStringLiteral("https://gw.example.com"));
    open();
    const std::pair<QWidget*, QString> fields[] = {
        { section->baseURLField(), QStringLiteral("Base URL") },
        { section->speechModelField(), QStringLiteral("Speech-to-text model") },
        { section->chatModelField(), QStringLiteral("Chat model") },
        { section->apiKeyField(), QStringLiteral("API key") },
    };
    for (const auto& [field, name] : fields) {
        QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(readOut, nullptr);
        EXPECT_EQ(readOut->text(QAccessible::Name).toStdString(), name.toStdString());
    }
}

TEST_F(CustomEndpointSettingsSectionTest, APresetSetsTheAddressAndClearsTheLastResult)
{
    server.setResponse(kChatPath, { 500, "down", "text/plain", {} });
    settings.setCustomEndpointEnabled(true);
    settings.setCustomEndpointBaseURL(typedAddress());
    settings.setCustomEndpointChatModel(QStringLiteral("qwen"));
    open();
    section->testButton()->click();
    ASSERT_TRUE(waitUntil([&] { return status() == Status::failed; }));
    EXPECT_TRUE(statusLine()->isVisibleTo(section.get()));

    section->presetButtons().at(1)->click();
    EXPECT_EQ(settings.customEndpointBaseURL(), "http://localhost:11434/v1");
    EXPECT_EQ(section->baseURLField()->text(), "http://localhost:11434/v1");
    EXPECT_EQ(section->addressLine()->text(), "Requests go to http://localhost:11434/v1/chat/completions");
    EXPECT_EQ(section->keyLine()->text(), "Local endpoint — no API key needed.");
    EXPECT_EQ(status(), Status::idle);
    EXPECT_FALSE(statusLine()->isVisibleTo(section.get()));
    // The models are the user's own.
    EXPECT_EQ(settings.customEndpointChatModel(), "qwen");
    EXPECT_EQ(section->presetButtons().at(4)->toolTip(), "Needs an OpenRouter key.");
}

TEST_F(CustomEndpointSettingsSectionTest, TestConnectionSendsOnePingAndShowsTheOutcome)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Response response;
        Status status;
        QString text;
    };
    const QByteArray page = "<b>Unauthorized</b> <a href='x'>sign in</a>";
    const Case cases[] = {
        { "a chat reply", { 200, R"({"choices":[{"message":{"content":"<i>pong</i>"}}]})", "application/json", {} },
            Status::ok, QStringLiteral("Connected — replied “<i>pong</i>”") },
        { "an empty body", { 200, "", "application/json", {} }, Status::ok, QStringLiteral("Connected (HTTP 200)") },
        { "an error status", { 401, page, "text/html", {} }, Status::failed,
            QStringLiteral("HTTP 401 Unauthorized sign in") },
        { "no answer at all", { 200, {}, "text/plain", {}, 0, -1, true }, Status::failed,
            QStringLiteral("The request timed out.") },
    };
    // A key stored earlier goes to a server on this computer even with the field hidden. Nothing is
    // logged, the key least of all.
    settings.setCustomEndpointAPIKey(QStringLiteral("sk-test-secret"));
    settings.setCustomEndpointEnabled(true);
    settings.setCustomEndpointBaseURL(typedAddress());
    open();
    // The offscreen platform's own notes about window features are not ours.
    const ExpectQtWarning anyMessage(QStringLiteral("^(?!This plugin does not support )"), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(kChatPath, c.response);
        const qsizetype sent = server.requests().size();
        section->testButton()->click();
        ASSERT_EQ(status(), Status::running);
        EXPECT_EQ(section->testButton()->text(), "Testing…");
        EXPECT_FALSE(section->testButton()->isEnabled());
        EXPECT_TRUE(section->testProgress()->isVisibleTo(section.get()));
        EXPECT_FALSE(statusLine()->isVisibleTo(section.get()));
        // A second press while it runs sends nothing more.
        section->testConnection();

        ASSERT_TRUE(waitUntil([&] { return status() != Status::running; }));
        ASSERT_EQ(server.requests().size(), sent + 1);
        const LocalHttpServer::Request& request = server.requests().last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, kChatPath);
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-test-secret");
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
            (QJsonObject { { "model", "local-model" }, { "temperature", 0.2 },
                { "messages", QJsonArray { QJsonObject { { "role", "user" }, { "content", "ping" } } } } }));

        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(section->testButton()->text(), "Test Connection");
        EXPECT_TRUE(section->testButton()->isEnabled());
        EXPECT_FALSE(section->testProgress()->isVisibleTo(section.get()));
        ASSERT_TRUE(statusLine()->isVisibleTo(section.get()));
        // What the server sent is shown as it is, never as markup.
        EXPECT_EQ(statusLine()->text(), c.text);
        EXPECT_EQ(statusLine()->textLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(statusLine()->color(), c.status == Status::ok ? ViewStyle::copiedGreen() : ViewStyle::recordingRed());
    }
    EXPECT_EQ(anyMessage.matched(), 0);
    EXPECT_TRUE(ErrorLogger::shared().logs().isEmpty());
    // Testing changed no setting.
    EXPECT_EQ(settings.customEndpointBaseURL(), typedAddress());
    EXPECT_EQ(settings.customEndpointAPIKey(), "sk-test-secret");

    const QImage image = section->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("settings-custom-endpoint")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

TEST_F(CustomEndpointSettingsSectionTest, AnEmptyChatModelOrNoServerStaysWithinTheSection)
{
    settings.setCustomEndpointEnabled(true);
    settings.setCustomEndpointBaseURL(LocalHttpServer::unreachableUrl(QString()).toString());
    settings.setCustomEndpointChatModel(QString());
    open();
    EXPECT_TRUE(section->testButton()->isEnabled());
    section->testButton()->click();
    EXPECT_EQ(status(), Status::idle);

    settings.setCustomEndpointChatModel(QStringLiteral("m"));
    section->testButton()->click();
    ASSERT_TRUE(waitUntil([&] { return status() == Status::failed; }));
    EXPECT_FALSE(statusLine()->text().isEmpty());
    EXPECT_TRUE(section->testButton()->isEnabled());
}

TEST_F(CustomEndpointSettingsSectionTest, TheKeyIsSavedOnceWhenTheFieldIsLeftAndHeldBackOverPlainHttp)
{
    settings.setCustomEndpointEnabled(true);
    settings.setCustomEndpointBaseURL(QStringLiteral("http://models.example.com/v1"));
    open();
    keychain.clearCalls();
    ASSERT_TRUE(section->apiKeyField()->isVisibleTo(section.get()));
    type(section->apiKeyField(), QStringLiteral("sk-live"));
    EXPECT_EQ(keychain.count(RecordingKeychainStore::Call::Operation::save, kKeyAccount), 0);
    EXPECT_EQ(section->keyLine()->text(),
        "This address uses plain http, so the key is not sent to it. Use an https address.");
    leave(section->apiKeyField());
    EXPECT_EQ(keychain.count(RecordingKeychainStore::Call::Operation::save, kKeyAccount), 1);
    EXPECT_EQ(keychain.storedValue(kKeyAccount), "sk-live");
    // Leaving it again without an edit writes nothing.
    leave(section->apiKeyField());
    EXPECT_EQ(keychain.count(RecordingKeychainStore::Call::Operation::save, kKeyAccount), 1);

    // On the local network the field is hidden, but the saved key still goes, and that is said.
    settings.setCustomEndpointBaseURL(QStringLiteral("http://192.168.1.20:1234/v1"));
    EXPECT_FALSE(section->apiKeyField()->isVisibleTo(section.get()));
    EXPECT_TRUE(section->plainHttpKeyLine()->isVisibleTo(section.get()));
    EXPECT_EQ(section->plainHttpKeyLine()->text(),
        "Your saved API key goes with each request over plain http, unencrypted on the local network.");

    // Over https the same key goes, and no warning shows.
    section->baseURLField()->clear();
    type(section->baseURLField(), QStringLiteral("https://models.example.com"));
    EXPECT_FALSE(section->keyLine()->isVisibleTo(section.get()));
    EXPECT_FALSE(section->plainHttpKeyLine()->isVisibleTo(section.get()));

    // A key typed just before the tab closes is kept.
    type(section->apiKeyField(), QStringLiteral("-2"));
    section.reset();
    EXPECT_EQ(keychain.storedValue(kKeyAccount), "sk-live-2");
    EXPECT_EQ(keychain.count(RecordingKeychainStore::Call::Operation::save, kKeyAccount), 2);
}

TEST_F(CustomEndpointSettingsSectionTest, AnAnswerAfterTheSectionClosedFindsItGone)
{
    server.setResponse(kChatPath, { 200, {}, "text/plain", {}, 0, -1, true });
    settings.setCustomEndpointEnabled(true);
    settings.setCustomEndpointBaseURL(typedAddress());
    open();
    bool finished = false;
    const QMetaObject::Connection watch
        = QObject::connect(&network, &QNetworkAccessManager::finished, [&finished] { finished = true; });
    section->testButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    section.reset();
    const bool answered = waitUntil([&] { return finished; });
    QObject::disconnect(watch);
    ASSERT_TRUE(answered);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ErrorLogger::shared().logs().isEmpty());
}

} // namespace
