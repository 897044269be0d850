// The archive store: free-space map, master file table, directory index and
// the copy-on-write commit.
//
// Free space. Extents are whole blocks. Everything from the end of space E
// on is free; below E the free extents are held in two B-trees (by size for
// the best fit, by offset for merging neighbours), never two adjacent. A
// released extent is only queued: at the start of a commit the queue moves
// to the commit's releasing list, and the extents become allocatable when
// that commit's barrier completes, so a block the durable table still
// describes is never overwritten. The directory and table copies a commit
// replaces are released after the queue moved, so they stay intact on disk
// until the next commit is durable as well.
//
// Commit order: header flag set (first change), stream data, directory,
// table, flush; after the flush the header points at the new table; flush
// and barrier; after the barrier the released blocks are freed and the
// header flag is cleared (or the next commit starts).

#include "Base/platform/ExeArchive.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "Base/rtl/Crc.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"

namespace {

// Free-space map ----------------------------------------------------------------

uint64_t RoundUp(const ExeArchive* store, uint64_t size) {
    // The mask works only for a block size that is a power of two. With blocks of 512 bytes, 513
    // becomes 1024, 512 stays 512 and 0 stays 0.
    const uint64_t mask = uint64_t(store->blockSize) - 1;
    return (size + mask) & ~mask;
}

int Order(uint64_t a, uint64_t b) {
    // The values are compared, not subtracted, because a 64-bit difference does not fit the int
    // result.
    return a < b ? -1 : (a > b ? 1 : 0);
}

const ExeArchiveExtent* AsExtent(const void* p) {
    return static_cast<const ExeArchiveExtent*>(p);
}

int CompareBySize(const void* a, const void* b, void*) {
    // The offset breaks ties, so extents of equal size stay distinct elements and RemoveFree takes
    // out exactly the one it is given.
    const int order = Order(AsExtent(a)->size, AsExtent(b)->size);
    return order ? order : Order(AsExtent(a)->offset, AsExtent(b)->offset);
}

int CompareByOffset(const void* a, const void* b, void*) {
    const int order = Order(AsExtent(a)->offset, AsExtent(b)->offset);
    return order ? order : Order(AsExtent(a)->size, AsExtent(b)->size);
}

// Best fit: every extent at least the wanted size is a candidate, the key
// sorts before all of them, so the search ends left of the smallest one and
// sees it on its way.
int NoteFit(const void* key, const void* element, void* user) {
    // With free sizes of 2, 4 and 8 blocks and a wish for 3, the extent of 2 is passed over and
    // the one of 4 ends up in *best. Among equal sizes the lowest offset wins.
    if (AsExtent(element)->size < AsExtent(key)->size)
        return 1;
    const ExeArchiveExtent** best = static_cast<const ExeArchiveExtent**>(user);
    if (!*best || CompareBySize(element, *best, nullptr) < 0)
        *best = AsExtent(element);
    return -1;
}

// The extent with the greatest offset below the key's offset.
int NoteBefore(const void* key, const void* element, void* user) {
    if (AsExtent(element)->offset >= AsExtent(key)->offset)
        return -1;
    const ExeArchiveExtent** best = static_cast<const ExeArchiveExtent**>(user);
    if (!*best || (*best)->offset < AsExtent(element)->offset)
        *best = AsExtent(element);
    return 1;
}

// The extent with the smallest offset at or above the key's offset.
int NoteAtOrAfter(const void* key, const void* element, void* user) {
    if (AsExtent(element)->offset < AsExtent(key)->offset)
        return 1;
    const ExeArchiveExtent** best = static_cast<const ExeArchiveExtent**>(user);
    if (!*best || (*best)->offset > AsExtent(element)->offset)
        *best = AsExtent(element);
    return -1;
}

void InsertFree(ExeArchive* store, const ExeArchiveExtent& extent) {
    // The two trees must hold the same set of extents, so changes go through this function and
    // RemoveFree in pairs.
    BTreeInsert(&store->sizeIndex, &extent);
    BTreeInsert(&store->offsetIndex, &extent);
}

// Callers pass a copy, not a pointer found in a tree, because the first removal may already
// invalidate the element that the second one still needs for its key.
void RemoveFree(ExeArchive* store, const ExeArchiveExtent& extent) {
    BTreeRemove(&store->sizeIndex, &extent);
    BTreeRemove(&store->offsetIndex, &extent);
}

// Frees a node, or keeps it spare while fewer than 16 are.
void DropNode(ExeArchive* store, ExeArchiveFreeNode* node) {
    if (store->spareCount < EXE_ARCHIVE_MAX_SPARE_NODES) {
        ListLink(&store->spare, node, LIST_LINK_BEFORE, nullptr);
        ++store->spareCount;
    } else {
        ListUnlink(&store->spare, node);
        MemFree(node);
    }
}

void FreeNodeList(List* list) {
    while (auto* node = ListHeadT<ExeArchiveFreeNode>(list)) {
        ListUnlink(list, node);
        MemFree(node);
    }
}

// Makes one released extent free: merged with the free extents that touch
// it, or taken off the end of space.
void FreeExtent(ExeArchive* store, uint64_t offset, uint64_t size) {
    // An extent at the end of space only lowers the end and does not enter the trees. Any other
    // extent is joined with the neighbours it touches, then inserted as one.
    const uint64_t end = offset + size;
    ED_ASSERT_MSG(end <= store->end, "released extent past the end of space");
    if (end == store->end) {
        store->end = offset;
        BTreeIter iter;
        const ExeArchiveExtent* last = AsExtent(BTreeIterBegin(&iter, &store->offsetIndex));
        // The element is copied before the iterator ends and before RemoveFree changes the tree it
        // lives in.
        const ExeArchiveExtent copy = last ? *last : ExeArchiveExtent{};
        BTreeIterEnd(&iter);
        // The lowered end may now touch a free extent, which then goes too. With the end at block
        // 8, releasing blocks 6 and 7 while 4 and 5 are free moves the end to 6 and then to 4. One
        // step is enough, because no two free extents are adjacent.
        if (last && copy.offset + copy.size == store->end) {
            store->end = copy.offset;
            RemoveFree(store, copy);
        }
        return;
    }
    ExeArchiveExtent merged{offset, size};
    // Both searches look only at the offset, so the key's size does not matter.
    const ExeArchiveExtent key{offset, 0};
    const ExeArchiveExtent* before = nullptr;
    BTreeFind(&store->offsetIndex, &key, NoteBefore, &before);
    const ExeArchiveExtent* after = nullptr;
    BTreeFind(&store->offsetIndex, &key, NoteAtOrAfter, &after);
    // Both neighbours are copied now, because removing the left one below changes the tree that
    // the right pointer leads into.
    const ExeArchiveExtent left = before ? *before : ExeArchiveExtent{};
    const ExeArchiveExtent right = after ? *after : ExeArchiveExtent{};
    if (after) {
        // The asserts catch a release of blocks that are already free, which would otherwise let
        // two streams be given the same blocks later.
        ED_ASSERT_MSG(right.offset != offset, "extent released twice");
        ED_ASSERT_MSG(right.offset >= end, "released extent overlaps free space");
    }
    if (before)
        ED_ASSERT_MSG(left.offset + left.size <= offset, "released extent overlaps free space");
    // For example, with blocks 2-3 and 6-7 free, releasing 4-5 takes both neighbours out and
    // inserts the single extent 2-7.
    if (before && left.offset + left.size == offset) {
        RemoveFree(store, left);
        merged.offset = left.offset;
        merged.size += left.size;
    }
    if (after && right.offset == end) {
        RemoveFree(store, right);
        merged.size += right.size;
    }
    InsertFree(store, merged);
}

// Master file table ---------------------------------------------------------------

uint32_t EntryCount(const ExeArchive* store) {
    return store->mft.Count();
}

bool IsUsedHead(const MftEntry& entry) {
    return (entry.flags & (MFT_FLAG_USED | MFT_FLAG_HEAD)) == (MFT_FLAG_USED | MFT_FLAG_HEAD);
}

uint32_t Crc(const void* data, uint32_t size) {
    // Empty data has the checksum 0 and its pointer is not touched, so a null pointer with size 0
    // is accepted.
    return size ? CrcCompute(0, data, size) : 0;
}

// Directory index ---------------------------------------------------------------

ExeArchiveDirNode** Bucket(const ExeArchiveDir* dir, uint32_t fileId) {
    // The mask picks a bucket only while the bucket count is a power of two, which DirGrow sees
    // to, and not 0, which FindNode checks first.
    return &dir->buckets[fileId & (dir->bucketCount - 1)];
}

void Rehash(ExeArchiveDir* dir, uint32_t bucketCount) {
    ExeArchiveDirNode** old = dir->buckets;
    const uint32_t oldCount = dir->bucketCount;
    dir->buckets = static_cast<ExeArchiveDirNode**>(MEM_ALLOC(sizeof(ExeArchiveDirNode*) * bucketCount, MEM_FLAG_ZERO));
    dir->bucketCount = bucketCount;
    for (uint32_t b = 0; b < oldCount; ++b) {
        for (ExeArchiveDirNode* node = old[b]; node;) {
            // The next node is read first, because hashNext is overwritten when the node is pushed
            // onto its new bucket.
            ExeArchiveDirNode* next = node->hashNext;
            ExeArchiveDirNode** bucket = Bucket(dir, node->fileId);
            node->hashNext = *bucket;
            *bucket = node;
            node = next;
        }
    }
    MemFree(old);
}

// The growth rule of the index for slotCount slots: buckets the largest
// power of two not above slotCount + 512; nodes (the larger of the two plus
// 767) rounded down to a multiple of 512, the new ones in one block.
void DirGrow(ExeArchiveDir* dir, uint32_t slotCount) {
    // For 0 slots this gives 512 buckets and 1279 / 512 * 512 = 1024 nodes; for 2000 slots, 2048
    // buckets and 2560 nodes. The rounding leaves at least 256 nodes more than slots, which
    // ExeArchiveDirInsert relies on when it runs out.
    const uint32_t buckets = std::bit_floor(slotCount + 512);
    const uint32_t larger = slotCount > buckets ? slotCount : buckets;
    const uint32_t target = (larger + 767) / 512 * 512;
    if (target > dir->nodeCount) {
        const uint32_t n = target - dir->nodeCount;
        auto* block = static_cast<ExeArchiveDirNode*>(MEM_ALLOC(sizeof(ExeArchiveDirNode) * size_t(n), 0));
        // The block is pushed from its end, so its first node is on top and nodes are handed out
        // in rising order of address.
        for (uint32_t i = n; i-- > 0;) {
            block[i].hashNext = dir->freeNodes;
            dir->freeNodes = &block[i];
        }
        // Single nodes are not freed; they return to freeNodes, and ExeArchiveDestroy frees whole
        // blocks from this list.
        dir->blocks.Add(block);
        dir->nodeCount = target;
    }
    // The bucket array only grows. A smaller slot count later leaves it as it is.
    if (buckets > dir->bucketCount)
        Rehash(dir, buckets);
}

ExeArchiveDirNode* FindNode(const ExeArchiveDir* dir, uint32_t fileId) {
    // Without buckets the mask would be 0 - 1 and the array pointer could not be used.
    if (!dir->bucketCount)
        return nullptr;
    for (ExeArchiveDirNode* node = *Bucket(dir, fileId); node; node = node->hashNext)
        if (node->fileId == fileId)
            return node;
    return nullptr;
}

// Frees a slot: the last one is dropped, any other goes on the free stack.
void FreeSlot(ExeArchiveDir* dir, uint32_t slot) {
    // The slot array is written to disk as it stands, so a free slot must read as zeros.
    dir->slots[slot] = DirEntry{0, 0};
    // Only the slot just freed is dropped, even when the one before it is free too. The indexes on
    // the free stack therefore stay inside the array.
    if (slot + 1 == dir->slots.Count())
        dir->slots.Shrink(slot);
    else
        dir->freeSlots.Add(slot);
}

ExeArchiveDirGroup* GroupOf(ExeArchiveDir* dir, uint32_t head) {
    // Groups are indexed by the table index of a file's head entry. Growing may move the array, so
    // a returned pointer holds only until the next call that can grow it.
    if (head >= dir->groups.Count())
        dir->groups.GrowZero(head + 1);
    return &dir->groups[head];
}

void RangeOfGroup(const ExeArchiveDirGroup& group, uint32_t* smallest, uint32_t* largest) {
    *smallest = 0xFFFFFFFFu;
    *largest = 0;
    // A group without nodes would leave 0xFFFFFFFF and 0 as the range, so callers make sure that
    // the group has an id.
    for (const ExeArchiveDirNode* node = group.first; node; node = node->next) {
        if (node->fileId < *smallest)
            *smallest = node->fileId;
        if (node->fileId > *largest)
            *largest = node->fileId;
    }
}

void AssertWritable(const ExeArchive* store) {
    ED_ASSERT_MSG(store->io.writeSync && store->io.writeAsync && store->io.commitFlush && store->io.barrier,
                  "archive is read-only");
}

// Commits when idle and auto-commit is on.
void CommitIfIdle(ExeArchive* store) {
    // While a commit is running nothing starts here; the change stays marked and
    // ExeArchiveOnIoDone picks it up when the commit ends.
    if (store->commitState == EXE_ARCHIVE_IDLE && store->autoCommit)
        ExeArchiveCommit(store);
}

}  // namespace

ExeArchive* ExeArchiveAllocStore(const ExeArchiveIo* io, void* user, uint64_t fileSize) {
    ED_ASSERT(io);
    auto* store = new ExeArchive();
    store->blockSize = ARCHIVE_BLOCK_SIZE;
    // The lists are told where the link sits inside a node, since it need not be the first member.
    ListInitAt(&store->released, offsetof(ExeArchiveFreeNode, link));
    ListInitAt(&store->releasing, offsetof(ExeArchiveFreeNode, link));
    ListInitAt(&store->spare, offsetof(ExeArchiveFreeNode, link));
    BTreeInit(&store->sizeIndex, CompareBySize, sizeof(ExeArchiveExtent));
    BTreeInit(&store->offsetIndex, CompareByOffset, sizeof(ExeArchiveExtent));
    store->header.blockSize = ARCHIVE_BLOCK_SIZE;
    store->io = *io;
    store->user = user;
    store->autoCommit = 1;
    store->fileSize = fileSize;
    // On a new store there is nothing to empty, but this call creates the first buckets and nodes.
    ExeArchiveDirReset(store);
    return store;
}

// Free-space map ----------------------------------------------------------------

uint64_t ExeArchiveAlloc(ExeArchive* store, uint64_t size) {
    // The result is a block-aligned offset that belongs to the caller until it is released. The
    // caller keeps only the wanted size; the rounding is repeated on release and gives the same
    // extent.
    ED_ASSERT(store && size > 0);
    const uint64_t rounded = RoundUp(store, size);
    const ExeArchiveExtent key{0, rounded};
    const ExeArchiveExtent* best = nullptr;
    BTreeFind(&store->sizeIndex, &key, NoteFit, &best);
    // Nothing free is large enough, so the space grows at its end by the rounded size.
    if (!best) {
        const uint64_t offset = store->end;
        store->end += rounded;
        return offset;
    }
    const ExeArchiveExtent chosen = *best;
    RemoveFree(store, chosen);
    // The front of the extent is used and the rest stays free. Taking 3 blocks from 4 free ones at
    // block 10 returns block 10 and leaves block 13 free.
    if (chosen.size > rounded)
        InsertFree(store, ExeArchiveExtent{chosen.offset + rounded, chosen.size - rounded});
    return chosen.offset;
}

// This only queues the extent. It becomes allocatable when its list is drained, so an allocation
// made right after it cannot receive the same blocks.
void ExeArchiveRelease(ExeArchive* store, uint64_t offset, uint64_t size) {
    ED_ASSERT(store && size > 0);
    auto* node = ListHeadT<ExeArchiveFreeNode>(&store->spare);
    if (node) {
        ListUnlink(&store->spare, node);
        --store->spareCount;
    } else {
        node = static_cast<ExeArchiveFreeNode*>(MEM_ALLOC(sizeof(ExeArchiveFreeNode), 0));
        // New memory is not zeroed, so its link must be initialised before the first ListLink. A
        // spare node already has a valid link.
        ListLinkInit(&node->link);
    }
    node->offset = offset;
    node->size = RoundUp(store, size);
    ListLink(&store->released, node, LIST_LINK_BEFORE, nullptr);
}

// Frees the extents of the given list one by one. After a commit this is the releasing list;
// ExeArchiveBuildMap passes the released list directly, since the gaps it queued belong to no
// table entry.
void ExeArchiveDrain(ExeArchive* store, List* list) {
    ED_ASSERT(store && list);
    while (auto* node = ListHeadT<ExeArchiveFreeNode>(list)) {
        ListUnlink(list, node);
        FreeExtent(store, node->offset, node->size);
        DropNode(store, node);
    }
}

void ExeArchiveResetMap(ExeArchive* store) {
    ED_ASSERT(store);
    // Queued extents are dropped without being made free, because the whole map they refer to is
    // thrown away.
    while (auto* node = ListHeadT<ExeArchiveFreeNode>(&store->released)) {
        ListUnlink(&store->released, node);
        DropNode(store, node);
    }
    while (auto* node = ListHeadT<ExeArchiveFreeNode>(&store->releasing)) {
        ListUnlink(&store->releasing, node);
        DropNode(store, node);
    }
    BTreeClear(&store->sizeIndex);
    BTreeClear(&store->offsetIndex);
    store->end = 0;
}

// The free space is whatever lies between the extents of the table. On false the map is not
// usable: the end is still 0 and the gaps found so far are still queued.
bool ExeArchiveBuildMap(ExeArchive* store, uint64_t fileSize) {
    ED_ASSERT(store);
    ExeArchiveResetMap(store);
    // The extents in order of offset (entries of size 0 occupy nothing).
    TArray<ExeArchiveExtent> extents;
    for (const MftEntry& entry : store->mft)
        if (entry.size)
            extents.Add(ExeArchiveExtent{entry.offset, entry.size});
    std::sort(extents.begin(), extents.end(),
              [](const ExeArchiveExtent& a, const ExeArchiveExtent& b) { return a.offset < b.offset; });
    uint64_t previousEnd = 0;
    for (const ExeArchiveExtent& extent : extents) {
        // previousEnd is already rounded to blocks, so two streams that share a block count as
        // overlapping. With blocks of 512 bytes, an extent of 600 bytes at 0 makes 1024 the first
        // offset allowed next.
        if (extent.offset < previousEnd || extent.offset % store->blockSize)
            return false;
        // The size is compared with the space that remains, which cannot wrap as offset + size
        // could. The offset test must come first, or the subtraction itself would wrap.
        if (extent.offset > fileSize || extent.size > fileSize - extent.offset)
            return false;
        if (extent.offset > previousEnd)
            ExeArchiveRelease(store, previousEnd, extent.offset - previousEnd);
        previousEnd = extent.offset + RoundUp(store, extent.size);
    }
    // The end must be set before the drain, because FreeExtent asserts that an extent lies below
    // it. Each gap lies before some extent, so none reaches the end.
    store->end = previousEnd;
    ExeArchiveDrain(store, &store->released);
    return true;
}

uint32_t ExeArchiveFreeExtentCount(const ExeArchive* store) {
    ED_ASSERT(store);
    BTreeIter iter;
    uint32_t count = 0;
    for (void* e = BTreeIterBegin(&iter, const_cast<BTree*>(&store->offsetIndex)); e; e = BTreeIterNext(&iter))
        ++count;
    BTreeIterEnd(&iter);
    return count;
}

// Master file table ---------------------------------------------------------------

uint32_t ExeArchiveMftNewEntry(ExeArchive* store, uint8_t stream, uint32_t head) {
    ED_ASSERT(store);
    // A head of 0 asks for the first entry of a new file, otherwise the entry joins the chain of
    // that file. A stream number may occur only once in a chain.
    if (head) {
        ED_ASSERT(head >= MFT_FIRST_FILE && head < EntryCount(store) && IsUsedHead(store->mft[head]));
        ED_ASSERT_MSG(ExeArchiveMftFindStream(store, head, stream) == 0, "stream already in the file");
    }
    uint32_t index;
    if (!store->freeEntries.Empty()) {
        index = store->freeEntries.PopBack();
    } else {
        index = EntryCount(store);
        ED_ASSERT_MSG(index < 0xFFFFFFFFu / sizeof(MftEntry), "master file table full");
        store->mft.Add(MftEntry{});
    }
    // The reference is taken after the Add above, which may have moved the array.
    MftEntry& entry = store->mft[index];
    entry = MftEntry{};
    entry.stream = stream;
    if (!head) {
        entry.flags = MFT_FLAG_USED | MFT_FLAG_HEAD;
    } else {
        entry.flags = MFT_FLAG_USED;
        // The new entry goes in directly behind the head, so the head index held by the directory
        // stays valid. The chain 20, 21 becomes 20, 22, 21 when 22 is added. A next of 0 ends a
        // chain.
        entry.next = store->mft[head].next;
        store->mft[head].next = index;
    }
    return index;
}

void ExeArchiveMftSetExtent(ExeArchive* store, uint32_t index, uint32_t size, uint32_t trailerLength, uint32_t crc) {
    ED_ASSERT(store && index < EntryCount(store));
    ED_ASSERT(trailerLength <= size && trailerLength <= 0xFFFF);
    MftEntry& entry = store->mft[index];
    // The old extent is only queued here, so the allocation below cannot return it and the old
    // content stays on disk until a commit has completed.
    if (entry.size)
        ExeArchiveRelease(store, entry.offset, entry.size);
    // An empty stream owns no blocks and has offset 0, and that is why the size, not the offset,
    // tells whether there is something to release.
    entry.offset = size ? ExeArchiveAlloc(store, size) : 0;
    entry.size = size;
    entry.trailerLength = uint16_t(trailerLength);
    entry.crc = crc;
    if (index == MFT_INDEX_HEADER)
        ED_ASSERT_MSG(crc == 0 && entry.offset == 0, "header extent not at offset 0");
}

// The entry is not taken out of its file's chain. ExeArchiveMftDeleteFile removes the whole chain,
// so no link to it remains there.
void ExeArchiveMftDeleteEntry(ExeArchive* store, uint32_t index) {
    ED_ASSERT(store && index >= MFT_FIRST_FILE && index < EntryCount(store));
    MftEntry& entry = store->mft[index];
    ED_ASSERT(entry.flags & MFT_FLAG_USED);
    if (entry.size)
        ExeArchiveRelease(store, entry.offset, entry.size);
    // The clearing also removes the used flag, so ExeArchiveMftNextUsed passes over the entry
    // until it is taken again.
    entry = MftEntry{};
    if (index + 1 == EntryCount(store))
        store->mft.Shrink(index);
    else
        store->freeEntries.Add(index);
}

void ExeArchiveMftDeleteFile(ExeArchive* store, uint32_t head) {
    ED_ASSERT(store && head >= MFT_FIRST_FILE && head < EntryCount(store) && IsUsedHead(store->mft[head]));
    for (uint32_t index = head; index;) {
        // The link is read before the deletion, which zeroes the entry or cuts it off the table.
        const uint32_t next = store->mft[index].next;
        ExeArchiveMftDeleteEntry(store, index);
        index = next;
    }
}

uint32_t ExeArchiveMftFindStream(const ExeArchive* store, uint32_t head, uint8_t stream) {
    ED_ASSERT(store && head < EntryCount(store));
    uint32_t steps = 0;
    for (uint32_t index = head; index; index = store->mft[index].next) {
        // A chain cannot be longer than the table, so more steps than entries mean that it loops.
        ED_ASSERT_MSG(++steps <= EntryCount(store), "cycle in a file's chain");
        if (store->mft[index].stream == stream)
            return index;
    }
    return 0;
}

uint32_t ExeArchiveMftNextUsed(const ExeArchive* store, uint32_t index, bool headsOnly) {
    ED_ASSERT(store);
    // Start with 0 and pass each result back in to visit the used entries in order. The indexes
    // below MFT_FIRST_FILE are skipped, so 0 is free to mean that there are no more.
    for (uint32_t i = index < MFT_FIRST_FILE ? MFT_FIRST_FILE : index + 1; i < EntryCount(store); ++i) {
        const MftEntry& entry = store->mft[i];
        if (headsOnly ? IsUsedHead(entry) : (entry.flags & MFT_FLAG_USED) != 0)
            return i;
    }
    return 0;
}

MftHead ExeArchiveMftGetHead(const ExeArchive* store) {
    ED_ASSERT(store && EntryCount(store) > 0);
    MftHead head;
    // The head record is kept in the place of a table entry; copying its bytes reads it without
    // treating the entry as another type.
    memcpy(&head, &store->mft[MFT_INDEX_HEAD], sizeof(head));
    return head;
}

void ExeArchiveMftSetHead(ExeArchive* store, const MftHead& head) {
    ED_ASSERT(store && EntryCount(store) > 0);
    memcpy(&store->mft[MFT_INDEX_HEAD], &head, sizeof(head));
}

uint32_t ExeArchiveTableCrc(const MftEntry* entries, uint32_t count) {
    ED_ASSERT(entries && count >= MFT_MIN_ENTRIES);
    const auto* bytes = reinterpret_cast<const uint8_t*>(entries);
    constexpr uint32_t kSkipFrom = MFT_INDEX_TABLE * sizeof(MftEntry);
    constexpr uint32_t kSkipTo = kSkipFrom + sizeof(MftEntry);
    // The table's own entry is left out because it stores this very checksum. The second call
    // continues from the first result, so the two give one checksum over the bytes around the gap.
    const uint32_t crc = CrcCompute(0, bytes, kSkipFrom);
    return CrcCompute(crc, bytes + kSkipTo, count * uint32_t(sizeof(MftEntry)) - kSkipTo);
}

void ExeArchiveWriteTable(ExeArchive* store) {
    ED_ASSERT(store);
    AssertWritable(store);
    const uint32_t count = EntryCount(store);
    MftHead head = ExeArchiveMftGetHead(store);
    // The head is updated before the checksum is taken, since its entry is among the bytes
    // covered.
    head.generation = head.generation + 1 ? head.generation + 1 : 1;   // never 0
    head.count = count;
    ExeArchiveMftSetHead(store, head);
    const uint32_t size = count * uint32_t(sizeof(MftEntry));
    // The extent is set before the write, so the copy on disk already tells its own place and
    // checksum. This last change cannot spoil the checksum, because the table's entry is not part
    // of it.
    ExeArchiveMftSetExtent(store, MFT_INDEX_TABLE, size, 0, ExeArchiveTableCrc(store->mft.Data(), count));
    const uint64_t offset = store->mft[MFT_INDEX_TABLE].offset;
    store->io.writeSync(store->user, store->mft.Data(), offset, size);
    // Only the header in memory changes here. It must not reach the disk before the flush shows
    // that the new table is there, which ExeArchiveOnIoDone waits for.
    store->header.mftOffset = offset;
    store->header.mftSize = size;
}

void ExeArchiveWriteHeaderTail(ExeArchive* store) {
    ED_ASSERT(store);
    AssertWritable(store);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&store->header);
    // The constant serves as start and as length: the bytes from ARCHIVE_HEADER_TAIL up to twice
    // that value are written, and those in front of them are left alone.
    store->io.writeSync(store->user, bytes + ARCHIVE_HEADER_TAIL, ARCHIVE_HEADER_TAIL, ARCHIVE_HEADER_TAIL);
}

// Directory index ---------------------------------------------------------------

void ExeArchiveDirReset(ExeArchive* store) {
    ED_ASSERT(store);
    ExeArchiveDir* dir = &store->dir;
    for (uint32_t b = 0; b < dir->bucketCount; ++b) {
        // Nodes in use go back to the free list, and blocks and buckets are kept for the next use.
        while (ExeArchiveDirNode* node = dir->buckets[b]) {
            dir->buckets[b] = node->hashNext;
            node->hashNext = dir->freeNodes;
            dir->freeNodes = node;
        }
    }
    dir->slots.Shrink(0);
    dir->freeSlots.Shrink(0);
    dir->groups.Shrink(0);
    DirGrow(dir, 0);
}

void ExeArchiveDirSize(ExeArchive* store, uint32_t slotCount) {
    ED_ASSERT(store);
    DirGrow(&store->dir, slotCount);
}

void ExeArchiveDirInsert(ExeArchive* store, uint32_t fileId, uint32_t slot, uint32_t head) {
    // The slot must already hold the entry. This function only builds the index, which is why
    // ExeArchiveDirAdd fills the slot first.
    ED_ASSERT(store && fileId != 0 && head != 0 && slot < store->dir.slots.Count());
    ExeArchiveDir* dir = &store->dir;
    // Each node in use belongs to a slot of its own, and DirGrow provides more nodes than slots,
    // so at least one is free afterwards.
    if (!dir->freeNodes)
        DirGrow(dir, dir->slots.Count());
    ExeArchiveDirNode* node = dir->freeNodes;
    dir->freeNodes = node->hashNext;
    node->fileId = fileId;
    node->slot = slot;
    node->head = head;
    // The bucket is looked up after the possible growth, which may have replaced the bucket array.
    ExeArchiveDirNode** bucket = Bucket(dir, fileId);
    node->hashNext = *bucket;
    *bucket = node;
    ExeArchiveDirGroup* group = GroupOf(dir, head);
    node->prev = nullptr;
    node->next = group->first;
    if (group->first)
        group->first->prev = node;
    group->first = node;
    ++group->count;
}

void ExeArchiveDirAdd(ExeArchive* store, uint32_t fileId, uint32_t head) {
    ED_ASSERT(store && fileId != 0 && head != 0);
    ED_ASSERT_MSG(!FindNode(&store->dir, fileId), "file id added twice");
    ExeArchiveDir* dir = &store->dir;
    // Add returns the new count, so the index of the added slot is one less. A freed slot is used
    // again before the array grows.
    const uint32_t slot = dir->freeSlots.Empty() ? dir->slots.Add(DirEntry{}) - 1 : dir->freeSlots.PopBack();
    dir->slots[slot] = DirEntry{fileId, head};
    ExeArchiveDirInsert(store, fileId, slot, head);
}

// Returns the head entry when this was the file's last id, else 0. With two ids on head 20, the
// first removal returns 0 and the second 20, and the caller must then delete the file.
uint32_t ExeArchiveDirRemove(ExeArchive* store, uint32_t fileId) {
    ED_ASSERT(store);
    ExeArchiveDir* dir = &store->dir;
    ExeArchiveDirNode* node = FindNode(dir, fileId);
    ED_ASSERT_MSG(node, "file id not in the directory");
    // The walk keeps the address of the link, so the first node of a bucket needs no special case.
    // It has no end test because FindNode has just found the node in this bucket.
    for (ExeArchiveDirNode** link = Bucket(dir, fileId);; link = &(*link)->hashNext) {
        if (*link == node) {
            *link = node->hashNext;
            break;
        }
    }
    FreeSlot(dir, node->slot);
    ExeArchiveDirGroup* group = GroupOf(dir, node->head);
    if (node->prev)
        node->prev->next = node->next;
    else
        group->first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    const uint32_t head = node->head;
    node->hashNext = dir->freeNodes;
    dir->freeNodes = node;
    return --group->count == 0 ? head : 0;
}

void ExeArchiveDirRemoveGroup(ExeArchive* store, uint32_t head) {
    ED_ASSERT(store);
    ExeArchiveDir* dir = &store->dir;
    // Each removal changes the group's first node, so the group is read again every time. The
    // file's table entries are left alone.
    while (head < dir->groups.Count() && dir->groups[head].count)
        ExeArchiveDirRemove(store, dir->groups[head].first->fileId);
}

uint32_t ExeArchiveDirLookup(const ExeArchive* store, uint32_t fileId) {
    ED_ASSERT(store);
    const ExeArchiveDirNode* node = FindNode(&store->dir, fileId);
    return node ? node->head : 0;
}

uint32_t ExeArchiveDirIdCount(const ExeArchive* store, uint32_t head) {
    ED_ASSERT(store);
    return head < store->dir.groups.Count() ? store->dir.groups[head].count : 0;
}

void ExeArchiveDirWrite(ExeArchive* store) {
    ED_ASSERT(store);
    const uint32_t count = store->dir.slots.Count();
    // The limit keeps the byte size within 32 bits: with entries of 8 bytes, 0x1FFFFFFF of them
    // take 0xFFFFFFF8 bytes.
    ED_ASSERT(count < 0x20000000u);
    const uint32_t size = count * uint32_t(sizeof(DirEntry));
    // This changes the directory's table entry, so it has to run before ExeArchiveWriteTable takes
    // the checksum. An empty directory gives up its extent and writes nothing.
    ExeArchiveMftSetExtent(store, MFT_INDEX_DIRECTORY, size, 0, Crc(store->dir.slots.Data(), size));
    if (size)
        store->io.writeSync(store->user, store->dir.slots.Data(), store->mft[MFT_INDEX_DIRECTORY].offset, size);
}

// Changes and commits -------------------------------------------------------------

void ExeArchiveBeginChange(ExeArchive* store) {
    ED_ASSERT(store);
    AssertWritable(store);
    if (store->changed)
        return;
    store->changed = 1;
    // During a commit the pending flag is still set in the header, so noting the change is enough;
    // the end of the commit sees it and keeps the flag.
    if (store->commitState != EXE_ARCHIVE_IDLE)
        return;
    ED_ASSERT_MSG(!(store->header.flags & ARCHIVE_FLAG_PENDING), "archive change began twice");
    store->header.flags |= ARCHIVE_FLAG_PENDING;
    ExeArchiveWriteHeaderTail(store);
}

void ExeArchiveCommit(ExeArchive* store) {
    ED_ASSERT(store);
    AssertWritable(store);
    ED_ASSERT_MSG(store->changed && store->commitState == EXE_ARCHIVE_IDLE &&
                      (store->header.flags & ARCHIVE_FLAG_PENDING),
                  "commit without a change");
    // This is cleared first, so that a change made while the commit is running is marked for the
    // next one.
    store->changed = 0;
    ED_ASSERT(ListIsEmpty(&store->releasing));
    // The queue must move before the two writes below. They release the old directory and table,
    // which belong to the next round; moved later, those blocks would be freed by this commit's
    // barrier.
    ListSplice(&store->releasing, &store->released, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    ExeArchiveDirWrite(store);
    ExeArchiveWriteTable(store);
    // The state is set before the request, so that a reply arriving during the call is already
    // accepted.
    store->commitState = EXE_ARCHIVE_WAIT_FLUSH;
    store->io.commitFlush(store->user);
}

// Drives the commit forward. A reply counts only in the state that waits for it, so the reply to
// the second flush, which comes in the barrier state, has no effect.
void ExeArchiveOnIoDone(ExeArchive* store, uint32_t kind) {
    ED_ASSERT(store);
    if (kind == EXE_ARCHIVE_IO_FLUSH && store->commitState == EXE_ARCHIVE_WAIT_FLUSH) {
        // Everything the new table describes is on disk: point the header at it.
        ExeArchiveWriteHeaderTail(store);
        // As in ExeArchiveCommit, the new state is in place before the requests that may be
        // answered.
        store->commitState = EXE_ARCHIVE_WAIT_BARRIER;
        store->io.commitFlush(store->user);
        store->io.barrier(store->user);
    } else if (kind == EXE_ARCHIVE_IO_BARRIER && store->commitState == EXE_ARCHIVE_WAIT_BARRIER) {
        // The header is durable: the blocks the old table held may be reused.
        ExeArchiveDrain(store, &store->releasing);
        // The state must be idle before ExeArchiveCommit is called, which asserts it.
        store->commitState = EXE_ARCHIVE_IDLE;
        // With newer changes the pending flag stays set. If auto-commit is off they wait, and
        // ExeArchiveSetAutoCommit commits them.
        if (store->changed) {
            if (store->autoCommit)
                ExeArchiveCommit(store);
        } else {
            store->header.flags &= ~ARCHIVE_FLAG_PENDING;
            ExeArchiveWriteHeaderTail(store);
        }
    }
}

// Public operations -------------------------------------------------------------

uint64_t ExeArchiveDestroy(ExeArchive* store) {
    ED_ASSERT(store);
    // The end of space is the return value and is read before the store is deleted. Changes that
    // are not yet committed are not written here.
    const uint64_t end = store->end;
    FreeNodeList(&store->released);
    FreeNodeList(&store->releasing);
    FreeNodeList(&store->spare);
    BTreeDestroy(&store->sizeIndex);
    BTreeDestroy(&store->offsetIndex);
    for (ExeArchiveDirNode* block : store->dir.blocks)
        MemFree(block);
    MemFree(store->dir.buckets);
    delete store;
    return end;
}

uint32_t ExeArchiveFindStream(const ExeArchive* store, uint32_t fileId, uint8_t stream) {
    ED_ASSERT(store && fileId != 0);
    const uint32_t head = ExeArchiveDirLookup(store, fileId);
    // An unknown id and a file without this stream both give 0.
    return head ? ExeArchiveMftFindStream(store, head, stream) : 0;
}

bool ExeArchiveGetStreamInfo(const ExeArchive* store, uint32_t fileId, uint8_t stream, uint32_t* index,
                             uint32_t* size, uint32_t* trailerLength) {
    ED_ASSERT(index && size && trailerLength);
    const uint32_t found = ExeArchiveFindStream(store, fileId, stream);
    // On failure the three results are left as they were.
    if (!found)
        return false;
    const MftEntry& entry = store->mft[found];
    *index = found;
    *size = entry.size;
    *trailerLength = entry.trailerLength;
    return true;
}

// The checksum is handed out at once, while the data arrives later through the asynchronous read.
// No comparison is made here; that is left to the caller. Streams of size 0 must not be read.
void ExeArchiveReadStream(ExeArchive* store, uint32_t index, void* buffer, uint32_t* expectedCrc) {
    ED_ASSERT(store && buffer && expectedCrc);
    ED_ASSERT(index >= MFT_FIRST_FILE && index < EntryCount(store));
    const MftEntry& entry = store->mft[index];
    ED_ASSERT((entry.flags & MFT_FLAG_USED) && entry.size);
    *expectedCrc = entry.crc;
    store->io.readAsync(store->user, buffer, entry.offset, entry.size);
}

uint32_t ExeArchiveWriteStream(ExeArchive* store, uint32_t fileId, uint8_t stream, const void* bytes, uint32_t size,
                               uint32_t trailerLength) {
    ED_ASSERT(store && fileId != 0 && (bytes || !size));
    // The change begins before the table is touched, so the header with the pending flag is handed
    // to the writer ahead of the stream data.
    ExeArchiveBeginChange(store);
    uint32_t head = ExeArchiveDirLookup(store, fileId);
    if (!head) {
        // A new file's head entry carries this first stream itself, so the search below finds it
        // at once and no second entry is made.
        head = ExeArchiveMftNewEntry(store, stream, 0);
        ExeArchiveDirAdd(store, fileId, head);
    }
    uint32_t index = ExeArchiveMftFindStream(store, head, stream);
    if (!index)
        index = ExeArchiveMftNewEntry(store, stream, head);
    // The stream gets new blocks even when its size is unchanged, so the committed content is not
    // overwritten.
    ExeArchiveMftSetExtent(store, index, size, trailerLength, Crc(bytes, size));
    if (size)
        store->io.writeAsync(store->user, bytes, store->mft[index].offset, size);
    // The commit comes last, because its flush has to follow the data write issued above.
    CommitIfIdle(store);
    return index;
}

bool ExeArchiveLinkId(ExeArchive* store, uint32_t newId, uint32_t existingId) {
    ED_ASSERT(store && newId != 0 && existingId != 0);
    const uint32_t head = ExeArchiveDirLookup(store, existingId);
    if (!head)
        return false;
    // This comes after the lookup, so linking an unknown id to itself fails while a known one
    // succeeds without a change.
    if (newId == existingId)
        return true;
    // An id names one file at a time, so it leaves its old one first, and that file is deleted if
    // it has no other id. When both ids already share the file, existingId keeps it alive and head
    // stays valid.
    if (ExeArchiveDirLookup(store, newId)) {
        const uint32_t orphan = ExeArchiveDirRemove(store, newId);
        if (orphan)
            ExeArchiveMftDeleteFile(store, orphan);
    }
    ExeArchiveDirAdd(store, newId, head);
    ExeArchiveBeginChange(store);
    CommitIfIdle(store);
    return true;
}

bool ExeArchiveDeleteId(ExeArchive* store, uint32_t fileId) {
    ED_ASSERT(store && fileId != 0);
    if (!ExeArchiveDirLookup(store, fileId))
        return false;
    // Other ids of the same file keep it; its entries and blocks go only with the last one.
    const uint32_t orphan = ExeArchiveDirRemove(store, fileId);
    if (orphan)
        ExeArchiveMftDeleteFile(store, orphan);
    ExeArchiveBeginChange(store);
    CommitIfIdle(store);
    return true;
}

bool ExeArchiveGetIdRange(const ExeArchive* store, uint32_t fileId, uint32_t* smallest, uint32_t* largest) {
    ED_ASSERT(store && smallest && largest);
    *smallest = *largest = 0;
    const uint32_t head = ExeArchiveDirLookup(store, fileId);
    if (!head)
        return false;
    // The range covers the ids that share the file: asking for any of 7, 9 and 12 gives 7 and 12.
    // It does not mean that the ids between them exist.
    RangeOfGroup(store->dir.groups[head], smallest, largest);
    return true;
}

void ExeArchiveSetAutoCommit(ExeArchive* store, bool on) {
    ED_ASSERT(store);
    store->autoCommit = on ? 1 : 0;
    // Switching in either direction commits what has gathered while idle. Turning it off therefore
    // holds back only later changes.
    if (store->changed && store->commitState == EXE_ARCHIVE_IDLE)
        ExeArchiveCommit(store);
}

void ExeArchiveList(const ExeArchive* store, TArray<ExeArchiveListRecord>* list) {
    ED_ASSERT(store && list);
    list->Grow(list->Count() + 65536, list->Count());
    const ExeArchiveDir& dir = store->dir;
    for (uint32_t head = 0; head < dir.groups.Count(); ++head) {
        if (!dir.groups[head].count)
            continue;
        // Records are appended, one for each stream. Those of one file repeat its id range, and
        // heads without ids are skipped.
        ExeArchiveListRecord record{};
        RangeOfGroup(dir.groups[head], &record.smallestId, &record.largestId);
        for (uint32_t index = head; index; index = store->mft[index].next) {
            const MftEntry& entry = store->mft[index];
            record.offset = entry.offset;
            record.size = entry.size;
            record.stream = entry.stream;
            list->Add(record);
        }
    }
}

void ExeArchiveMarkCorrupt(ExeArchive* store) {
    ED_ASSERT(store);
    AssertWritable(store);
    store->header.flags |= ARCHIVE_FLAG_CORRUPT;
    // During a commit only the flag in memory is set, and a later write of the header tail carries
    // it to disk.
    if (store->commitState == EXE_ARCHIVE_IDLE)
        ExeArchiveWriteHeaderTail(store);
}

bool ExeArchiveParseTrailer(const void* data, uint32_t size, uint32_t trailerLength, uint32_t* uncompressed) {
    ED_ASSERT((data || !size) && uncompressed);
    *uncompressed = 0;
    if (trailerLength > size)
        return false;
    // The trailer is the last trailerLength bytes of the data. The test above keeps this start
    // inside the buffer.
    const auto* p = static_cast<const uint8_t*>(data) + (size - trailerLength);
    uint32_t remaining = trailerLength;
    while (remaining) {
        TrailerRecord record;
        if (remaining < sizeof(record))
            return false;
        memcpy(&record, p, sizeof(record));
        // The length includes the record's own header. The lower bound makes the loop advance each
        // time, and the upper one keeps it inside the trailer.
        if (record.length < sizeof(record) || record.length > remaining)
            return false;
        if (record.type == TRAILER_UNCOMPRESSED_SIZE) {
            if (record.length != 8)
                return false;
            memcpy(uncompressed, p + sizeof(record), sizeof(uint32_t));
        } else if (record.type >= 0x8000) {
            // Unknown types from 0x8000 on make the trailer fail, while unknown ones below that
            // are skipped by their length.
            return false;
        }
        // A trailer of 20 bytes with records of 12 and 8 leaves 8 and then 0, which ends the loop.
        p += record.length;
        remaining -= record.length;
    }
    // An empty trailer is valid and leaves the size at 0. After a failure the output may already
    // hold a value from an earlier record, so it counts only together with true.
    return true;
}
