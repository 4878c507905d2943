#pragma once

#include "platform/BrowserTabReader.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class Workspace;

// Knows the common browsers and asks the one in front for the address of its active tab.
class ActiveBrowserInspector : public QObject
{
    Q_OBJECT
public:
    struct TabQuery
    {
        BrowserTabQuery kind;
        // The browser's name in the query.
        QString scriptName;
    };

    static ActiveBrowserInspector& shared();

    ActiveBrowserInspector(Workspace& workspace, BrowserTabReader& reader, QObject* parent = nullptr);

    // Keyed by bundle identifier, compared exactly. Callers ask for an address only for a listed one.
    static const QHash<QString, TabQuery>& tabQueries();

    // The active tab's address when a listed browser that can be asked is in front; absent otherwise,
    // or when the browser gives nothing usable.
    QCoro::Task<std::optional<QUrl>> frontmostTabURL();

private:
    Workspace& m_workspace;
    BrowserTabReader& m_reader;
};
