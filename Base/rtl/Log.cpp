// Logging: sinks, the in-memory log queue with its readers, and the repeat
// filter of LogFormatMsg.
//
// The queue is one List shared by two kinds of node: message nodes (kind =
// the level 0-3, followed by the text) and reader nodes (kind 4). A reader
// stands just before the message it returns next, or, once it returned a
// message, just before that message with its returned flag set. Messages
// before the first reader are no longer needed by anyone and are freed.
//
// The log lock guards the sink table, the reader count, the queue and the
// repeat filter; it is never held while a sink runs. The module's state is
// built on first use (any static initialiser may log) and never destroyed,
// so logging during static destruction stays safe; its content is freed at
// exit.
#include "Base/rtl/Log.h"

#include "Base/platform/OsLock.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"

#include <atomic>
#include <new>

namespace {

constexpr uint32_t kLineChars = 1024;
constexpr uint32_t kSinkSlots = 4;
constexpr int32_t kReaderKind = 4;
// A repeat older than this many milliseconds is logged again.
constexpr uint32_t kRepeatWindowMs = 9999;

// The common head of queue nodes; a message's text follows the head.
struct LogNode {
    ListNode link;
    int32_t kind;   // level 0-3, or kReaderKind
};

// An entry of the repeat filter; the text follows the entry.
struct LogRepeat {
    ListNode link;
    const char* file;   // compared as a pointer
    int32_t line;
    uint32_t timeMs;
};

} // namespace

struct LogReader {
    LogNode node;
    uint16_t returned;   // the message right after the reader was handed out
    uint16_t inPlace;    // lives in the caller's storage, not on the heap
};
static_assert(sizeof(LogReader) <= sizeof(LogReaderStorage));

namespace {

struct LogState {
    OsLock lock;
    List queue;
    List repeats;      // oldest first
    uint32_t readers = 0;

    LogState()
    {
        OsLockInit(&lock);
        ListSetLinkOffset(&queue, 0);
        ListSetLinkOffset(&repeats, 0);
    }
};

std::atomic<LogSink> gSinks[kSinkSlots] {};

LogState& State()
{
    alignas(LogState) static unsigned char storage[sizeof(LogState)];
    static LogState* const state = new (storage) LogState();
    return *state;
}

char16_t* TextOf(LogNode* node)
{
    return reinterpret_cast<char16_t*>(node + 1);
}

char16_t* TextOf(LogRepeat* entry)
{
    return reinterpret_cast<char16_t*>(entry + 1);
}

// The millisecond clock of the repeat filter: the time module's clock.
uint32_t LogTimeMs()
{
    return TimeGetMs();
}

void CheckLevel(int32_t level)
{
    ED_ASSERT(level >= 0 && level <= 3);
}

void Dispatch(int32_t level, const char16_t* text)
{
    for (auto& slot : gSinks) {
        const LogSink sink = slot.load(std::memory_order_acquire);
        if (sink != nullptr)
            sink(level, text);
    }
}

// Frees the messages before the first reader (under the log lock).
void Prune(LogState& s)
{
    for (LogNode* node = ListHeadT<LogNode>(&s.queue); node != nullptr && node->kind != kReaderKind;
         node = ListHeadT<LogNode>(&s.queue)) {
        ListUnlink(&s.queue, node);
        MemFree(node);
    }
}

// The queue sink: keeps a copy of every line while a reader is open.
void QueueSink(int32_t level, const char16_t* text)
{
    const uint32_t length = StrLenW(text);
    auto* node = static_cast<LogNode*>(MEM_ALLOC(sizeof(LogNode) + 2 * (size_t(length) + 1), 0));
    ListLinkInit(&node->link);
    node->kind = level;
    StrCopyW(TextOf(node), text, length + 1);
    LogState& s = State();
    OsLockEnter(&s.lock);
    const bool keep = s.readers > 0;   // the last reader may have closed meanwhile
    if (keep)
        ListLink(&s.queue, node, LIST_LINK_BEFORE, nullptr);
    OsLockLeave(&s.lock);
    if (!keep)
        MemFree(node);
}

// Whether the same place logged the same text within the window; if not,
// remembers it now (under the log lock).
bool IsRepeat(LogState& s, const char* file, int line, const char16_t* text)
{
    const uint32_t now = LogTimeMs();
    for (LogRepeat* oldest = ListHeadT<LogRepeat>(&s.repeats);
         oldest != nullptr && now - oldest->timeMs > kRepeatWindowMs; oldest = ListHeadT<LogRepeat>(&s.repeats)) {
        ListUnlink(&s.repeats, oldest);
        MemFree(oldest);
    }
    for (LogRepeat* e = ListHeadT<LogRepeat>(&s.repeats); e != nullptr; e = ListNextT(&s.repeats, e)) {
        if (e->file == file && e->line == line && StrCmpNW(TextOf(e), text) == 0)
            return true;
    }
    const uint32_t length = StrLenW(text);
    auto* entry = static_cast<LogRepeat*>(MEM_ALLOC(sizeof(LogRepeat) + 2 * (size_t(length) + 1), 0));
    ListLinkInit(&entry->link);
    entry->file = file;
    entry->line = line;
    entry->timeMs = now;
    StrCopyW(TextOf(entry), text, length + 1);
    ListLink(&s.repeats, entry, LIST_LINK_BEFORE, nullptr);
    return false;
}

// Frees what the queue and the repeat filter still hold at exit. Readers
// still open stay valid (they read an empty queue).
struct LogTeardown {
    ~LogTeardown()
    {
        LogState& s = State();
        OsLockEnter(&s.lock);
        while (LogRepeat* e = ListHeadT<LogRepeat>(&s.repeats)) {
            ListUnlink(&s.repeats, e);
            MemFree(e);
        }
        for (LogNode* node = ListHeadT<LogNode>(&s.queue); node != nullptr;) {
            LogNode* next = ListNextT(&s.queue, node);
            ListUnlink(&s.queue, node);
            if (node->kind != kReaderKind)
                MemFree(node);
            node = next;
        }
        OsLockLeave(&s.lock);
    }
} gTeardown;

} // namespace

void LogMsg(int32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogMsgV(level, format, args);
    va_end(args);
}

void LogMsgW(int32_t level, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    LogMsgVW(level, format, args);
    va_end(args);
}

// Narrow log text is the program's own (its formats, file names and the
// string formatter's output), which is UTF-8 here, whatever ANSI code page
// the OS layer emulates for system text.
static void NarrowLineToWide(char16_t* wide, const char* narrow)
{
    OsStrToWide(wide, narrow, kLineChars, OS_CP_UTF8);
}

void LogMsgV(int32_t level, const char* format, va_list args)
{
    ED_ASSERT(format != nullptr);
    CheckLevel(level);
    char narrow[kLineChars];
    StrPrintfV(narrow, kLineChars, format, args);
    char16_t wide[kLineChars];
    NarrowLineToWide(wide, narrow);
    Dispatch(level, wide);
}

void LogMsgVW(int32_t level, const char16_t* format, va_list args)
{
    ED_ASSERT(format != nullptr);
    CheckLevel(level);
    char16_t wide[kLineChars];
    StrPrintfVW(wide, kLineChars, format, args);
    Dispatch(level, wide);
}

void LogFormatMsg(int32_t level, const char* file, int line, const char* format, ...)
{
    ED_ASSERT(format != nullptr);
    CheckLevel(level);
    char narrow[kLineChars];
    va_list args;
    va_start(args, format);
    StrPrintfV(narrow, kLineChars, format, args);
    va_end(args);
    char16_t wide[kLineChars];
    NarrowLineToWide(wide, narrow);
    LogState& s = State();
    OsLockEnter(&s.lock);
    const bool repeat = IsRepeat(s, file, line, wide);
    OsLockLeave(&s.lock);
    // The text is handed on as it is: a "%" in it is not a format any more.
    if (!repeat)
        Dispatch(1, wide);
}

void LogAddSink(LogSink sink)
{
    ED_ASSERT(sink != nullptr);
    LogState& s = State();
    OsLockEnter(&s.lock);
    for (auto& slot : gSinks) {
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            slot.store(sink, std::memory_order_release);
            break;
        }
    }
    OsLockLeave(&s.lock);
}

void LogRemoveSink(LogSink sink)
{
    LogState& s = State();
    OsLockEnter(&s.lock);
    for (auto& slot : gSinks) {
        if (slot.load(std::memory_order_relaxed) == sink) {
            slot.store(nullptr, std::memory_order_release);
            break;
        }
    }
    OsLockLeave(&s.lock);
}

namespace {

LogReader* OpenReader(LogReader* reader, uint32_t flags)
{
    ListLinkInit(&reader->node.link);
    reader->node.kind = kReaderKind;
    reader->returned = 0;
    LogState& s = State();
    OsLockEnter(&s.lock);
    const uint32_t mode = (flags & LOG_READER_FROM_START) != 0 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
    ListLink(&s.queue, reader, mode, nullptr);
    if (s.readers++ == 0)
        LogAddSink(QueueSink);
    OsLockLeave(&s.lock);
    return reader;
}

} // namespace

LogReader* LogReaderOpen(uint32_t flags)
{
    auto* reader = static_cast<LogReader*>(MEM_ALLOC(sizeof(LogReader), 0));
    reader->inPlace = 0;
    return OpenReader(reader, flags);
}

LogReader* LogReaderOpenIn(LogReaderStorage* storage, uint32_t flags)
{
    ED_ASSERT(storage != nullptr);
    auto* reader = new (storage->bytes) LogReader;
    reader->inPlace = 1;
    return OpenReader(reader, flags);
}

const char16_t* LogReaderNext(LogReader* reader, int32_t* level)
{
    ED_ASSERT(reader != nullptr);
    LogState& s = State();
    OsLockEnter(&s.lock);
    LogNode* found = nullptr;
    for (LogNode* node = ListNextT(&s.queue, &reader->node); node != nullptr; node = ListNextT(&s.queue, node)) {
        if (node->kind == kReaderKind)
            continue;
        if (reader->returned != 0) {   // handed out by the previous call
            reader->returned = 0;
            continue;
        }
        found = node;
        break;
    }
    ListLink(&s.queue, reader, LIST_LINK_BEFORE, found);   // null: to the tail
    Prune(s);
    int32_t foundLevel = LOG_LEVEL_END;
    const char16_t* text = nullptr;
    if (found != nullptr) {
        reader->returned = 1;
        foundLevel = found->kind;
        text = TextOf(found);
    } else {
        reader->returned = 0;
    }
    OsLockLeave(&s.lock);
    if (level != nullptr)
        *level = foundLevel;
    return text;
}

void LogReaderClose(LogReader* reader)
{
    ED_ASSERT(reader != nullptr);
    LogState& s = State();
    OsLockEnter(&s.lock);
    ED_ASSERT(s.readers > 0);
    ListUnlink(&s.queue, reader);
    Prune(s);
    if (--s.readers == 0)
        LogRemoveSink(QueueSink);
    OsLockLeave(&s.lock);
    if (reader->inPlace == 0)
        MemFree(reader);
}
