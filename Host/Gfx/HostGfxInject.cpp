// Calls, states, scripts, strict mode, counters and the log (see
// HostGfxInject.h and HostGfxTest.h).
//
// One lock guards every record but the call and state counts; scripted
// exceptions are thrown after it is released. Call counts are kept per
// method name (the names are string literals of the front ends, compared by
// text); a call finds its name's counter through a table keyed by the
// literal's address, and state counts live in a table keyed by kind and
// state, both read without the lock, so a counted call allocates nothing and
// takes no lock unless a script or the call log is on.
#include "Host/Gfx/HostGfxInject.h"

#include "Host/Gfx/HostD3dTypes.h"
#include "Host/Gfx/HostGfxTest.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Script {
    std::string method;
    uint32_t nth = 0;   // 0: every call
    bool fault = false;
    HostHResult result = HOST_S_OK;
    std::function<bool(const HostGfxCall&)> predicate;
};

struct InjectState {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<std::atomic<uint64_t>>> calls;   // never erased: the tables point in
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> states;              // those the state table has no room for
    std::vector<Script> scripts;
    bool callLogOn = false;
    std::string callLog;
    std::string log;
    bool strict = false;
    std::vector<std::string> strictErrors;
    std::set<std::string> reported;
    HostGfxGlCounters counters {};
};

InjectState& Inject()
{
    alignas(InjectState) static unsigned char storage[sizeof(InjectState)];
    static InjectState* const state = new (storage) InjectState();
    return *state;
}

// Whether a call must take the lock: a script or the call log is on.
std::atomic<bool> gCallsWatched {false};

void UpdateWatched(const InjectState& s)
{
    gCallsWatched.store(s.callLogOn || !s.scripts.empty());
}

// Open addressing by the method literal's address: each slot's key is set
// once (under the lock), its counter and name before it. A hit compares the
// text as well, since a name that is not a literal may share an address
// with an earlier one.
constexpr uint32_t kCallSlots = 1024;
struct CallSlot {
    std::atomic<const char*> method {nullptr};
    std::atomic<std::atomic<uint64_t>*> count {nullptr};
    std::atomic<const char*> name {nullptr};   // the counter's name, kept by InjectState::calls
};
CallSlot gCallSlots[kCallSlots];

uint32_t SlotOf(uint64_t key, uint32_t slots)
{
    key *= 0x9E3779B97F4A7C15ull;
    return uint32_t(key >> 40) & (slots - 1);
}

// The counter of `method`'s name, made on its first call; the lock is
// taken only then. Null when the table is full or the address's slot holds
// another text (the caller counts by name).
std::atomic<uint64_t>* CallCounter(const char* method)
{
    const uint32_t first = SlotOf(reinterpret_cast<uintptr_t>(method), kCallSlots);
    for (uint32_t i = 0; i < kCallSlots; ++i) {
        CallSlot& slot = gCallSlots[(first + i) & (kCallSlots - 1)];
        const char* key = slot.method.load(std::memory_order_acquire);
        if (key == method)
            return std::strcmp(slot.name.load(std::memory_order_relaxed), method) == 0
                       ? slot.count.load(std::memory_order_relaxed)
                       : nullptr;
        if (key != nullptr)
            continue;
        InjectState& s = Inject();
        std::lock_guard<std::mutex> guard(s.lock);
        key = slot.method.load(std::memory_order_acquire);
        if (key == method)
            return std::strcmp(slot.name.load(std::memory_order_relaxed), method) == 0
                       ? slot.count.load(std::memory_order_relaxed)
                       : nullptr;
        if (key != nullptr)
            continue;
        const auto named = s.calls.try_emplace(method).first;
        if (!named->second)
            named->second = std::make_unique<std::atomic<uint64_t>>(0);
        slot.count.store(named->second.get(), std::memory_order_relaxed);
        slot.name.store(named->first.c_str(), std::memory_order_relaxed);
        slot.method.store(method, std::memory_order_release);
        return named->second.get();
    }
    return nullptr;
}

// The state counts: keys kind << 33 | (state + 1) (0: empty slot).
constexpr uint32_t kStateSlots = 4096;
struct StateSlot {
    std::atomic<uint64_t> key {0};
    std::atomic<uint64_t> count {0};
};
StateSlot gStateSlots[kStateSlots];

StateSlot* StateCounter(uint64_t key, bool make)
{
    const uint32_t first = SlotOf(key, kStateSlots);
    for (uint32_t i = 0; i < kStateSlots; ++i) {
        StateSlot& slot = gStateSlots[(first + i) & (kStateSlots - 1)];
        uint64_t seen = slot.key.load(std::memory_order_acquire);
        if (seen == key)
            return &slot;
        if (seen != 0)
            continue;
        if (!make)
            return nullptr;
        if (slot.key.compare_exchange_strong(seen, key, std::memory_order_acq_rel) || seen == key)
            return &slot;
    }
    return nullptr;
}

bool EnvOn(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

std::string Format(const char* format, va_list args)
{
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

void AppendCall(std::string& out, const HostGfxCall& call)
{
    out += call.method;
    out += '(';
    char number[32];
    for (uint32_t i = 0; i < call.count; ++i) {
        const uint64_t v = call.args[i];
        std::snprintf(number, sizeof number, v < 0x100 ? "%s%llu" : "%s0x%llx", i == 0 ? "" : ", ",
                      static_cast<unsigned long long>(v));
        out += number;
    }
    out += ")\n";
}

} // namespace

HostHResult HostGfxInjectCall(const char* method, std::initializer_list<uint64_t> args)
{
    HostGfxCall call {};
    call.method = method;
    for (uint64_t a : args) {
        if (call.count == 8)
            break;
        call.args[call.count++] = a;
    }
    std::atomic<uint64_t>* counter = CallCounter(method);
    if (counter != nullptr && !gCallsWatched.load(std::memory_order_acquire)) {
        counter->fetch_add(1, std::memory_order_relaxed);
        return HOST_S_OK;
    }
    bool fault = false;
    HostHResult result = HOST_S_OK;
    {
        InjectState& s = Inject();
        std::lock_guard<std::mutex> guard(s.lock);
        if (counter == nullptr) {
            std::unique_ptr<std::atomic<uint64_t>>& named = s.calls[method];
            if (!named)
                named = std::make_unique<std::atomic<uint64_t>>(0);
            counter = named.get();
        }
        call.nth = uint32_t(counter->fetch_add(1, std::memory_order_relaxed) + 1);
        if (s.callLogOn)
            AppendCall(s.callLog, call);
        for (const Script& script : s.scripts) {
            if (script.method != method || (script.nth != 0 && script.nth != call.nth))
                continue;
            if (script.predicate && !script.predicate(call))
                continue;
            fault = script.fault;
            result = script.result;
            break;
        }
    }
    if (fault)
        throw HostGfxFault(method);
    return result;
}

void HostGfxInjectState(HostGfxStateKind kind, uint32_t state)
{
    StateSlot* slot = StateCounter(uint64_t(kind) << 33 | (uint64_t(state) + 1), true);
    if (slot != nullptr) {
        slot->count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.states[{kind, state}]++;
}

bool HostGfxStrictOn()
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.strict;
}

void HostGfxStrict(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    bool first = false;
    {
        InjectState& s = Inject();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.strict)
            s.strictErrors.push_back(text);
        first = s.reported.insert(text).second;
    }
    if (first)
        HostGfxLog("strict: %s", text.c_str());
}

void HostGfxLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    std::fprintf(stderr, "[Gfx] %s\n", text.c_str());
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    // Kept for tests; bounded so a long run cannot grow it without end.
    if (s.log.size() < (1u << 20))
        s.log += text + "\n";
}

HostGfxGlCounters& HostGfxCounters()
{
    return Inject().counters;
}

namespace {

std::atomic<int64_t> gLive[HOST_GFX_GL_KINDS];

} // namespace

void HostGfxInjectLive(HostGfxGlKind kind, int64_t delta)
{
    gLive[kind] += delta;
}

HostGfxGlLive HostGfxTestGlLive()
{
    HostGfxGlLive live {};
    for (uint32_t k = 0; k < HOST_GFX_GL_KINDS; ++k)
        live.objects[k] = gLive[k].load();
    return live;
}

// ---- Test interface -------------------------------------------------------------------------

void HostGfxInjectReset()
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& named : s.calls)
        named.second->store(0);
    for (StateSlot& slot : gStateSlots)
        slot.count.store(0);
    s.states.clear();
    s.scripts.clear();
    s.callLogOn = false;
    UpdateWatched(s);
    s.callLog.clear();
    s.log.clear();
    s.strict = EnvOn("HOST_GFX_STRICT");
    s.strictErrors.clear();
    s.reported.clear();
    s.counters = {};
}

void HostGfxTestFail(const char* method, uint32_t nth, HostHResult result)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scripts.push_back({method, nth, false, result, {}});
    UpdateWatched(s);
}

void HostGfxTestThrow(const char* method, uint32_t nth)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scripts.push_back({method, nth, true, HOST_S_OK, {}});
    UpdateWatched(s);
}

void HostGfxTestFailWhen(const char* method, std::function<bool(const HostGfxCall&)> predicate, HostHResult result)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scripts.push_back({method, 0, false, result, std::move(predicate)});
    UpdateWatched(s);
}

uint64_t HostGfxTestCallCount(const char* method)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.calls.find(method);
    return it == s.calls.end() ? 0 : it->second->load();
}

uint64_t HostGfxTestStateCount(HostGfxStateKind kind, uint32_t state)
{
    const StateSlot* slot = StateCounter(uint64_t(kind) << 33 | (uint64_t(state) + 1), false);
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.states.find({kind, state});
    return (slot != nullptr ? slot->count.load() : 0) + (it == s.states.end() ? 0 : it->second);
}

void HostGfxTestCallLog(bool on)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callLogOn = on;
    UpdateWatched(s);
}

std::string HostGfxTestCallLogText()
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.callLog;
}

std::string HostGfxTestLogText()
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.log;
}

void HostGfxTestSetStrict(bool on)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.strict = on;
}

std::vector<std::string> HostGfxTestStrictErrors()
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.strictErrors;
}

HostGfxGlCounters HostGfxTestGlCounters()
{
    return Inject().counters;
}
