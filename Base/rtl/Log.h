// Logging: short formatted text lines with a level from 0 to 3, handed to
// every registered sink. The only sink the program registers itself is the
// in-memory log queue, from which log readers take the lines in order; the
// queue keeps lines only while at least one reader is open. The crash report
// copies the queued lines into its "LogQueue" section.
//
// A line is wide text of at most 1023 characters (longer text is cut). Any
// thread may log. Sinks are added and removed only while no other thread
// logs through them (start-up and shutdown).
#pragma once

#include <cstdarg>
#include <cstdint>

// Receives every logged line (level 0-3, wide text valid during the call).
typedef void (*LogSink)(int32_t level, const char16_t* text);

// A position in the log queue (opaque).
struct LogReader;

enum : uint32_t {
    LOG_READER_FROM_START = 1,   // LogReaderOpen: read the lines already queued too
};

// The levels a line is logged at (the numbers travel with the line and are
// shown in the crash report, so they never change). Nearly every line is an
// error; level 0 is for developer notes, level 1 for data or system faults
// the code works around.
enum LogLevel : int32_t {
    LOG_LEVEL_INFO = 0,
    LOG_LEVEL_WARNING = 1,
    LOG_LEVEL_ERROR = 2,
    LOG_LEVEL_CRITICAL = 3,
};

// The level LogReaderNext hands out at the end of the queue.
constexpr int32_t LOG_LEVEL_END = 4;

// Formats (narrow format, %S takes wide text) and logs a line; format not
// null, level 0-3, else an assertion.
void LogMsg(int32_t level, const char* format, ...);
// The same with a wide format (%s takes wide text, %S narrow).
void LogMsgW(int32_t level, const char16_t* format, ...);
// LogMsg and LogMsgW with an argument list.
void LogMsgV(int32_t level, const char* format, va_list args);
void LogMsgVW(int32_t level, const char16_t* format, va_list args);
// Rate-limited line: formats the text and logs it (as literal text, at
// level 1) unless the same source file pointer and line logged the same text
// within the last ten seconds. level must be 0-3 and format not null.
void LogFormatMsg(int32_t level, const char* file, int line, const char* format, ...);

// Registers a sink (not null) in the first of four free slots; a fifth sink
// is silently not registered.
void LogAddSink(LogSink sink);
// Unregisters a sink; nothing happens when it is not registered.
void LogRemoveSink(LogSink sink);

// Opens a reader: with LOG_READER_FROM_START it reads every queued line,
// else only lines logged from now on. The first open reader registers the
// queue sink. Never returns null.
LogReader* LogReaderOpen(uint32_t flags);
// Room for a reader that must not come from the heap (the crash report's).
struct LogReaderStorage {
    alignas(8) unsigned char bytes[32];
};
// LogReaderOpen with the reader placed in storage, which must outlive it;
// close it with LogReaderClose as any other reader.
LogReader* LogReaderOpenIn(LogReaderStorage* storage, uint32_t flags);
// The next line after the reader's position, or null (level LOG_LEVEL_END)
// at the end of the queue. level may be null. The text stays valid until
// the next call with the same reader or its close. Thread-safe.
const char16_t* LogReaderNext(LogReader* reader, int32_t* level);
// Closes a reader (not null); the last reader to close unregisters the
// queue sink, and queued lines no reader still needs are freed.
void LogReaderClose(LogReader* reader);
