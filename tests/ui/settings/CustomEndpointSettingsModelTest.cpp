#include "ui/settings/CustomEndpointSettingsModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace CustomEndpointSettingsModel {
void PrintTo(const Line& line, std::ostream* os)
{
    *os << '{' << line.symbol.toStdString() << ", \"" << line.text.toStdString() << '"'
        << (line.warning ? ", warning}" : "}");
}
} // namespace CustomEndpointSettingsModel

namespace {

using namespace CustomEndpointSettingsModel;
using Status = CustomEndpointConnectionTest::Status;

const Line kNotUsable { "exclamationmark.triangle", "That is not a usable URL.", true };

TEST(CustomEndpointSettingsModel, TheAddressLineSaysWhereRequestsGo)
{
    const std::pair<QString, Line> cases[] = {
        { "http://localhost:11434/v1", { {}, "Requests go to http://localhost:11434/v1/chat/completions", false } },
        // Typed without scheme or path: plain http to this computer, "/v1" added.
        { "localhost:1234", { {}, "Requests go to http://localhost:1234/v1/chat/completions", false } },
        // The full chat address is not doubled.
        { "https://gateway.example.com/v1/chat/completions",
            { {}, "Requests go to https://gateway.example.com/v1/chat/completions", false } },
        // A password written into the address is not shown.
        { "http://ann:s3cret@10.0.0.1:8000",
            { {}, "Requests go to http://ann@10.0.0.1:8000/v1/chat/completions", false } },
        { "", kNotUsable },
        { "  /  ", kNotUsable },
    };
    for (const auto& [text, line] : cases)
        EXPECT_EQ(addressLine(text), line) << text.toStdString();
}

TEST(CustomEndpointSettingsModel, TheKeyFieldShowsForRemoteEndpointsWithWhatIsMissing)
{
    const KeyBlock local { false, { "lock.shield", "Local endpoint — no API key needed.", false }, {} };
    const KeyBlock needsKey { true, { "key", "This endpoint is not local, so a key is required.", true }, {} };
    const KeyBlock heldBack { true,
        { "exclamationmark.triangle",
            "This address uses plain http, so the key is not sent to it. Use an https address.", true },
        {} };
    const KeyBlock fine { true, {}, {} };
    KeyBlock localInClear = local;
    localInClear.plainHttpWarning = { "exclamationmark.triangle",
        "Your saved API key goes with each request over plain http, unencrypted on the local network.", true };
    struct Case
    {
        QString address;
        QString key;
        KeyBlock block;
    };
    const Case cases[] = {
        // A saved key still goes to a local server; on this computer it never reaches the network.
        { "http://127.0.0.1:8000/v1", "sk-old", local },
        { "localhost:1234", "sk-old", local },
        { "10.0.0.7:8080", "", local },
        { "10.0.0.7:8080", "sk-old", localInClear },
        { "http://studio.local:1234", "sk", localInClear },
        { "https://192.168.1.20:1234", "sk", local },
        // A name that only starts like a private address is a public host.
        { "10.example.com", "", needsKey },
        { "192.168.example.com", "sk", fine },
        { "https://openrouter.ai/api/v1", "", needsKey },
        { "https://openrouter.ai/api/v1", "sk-or", fine },
        // Plain http elsewhere would carry the key in clear text: it is held back, and said so.
        { "http://models.example.com/v1", "sk", heldBack },
        { "http://models.example.com/v1", "", needsKey },
        // No usable address: nothing to hold back.
        { "", "sk", fine },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " key=" + c.key.toStdString());
        const KeyBlock block = keyBlock(c.address, c.key);
        EXPECT_EQ(block.showsField, c.block.showsField);
        EXPECT_EQ(block.line, c.block.line);
        EXPECT_EQ(block.plainHttpWarning, c.block.plainHttpWarning);
    }
}

TEST(CustomEndpointSettingsModel, TheTestButtonAndTheStatusFollowTheTest)
{
    struct Case
    {
        Status status;
        QString address;
        TestButton button;
        StatusView view;
    };
    const QString usable = QStringLiteral("localhost:1234");
    const Case cases[] = {
        { Status::idle, usable, { "Test Connection", true }, {} },
        { Status::idle, "", { "Test Connection", false }, {} },
        { Status::running, usable, { "Testing…", false }, { StatusTone::progress, {}, {} } },
        { Status::ok, usable, { "Test Connection", true },
            { StatusTone::success, "checkmark.circle.fill", "Connected (HTTP 200)" } },
        { Status::failed, usable, { "Test Connection", true },
            { StatusTone::failure, "xmark.circle.fill", "Connected (HTTP 200)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        EXPECT_EQ(testButton(c.status, c.address), c.button);
        EXPECT_EQ(statusView(c.status, QStringLiteral("Connected (HTTP 200)")), c.view);
    }
}

} // namespace
