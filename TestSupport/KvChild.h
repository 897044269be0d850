// Running a test's statements in a child process of their own, for what can
// happen only once per process (a library that starts once and stays mapped).
//
// KV_EXPECT_PASSES_IN_CHILD(statements): runs the statements in a child
//   (a death test of the "threadsafe" style, which starts the test program
//   afresh) and expects it to end with code 0. Failures of the test macros
//   in the child, on any thread, are collected, printed to its standard
//   error (which the death test's report shows) and make it end with 1.
//   The child ends with _Exit: what the statements leave running is not
//   torn down.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Runs the statements with every test failure collected; 0 when there was
// none, else 1 after printing them.
inline int KvRunCollectingFailures(const std::function<void()>& statements)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        statements();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (r.failed()) {
            failed = true;
            std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
        }
    }
    return failed ? 1 : 0;
}

#define KV_EXPECT_PASSES_IN_CHILD(statements)                                                              \
    do {                                                                                                   \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                    \
        EXPECT_EXIT(std::_Exit(KvRunCollectingFailures([&] { statements; })), ::testing::ExitedWithCode(0), \
                    "");                                                                                   \
    } while (false)
