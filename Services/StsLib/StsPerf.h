// Named performance counters of the service layer.
//
// A component publishes an array of counter records (which it owns and keeps
// alive until the service stops) with StsPerfRegister and updates their
// values with interlocked operations from any thread. Nothing is reported
// while the service runs: when it stops, StsPerfWriteLog writes one log line
// per counter whose value is not zero, formatted with its unit.
#pragma once

#include <cstddef>
#include <cstdint>

// The value callback of a counter: returns the value for the user data (the
// low 32 bits for numbers, a string pointer for string counters).
typedef uintptr_t (*StsPerfCallback)(void* userData);

// Flags of a counter record.
enum : uint32_t {
    STS_PERF_CALLBACK = 0x80000000u,   // the value comes from the callback

    STS_PERF_TYPE_MASK = 0xF000,       // bits 12-15: the type of the value
    STS_PERF_TYPE_UNSIGNED = 0x0000,
    STS_PERF_TYPE_SIGNED = 0x1000,
    STS_PERF_TYPE_FLOAT = 0x2000,      // the bits of a 32-bit float
    STS_PERF_TYPE_STRING = 0x3000,     // a pointer to narrow (UTF-8) text
    STS_PERF_TYPE_STRINGW = 0x4000,    // a pointer to wide text

    STS_PERF_SCALE_MASK = 0xF0000,     // bits 16-19: the divisor of the shown value
    STS_PERF_SCALE_KB = 0x10000,       // / 1024
    STS_PERF_SCALE_MB = 0x20000,       // / 1048576
    STS_PERF_SCALE_MINUTES = 0x30000,  // / 60000
    STS_PERF_SCALE_SECONDS = 0x40000,  // / 1000

    STS_PERF_UNIT_MASK = 0xF00,        // bits 8-11: the unit appended
    STS_PERF_UNIT_PER_SEC = 0x100,     // "/sec"
    STS_PERF_UNIT_PERCENT = 0x200,     // "%"
    STS_PERF_UNIT_SEC = 0x300,         // "sec"
    STS_PERF_UNIT_KB = 0x400,          // "KB"
    STS_PERF_UNIT_MB = 0x500,          // "MB"
    STS_PERF_UNIT_MS = 0x600,          // "ms"
    STS_PERF_UNIT_MIN = 0x700,         // "min"
    STS_PERF_UNIT_PER_MIN = 0x800,     // "/min"
};

// Bytes of the text that the stop-time log formats into.
constexpr size_t STS_PERF_TEXT_BYTES = 512;

// One counter. The value field is pointer-sized so that string counters
// hold their pointer; numbers live in its low 32 bits (value).
struct StsPerfCounter {
    void* userData;       // passed to the callback
    uint32_t flags;       // STS_PERF_*
    const char16_t* name;
    union {
        uint32_t value;
        const char* text;          // STS_PERF_TYPE_STRING
        const char16_t* textW;     // STS_PERF_TYPE_STRINGW
        StsPerfCallback callback;  // STS_PERF_CALLBACK
        uintptr_t bits;            // the whole field
    };
};

// Whether a record may be registered: an integer type (any scale), or a
// float or string type without a scale.
bool StsPerfValidCounter(const StsPerfCounter& counter);
// Registers count records (asserting "ValidCounter(perfs[i])" for each) in
// order under the registry's write lock. The records must outlive the
// service's stop. Any thread.
void StsPerfRegister(uint32_t count, StsPerfCounter* perfs);

// Interlocked increment and decrement of a counter's value; return the new value.
uint32_t StsPerfIncrement(StsPerfCounter* counter);
uint32_t StsPerfDecrement(StsPerfCounter* counter);
// Increments perfs[index] atomically; when perfs[peakIndex] (read as signed)
// is smaller than the new value it becomes the new value (that update is not
// atomic: a racing peak may be lost, never corrupted). Any thread.
void StsPerfIncrementPeak(StsPerfCounter* perfs, uint32_t index, uint32_t peakIndex);

// Writes the shown text of the counter into buffer (bufferBytes bytes with
// the terminator, UTF-8): the value (from the callback when the flags say
// so) scaled, integers with commas between groups of three digits unless
// raw, floats as "%.03f", strings in double quotes, then the unit. Returns
// the length written. Asserts "buffer" and "bufferBytes".
size_t StsPerfFormat(const StsPerfCounter& counter, size_t bufferBytes, char* buffer, bool raw);

// Service stop: empties the registry, then logs (severity 1) "Counter; %s;
// %S" with the name and the formatted text of each counter whose value (the
// first character for strings) is not zero, in registration order. Callbacks
// run on the calling thread without the registry's lock.
void StsPerfWriteLog();

// Tests and diagnostics: the counters and the registrations held now.
uint32_t StsPerfGetCounterCount();
uint32_t StsPerfGetRegistrationCount();
