// The game-state modules' notification interface: observers by id range,
// then the frames.
#include "Products/Kv/State/StateMsg.h"

#include "Engine/Controls/Fr.h"

#include <cstddef>
#include <vector>

namespace {

struct ObserverRange {
    uint32_t first;
    uint32_t last;
    IStateObserver* observer;  // null once removed during a broadcast
};

// Observers in the order added. While a broadcast runs (depth > 0) removed
// entries are only cleared and dropped after the outermost one ends, so the
// running loops keep their positions.
std::vector<ObserverRange> g_observers;
uint32_t g_depth = 0;

void Compact()
{
    std::erase_if(g_observers, [](const ObserverRange& r) { return r.observer == nullptr; });
}

} // namespace

void StateMsgAddObserver(uint32_t first, uint32_t last, IStateObserver* observer)
{
    if (observer == nullptr || first > last)
        return;
    for (const ObserverRange& r : g_observers)
        if (r.observer == observer && r.first == first && r.last == last)
            return;
    g_observers.push_back({first, last, observer});
}

void StateMsgRemoveObserver(IStateObserver* observer)
{
    for (ObserverRange& r : g_observers)
        if (r.observer == observer)
            r.observer = nullptr;
    if (g_depth == 0)
        Compact();
}

void StateMsgBroadcast(uint32_t id, const void* arg)
{
    // Only the observers present when the broadcast starts take part.
    const size_t count = g_observers.size();
    ++g_depth;
    for (size_t i = 0; i < count; ++i) {
        const ObserverRange r = g_observers[i];
        if (r.observer != nullptr && id >= r.first && id <= r.last)
            r.observer->OnStateMsg(id, arg);
    }
    if (--g_depth == 0)
        Compact();
    FrBroadcastMsg(id, arg, nullptr);
}

void StateMsgBroadcastValue(uint32_t id, uint32_t value)
{
    StateMsgBroadcast(id, reinterpret_cast<const void*>(static_cast<uintptr_t>(value)));
}
