/*
 * Finds the application in front, looks up its bundle identifier in a fixed table of browsers, and
 * asks the tab reader for the address. Each step that yields nothing ends the task with no
 * address. The reader is awaited, so the inspector may be gone by the time the answer arrives.
 */
#include "services/text/ActiveBrowserInspector.h"

#include "platform/Workspace.h"

#include <QPointer>

ActiveBrowserInspector& ActiveBrowserInspector::shared()
{
    static ActiveBrowserInspector* inspector
        = new ActiveBrowserInspector(Workspace::shared(), BrowserTabReader::shared());
    return *inspector;
}

ActiveBrowserInspector::ActiveBrowserInspector(Workspace& workspace, BrowserTabReader& reader, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_reader(reader)
{ }

const QHash<QString, ActiveBrowserInspector::TabQuery>& ActiveBrowserInspector::tabQueries()
{
    using Q = BrowserTabQuery;
    // The unsupported rows still matter: a caller can tell a known browser that cannot be asked
    // from an application that is no browser in this table.
    static const QHash<QString, TabQuery> table {
        { "com.apple.Safari", { Q::webKit, "Safari" } },
        { "com.kagi.kagimacOS", { Q::webKit, "Orion" } },
        { "com.google.Chrome", { Q::chromium, "Google Chrome" } },
        { "com.brave.Browser", { Q::chromium, "Brave Browser" } },
        { "com.microsoft.edgemac", { Q::chromium, "Microsoft Edge" } },
        { "company.thebrowser.Browser", { Q::chromium, "Arc" } },
        { "company.thebrowser.dia", { Q::chromium, "Dia" } },
        { "ai.perplexity.comet", { Q::chromium, "Comet" } },
        { "com.operasoftware.Opera", { Q::chromium, "Opera" } },
        { "com.vivaldi.Vivaldi", { Q::chromium, "Vivaldi" } },
        { "ru.yandex.desktop.yandex-browser", { Q::chromium, "Yandex" } },
        { "org.mozilla.firefox", { Q::unsupported, QString() } },
        { "io.github.zen-browser.app", { Q::unsupported, QString() } },
    };
    return table;
}

QCoro::Task<std::optional<QUrl>> ActiveBrowserInspector::frontmostTabURL()
{
    const auto front = m_workspace.frontmostApplication();
    if (!front || !front->bundleIdentifier)
        co_return std::nullopt;
    // The table is a constant static, so this iterator stays valid across the wait below.
    const auto query = tabQueries().constFind(*front->bundleIdentifier);
    if (query == tabQueries().constEnd() || query->kind == BrowserTabQuery::unsupported)
        co_return std::nullopt;
    // Becomes null if the inspector is destroyed during the wait; the task then ends without an
    // address.
    QPointer<ActiveBrowserInspector> self(this);
    const auto address = co_await m_reader.frontTabAddress(*front->bundleIdentifier, query->kind);
    if (!self || !address || address->isEmpty() || !address->isValid())
        co_return std::nullopt;
    co_return address;
}
