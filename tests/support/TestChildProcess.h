#pragma once

#include <QProcessEnvironment>
#include <QString>

// The environment for running this test binary again as a child on the xcb platform of an X display
// the test has started: the system's, without the sharding variables, since the child runs the one
// test it is given.
QProcessEnvironment xcbChildEnvironment();

// Runs this test binary again for `testName` only, in `environment`. Its exit code; -1 when it
// crashed, or did not finish within the event wait limit (it is then killed).
int runTestAgain(const QString& testName, const QProcessEnvironment& environment);
