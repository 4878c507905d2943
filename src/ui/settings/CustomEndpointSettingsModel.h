#pragma once

#include "services/enhancement/CustomEndpointConnectionTest.h"

#include <QString>

// What the custom endpoint section shows for the address, the key and the connection test.
namespace CustomEndpointSettingsModel {

struct Line
{
    QString symbol;
    QString text;
    // Orange: something needs the user's attention. Otherwise the secondary colour.
    bool warning = false;

    bool operator==(const Line&) const = default;
};

// Under the address field: where requests go, or that the text is no usable address.
Line addressLine(const QString& baseURLText);

struct KeyBlock
{
    // A local endpoint needs no key: the field is hidden and `line` says so.
    bool showsField = false;
    // The local endpoint's line, or the warning under the field; empty text for none.
    Line line;
    // Under the local endpoint's line: a saved key that travels unencrypted across the local network.
    Line plainHttpWarning;

    bool operator==(const KeyBlock&) const = default;
};
KeyBlock keyBlock(const QString& baseURLText, const QString& apiKey);

struct TestButton
{
    QString title;
    bool enabled = false;

    bool operator==(const TestButton&) const = default;
};
TestButton testButton(CustomEndpointConnectionTest::Status status, const QString& baseURLText);

enum class StatusTone
{
    none,
    progress,
    success,
    failure
};
struct StatusView
{
    StatusTone tone = StatusTone::none;
    QString symbol;
    // The server's reply or the failure's reason, shown as plain text.
    QString text;

    bool operator==(const StatusView&) const = default;
};
StatusView statusView(CustomEndpointConnectionTest::Status status, const QString& message);

} // namespace CustomEndpointSettingsModel
