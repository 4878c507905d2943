#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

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

// Why a key was not sent; the code of the Error that headerKey and authorization give.
enum class KeyRefusal
{
    // Nothing is left once white space is trimmed off: there is no key.
    missing = 1,
    // A key is there, but it holds a character that must not travel in a header.
    unsafe,
};

// A key as it travels in a request header, whatever the header: trimmed of white space and of
// invisible format characters (a pasted key often ends in a line break or a direction mark).
// Refused, with the reason for the user, when nothing is left or when a control, separator or
// format character remains: one could end the header early and add others of its own, and none
// belongs in a key. `provider` ("Groq") names whose key the reason speaks of; the reason never
// holds the key itself.
Expected<QByteArray> headerKey(const QString& key, const QString& provider = {});

// The value of an authorization header: `scheme`, a space and the header key.
Expected<QByteArray> authorization(const QByteArray& scheme, const QString& key, const QString& provider = {});

// The reason of a refusal the user must act on to fix a key that is there; empty when the refusal
// only says that there is no key, which each service words its own way.
QString unsafeKeyReason(const Error& refusal);

} // namespace ServiceAddress
