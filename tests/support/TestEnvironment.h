#pragma once

#include "support/ScopedVariable.h"
#include "support/fakes/ManualClock.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

class AppSettings;
class ErrorLogger;
class UserDefaults;

// Points every file the app writes at a fresh temporary folder for the life of the object (the
// desktop's base directories of the environment), installs a manual clock as the shared clock, and
// registers a preferences store, error log and settings of this test as the shared ones.
class TestEnvironment
{
public:
    // A test of a first launch leaves the shared settings out: making them stores their first-launch
    // values, and the test makes its own on a store that holds nothing yet.
    enum class Settings
    {
        shared,
        leftOut
    };

    explicit TestEnvironment(Settings settings = Settings::shared);
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    ManualClock& clock() { return *m_clock; }

    // Makes the shared store, log and settings again from what is on disk, as the next launch would;
    // the old store writes what is pending first.
    void relaunch();

private:
    void launch();
    void endLaunch();

    QTemporaryDir m_dir;
    ScopedVariable m_configHome;
    ScopedVariable m_dataHome;
    ScopedVariable m_runtimeDir;
    Settings m_settingsChoice;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ErrorLogger> m_errorLogger;
    std::unique_ptr<AppSettings> m_settings;
};
