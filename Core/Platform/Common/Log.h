// The library's log.
//
// A line is formatted (at most 1024 characters, UTF-16) and handed to the
// installed sinks; the library installs none, so ordinary lines go nowhere.
// Severities run from 0 to 4: 1 warnings, 2 errors and notable events, 4
// errors that must be reported: the last ten severity-4 lines are kept, and
// at unload they are logged again (oldest first) and end the process with
// the fatal report "Reporting Errors". Lines carry no prefix, time stamp or
// line end of their own. Any thread may log.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr int LOG_NUM_LOGTYPES = 5;

// Characters of a formatted line, terminator included.
constexpr uint32_t LOG_LINE_CHARS = 1024;

// Logs a line formatted from an 8-bit (UTF-8) format. Asserts "format" for
// a null format and the severity range.
void CoreLogPrint(int severity, const char* format, ...);
void CoreLogPrintV(int severity, const char* format, va_list args);
// Logs a line formatted from a UTF-16 format (same checks).
void CoreLogPrintW(int severity, const char16_t* format, ...);
void CoreLogPrintVW(int severity, const char16_t* format, va_list args);

// Logs the line unless the same source file (by pointer), line and text were
// logged through this call in the last 10 seconds of the millisecond clock.
void CoreLogPrintOnce(int severity, const char* file, int line, const char* format, va_list args);
void CoreLogPrintOnceF(int severity, const char* file, int line, const char* format, ...);
// CoreLogPrintOnce at the caller's position.
#define CORE_LOG_ONCE(severity, ...) CoreLogPrintOnceF((severity), __FILE_NAME__, __LINE__, __VA_ARGS__)

// A sink: receives every line with its severity, on the logging thread.
typedef void (*LogSinkProc)(int severity, const char16_t* line);
constexpr uint32_t LOG_SINK_SLOTS = 5;
// Installs (or with null removes) the sink of a slot (0 to 4). The library
// itself installs none; tests and a host program may.
void CoreLogSetSink(uint32_t slot, LogSinkProc sink);

// The unload check of the error ring: logs every kept severity-4 line again
// at severity 2, oldest first, frees the ring, and when there was any raises
// the assertion "Reporting Errors". Run once by the static destructor.
void CoreLogUnload();
