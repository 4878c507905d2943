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

const QHash<QString, ActiveBrowserInspector::KnownBrowser>& ActiveBrowserInspector::knownBrowsers()
{
    using Q = BrowserTabQuery;
    static const QHash<QString, KnownBrowser> table {
        { "com.apple.Safari", { "Safari", Q::frontDocument } },
        { "com.apple.SafariTechnologyPreview", { "Safari Technology Preview", Q::frontDocument } },
        { "com.kagi.kagimacOS", { "Orion", Q::frontDocument } },
        { "com.google.Chrome", { "Google Chrome", Q::activeTabOfFrontWindow } },
        { "com.google.Chrome.canary", { "Google Chrome Canary", Q::activeTabOfFrontWindow } },
        { "org.chromium.Chromium", { "Chromium", Q::activeTabOfFrontWindow } },
        { "com.brave.Browser", { "Brave Browser", Q::activeTabOfFrontWindow } },
        { "com.microsoft.edgemac", { "Microsoft Edge", Q::activeTabOfFrontWindow } },
        { "com.vivaldi.Vivaldi", { "Vivaldi", Q::activeTabOfFrontWindow } },
        { "com.operasoftware.Opera", { "Opera", Q::activeTabOfFrontWindow } },
        { "company.thebrowser.Browser", { "Arc", Q::activeTabOfFrontWindow } },
        { "org.mozilla.firefox", { "Firefox", Q::none } },
        { "org.mozilla.firefoxdeveloperedition", { "Firefox Developer Edition", Q::none } },
    };
    return table;
}

QCoro::Task<std::optional<QUrl>> ActiveBrowserInspector::frontmostTabURL()
{
    const auto front = m_workspace.frontmostApplication();
    if (!front || !front->bundleIdentifier)
        co_return std::nullopt;
    const auto browser = knownBrowsers().constFind(*front->bundleIdentifier);
    if (browser == knownBrowsers().constEnd() || browser->query == BrowserTabQuery::none)
        co_return std::nullopt;
    QPointer<ActiveBrowserInspector> self(this);
    const auto address = co_await m_reader.frontTabAddress(*front->bundleIdentifier, browser->query);
    if (!self || !address || address->isEmpty())
        co_return std::nullopt;
    co_return address;
}
