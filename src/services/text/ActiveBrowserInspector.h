#pragma once

#include "platform/BrowserTabReader.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class Workspace;

// Knows the common browsers and asks the one in front for the address of its front tab.
class ActiveBrowserInspector : public QObject
{
    Q_OBJECT
public:
    struct KnownBrowser
    {
        QString name;
        BrowserTabQuery query;
    };

    static ActiveBrowserInspector& shared();

    ActiveBrowserInspector(Workspace& workspace, BrowserTabReader& reader, QObject* parent = nullptr);

    // Keyed by bundle identifier.
    static const QHash<QString, KnownBrowser>& knownBrowsers();

    // The front tab's address when a known browser that answers the query is in front; absent
    // otherwise, or when the browser gives nothing.
    QCoro::Task<std::optional<QUrl>> frontmostTabURL();

private:
    Workspace& m_workspace;
    BrowserTabReader& m_reader;
};
