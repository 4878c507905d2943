#pragma once

#include <QUrl>

// Opens an address in the user's browser or default handler.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // The desktop's opener, for the life of the process.
    static UrlOpener& shared();

    // False when the desktop could not open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// Hands the address to the desktop (xdg-open and friends) through QDesktopServices.
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override;

    // Whether the desktop says no application takes `scheme` ("mailto"); false when it cannot tell.
    // xdg-open reports such a scheme only through its exit code, after QDesktopServices has already
    // said yes; so it is asked about first.
    static bool hasNoHandler(const QString& scheme);
};
