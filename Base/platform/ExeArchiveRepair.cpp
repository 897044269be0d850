// Opening, checking, repairing and creating an archive.
//
// A damaged header (bad magic, size, block size or CRC in the bytes that are
// never rewritten) does not wipe the archive: the file is scanned for table
// copies as for any other damage (block size 512, the size every archive of
// this client has), and when one loads, the header is rebuilt pointing at it.
// Only a file with no intact table copy becomes a new, empty archive.
//
// A read that fails (an I/O error, not damage) yields zero bytes as any
// short read does, but it is remembered: a repair that met one is abandoned
// before it drops files or commits, and the open is refused instead of
// replacing the file with a new archive.

#include "Base/platform/ExeArchiveRepair.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/Crc.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr uint32_t kChunk = 0x100000;   // scan and verify read in chunks of 1 MiB
constexpr uint32_t kEntrySize = sizeof(MftEntry);

// A read that fails or comes short yields zero bytes.
void ReadAt(ExeArchive* store, void* buffer, uint64_t offset, uint32_t size) {
    if (size && !store->io.readSync(store->user, buffer, offset, size)) {
        memset(buffer, 0, size);
        store->readFailed = 1;
    }
}

bool InFile(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

uint32_t HeaderCrc(const ArchiveHeader& header) {
    return CrcCompute(0, &header, 12);
}

bool IsPowerOfTwo(uint32_t value) {
    return value && !(value & (value - 1));
}

// Entries 1-3 describe the header, the directory and the table itself.
bool IsSystemEntry(const MftEntry& entry) {
    return entry.trailerLength == 0 && (entry.flags & (MFT_FLAG_USED | MFT_FLAG_HEAD)) == (MFT_FLAG_USED | MFT_FLAG_HEAD) &&
           entry.stream == 0 && entry.next == 0;
}

// The first 16 entries: table head, system entries and their places.
bool CheckFixedEntries(const ExeArchive* store, uint64_t offset, uint32_t size) {
    const MftHead head = ExeArchiveMftGetHead(store);
    if (head.magic != ARCHIVE_MFT_MAGIC || head.zero != 0 || head.count != size / kEntrySize)
        return false;
    for (uint32_t i = MFT_INDEX_HEADER; i <= MFT_INDEX_TABLE; ++i)
        if (!IsSystemEntry(store->mft[i]))
            return false;
    const MftEntry& header = store->mft[MFT_INDEX_HEADER];
    const MftEntry& table = store->mft[MFT_INDEX_TABLE];
    return header.offset == 0 && header.size == ARCHIVE_HEADER_SIZE && table.offset == offset && table.size == size;
}

// Every extent block-aligned and inside the file; trailers within their extents.
bool CheckExtents(const ExeArchive* store, uint64_t fileSize) {
    for (uint32_t i = 0; i < store->mft.Count(); ++i) {
        const MftEntry& entry = store->mft[i];
        if (!entry.size)
            continue;
        if (entry.offset % store->blockSize || !InFile(entry.offset, entry.size, fileSize))
            return false;
        if (i >= MFT_FIRST_FILE && entry.trailerLength > entry.size)
            return false;
    }
    return true;
}

// Chains: every used file entry's next is 0 or a used non-head entry in
// 16..N-1 that no other entry links to, and every used entry is reached from
// an entry nothing links to (so no chain has a cycle and no two files share
// an entry). Linear in N, so a damaged table cannot make the check slow.
// Stricter than the design's check on purpose: a table that fails it is
// only rescanned, never trusted (docs/deviations.md).
bool CheckChains(const ExeArchive* store) {
    const uint32_t count = store->mft.Count();
    TArray<uint8_t> linked;
    linked.GrowZero(count);
    for (uint32_t i = MFT_FIRST_FILE; i < count; ++i) {
        const MftEntry& entry = store->mft[i];
        if (!(entry.flags & MFT_FLAG_USED) || !entry.next)
            continue;
        const uint32_t next = entry.next;
        if (next < MFT_FIRST_FILE || next >= count || next == i)
            return false;
        const MftEntry& member = store->mft[next];
        if (!(member.flags & MFT_FLAG_USED) || (member.flags & MFT_FLAG_HEAD) || linked[next])
            return false;
        linked[next] = 1;
    }
    TArray<uint8_t> visited;
    visited.GrowZero(count);
    for (uint32_t i = MFT_FIRST_FILE; i < count; ++i) {
        if (!(store->mft[i].flags & MFT_FLAG_USED) || linked[i])
            continue;
        for (uint32_t index = i; index; index = store->mft[index].next) {
            if (visited[index])
                return false;
            visited[index] = 1;
        }
    }
    for (uint32_t i = MFT_FIRST_FILE; i < count; ++i)
        if ((store->mft[i].flags & MFT_FLAG_USED) && !visited[i])
            return false;
    return true;
}

bool HasUsedFileEntry(const ExeArchive* store) {
    return ExeArchiveMftNextUsed(store, 0, false) != 0;
}

// Loads the directory the loaded table describes (an empty one when no file
// entry is in use).
bool LoadDirectoryOfTable(ExeArchive* store) {
    if (!HasUsedFileEntry(store)) {
        ExeArchiveDirReset(store);
        return true;
    }
    const MftEntry dir = store->mft[MFT_INDEX_DIRECTORY];
    if (!dir.size || dir.trailerLength)
        return false;
    return ExeArchiveLoadDirectory(store, dir.offset, dir.size, dir.crc);
}

bool LoadTableAndDirectory(ExeArchive* store, uint64_t offset, uint32_t size, uint64_t fileSize,
                           uint32_t* generation) {
    return ExeArchiveLoadMft(store, offset, size, fileSize, generation) && LoadDirectoryOfTable(store);
}

// A slot whose head lies past the table: it names nothing that exists.
struct StraySlot {
    uint32_t head;
    uint32_t slot;
};

// Merges the heads the directory names with the used heads of the table,
// both ascending, and corrects each disagreement.
void Reconcile(ExeArchive* store, TArray<StraySlot>* strays) {
    std::sort(strays->begin(), strays->end(), [](const StraySlot& a, const StraySlot& b) {
        return a.head != b.head ? a.head < b.head : a.slot < b.slot;
    });
    uint32_t named = 1;    // next directory head to look at (groups are indexed by head)
    uint32_t used = ExeArchiveMftNextUsed(store, 0, true);
    auto nextNamed = [store](uint32_t from) {
        for (uint32_t h = from; h < store->dir.groups.Count(); ++h)
            if (store->dir.groups[h].count)
                return h;
        return 0u;
    };
    named = nextNamed(named);
    while (named || used) {
        if (named && (!used || named < used)) {
            LogMsgW(LOG_LEVEL_ERROR, u"Entry %u exists in directory but not mft", named);
            ExeArchiveDirRemoveGroup(store, named);
            named = nextNamed(named + 1);
        } else if (used && (!named || used < named)) {
            LogMsg(LOG_LEVEL_ERROR, "Entry %u exists in mft but not directory", used);
            const uint32_t next = ExeArchiveMftNextUsed(store, used, true);
            ExeArchiveMftDeleteFile(store, used);
            used = next;
        } else {
            named = nextNamed(named + 1);
            used = ExeArchiveMftNextUsed(store, used, true);
        }
    }
    // Heads past the table come after every head the table has.
    for (uint32_t i = 0; i < strays->Count();) {
        const uint32_t head = (*strays)[i].head;
        LogMsgW(LOG_LEVEL_ERROR, u"Entry %u exists in directory but not mft", head);
        for (; i < strays->Count() && (*strays)[i].head == head; ++i) {
            const uint32_t slot = (*strays)[i].slot;
            // The last slot is dropped, any other stacked as free.
            store->dir.slots[slot] = DirEntry{0, 0};
            if (slot + 1 == store->dir.slots.Count())
                store->dir.slots.Shrink(slot);
            else
                store->dir.freeSlots.Add(slot);
        }
    }
}

// The progress of one repair: current step i of total.
struct Progress {
    ExeArchiveProgress callback;
    uint32_t current;
    uint32_t total;

    void Report() {
        ED_ASSERT_MSG(current < total, "repair progress overran");
        if (callback)
            callback(current, total);
        ++current;
    }
};

// CRC-32 of an entry's stored bytes, read in chunks of at most 1 MiB; 0 for
// an empty extent or one that passes the file's end.
uint32_t ExtentCrc(ExeArchive* store, const MftEntry& entry, uint64_t fileSize, uint8_t* buffer) {
    if (!entry.size || !InFile(entry.offset, entry.size, fileSize))
        return 0;
    uint32_t crc = 0;
    for (uint32_t done = 0; done < entry.size;) {
        const uint32_t chunk = entry.size - done < kChunk ? entry.size - done : kChunk;
        ReadAt(store, buffer, entry.offset + done, chunk);
        crc = CrcCompute(crc, buffer, chunk);
        done += chunk;
    }
    return crc;
}

// Drops the file an entry belongs to: the whole chain and every id of its
// head. An entry that no chain from a head reaches is dropped with the
// chain it hangs in (no id names it, so nothing else is lost).
void DropFileOf(ExeArchive* store, uint32_t index, const TArray<uint32_t>& previous) {
    uint32_t top = index;
    while (!(store->mft[top].flags & MFT_FLAG_HEAD)) {
        const uint32_t before = top < previous.Count() ? previous[top] : 0;
        if (!before || !(store->mft[before].flags & MFT_FLAG_USED) || store->mft[before].next != top) {
            for (uint32_t i = top; i;) {
                const uint32_t next = store->mft[i].next;
                ExeArchiveMftDeleteEntry(store, i);
                i = next;
            }
            return;
        }
        top = before;
    }
    ExeArchiveDirRemoveGroup(store, top);
    ExeArchiveMftDeleteFile(store, top);
}

// Checks every used file entry's stored bytes against its CRC and drops the
// files that fail, reporting progress for steps F..T-1.
void Verify(ExeArchive* store, uint64_t fileSize, Progress* progress, uint32_t scanSteps, uint8_t* buffer) {
    const uint32_t count = store->mft.Count();
    const uint32_t verifySteps = progress->total - scanSteps;
    TArray<uint32_t> previous;
    previous.GrowZero(count);
    for (uint32_t i = MFT_FIRST_FILE; i < count; ++i)
        if ((store->mft[i].flags & MFT_FLAG_USED) && store->mft[i].next)
            previous[store->mft[i].next] = i;
    for (uint32_t i = MFT_FIRST_FILE; i < store->mft.Count(); ++i) {
        if (!(store->mft[i].flags & MFT_FLAG_USED))
            continue;
        if (uint64_t(i) * 0x10000 / count >= uint64_t(progress->current - scanSteps) * 0x10000 / verifySteps)
            progress->Report();
        const MftEntry entry = store->mft[i];
        if (ExtentCrc(store, entry, fileSize, buffer) != entry.crc)
            DropFileOf(store, i, previous);
    }
}

// A header for the table now loaded (used when the file's own is damaged).
void RebuildHeader(ExeArchive* store) {
    ArchiveHeader& header = store->header;
    header = ArchiveHeader{};
    header.magic = ARCHIVE_MAGIC;
    header.headerSize = ARCHIVE_HEADER_SIZE;
    header.blockSize = store->blockSize;
    header.headerCrc = HeaderCrc(header);
    header.mftOffset = store->mft[MFT_INDEX_TABLE].offset;
    header.mftSize = store->mft[MFT_INDEX_TABLE].size;
}

}  // namespace

bool ExeArchiveCheckHeader(ExeArchive* store, uint64_t fileSize, bool* needsRepair) {
    ED_ASSERT(store && needsRepair);
    *needsRepair = false;
    if (fileSize < ARCHIVE_HEADER_SIZE)
        return false;
    ArchiveHeader& header = store->header;
    ReadAt(store, &header, 0, sizeof(header));
    const bool valid = header.magic == ARCHIVE_MAGIC && header.headerSize >= ARCHIVE_HEADER_SIZE &&
                       IsPowerOfTwo(header.blockSize) && header.blockSize <= ARCHIVE_MAX_BLOCK_SIZE &&
                       header.headerCrc == HeaderCrc(header);
    if (!valid) {
        header.blockSize = ARCHIVE_BLOCK_SIZE;
        store->blockSize = ARCHIVE_BLOCK_SIZE;
        return false;
    }
    store->blockSize = header.blockSize;
    *needsRepair = !InFile(header.mftOffset, header.mftSize, fileSize) || (header.flags & ARCHIVE_FLAG_CORRUPT);
    header.flags &= ~uint32_t(ARCHIVE_FLAG_PENDING | ARCHIVE_FLAG_CORRUPT);
    return true;
}

bool ExeArchiveLoadMft(ExeArchive* store, uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* generation) {
    ED_ASSERT(store && generation);
    if (size % kEntrySize || size / kEntrySize < MFT_MIN_ENTRIES || !InFile(offset, size, fileSize))
        return false;
    if (size > MEM_MAX_ALLOC)
        return false;
    const uint32_t count = size / kEntrySize;
    store->freeEntries.Shrink(0);
    store->mft.Grow(MFT_MIN_ENTRIES, MFT_MIN_ENTRIES);
    ReadAt(store, store->mft.Data(), offset, MFT_MIN_ENTRIES * kEntrySize);
    if (!CheckFixedEntries(store, offset, size))
        return false;
    if (count > MFT_MIN_ENTRIES) {
        store->mft.Grow(count, count);
        ReadAt(store, store->mft.Data() + MFT_MIN_ENTRIES, offset + MFT_MIN_ENTRIES * kEntrySize,
               size - MFT_MIN_ENTRIES * kEntrySize);
    }
    if (ExeArchiveTableCrc(store->mft.Data(), count) != store->mft[MFT_INDEX_TABLE].crc)
        return false;
    if (!CheckExtents(store, fileSize) || !CheckChains(store))
        return false;
    for (uint32_t i = MFT_FIRST_FILE; i < count; ++i)
        if (!(store->mft[i].flags & MFT_FLAG_USED))
            store->freeEntries.Add(i);
    if (!ExeArchiveBuildMap(store, fileSize))
        return false;
    *generation = ExeArchiveMftGetHead(store).generation;
    return true;
}

bool ExeArchiveLoadDirectory(ExeArchive* store, uint64_t offset, uint32_t size, uint32_t crc) {
    ED_ASSERT(store);
    ExeArchiveDirReset(store);
    if (size % sizeof(DirEntry) || size > MEM_MAX_ALLOC || !InFile(offset, size, store->fileSize))
        return false;
    ExeArchiveDir* dir = &store->dir;
    const uint32_t slotCount = size / sizeof(DirEntry);
    dir->slots.Grow(slotCount, slotCount);
    ReadAt(store, dir->slots.Data(), offset, size);
    if ((size ? CrcCompute(0, dir->slots.Data(), size) : 0) != crc)
        return false;
    // No id may occur twice among the slots that name a head.
    TArray<uint32_t> ids;
    for (const DirEntry& slot : dir->slots)
        if (slot.fileId && int32_t(slot.head) > 0)
            ids.Add(slot.fileId);
    std::sort(ids.begin(), ids.end());
    for (uint32_t i = 1; i < ids.Count(); ++i)
        if (ids[i] == ids[i - 1])
            return false;
    for (uint32_t i = 0; i < slotCount; ++i)
        if (!dir->slots[i].fileId)
            dir->freeSlots.Add(i);
    ExeArchiveDirSize(store, slotCount);
    // Heads inside the table are indexed; the ones past it cannot name a
    // file and are only noted, so a damaged head never sizes an array.
    const uint32_t count = store->mft.Count();
    TArray<StraySlot> strays;
    for (uint32_t i = 0; i < slotCount; ++i) {
        const DirEntry slot = dir->slots[i];
        if (!slot.fileId || int32_t(slot.head) <= 0)
            continue;
        if (slot.head < count)
            ExeArchiveDirInsert(store, slot.fileId, i, slot.head);
        else
            strays.Add(StraySlot{slot.head, i});
    }
    Reconcile(store, &strays);
    return true;
}

bool ExeArchiveRepair(ExeArchive* store, uint64_t fileSize, bool writable, ExeArchiveProgress progress) {
    ED_ASSERT(store);
    bool needsRepair = false;
    const bool headerValid = ExeArchiveCheckHeader(store, fileSize, &needsRepair);
    if (!headerValid && fileSize < ARCHIVE_HEADER_SIZE)
        return false;
    // Fast path: the header's table and its directory.
    bool loaded = false;
    if (headerValid && store->header.mftSize) {
        uint32_t generation = 0;
        loaded = LoadTableAndDirectory(store, store->header.mftOffset, store->header.mftSize, fileSize, &generation);
    }
    if (loaded && !needsRepair)
        return true;

    LogMsg(LOG_LEVEL_WARNING, "Repairing corrupt archive");
    ED_ASSERT(kChunk % store->blockSize == 0);
    // One buffer for the scan and the verify pass; no read is longer than
    // the file, so a small file needs no full 1 MiB.
    uint8_t* buffer = static_cast<uint8_t*>(MEM_ALLOC(fileSize < kChunk ? size_t(fileSize) + 1 : kChunk, 0));
    const uint32_t chunks = uint32_t((fileSize + kChunk - 1) / kChunk);
    const uint32_t scanSteps = loaded ? 0 : chunks;
    const uint32_t verifySteps = chunks > 10 ? chunks : 10;
    Progress steps{progress, 0, scanSteps + verifySteps};

    if (!loaded) {
        // Scan every block-aligned position for a table copy; the newest
        // generation (as a serial number) that loads with its directory wins.
        bool found = false;
        uint64_t bestOffset = 0, lastTried = 0;
        uint32_t bestSize = 0, bestGeneration = 0;
        for (uint64_t start = 0; start < fileSize; start += kChunk) {
            steps.Report();
            const uint32_t length = fileSize - start < kChunk ? uint32_t(fileSize - start) : kChunk;
            ReadAt(store, buffer, start, length);
            for (uint32_t at = 0; at + kEntrySize <= length; at += store->blockSize) {
                MftHead head;
                memcpy(&head, buffer + at, sizeof(head));
                if (head.magic != ARCHIVE_MFT_MAGIC || head.zero != 0 || head.count < MFT_MIN_ENTRIES ||
                    head.count > 0xFFFFFFFFu / kEntrySize)
                    continue;
                const uint64_t offset = start + at;
                const uint32_t size = head.count * kEntrySize;
                lastTried = offset;
                uint32_t generation = 0;
                if (!LoadTableAndDirectory(store, offset, size, fileSize, &generation))
                    continue;
                if (!found || int32_t(generation - bestGeneration) > 0) {
                    found = true;
                    bestOffset = offset;
                    bestSize = size;
                    bestGeneration = generation;
                }
            }
        }
        // The best copy is reloaded when another was tried after it. It loaded
        // from the same bytes before, so this fails only when the file changed
        // under us or a read failed: then the archive is refused.
        uint32_t generation = 0;
        if (found && lastTried != bestOffset &&
            !LoadTableAndDirectory(store, bestOffset, bestSize, fileSize, &generation)) {
            LogMsg(LOG_LEVEL_WARNING, "Archive table at %llu could not be read again", (unsigned long long)bestOffset);
            found = false;
        }
        if (!found) {
            MemFree(buffer);
            return false;
        }
        if (!headerValid)
            RebuildHeader(store);
    }

    Verify(store, fileSize, &steps, scanSteps, buffer);
    steps.current = steps.total;
    if (progress)
        progress(steps.total, steps.total);
    MemFree(buffer);
    if (store->readFailed)
        return false;   // files may have been dropped for a read error: keep nothing

    if (writable) {
        if (!headerValid) {
            // The header's fixed bytes were damaged: write it whole once,
            // pointing at the table copy just loaded (intact on disk).
            store->io.writeSync(store->user, &store->header, 0, sizeof(store->header));
        }
        ExeArchiveBeginChange(store);
        ExeArchiveCommit(store);
    }
    return true;
}

void ExeArchiveNew(ExeArchive* store) {
    ED_ASSERT(store && store->io.writeSync);
    store->blockSize = ARCHIVE_BLOCK_SIZE;
    store->header = ArchiveHeader{};
    store->header.blockSize = ARCHIVE_BLOCK_SIZE;
    // The table: head, the three system entries, twelve reserved.
    store->mft.Shrink(0);
    store->mft.GrowZero(MFT_MIN_ENTRIES);
    ExeArchiveMftSetHead(store, MftHead{ARCHIVE_MFT_MAGIC, 0, 0, MFT_MIN_ENTRIES, 0});
    for (uint32_t i = MFT_INDEX_HEADER; i <= MFT_INDEX_TABLE; ++i)
        store->mft[i].flags = MFT_FLAG_USED | MFT_FLAG_HEAD;
    store->freeEntries.Shrink(0);
    const bool mapped = ExeArchiveBuildMap(store, 0);   // nothing to map yet: cannot fail
    ED_ASSERT(mapped);
    // The header, pending until the first commit completes.
    ArchiveHeader& header = store->header;
    header.magic = ARCHIVE_MAGIC;
    header.headerSize = ARCHIVE_HEADER_SIZE;
    header.headerCrc = HeaderCrc(header);
    header.flags = ARCHIVE_FLAG_PENDING;
    ExeArchiveMftSetExtent(store, MFT_INDEX_HEADER, ARCHIVE_HEADER_SIZE, 0, 0);
    store->io.writeSync(store->user, &header, 0, sizeof(header));
    ExeArchiveDirReset(store);
    store->changed = 1;
    ExeArchiveCommit(store);
}

ExeArchive* ExeArchiveCreate(bool writable, uint64_t fileSize, const ExeArchiveIo* io, ExeArchiveProgress progress,
                             void* user) {
    ED_ASSERT(io && io->readSync && io->readAsync);
    ExeArchiveIo callbacks = *io;
    if (writable) {
        ED_ASSERT(io->commitFlush && io->barrier && io->writeAsync && io->writeSync);
    } else {
        callbacks.commitFlush = nullptr;
        callbacks.barrier = nullptr;
        callbacks.writeAsync = nullptr;
        callbacks.writeSync = nullptr;
    }
    ExeArchive* store = ExeArchiveAllocStore(&callbacks, user, fileSize);
    if (ExeArchiveRepair(store, fileSize, writable, progress))
        return store;
    if (store->readFailed) {
        LogMsg(LOG_LEVEL_WARNING, "Archive could not be read");
    } else if (writable) {
        ExeArchiveNew(store);
        return store;
    }
    ExeArchiveDestroy(store);
    return nullptr;
}
