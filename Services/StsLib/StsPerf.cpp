// Named performance counters: the registry, formatting and the stop-time log.
//
// The registry is a growable array of record pointers under one
// reader-writer lock. Values are read without the lock: the records belong
// to their components, which update them with interlocked operations.
#include "Services/StsLib/StsPerf.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Common/WinLock.h"

#include <string>

namespace {

struct PerfRegistry {
    CLock lock;
    TFArray<StsPerfCounter*> perfs;
    uint32_t registrations = 0;
};

// Built on first use and destroyed at unload.
PerfRegistry& Registry()
{
    static PerfRegistry registry;
    return registry;
}

constexpr const char* kUnits[] = {"/sec", "%", "sec", "KB", "MB", "ms", "min", "/min"};

uint32_t TypeOf(uint32_t flags)
{
    return flags & STS_PERF_TYPE_MASK;
}

bool IsStringType(uint32_t type)
{
    return type == STS_PERF_TYPE_STRING || type == STS_PERF_TYPE_STRINGW;
}

// The divisor of a scale field; 1 for none (and for the values with no meaning).
uint32_t ScaleDivisor(uint32_t flags)
{
    switch (flags & STS_PERF_SCALE_MASK) {
    case STS_PERF_SCALE_KB:
        return 1024;
    case STS_PERF_SCALE_MB:
        return 1048576;
    case STS_PERF_SCALE_MINUTES:
        return 60000;
    case STS_PERF_SCALE_SECONDS:
        return 1000;
    default:
        return 1;
    }
}

// The counter's value: the callback's answer when the flags say so, else
// the record's field (the number, or the string pointer for string types).
uintptr_t ReadValue(const StsPerfCounter& counter)
{
    if ((counter.flags & STS_PERF_CALLBACK) != 0)
        return counter.callback != nullptr ? counter.callback(counter.userData) : 0;
    switch (TypeOf(counter.flags)) {
    case STS_PERF_TYPE_STRING:
        return reinterpret_cast<uintptr_t>(counter.text);
    case STS_PERF_TYPE_STRINGW:
        return reinterpret_cast<uintptr_t>(counter.textW);
    default:
        return __atomic_load_n(&counter.value, __ATOMIC_RELAXED);
    }
}

// Inserts a comma between groups of three digits of the first digit run,
// counted from its right end; the text around the run is kept.
std::string GroupDigits(const std::string& text)
{
    const size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos)
        return text;
    size_t end = first;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    std::string out = text.substr(0, first);
    for (size_t i = first; i < end; ++i) {
        if (i != first && (end - i) % 3 == 0)
            out += ',';
        out += text[i];
    }
    out += text.substr(end);
    return out;
}

std::string FormatInteger(uint32_t type, uint32_t value, uint32_t divisor, bool raw)
{
    char digits[24];
    if (type == STS_PERF_TYPE_SIGNED)
        StrPrintf(digits, sizeof(digits), "%d", static_cast<int32_t>(value) / static_cast<int32_t>(divisor));
    else
        StrPrintf(digits, sizeof(digits), "%u", value / divisor);
    return raw ? std::string(digits) : GroupDigits(digits);
}

std::string Quoted(const char* text)
{
    return std::string("\"") + (text != nullptr ? text : "") + "\"";
}

std::string QuotedWide(const char16_t* text)
{
    if (text == nullptr)
        return Quoted(nullptr);
    std::string utf8(StrUtf8Length(text), '\0');
    utf8.resize(StrToUtf8(utf8.data(), utf8.size(), text));
    return Quoted(utf8.c_str());
}

// Appends text to buffer (which holds *length bytes and room for bytes in
// all), cut so that the terminator fits and no UTF-8 sequence is split.
void AppendCut(char* buffer, size_t bytes, size_t* length, const std::string& text)
{
    size_t n = text.size();
    if (*length + n + 1 > bytes) {
        n = bytes - 1 - *length;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    CoreMemCopy(buffer + *length, text.data(), n);
    *length += n;
    buffer[*length] = 0;
}

// Formats a value already read from the counter (StsPerfFormat).
size_t FormatValue(const StsPerfCounter& counter, uintptr_t value, size_t bufferBytes, char* buffer, bool raw)
{
    const uint32_t type = TypeOf(counter.flags);
    std::string text;
    switch (type) {
    case STS_PERF_TYPE_UNSIGNED:
    case STS_PERF_TYPE_SIGNED:
        text = FormatInteger(type, static_cast<uint32_t>(value), ScaleDivisor(counter.flags), raw);
        break;
    case STS_PERF_TYPE_FLOAT: {
        const uint32_t bits = static_cast<uint32_t>(value);
        float number;
        CoreMemCopy(&number, &bits, sizeof(number));
        char digits[64];
        StrPrintf(digits, sizeof(digits), "%.03f", static_cast<double>(number));
        text = digits;
        break;
    }
    case STS_PERF_TYPE_STRING:
        text = Quoted(reinterpret_cast<const char*>(value));
        break;
    case STS_PERF_TYPE_STRINGW:
        text = QuotedWide(reinterpret_cast<const char16_t*>(value));
        break;
    default:
        break;
    }
    size_t length = 0;
    buffer[0] = 0;
    AppendCut(buffer, bufferBytes, &length, text);
    const uint32_t unit = (counter.flags & STS_PERF_UNIT_MASK) >> 8;
    if (unit >= 1 && unit <= 8)
        AppendCut(buffer, bufferBytes, &length, kUnits[unit - 1]);
    return length;
}

} // namespace

bool StsPerfValidCounter(const StsPerfCounter& counter)
{
    const uint32_t type = TypeOf(counter.flags);
    if (type == STS_PERF_TYPE_UNSIGNED || type == STS_PERF_TYPE_SIGNED)
        return true;
    if (type == STS_PERF_TYPE_FLOAT || IsStringType(type))
        return (counter.flags & STS_PERF_SCALE_MASK) == 0;
    return false;
}

void StsPerfRegister(uint32_t count, StsPerfCounter* perfs)
{
    CORE_ASSERT(perfs || !count);
    for (uint32_t i = 0; i < count; ++i)
        CORE_ASSERT_MSG(StsPerfValidCounter(perfs[i]), "ValidCounter(perfs[i])");
    PerfRegistry& registry = Registry();
    registry.lock.EnterWrite();
    for (uint32_t i = 0; i < count; ++i)
        registry.perfs.Add(&perfs[i]);
    ++registry.registrations;
    registry.lock.LeaveWrite();
}

uint32_t StsPerfIncrement(StsPerfCounter* counter)
{
    return __atomic_add_fetch(&counter->value, 1u, __ATOMIC_SEQ_CST);
}

uint32_t StsPerfDecrement(StsPerfCounter* counter)
{
    return __atomic_sub_fetch(&counter->value, 1u, __ATOMIC_SEQ_CST);
}

void StsPerfIncrementPeak(StsPerfCounter* perfs, uint32_t index, uint32_t peakIndex)
{
    const uint32_t value = StsPerfIncrement(&perfs[index]);
    uint32_t* peak = &perfs[peakIndex].value;
    if (static_cast<int32_t>(__atomic_load_n(peak, __ATOMIC_RELAXED)) < static_cast<int32_t>(value))
        __atomic_store_n(peak, value, __ATOMIC_RELAXED);
}

size_t StsPerfFormat(const StsPerfCounter& counter, size_t bufferBytes, char* buffer, bool raw)
{
    CORE_ASSERT(buffer);
    CORE_ASSERT(bufferBytes);
    return FormatValue(counter, ReadValue(counter), bufferBytes, buffer, raw);
}

void StsPerfWriteLog()
{
    TFArray<StsPerfCounter*> perfs;
    PerfRegistry& registry = Registry();
    registry.lock.EnterWrite();
    CORE_ASSERT_MSG(registry.perfs.Capacity() >= registry.perfs.Count(), "m_alloc >= m_count");
    perfs.Swap(registry.perfs);
    registry.registrations = 0;
    registry.lock.LeaveWrite();

    for (uint32_t i = 0; i < perfs.Count(); ++i) {
        const StsPerfCounter& counter = *perfs[i];
        // Read once: a callback runs once per counter.
        const uintptr_t value = ReadValue(counter);
        const uint32_t type = TypeOf(counter.flags);
        uint32_t shown;
        if (type == STS_PERF_TYPE_STRING)
            shown = value != 0 ? static_cast<unsigned char>(*reinterpret_cast<const char*>(value)) : 0;
        else if (type == STS_PERF_TYPE_STRINGW)
            shown = value != 0 ? *reinterpret_cast<const char16_t*>(value) : 0;
        else
            shown = static_cast<uint32_t>(value);
        if (shown == 0)
            continue;
        char text[STS_PERF_TEXT_BYTES];
        FormatValue(counter, value, sizeof(text), text, false);
        CoreLogPrintW(1, u"Counter; %s; %S", counter.name, text);
    }
}

uint32_t StsPerfGetCounterCount()
{
    PerfRegistry& registry = Registry();
    registry.lock.EnterRead();
    const uint32_t count = registry.perfs.Count();
    registry.lock.LeaveRead();
    return count;
}

uint32_t StsPerfGetRegistrationCount()
{
    PerfRegistry& registry = Registry();
    registry.lock.EnterRead();
    const uint32_t count = registry.registrations;
    registry.lock.LeaveRead();
    return count;
}
