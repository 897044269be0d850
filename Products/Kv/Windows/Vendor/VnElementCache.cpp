// VnElementCache: the crafter's material cache (see VnCraft.h).
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Windows/Vendor/VnCraft.h"
#include "Products/Kv/Windows/Vendor/VnPlayerInventory.h"

namespace {

// Keeps, for each material kind, a running total and a chain of items sorted by quantity, smallest
// first. The chains share one node vector and link by index; node 0 is a dummy placed by Reset, so
// index 0 can stand for the end of a chain, the head or not found. Create fills the cache from the
// bags, Add, Remove and Update keep chains and totals in step, and Next walks a chain. Removed
// nodes go to a free list for reuse.
constexpr size_t kPoolReserve = 18;
// The carried bags' slots read at most per bag.
constexpr uint32_t kBagSlotsMax = 64;

// The total is the sum of the quantities in the chain; first is the index of its smallest entry, 0
// when the chain is empty.
struct Head {
    uint32_t total;
    uint32_t first;
};
struct Node {
    uint32_t item;
    uint32_t quantity;
    uint32_t next;
};

} // namespace

struct VnElementCache {
    Head heads[VN_MATERIAL_KINDS];
    std::vector<Node> nodes;
    std::vector<uint32_t> freeNodes;

    // The node of an item in a kind's chain, and its predecessor (0: the head).
    uint32_t Find(uint32_t kind, uint32_t item, uint32_t* previous) const
    {
        // When the item is not found, *previous is left unwritten, so callers read it only after a
        // nonzero result.
        uint32_t before = 0;
        for (uint32_t at = heads[kind].first; at != 0; at = nodes[at].next) {
            if (nodes[at].item == item) {
                if (previous != nullptr) *previous = before;
                return at;
            }
            before = at;
        }
        return 0;
    }

    // Links node at into its kind's chain by its quantity, after its equals.
    void Link(uint32_t kind, uint32_t at)
    {
        const uint32_t quantity = nodes[at].quantity;
        uint32_t before = 0, next = heads[kind].first;
        // With quantities 5, 10, 10 in the chain, a new 7 goes between 5 and the first 10, and the
        // total rises from 25 to 32.
        while (next != 0 && nodes[next].quantity <= quantity) {
            before = next;
            next = nodes[next].next;
        }
        nodes[at].next = next;
        if (before == 0) heads[kind].first = at;
        else nodes[before].next = at;
        heads[kind].total += quantity;
    }

    // The predecessor must come from a Find on the unchanged chain, or the wrong link is
    // rewritten.
    void Unlink(uint32_t kind, uint32_t at, uint32_t previous)
    {
        if (previous == 0) heads[kind].first = nodes[at].next;
        else nodes[previous].next = nodes[at].next;
        // Subtracts the quantity stored in the node, so the node must still hold the value that
        // Link added.
        heads[kind].total -= nodes[at].quantity;
        nodes[at].next = 0;
    }

    uint32_t NewNode()
    {
        // The index freed last is reused first. Index 0 is never handed out: Reset occupies it and
        // Remove frees only nodes found in a chain.
        if (!freeNodes.empty()) {
            const uint32_t at = freeNodes.back();
            freeNodes.pop_back();
            return at;
        }
        nodes.push_back({0, 0, 0});
        return uint32_t(nodes.size() - 1);
    }
};

uint32_t VnMaterialKindOf(uint32_t item)
{
    ItCliItemModel model{};
    // Item 0, a failed lookup and another model type all give VN_MATERIAL_ALL, which Add and
    // Update take as not to be counted.
    if (item == 0 || !ItCliGetItemModel(item, &model) || model.type != VN_MATERIAL_MODEL_KIND) return VN_MATERIAL_ALL;
    const uint32_t kind = ItCliGetItemModifier592(item);
    if (kind >= VN_MATERIAL_KINDS) {
        // The server's item names no material kind: it is not counted.
        LogMsg(LOG_LEVEL_WARNING, "VnElementCache: material item %u has kind %u", item, kind);
        return VN_MATERIAL_ALL;
    }
    return kind;
}

VnElementCache* VnElementCacheCreate()
{
    auto* const cache = new VnElementCache();
    cache->nodes.reserve(kPoolReserve);
    // Has to come before the first Add, because it puts the dummy node at index 0.
    VnElementCacheReset(cache);
    // Every item of the own inventory's carried bags.
    for (uint32_t bag = 0; bag < VN_GROUP_BAGS; ++bag) {
        uint32_t items[kBagSlotsMax] = {};
        const uint32_t count = ItCliGetBagItems(bag, items, kBagSlotsMax);
        // The second bound protects the array if the count is larger than its size: a count of 70
        // would still stop after slot 63.
        for (uint32_t slot = 0; slot < count && slot < kBagSlotsMax; ++slot)
            if (items[slot] != 0) VnElementCacheAdd(cache, items[slot]);
    }
    return cache;
}

void VnElementCacheDestroy(VnElementCache* cache) { delete cache; }

void VnElementCacheReset(VnElementCache* cache)
{
    ED_ASSERT_MSG(cache != nullptr, "VnElementCache: no cache");
    for (Head& head : cache->heads) head = {0, 0};
    // Old free indices would point past the single node that remains, so they go together with the
    // nodes.
    cache->freeNodes.clear();
    cache->nodes.assign(1, Node{0, 0, 0});
}

uint32_t VnElementCacheGetTotal(const VnElementCache* cache, uint32_t kind)
{
    ED_ASSERT_MSG(cache != nullptr, "VnElementCache: no cache");
    ED_ASSERT_MSG(kind < VN_MATERIAL_KINDS, "VnElementCache: no such material kind");
    return cache->heads[kind].total;
}

uint32_t VnElementCacheAdd(VnElementCache* cache, uint32_t item)
{
    ED_ASSERT_MSG(cache != nullptr, "VnElementCache: no cache");
    const uint32_t kind = VnMaterialKindOf(item);
    if (kind == VN_MATERIAL_ALL) return 0;
    // An item reported twice is counted once.
    if (cache->Find(kind, item, nullptr) != 0) return VnElementCacheUpdate(cache, item);
    // NewNode may grow the vector and move its nodes, so the code holds an index, not a reference.
    // The node is filled before Link, which sorts by its quantity.
    const uint32_t at = cache->NewNode();
    cache->nodes[at] = {item, ItCliGetItemQuantity(item), 0};
    cache->Link(kind, at);
    return 1;
}

uint32_t VnElementCacheRemove(VnElementCache* cache, uint32_t item)
{
    ED_ASSERT_MSG(cache != nullptr, "VnElementCache: no cache");
    // The item may have lost its data already: every chain is searched.
    for (uint32_t kind = 0; kind < VN_MATERIAL_KINDS; ++kind) {
        uint32_t previous = 0;
        const uint32_t at = cache->Find(kind, item, &previous);
        if (at == 0) continue;
        cache->Unlink(kind, at, previous);
        // Clearing the node also resets its next index before the slot waits for reuse.
        cache->nodes[at] = {0, 0, 0};
        cache->freeNodes.push_back(at);
        return 1;
    }
    return 0;
}

uint32_t VnElementCacheUpdate(VnElementCache* cache, uint32_t item)
{
    ED_ASSERT_MSG(cache != nullptr, "VnElementCache: no cache");
    // An item that is no longer placed keeps its entry and old quantity here; Remove is what takes
    // it out.
    if (!ItCliIsItemPlaced(item)) return 0;
    const uint32_t kind = VnMaterialKindOf(item);
    if (kind == VN_MATERIAL_ALL) return 0;
    uint32_t previous = 0;
    const uint32_t at = cache->Find(kind, item, &previous);
    if (at == 0) return 0;
    const uint32_t quantity = ItCliGetItemQuantity(item);
    if (quantity == cache->nodes[at].quantity) return 0;
    // The quantity changes only between Unlink and Link, which keeps order and total right: going
    // from 10 to 4 in a total of 25 gives 15, then 19.
    cache->Unlink(kind, at, previous);
    cache->nodes[at].quantity = quantity;
    cache->Link(kind, at);
    return 1;
}

uint32_t VnElementCacheNext(const VnElementCache* cache, uint32_t kind, int32_t* cursor)
{
    ED_ASSERT_MSG(cache != nullptr && cursor != nullptr, "VnElementCache: no cache or cursor");
    ED_ASSERT_MSG(kind < VN_MATERIAL_KINDS, "VnElementCache: no such material kind");
    // The cursor is 0 to start, then the index of the node last returned, and -1 once the chain
    // has ended. For a chain of nodes 3 and 1 it runs 0, 3, 1, -1. The chain must not change
    // during a walk: removing the current node clears its next index and ends the walk early.
    if (*cursor < 0) return 0;
    const uint32_t at = *cursor == 0 ? cache->heads[kind].first : cache->nodes[uint32_t(*cursor)].next;
    if (at == 0) {
        *cursor = -1;
        return 0;
    }
    *cursor = int32_t(at);
    return cache->nodes[at].item;
}
