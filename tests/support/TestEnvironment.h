#pragma once

#include "support/fakes/ManualClock.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// Points every file the app writes at a fresh temporary folder for the life of the object, and
// installs a manual clock as the shared clock.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    ManualClock& clock() { return *m_clock; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ManualClock> m_clock;
};
