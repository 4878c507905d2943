/*
 * Hands out one never-deleted reader whose every address request finishes at once with no address.
 */
#include "platform/BrowserTabReader.h"

BrowserTabReader& BrowserTabReader::shared()
{
    static BrowserTabReader* reader = new UnavailableBrowserTabReader;
    return *reader;
}

QCoro::Task<std::optional<QUrl>> UnavailableBrowserTabReader::frontTabAddress(QString, BrowserTabQuery)
{
    co_return std::nullopt;
}
