/*
 * Builds the app's shared objects on a temporary folder and takes them down again. The constructor
 * redirects the base directories and installs the clock; launch() then makes and registers the
 * store, log and settings, and endLaunch() undoes that in reverse. relaunch() does both on the
 * same folder and clock, so saved data is read again.
 */
#include "support/TestEnvironment.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/AppSettings.h"
#include "services/settings/KeychainHelper.h"

#include <QDir>
#include <QFile>

namespace {
QByteArray folder(const QTemporaryDir& dir, const char* name)
{
    return QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
}
} // namespace

// Members are initialised in the order of their declaration: the folder exists before the
// variables that point into it, and these are set before launch() asks for the store's path.
TestEnvironment::TestEnvironment(Settings settings)
    : m_configHome("XDG_CONFIG_HOME", folder(m_dir, "config").constData())
    , m_dataHome("XDG_DATA_HOME", folder(m_dir, "data").constData())
    , m_runtimeDir("XDG_RUNTIME_DIR", folder(m_dir, "runtime").constData())
    , m_settingsChoice(settings)
    , m_clock(std::make_unique<ManualClock>())
{
    // The runtime folder of a login session exists and is the user's alone.
    QDir(root()).mkdir(QStringLiteral("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Clock::setShared(m_clock.get());
    launch();
}

TestEnvironment::~TestEnvironment()
{
    endLaunch();
    Clock::setShared(nullptr);
}

void TestEnvironment::launch()
{
    // In the composition root's order: the store, the log, then the settings on both.
    m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardFilePath());
    UserDefaults::setStandard(m_defaults.get());
    m_errorLogger = std::make_unique<ErrorLogger>(*m_defaults, *m_clock);
    ErrorLogger::setShared(m_errorLogger.get());
    if (m_settingsChoice == Settings::leftOut)
        return;
    m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainHelper::store(), *m_clock);
    AppSettings::setShared(m_settings.get());
}

void TestEnvironment::endLaunch()
{
    // Empty when the settings were left out; the shared pointer is then not touched.
    if (m_settings)
        AppSettings::setShared(nullptr);
    m_settings.reset();
    ErrorLogger::setShared(nullptr);
    m_errorLogger.reset();
    UserDefaults::setStandard(nullptr);
    // Goes last, since the log and the settings were both constructed on it.
    m_defaults.reset();
}

void TestEnvironment::relaunch()
{
    endLaunch();
    launch();
}
