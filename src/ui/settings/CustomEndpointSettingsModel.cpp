/*
 * Works out what to show for a custom endpoint from its address, key and test status, without
 * widgets or state. Whether an address is usable, local or denied the key is asked of
 * CustomOpenAICompatibleService, so the texts follow the service's own rules.
 */
#include "ui/settings/CustomEndpointSettingsModel.h"

#include "services/enhancement/CustomOpenAICompatibleService.h"

namespace CustomEndpointSettingsModel {

using Service = CustomOpenAICompatibleService;
using Status = CustomEndpointConnectionTest::Status;

Line addressLine(const QString& baseURLText)
{
    if (const std::optional<QUrl> url = Service::normalizedBaseURL(baseURLText))
        // A password written into the address is still sent, but never shown.
        return { {},
            QStringLiteral("Requests go to %1/chat/completions")
                .arg(url->toString(QUrl::FullyEncoded | QUrl::RemovePassword)),
            false };
    return { QStringLiteral("exclamationmark.triangle"), QStringLiteral("That is not a usable URL."), true };
}

// The first matching case wins, and the block starts with false for a local endpoint and true for
// others.
KeyBlock keyBlock(const QString& baseURLText, const QString& apiKey)
{
    // Tested before the empty key, so a local endpoint is not told that a key is required.
    if (Service::isLocalEndpoint(baseURLText)) {
        KeyBlock block { false,
            { QStringLiteral("lock.shield"), QStringLiteral("Local endpoint — no API key needed."), false }, {} };
        if (Service::sendsKeyOverLocalPlainHttp(baseURLText, apiKey))
            block.plainHttpWarning = { QStringLiteral("exclamationmark.triangle"),
                QStringLiteral("Your saved API key goes with each request over plain http, unencrypted on the local "
                               "network."),
                true };
        return block;
    }
    // Comes before the plain http test: with no key and a plain http address that is not local,
    // the missing key is reported first.
    if (apiKey.isEmpty())
        return { true,
            { QStringLiteral("key"), QStringLiteral("This endpoint is not local, so a key is required."), true }, {} };
    if (Service::withholdsKeyOverPlainHttp(baseURLText, apiKey))
        return { true,
            { QStringLiteral("exclamationmark.triangle"),
                QStringLiteral("This address uses plain http, so the key is not sent to it. Use an https address."),
                true },
            {} };
    return { true, {}, {} };
}

TestButton testButton(Status status, const QString& baseURLText)
{
    const bool running = status == Status::running;
    // A running test disables the button, so it cannot start a second one. An idle status with an
    // unusable address gives "Test Connection", also disabled.
    return { running ? QStringLiteral("Testing…") : QStringLiteral("Test Connection"),
        !running && Service::normalizedBaseURL(baseURLText).has_value() };
}

// The message appears only for a finished test, ok or failed; while idle or running it is ignored,
// so a text left from an earlier test does not show.
StatusView statusView(Status status, const QString& message)
{
    switch (status) {
    case Status::idle:
        return {};
    case Status::running:
        return { StatusTone::progress, {}, {} };
    case Status::ok:
        return { StatusTone::success, QStringLiteral("checkmark.circle.fill"), message };
    case Status::failed:
        return { StatusTone::failure, QStringLiteral("xmark.circle.fill"), message };
    }
    // A status outside the enum shows the same as idle.
    return {};
}

} // namespace CustomEndpointSettingsModel
