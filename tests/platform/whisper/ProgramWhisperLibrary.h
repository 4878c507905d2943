#pragma once

#include "platform/whisper/WhisperCppLibrary.h"
#include "support/QtWarnings.h"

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
