#pragma once

#include "platform/Pasteboard.h"
#include "support/fakes/CallRecorder.h"

// An in-memory clipboard. Writes by the system under test are recorded; a test plays another
// application with copyFromOtherApplication(), which changes the content without a record.
class FakePasteboard : public Pasteboard, public CallRecorder
{
public:
    qint64 changeCount() const override { return m_changeCount; }
    std::optional<QString> string() const override
    {
        const std::optional<QByteArray> text = data(QStringLiteral("text/plain"));
        if (!text)
            return std::nullopt;
        return QString::fromUtf8(*text);
    }
    std::optional<QByteArray> data(const QString& mimeType) const override
    {
        for (const Format& format : m_contents)
            if (format.mimeType == mimeType)
                return format.data;
        return std::nullopt;
    }
    Contents contents() const override { return m_contents; }
    void setString(const QString& text) override
    {
        record(QStringLiteral("Pasteboard.setString(%1)").arg(text));
        replace({ { QStringLiteral("text/plain"), text.toUtf8() } });
    }
    void setContents(const Contents& contents) override
    {
        QStringList types;
        for (const Format& format : contents)
            types << format.mimeType;
        record(QStringLiteral("Pasteboard.setContents(%1)").arg(types.join(QLatin1Char(','))));
        if (!refuseWrites)
            replace(contents);
    }

    // A clipboard the desktop does not let us own: writes are recorded but change nothing.
    bool refuseWrites = false;

    void copyFromOtherApplication(const Contents& contents) { replace(contents); }
    void copyTextFromOtherApplication(const QString& text)
    {
        replace({ { QStringLiteral("text/plain"), text.toUtf8() } });
    }

private:
    void replace(const Contents& contents)
    {
        m_contents = contents;
        ++m_changeCount;
        emit changed();
    }

    Contents m_contents;
    qint64 m_changeCount = 0;
};
