// The hash tables' set-up, linking and growth (see Hash.h).
#include "Core/Collections/Hash.h"

#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

#include <new>

namespace {

// Keeps each node on two intrusive lists at once: the list of all nodes and one bucket list,
// picked by the low bits of the stored hash. Bucket memory comes from Setup or from the first
// insertion, and an insertion may replace it through Grow before linking its node. m_mask has to
// match the live bucket array whenever buckets are cleared or freed, since those loops run up to
// it.
size_t AllLinkOffset(size_t hashLinkOffset)
{
    return hashLinkOffset == LINK_OFFSET_UNINIT ? LINK_OFFSET_UNINIT : hashLinkOffset + offsetof(CHashLink, m_all);
}

} // namespace

CBaseHash::CBaseHash(size_t hashLinkOffset, uint32_t bucketCount)
    : m_all(AllLinkOffset(hashLinkOffset)), m_hashLinkOffset(hashLinkOffset),
      m_mask(HashBucketCount(bucketCount) - 1)
{
}

CBaseHash::~CBaseHash()
{
    FreeBuckets();
}

void CBaseHash::Setup(size_t hashLinkOffset, void* bucketMemory, uint32_t bucketCount)
{
    CORE_ASSERT_MSG(m_all.IsEmpty(), "!Head()");
    CORE_ASSERT(hashLinkOffset != LINK_OFFSET_UNINIT);
    // The old buckets must go while m_mask still gives their number.
    FreeBuckets();
    m_hashLinkOffset = hashLinkOffset;
    m_all.SetLinkOffset(AllLinkOffset(hashLinkOffset));
    m_mask = HashBucketCount(bucketCount) - 1;
    if (bucketMemory != nullptr) {
        CORE_ASSERT((reinterpret_cast<uintptr_t>(bucketMemory) & (alignof(CBaseList) - 1)) == 0);
        MakeBuckets(bucketMemory, m_mask + 1);
        m_ownsBuckets = false;
    }
}

void CBaseHash::MakeBuckets(void* memory, uint32_t count)
{
    auto* buckets = static_cast<CBaseList*>(memory);
    for (uint32_t i = 0; i < count; ++i)
        new (&buckets[i]) CBaseList(BucketLinkOffset());
    m_buckets = buckets;
}

void CBaseHash::FreeBuckets()
{
    if (m_buckets == nullptr)
        return;
    // Each bucket's destructor asserts that it is empty, so the nodes must be unlinked before this
    // runs.
    for (uint32_t i = 0; i <= m_mask; ++i)
        m_buckets[i].~CBaseList();
    if (m_ownsBuckets)
        MemBasicFree(m_buckets);
    m_buckets = nullptr;
    m_ownsBuckets = false;
}

void CBaseHash::Grow()
{
    const uint32_t count = 2 * (m_mask + 1);
    // The buckets empty out first, then every node goes to its new bucket in
    // the order of the all-nodes list.
    for (uint32_t i = 0; i <= m_mask; ++i)
        CoreListClear(&m_buckets[i]);
    FreeBuckets();
    MakeBuckets(MEM_BASIC_ALLOC(size_t{count} * sizeof(CBaseList), false), count);
    m_ownsBuckets = true;
    m_mask = count - 1;
    // The stored hashes spare asking the keys again. From 8 to 16 buckets, hash 11 moves from
    // bucket 3 (11 & 7) to bucket 11 (11 & 15), while hash 3 stays in bucket 3.
    for (void* node = m_all.HeadNode(); node != nullptr; node = m_all.NextNode(node))
        m_buckets[HashLinkOf(node)->m_hash & m_mask].LinkNode(node, LIST_LINK_BEFORE, nullptr);
}

void CBaseHash::InsertNode(void* node, uint32_t hash)
{
    CORE_ASSERT(node != nullptr);
    CORE_ASSERT_MSG(m_hashLinkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    CHashLink* link = HashLinkOf(node);
    CORE_ASSERT(!link->IsLinked());
    if (m_buckets == nullptr) {
        MakeBuckets(MEM_BASIC_ALLOC(size_t{m_mask + 1} * sizeof(CBaseList), false), m_mask + 1);
        m_ownsBuckets = true;
    }
    link->m_hash = hash;
    // Nodes with an equal hash do not count, since no doubling could part them. At 1024 buckets
    // the doubled 2048 exceeds the limit, so the bucket lists just get longer.
    if (2 * (m_mask + 1) <= m_maxBuckets) {
        const CBaseList& bucket = m_buckets[hash & m_mask];
        uint32_t others = 0;
        for (void* n = bucket.HeadNode(); n != nullptr && others < 4; n = bucket.NextNode(n)) {
            if (HashLinkOf(n)->m_hash != hash)
                ++others;
        }
        if (others >= 4)
            Grow();
    }
    m_all.LinkNode(node, LIST_LINK_BEFORE, nullptr);
    // The index is worked out afresh because Grow may have changed m_mask.
    m_buckets[hash & m_mask].LinkNode(node, LIST_LINK_BEFORE, nullptr);
}

void CBaseHash::RemoveNode(void* node)
{
    CORE_ASSERT(node != nullptr);
    CHashLink* link = HashLinkOf(node);
    link->m_all.Unlink();
    link->m_bucket.Unlink();
}

void CBaseHash::ClearNodes()
{
    // Before the first insertion there may be no buckets to clear.
    if (m_buckets != nullptr) {
        for (uint32_t i = 0; i <= m_mask; ++i)
            CoreListClear(&m_buckets[i]);
    }
    CoreListClear(&m_all);
}
