#include "support/QtWarnings.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Widgets render offscreen unless a test brings its own display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SAYLOREN_TEST_HOST", "1");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QtWarnings::install();
    return RUN_ALL_TESTS();
}
