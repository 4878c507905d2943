#pragma once

#include "OneCoreMain.h"

#include <QApplication>

// The main of a benchmark that times widgets on one core. They paint offscreen, so the cost measured
// is the program's own, not a display server's; with `temporaryHome` the settings live in a temporary
// home and their keychain in memory, as in the tests.
inline int runWidgetBenchmarksOnOneCore(int argc, char** argv, bool temporaryHome)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (temporaryHome && qEnvironmentVariableIsEmpty("SAYLOREN_TEST_HOST"))
        qputenv("SAYLOREN_TEST_HOST", "1");
    return runBenchmarksOnOneCore<QApplication>(argc, argv);
}
