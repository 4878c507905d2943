#pragma once

#include "platform/UrlOpener.h"

#include <QList>
#include <QUrl>

// Records every address it is asked to open, and opens nothing.
class RecordingUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        m_openedUrls.append(url);
        return m_succeeds;
    }

    const QList<QUrl>& openedUrls() const { return m_openedUrls; }
    void setSucceeds(bool succeeds) { m_succeeds = succeeds; }

private:
    QList<QUrl> m_openedUrls;
    bool m_succeeds = true;
};
