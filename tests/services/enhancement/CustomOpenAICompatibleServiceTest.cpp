#include "services/enhancement/CustomOpenAICompatibleService.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Service = CustomOpenAICompatibleService;

struct BaseURLCase
{
    const char* name;
    QString input;
    std::optional<QString> expected; // absolute string, or nothing
};

void PrintTo(const BaseURLCase& c, std::ostream* os)
{
    *os << c.name;
}

class NormalizedBaseURLTest : public testing::TestWithParam<BaseURLCase>
{ };

TEST_P(NormalizedBaseURLTest, Normalises)
{
    const auto url = Service::normalizedBaseURL(GetParam().input);
    ASSERT_EQ(url.has_value(), GetParam().expected.has_value());
    if (url) {
        EXPECT_EQ(url->toString(), *GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, NormalizedBaseURLTest,
    testing::Values(BaseURLCase { "bareLocalhost", "localhost:1234", "http://localhost:1234/v1" },
        BaseURLCase { "bareRemoteHost", "  api.example.com\n", "https://api.example.com/v1" },
        BaseURLCase {
            "queryAndSuffixCut", "http://localhost:1234/v1/chat/completions?x=1#top", "http://localhost:1234/v1" },
        BaseURLCase {
            "transcriptionsSuffix", "http://localhost:8000/v1/audio/transcriptions", "http://localhost:8000/v1" },
        BaseURLCase { "shortSuffix", "http://host.lan:8000/chat/completions", "http://host.lan:8000/v1" },
        BaseURLCase { "trailingSlash", "http://localhost:1234/v1/", "http://localhost:1234/v1" },
        BaseURLCase { "suffixTestBeforeSlashRemoval", "http://localhost:1234/v1/chat/completions/",
            "http://localhost:1234/v1/chat/completions/v1" },
        BaseURLCase { "capitalsKeepCase", "HTTP://LOCALHOST:1234/V1", "http://localhost:1234/V1" },
        BaseURLCase { "apiV1Kept", "https://openrouter.ai/api/v1", "https://openrouter.ai/api/v1" },
        BaseURLCase { "v1betaKept", "https://example.com/v1beta", "https://example.com/v1beta" },
        BaseURLCase { "v2GetsV1", "https://example.com/v2", "https://example.com/v2/v1" },
        BaseURLCase { "loopbackIPv6", "[::1]:8080", "http://[::1]:8080/v1" },
        BaseURLCase { "anyAddress", "0.0.0.0:8000", "http://0.0.0.0:8000/v1" },
        BaseURLCase { "privateTen", "10.0.0.7:8000", "http://10.0.0.7:8000/v1" },
        BaseURLCase { "private192", "192.168.1.20/v1", "http://192.168.1.20/v1" },
        BaseURLCase { "otherPrivateRangeGetsHttps", "172.16.0.5:8000", "https://172.16.0.5:8000/v1" },
        // Host names that only look like private addresses are public: never plain HTTP.
        BaseURLCase { "tenPrefixedName", "10.example.com:8000", "https://10.example.com:8000/v1" },
        BaseURLCase { "192PrefixedName", "192.168.example.net", "https://192.168.example.net/v1" },
        BaseURLCase { "localhostPrefixedName", "localhost.example.com", "https://localhost.example.com/v1" },
        BaseURLCase { "loopbackPrefixedName", "127.0.0.1.example.com", "https://127.0.0.1.example.com/v1" },
        // The host is what follows any user name and password: these go to a public server.
        BaseURLCase {
            "privateAddressAsUserInfo", "10.0.0.5:8000@api.example.com", "https://10.0.0.5:8000@api.example.com/v1" },
        BaseURLCase { "localhostAsUserInfo", "localhost:1@api.example.com", "https://localhost:1@api.example.com/v1" },
        BaseURLCase { "onlySlash", "/", std::nullopt }, BaseURLCase { "onlyBlanks", "  \t ", std::nullopt },
        BaseURLCase { "onlyQuestionMark", "?", std::nullopt }, BaseURLCase { "noHost", "file:///tmp/x", std::nullopt }),
    [](const testing::TestParamInfo<BaseURLCase>& info) { return std::string(info.param.name); });

TEST(CustomOpenAICompatibleService, IsLocalEndpoint)
{
    const std::pair<QString, bool> cases[] = {
        { "http://127.0.0.1:8080", true },
        { "http://[::1]:8080/v1", true },
        { "10.0.0.7:8000", true },
        { "http://192.168.0.4:1234/v1", true },
        { "http://LocalHost:1234", true },
        { "studio.local:1234", true },
        { "http://127.0.0.2:8080", false },
        { "172.16.0.5:8000", false },
        { "https://openrouter.ai/api/v1", false },
        { "10.example.com:8000", false },
        { "http://10.example.com:8000", false },
        { "192.168.example.net", false },
        { "localhost.example.com", false },
        { "?", false },
        { "", false },
    };
    for (const auto& [text, local] : cases)
        EXPECT_EQ(Service::isLocalEndpoint(text), local) << text.toStdString();
}

TEST(CustomOpenAICompatibleService, PresetsInOrder)
{
    QStringList ids;
    for (const auto& preset : Service::presets()) {
        ids << preset.id;
        EXPECT_TRUE(Service::normalizedBaseURL(preset.baseURL)) << preset.id.toStdString();
    }
    EXPECT_EQ(ids, QStringList({ "lmstudio", "ollama", "vllm", "whisper-server", "openrouter" }));
    EXPECT_EQ(Service::presets().last().baseURL, "https://openrouter.ai/api/v1");
    EXPECT_FALSE(Service::isLocalEndpoint(Service::presets().last().baseURL));
}

TEST(CustomOpenAICompatibleService, ChatRequestBody)
{
    const auto body = Service::chatRequestBody({ { "system", "Be brief." }, { "user", "ping" } }, "local-model", 0.2);
    ASSERT_TRUE(body);
    const QJsonObject object = QJsonDocument::fromJson(*body).object();
    EXPECT_EQ(object.size(), 3);
    EXPECT_EQ(object.value("model").toString(), "local-model");
    EXPECT_DOUBLE_EQ(object.value("temperature").toDouble(), 0.2);
    const QJsonArray expectedMessages {
        QJsonObject { { "role", "system" }, { "content", "Be brief." } },
        QJsonObject { { "role", "user" }, { "content", "ping" } },
    };
    EXPECT_EQ(object.value("messages").toArray(), expectedMessages);

    EXPECT_FALSE(Service::chatRequestBody({}, "local-model", 0.2));
    EXPECT_FALSE(Service::chatRequestBody({ { "user", "ping" } }, "", 0.2));
    EXPECT_TRUE(Service::chatRequestBody({ { "user", "ping" } }, " ", 0.2));
    EXPECT_FALSE(Service::chatRequestBody({ { "user", "ping" } }, "m", std::numeric_limits<double>::quiet_NaN()));
}

TEST(CustomOpenAICompatibleService, ParseChatContent)
{
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        { R"({"choices":[{"message":{"content":"  pong \n"}},{"message":{"content":"other"}}]})", "pong" },
        { R"({"choices":[]})", std::nullopt },
        { R"({"choices":[{"message":{"content":" \n\t"}}]})", std::nullopt },
        { R"({"choices":{"message":{"content":"pong"}}})", std::nullopt },
        { R"({"choices":[{"message":{"content":7}}]})", std::nullopt },
        { R"({"choices":[{"message":"pong"}]})", std::nullopt },
        { R"({"choices":[{"message":{"content":"pong"}}, 3]})", std::nullopt },
        { R"([{"choices":[]}])", std::nullopt },
        { "not json", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [body, content] : cases)
        EXPECT_EQ(Service::parseChatContent(body), content) << body.toStdString();
}

} // namespace
