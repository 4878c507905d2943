#pragma once

#include "platform/whisper/WhisperCppLibrary.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

// The Whisper library this build's program opens: the one built from source, or the prebuilt one
// when the build leaves that out (SAYLOREN_BUILD_WHISPER=OFF), whose slowness the load warns about.
inline Expected<std::shared_ptr<const WhisperCppLibrary>> loadProgramWhisperLibrary()
{
    if (!WhisperCppLibrary::builtLibrary().isEmpty())
        return WhisperCppLibrary::load(WhisperCppLibrary::builtLibrary());
    ExpectQtWarning slow(QStringLiteral("Whisper runs on the prebuilt library"));
    return WhisperCppLibrary::load(WhisperCppLibrary::bundledLibrary());
}

// Skips a test about the library built from source in a build that leaves it out.
#define SKIP_WITHOUT_BUILT_WHISPER()                                                                                   \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                                      \
    if (WhisperCppLibrary::builtLibrary().isEmpty())                                                                   \
    GTEST_SKIP() << "this build leaves whisper.cpp's source build out (SAYLOREN_BUILD_WHISPER=OFF)"

// Writes the tiny generated model (tests/support/make_tiny_whisper_model.py) to `file`, making its
// folder; `overrides` ("name=value") change fields of its header, as the script describes.
inline void writeTinyWhisperModel(const QString& file, const QStringList& overrides = {})
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        QStringList { QStringLiteral(SAYLOREN_TEST_DATA_DIR "/../support/make_tiny_whisper_model.py"), file }
            + overrides);
    ASSERT_TRUE(python.waitForFinished(kEventWaitLimitMs) && python.exitStatus() == QProcess::NormalExit
        && python.exitCode() == 0)
        << python.readAllStandardError().constData();
}
