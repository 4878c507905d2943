#pragma once

#include <QString>

// Addresses the program points people to. Kept in one place so the share card, the help page and
// the support mail never disagree.
namespace ProductLinks {

// The product's web site; help pages hang off it ("/docs", "/faq", …).
inline QString siteAddress()
{
    return QStringLiteral("https://sayloren.app");
}

// The site's name as printed on the share card.
inline QString siteDomain()
{
    return QStringLiteral("sayloren.app");
}

inline QString supportEmailAddress()
{
    return QStringLiteral("support@sayloren.app");
}

// The social network's post composer; "/intent/tweet" with "text" and "url" is appended.
inline QString postComposerAddress()
{
    return QStringLiteral("https://x.com");
}

// How the help page names the on-device speech engine.
inline QString onDeviceEngineName()
{
    return QStringLiteral("whisper.cpp");
}

} // namespace ProductLinks
