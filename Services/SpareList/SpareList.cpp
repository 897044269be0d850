// The spare-list registry (see SpareList.h). The stripes and the pool are
// built by a static initialiser at load and destroyed at unload.
#include "Services/SpareList/SpareList.h"

#include "Core/Basics/Assert.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

namespace {

constexpr uint32_t kStripes = 8192;

struct SpareNode {
    TLink m_link;
    uint8_t m_payload[36];
};

struct Stripe {
    SyncLock lock;
    TList<SpareNode> list{CalcLinkOffset(&SpareNode::m_link)};
};

struct Registry {
    Stripe stripes[kStripes];
    CSyncLockStatic poolLock;
    TList<SpareNode> pool{CalcLinkOffset(&SpareNode::m_link)};
    TFArray<void*> poolBlocks;   // the memory the pool's nodes live in
    volatile int32_t useCount = 0;

    Registry()
    {
        for (Stripe& stripe : stripes)
            SyncLockInit(&stripe.lock);
    }
    ~Registry()
    {
        EmptyIntoPool();
        FreePool();
        for (Stripe& stripe : stripes)
            SyncLockDestroy(&stripe.lock);
    }

    // Takes each stripe's list under its lock, then hands every taken node
    // to the pool under the pool lock.
    void EmptyIntoPool()
    {
        TList<SpareNode> taken(CalcLinkOffset(&SpareNode::m_link));
        for (Stripe& stripe : stripes) {
            CSyncLockScope scope(&stripe.lock);
            ListSplice(&taken, &stripe.list, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
        }
        CSyncLockScope scope(poolLock.Get());
        ListSplice(&pool, &taken, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    }

    void FreePool()
    {
        CSyncLockScope scope(poolLock.Get());
        CoreListClear(&pool);
        for (uint32_t i = 0; i < poolBlocks.Count(); ++i)
            MemBasicFree(poolBlocks[i]);
        poolBlocks.Clear();
    }
};

Registry s_registry;

} // namespace

uint32_t SpareListAddRef()
{
    return static_cast<uint32_t>(CoreAtomicIncrement(&s_registry.useCount));
}

uint32_t SpareListRelease()
{
    const int32_t count = CoreAtomicDecrement(&s_registry.useCount);
    CORE_ASSERT(count >= 0);
    if (count == 0) {
        s_registry.EmptyIntoPool();
        s_registry.FreePool();
    }
    return static_cast<uint32_t>(count);
}
