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
    ~ExpectQtWarning();
    ExpectQtWarning(const ExpectQtWarning&) = delete;
    ExpectQtWarning& operator=(const ExpectQtWarning&) = delete;
    // How many messages this expectation absorbed.
    int matched() const { return m_matched; }

private:
    friend struct QtWarningsState;
    QRegularExpression m_pattern;
    int m_matched = 0;
};
