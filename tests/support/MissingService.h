#pragma once

#include <gtest/gtest.h>

// Whether a test whose service cannot start here fails rather than skips: it fails when the CI
// variable is set, where a skip would let the run pass without the test having run.
bool missingServiceFails();

// Ends the running test for want of a service that cannot start (`reason`, a std::string, names it):
// skipped on a developer's machine, failed under CI.
#define END_TEST_FOR_MISSING_SERVICE(reason)                                                                           \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                                      \
    if (missingServiceFails())                                                                                         \
        FAIL() << (reason) << " (CI is set, so a missing test service fails the test)";                                \
    else                                                                                                               \
        GTEST_SKIP() << (reason)
