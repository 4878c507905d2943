#pragma once

#include "platform/BrowserTabReader.h"

#include <QHash>
#include <QList>

// BrowserTabReader for tests: answers each browser with the address the test gave it and records
// every request. With holdAnswers(true) the answers wait until the test calls releaseAnswers(), so a
// test can act while a browser is still "thinking".
class FakeBrowserTabReader final : public BrowserTabReader
{
    Q_OBJECT
public:
    struct Request
    {
        QString bundleIdentifier;
        BrowserTabQuery query;
    };

    using BrowserTabReader::BrowserTabReader;

    QCoro::Task<std::optional<QUrl>> frontTabAddress(QString bundleIdentifier, BrowserTabQuery query) override;

    void setAddress(const QString& bundleIdentifier, const std::optional<QUrl>& address);
    void holdAnswers(bool hold) { m_hold = hold; }
    void releaseAnswers();
    int pendingAnswers() const { return m_pending; }

    const QList<Request>& requests() const { return m_requests; }

signals:
    void answersReleased();

private:
    QHash<QString, std::optional<QUrl>> m_addresses;
    QList<Request> m_requests;
    bool m_hold = false;
    int m_pending = 0;
};
