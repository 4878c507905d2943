#pragma once

#include <QRegularExpression>
#include <QString>

// Fails the running test on any Qt warning, critical or fatal message that no ExpectQtWarning
// in scope allows, so a change that starts warning is caught.
namespace QtWarnings {
void install();
} // namespace QtWarnings

class ExpectQtWarning
{
public:
    explicit ExpectQtWarning(const QString& pattern);
    // Info messages matching `pattern` are absorbed too, for a log line a test must see.
    ExpectQtWarning(const QString& pattern, bool includingInfo);
    ~ExpectQtWarning();
    ExpectQtWarning(const ExpectQtWarning&) = delete;
    ExpectQtWarning& operator=(const ExpectQtWarning&) = delete;
    // How many messages this expectation absorbed.
    int matched() const { return m_matched; }

private:
    friend struct QtWarningsState;
    QRegularExpression m_pattern;
    bool m_includingInfo = false;
    int m_matched = 0;
};
