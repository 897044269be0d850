// The log (see Log.h).
//
// Dispatch state is constant-initialised, so lines logged while the library
// is still being loaded (the heap's set-up) reach the sinks; the error ring
// and the suppression list are built at load and freed at unload.
#include "Core/Platform/Common/Log.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"

#include <atomic>

namespace {

// StoreInRing wraps its index at this count, and the ring's constructor, FreeSlots and
// CoreLogUnload walk the same number of slots.
constexpr uint32_t kRingSlots = 10;
constexpr uint32_t kRingStep = 128;   // growth step of a slot's text, in characters
constexpr int32_t kOnceMs = 9999;     // a repeat is suppressed while it is this young

typedef void (*LogHookProc)(const char16_t* line);

void NoHook(const char16_t*) {}
void StoreInRing(const char16_t* line);

// Atomic so that CoreLogSetSink can change a slot while another thread is inside Dispatch.
std::atomic<LogSinkProc> s_sinks[LOG_SINK_SLOTS];
LogHookProc s_severity2Hook = NoHook;
LogHookProc s_severity4Hook = StoreInRing;

// ---- Error ring ----------------------------------------------------------------

struct ErrorRing {
    CSyncLockStatic lock;
    // The slot the next line goes to. Once the ring has wrapped, this slot also holds the oldest
    // kept line, so CoreLogUnload starts reading here.
    uint32_t writeIndex = 0;
    TFArray<char16_t>* slots[kRingSlots] = {};
    // Static storage starts out zero, so this reads false until the constructor has run, and
    // StoreInRing drops lines logged before then. CoreLogUnload clears it again before the slots
    // are freed.
    bool alive = true;

    ErrorRing()
    {
        // A new slot has count 0, which CoreLogUnload reads as "nothing was stored here".
        for (auto& slot : slots)
            slot = new (MEM_BASIC_ALLOC(sizeof(TFArray<char16_t>), true)) TFArray<char16_t>(kRingStep);
    }
    ~ErrorRing() { CoreLogUnload(); }

    void FreeSlots()
    {
        // The arrays were built by placement new in heap blocks, so each needs its destructor
        // called before its block is freed. Setting the slot to null makes a second call do
        // nothing.
        for (auto& slot : slots) {
            if (slot != nullptr) {
                slot->~TFArray<char16_t>();
                MemBasicFree(slot);
                slot = nullptr;
            }
        }
    }
};

// ---- Suppression list ----------------------------------------------------------

struct OnceEntry {
    OnceEntry* next;
    const char* file;
    int line;
    // The time of the first logging. A suppressed repeat does not renew it.
    uint32_t time;
    char16_t text[1];   // the line, NUL-terminated (allocated to its length)
};

// Entries are appended at the tail with the current time, so the list runs from oldest to newest
// and expired ones can be taken off the head.
struct OnceList {
    CSyncLockStatic lock;
    OnceEntry* head = nullptr;
    OnceEntry* tail = nullptr;

    ~OnceList()
    {
        while (head != nullptr) {
            OnceEntry* next = head->next;
            MemBasicFree(head);
            head = next;
        }
        tail = nullptr;
    }
};

CORE_INIT_PRIORITY(CORE_INIT_LOG) OnceList s_once;
CORE_INIT_PRIORITY(CORE_INIT_LOG) ErrorRing s_ring;
// Lets CoreLogUnload be called by hand and again by the ring's destructor, with the second call
// returning at once.
std::atomic<bool> s_unloaded{false};

void StoreInRing(const char16_t* line)
{
    if (!s_ring.alive || !s_ring.lock.IsAlive())
        return;
    CSyncLockScope scope(s_ring.lock.Get());
    // Asked again under the lock, because CoreLogUnload may have freed the slots while this thread
    // waited for it.
    if (!s_ring.alive)
        return;
    TFArray<char16_t>* slot = s_ring.slots[s_ring.writeIndex];
    slot->SetCount(0);
    // The terminator is stored too, so even an empty line leaves a count of 1 and is told apart
    // from an unused slot.
    slot->Add(line, static_cast<uint32_t>(StrLenW(line) + 1));
    s_ring.writeIndex = (s_ring.writeIndex + 1) % kRingSlots;
}

void Dispatch(int severity, const char16_t* line)
{
    // The hook runs before the sinks, so a severity-4 line is in the ring even when no sink is
    // installed.
    if (severity == 2)
        s_severity2Hook(line);
    else if (severity == 4)
        s_severity4Hook(line);
    for (auto& slot : s_sinks) {
        // The pointer is loaded once per line, so the null test and the call use the same sink
        // even if the slot changes in between.
        if (LogSinkProc sink = slot.load())
            sink(severity, line);
    }
}

void CheckSeverity(int severity)
{
    CORE_ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
}

// Formats an 8-bit format into a UTF-16 line.
void FormatLine(char16_t* line, const char* format, va_list args)
{
    // This limit counts bytes, before the conversion: text of three-byte UTF-8 characters is cut
    // after 341 of them (1023 / 3).
    char narrow[LOG_LINE_CHARS];
    StrPrintfV(narrow, LOG_LINE_CHARS, format, args);
    StrFromUtf8(line, LOG_LINE_CHARS, narrow);
}

bool SameEntry(const OnceEntry* entry, const char* file, int line, const char16_t* text)
{
    return entry->file == file && entry->line == line && StrCmpNW(entry->text, text, -1) == 0;
}

} // namespace

void CoreLogPrint(int severity, const char* format, ...)
{
    CORE_ASSERT(format);
    CheckSeverity(severity);
    va_list args;
    va_start(args, format);
    char16_t line[LOG_LINE_CHARS];
    FormatLine(line, format, args);
    va_end(args);
    Dispatch(severity, line);
}

void CoreLogPrintV(int severity, const char* format, va_list args)
{
    CORE_ASSERT(format);
    CheckSeverity(severity);
    char16_t line[LOG_LINE_CHARS];
    FormatLine(line, format, args);
    Dispatch(severity, line);
}

void CoreLogPrintW(int severity, const char16_t* format, ...)
{
    CORE_ASSERT(format);
    CheckSeverity(severity);
    va_list args;
    va_start(args, format);
    char16_t line[LOG_LINE_CHARS];
    StrPrintfVW(line, LOG_LINE_CHARS, format, args);
    va_end(args);
    Dispatch(severity, line);
}

void CoreLogPrintVW(int severity, const char16_t* format, va_list args)
{
    CORE_ASSERT(format);
    CheckSeverity(severity);
    char16_t line[LOG_LINE_CHARS];
    StrPrintfVW(line, LOG_LINE_CHARS, format, args);
    Dispatch(severity, line);
}

void CoreLogPrintOnce(int severity, const char* file, int line, const char* format, va_list args)
{
    CORE_ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_LINE_CHARS];
    FormatLine(text, format, args);
    {
        CSyncLockScope scope(s_once.lock.Get());
        const uint32_t now = CoreTimeGetMs();
        // The oldest entry is at the head, so the loop stops at the first one still young. An
        // entry stamped 5000 still suppresses at 14999 and is freed at 15000.
        while (s_once.head != nullptr && CoreTimeDiff(now, s_once.head->time) > kOnceMs) {
            OnceEntry* old = s_once.head;
            s_once.head = old->next;
            // Without this reset the append below would write through a pointer to the entry being
            // freed.
            if (s_once.head == nullptr)
                s_once.tail = nullptr;
            MemBasicFree(old);
        }
        for (const OnceEntry* e = s_once.head; e != nullptr; e = e->next) {
            // Returns without touching the entry's time, so a line repeated without pause still
            // comes out about every ten seconds.
            if (SameEntry(e, file, line, text))
                return;
        }
        const size_t chars = StrLenW(text) + 1;
        // The block ends with the text: "abc" takes the offset of text plus 4 * 2 bytes.
        auto* entry = static_cast<OnceEntry*>(
            MEM_BASIC_ALLOC(offsetof(OnceEntry, text) + chars * sizeof(char16_t), false));
        entry->next = nullptr;
        entry->file = file;
        entry->line = line;
        entry->time = now;
        StrCopyW(entry->text, text, chars);
        if (s_once.tail != nullptr)
            s_once.tail->next = entry;
        else
            s_once.head = entry;
        s_once.tail = entry;
    }
    // Sent after the lock is released, so a sink may itself log through this call.
    Dispatch(severity, text);
}

void CoreLogPrintOnceF(int severity, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CoreLogPrintOnce(severity, file, line, format, args);
    va_end(args);
}

void CoreLogSetSink(uint32_t slot, LogSinkProc sink)
{
    CORE_ASSERT(slot < LOG_SINK_SLOTS);
    // Another thread that has already loaded the old sink may still call it after this returns.
    s_sinks[slot].store(sink);
}

void CoreLogUnload()
{
    if (s_unloaded.exchange(true))
        return;
    bool reported = false;
    {
        CSyncLockScope scope(s_ring.lock.Get());
        for (uint32_t i = 0; i < kRingSlots; ++i) {
            const TFArray<char16_t>* slot = s_ring.slots[(s_ring.writeIndex + i) % kRingSlots];
            if (slot != nullptr && slot->Count() > 0) {
                // Logged verbatim: the text is not used as a format.
                Dispatch(2, slot->Ptr());
                reported = true;
            }
        }
        // Cleared in the same locked section that frees the slots, so StoreInRing cannot find a
        // live ring with null slots.
        s_ring.alive = false;
        s_ring.FreeSlots();
    }
    // Raised after the lock is released and the ring is gone; a severity-4 line logged from here
    // on is dropped by StoreInRing.
    if (reported)
        CORE_ASSERT_FAIL("Reporting Errors");
}
