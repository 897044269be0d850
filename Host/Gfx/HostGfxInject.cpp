// Calls, states, scripts, strict mode, counters and the log (see
// HostGfxInject.h and HostGfxTest.h).
//
// One lock guards every record; scripted exceptions are thrown after it is
// released. Call counts are kept per method name (the names are string
// literals of the front ends, compared by text).
#include "Host/Gfx/HostGfxInject.h"

#include "Host/Gfx/HostD3dTypes.h"
#include "Host/Gfx/HostGfxTest.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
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
    std::map<std::string, uint64_t> calls;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> states;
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
    bool fault = false;
    HostHResult result = HOST_S_OK;
    {
        InjectState& s = Inject();
        std::lock_guard<std::mutex> guard(s.lock);
        call.nth = uint32_t(++s.calls[method]);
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
    s.calls.clear();
    s.states.clear();
    s.scripts.clear();
    s.callLogOn = false;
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
}

void HostGfxTestThrow(const char* method, uint32_t nth)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scripts.push_back({method, nth, true, HOST_S_OK, {}});
}

void HostGfxTestFailWhen(const char* method, std::function<bool(const HostGfxCall&)> predicate, HostHResult result)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scripts.push_back({method, 0, false, result, std::move(predicate)});
}

uint64_t HostGfxTestCallCount(const char* method)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.calls.find(method);
    return it == s.calls.end() ? 0 : it->second;
}

uint64_t HostGfxTestStateCount(HostGfxStateKind kind, uint32_t state)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto it = s.states.find({kind, state});
    return it == s.states.end() ? 0 : it->second;
}

void HostGfxTestCallLog(bool on)
{
    InjectState& s = Inject();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callLogOn = on;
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
