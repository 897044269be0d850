// The DxDiag stand-in (see HostDxDiag.h).
#include "Host/Gfx/HostDxDiag.h"

#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxTest.h"

#include <atomic>
#include <mutex>

namespace {

// Plays a scripted DxDiag provider and counts COM initialisations. The script and its text sit in
// one shared state under a mutex, while the COM counters are separate atomics. A caller creates a
// provider, initialises it, takes the root container and walks down two levels to the one
// property. The script is read when the provider is created and again at each property read, so
// changing it also affects containers already handed out.
struct DxDiagState {
    std::mutex lock;
    HostDxDiagScript script = HostDxDiagScript::ABSENT;
    std::u16string displayMemory;
};

DxDiagState& State()
{
    // Allocated once and not deleted, so the state stays usable while other static objects are
    // being destroyed.
    static DxDiagState* s = new DxDiagState();
    return *s;
}

std::atomic<uint32_t> gCoInitialized {0};   // balance of initialisations
std::atomic<uint32_t> gCoInitializeCalls {0};
std::atomic<uint32_t> gCoUninitializeCalls {0};

// The containers of the scripted provider: the root, the display devices,
// device "0" with its one property.
class CHostDxDiagContainer final : public CHostComObject<IHostDxDiagContainer> {
public:
    explicit CHostDxDiagContainer(int depth) : depth_(depth) {}
    HostHResult GetChildContainer(const char16_t* name, IHostDxDiagContainer** child) override
    {
        if (name == nullptr || child == nullptr)
            return HOST_E_INVALIDARG;
        *child = nullptr;
        static const char16_t* const kPath[2] = {u"DxDiag_DisplayDevices", u"0"};
        // The depth selects the one child name accepted: 0 takes "DxDiag_DisplayDevices", 1 takes
        // "0", and 2 has no children. The depth test must come first, as it keeps the index inside
        // the two-entry table.
        if (depth_ >= 2 || std::u16string(name) != kPath[depth_])
            return HOST_E_INVALIDARG;
        *child = new CHostDxDiagContainer(depth_ + 1);
        return HOST_S_OK;
    }
    HostHResult GetProp(const char16_t* name, std::u16string* value) override
    {
        if (name == nullptr || value == nullptr)
            return HOST_E_INVALIDARG;
        DxDiagState& s = State();
        std::unique_lock<std::mutex> hold(s.lock);
        // Tested before depth and name, so under this script a read with valid pointers throws
        // from whichever container it is made on.
        if (s.script == HostDxDiagScript::THROW) {
            hold.unlock();
            throw HostGfxFault("GetProp");
        }
        if (depth_ != 2 || std::u16string(name) != u"szDisplayMemoryEnglish")
            return HOST_E_INVALIDARG;
        *value = s.displayMemory;
        return HOST_S_OK;
    }

private:
    int depth_;
};

class CHostDxDiagProvider final : public CHostComObject<IHostDxDiagProvider> {
public:
    HostHResult Initialize(const HostDxDiagInitParams* params) override
    {
        if (params == nullptr)
            return HOST_E_INVALIDARG;
        initialized_ = true;
        return HOST_S_OK;
    }
    HostHResult GetRootContainer(IHostDxDiagContainer** root) override
    {
        if (root == nullptr)
            return HOST_E_INVALIDARG;
        *root = nullptr;
        // Initialize must have succeeded on this provider first.
        if (!initialized_)
            return HOST_E_FAIL;
        *root = new CHostDxDiagContainer(0);
        return HOST_S_OK;
    }

private:
    bool initialized_ = false;
};

} // namespace

HostHResult HostCoInitialize(void* reserved)
{
    (void)reserved;
    ++gCoInitializeCalls;
    // The old balance decides the answer: after two initialisations and one uninitialise it is 1,
    // so the next call still gets HOST_S_FALSE.
    return gCoInitialized++ == 0 ? HOST_S_OK : HOST_S_FALSE;
}

void HostCoUninitialize()
{
    ++gCoUninitializeCalls;
    uint32_t n = gCoInitialized.load();
    // A failed exchange reloads n and tries again. Stopping at 0 keeps a surplus uninitialise from
    // wrapping the balance to 0xFFFFFFFF.
    while (n > 0 && !gCoInitialized.compare_exchange_weak(n, n - 1)) {
    }
}

HostHResult HostDxDiagCreateProvider(IHostDxDiagProvider** provider)
{
    const HostHResult hr = HostGfxInjectCall("CoCreateInstance", {uint64_t(reinterpret_cast<uintptr_t>(provider))});
    if (provider != nullptr)
        *provider = nullptr;
    if (hr != HOST_S_OK)
        return hr;
    if (provider == nullptr)
        return HOST_E_POINTER;
    DxDiagState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.script == HostDxDiagScript::ABSENT)
        return HOST_REGDB_E_CLASSNOTREG;
    *provider = new CHostDxDiagProvider();
    return HOST_S_OK;
}

void HostDxDiagTestScript(HostDxDiagScript script, const char16_t* displayMemory)
{
    DxDiagState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.script = script;
    // Null text is stored as an empty string, since a std::u16string cannot be assigned from null.
    s.displayMemory = displayMemory != nullptr ? displayMemory : u"";
}

uint32_t HostDxDiagTestCoInitializeCalls()
{
    return gCoInitializeCalls.load();
}

uint32_t HostDxDiagTestCoUninitializeCalls()
{
    return gCoUninitializeCalls.load();
}

void HostDxDiagTestReset()
{
    HostDxDiagTestScript(HostDxDiagScript::ABSENT);
    gCoInitializeCalls = 0;
    gCoUninitializeCalls = 0;
    gCoInitialized = 0;
}
