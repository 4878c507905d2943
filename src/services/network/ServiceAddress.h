#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

class UserDefaults;

// Where the cloud services live. Each provider's host is a user default over the provider's public
// host, so a deployment or a test can move it; these rules decide which addresses are acceptable.
namespace ServiceAddress {

// Plain HTTP only to this computer or the local network: keys, recordings and transcripts never
// travel in clear text to a server elsewhere.
bool isUsable(const QUrl& url);

// The address stored under `key` when it is usable, else `fallback`.
QUrl fromDefaults(const UserDefaults& defaults, const QString& key, const QUrl& fallback);

// The fixed path of a service below its base address (which may carry a path of its own).
QUrl endpoint(const QUrl& base, const QString& path);

// The value of an authorization header: `scheme`, a space and the key trimmed of white space. None
// when nothing is left or the key holds a control character, which could end the header early and
// add others of its own.
std::optional<QByteArray> authorization(const QByteArray& scheme, const QString& key);

} // namespace ServiceAddress
