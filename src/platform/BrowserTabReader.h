#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// How a browser is asked for the address it shows.
enum class BrowserTabQuery
{
    chromium, // the URL of the active tab of the front window
    webKit, // the URL of the front document
    unsupported // the browser answers no such query
};

// Asks a running browser for the address of its front tab.
class BrowserTabReader : public QObject
{
    Q_OBJECT
public:
    static BrowserTabReader& shared();

    // Absent when the browser gives no answer.
    virtual QCoro::Task<std::optional<QUrl>> frontTabAddress(QString bundleIdentifier, BrowserTabQuery query) = 0;

protected:
    using QObject::QObject;
};

// Linux browsers offer no scripting bridge to their front tab, so no address is ever known.
class UnavailableBrowserTabReader final : public BrowserTabReader
{
    Q_OBJECT
public:
    using BrowserTabReader::BrowserTabReader;
    QCoro::Task<std::optional<QUrl>> frontTabAddress(QString bundleIdentifier, BrowserTabQuery query) override;
};
