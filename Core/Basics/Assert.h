// Assertions of the authentication library.
//
// A failed assertion is a programming error: it appends a fatal report of
// kind 0 (the expression, our source file and line) to "Veyranth.log" in the
// folder of the process's executable and ends the process with exit code 1.
// Data from outside the process is validated before it can reach one.
#pragma once

// Never returns. expression: the failed check's text; file: the source file's
// base name (null stands for the fatal-error module itself); line: its line.
[[noreturn]] void CoreAssertFailed(const char* expression, const char* file, int line);

// Checks a condition; on failure asserts with its text, our file and line.
#define CORE_ASSERT(cond) ((cond) ? (void)0 : CoreAssertFailed(#cond, __FILE_NAME__, __LINE__))
// The same with a given text in place of the condition's own.
#define CORE_ASSERT_MSG(cond, text) ((cond) ? (void)0 : CoreAssertFailed((text), __FILE_NAME__, __LINE__))
// An unconditional assertion.
#define CORE_ASSERT_FAIL(text) CoreAssertFailed((text), __FILE_NAME__, __LINE__)
