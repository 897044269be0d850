// The archive copy: moves the stored bytes of one archive's streams into
// another unchanged (no decompression, no recompression), skipping the files
// the destination already holds. The source is read front to back. Each
// file's streams arrive under a temporary id; only when its last stream has
// arrived intact does the file replace the destination's older version and
// take its ids. A file with a stream that failed its check keeps the
// destination's version, and no temporary id outlives the copy.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Base/platform/ExeFileInternal.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"

namespace {

constexpr uint32_t kTempBit = 0x80000000u;

bool ByIdThenStream(const ExeArchiveListRecord& a, const ExeArchiveListRecord& b)
{
    if (a.smallestId != b.smallestId)
        return a.smallestId < b.smallestId;
    return a.stream < b.stream;
}

bool ByOffset(const ExeArchiveListRecord& a, const ExeArchiveListRecord& b)
{
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return ByIdThenStream(a, b);
}

// Marks the streams to copy (EXE_FILE_COPY) and the last of each file
// (EXE_FILE_COPY_LAST, the one stored last) and returns the bytes to copy.
// Both lists are sorted by (smallest id, stream).
uint64_t Plan(TArray<ExeArchiveListRecord>* list, const TArray<ExeArchiveListRecord>& held)
{
    uint64_t total = 0;
    ExeArchiveListRecord* group = nullptr;
    uint32_t q = 0;
    for (ExeArchiveListRecord& p : *list) {
        p.flags = EXE_FILE_COPY;
        if (group == nullptr) {
            group = &p;
        } else if (group->largestId != p.largestId) {
            group->flags |= EXE_FILE_COPY_LAST;
            group = &p;
        } else if (p.offset > group->offset) {
            group = &p;
        }
        while (q < held.Count() && ByIdThenStream(held[q], p))
            ++q;
        if (q < held.Count() && !ByIdThenStream(p, held[q])) {
            p.flags = 0;
            if (p.largestId < held[q].largestId)
                group = nullptr;
            ++q;
        } else {
            total += p.size;
        }
    }
    if (group != nullptr)
        group->flags |= EXE_FILE_COPY_LAST;
    return total;
}

struct Copy {
    ExeFileArchive* source;
    ExeFileArchive* destination;
    std::unordered_set<uint32_t> sourceIds;           // every smallest and largest id listed
    std::unordered_map<uint32_t, uint32_t> temps;     // largest id -> temporary id
    std::unordered_set<uint32_t> usedTemps;
    std::unordered_set<uint32_t> written;             // temporary ids holding streams not yet linked
    std::unordered_set<uint32_t> failed;              // largest ids with a stream that could not be copied

    bool TempFree(uint32_t id) const
    {
        return !sourceIds.count(id) && !usedTemps.count(id) &&
               ExeArchiveDirLookup(ExeFileStoreOf(destination), id) == 0;
    }

    // The temporary id of a file: its largest id with bit 31 set, unless that
    // is the file's own id or another listed file's (then a free id with bit 31).
    uint32_t TempOf(uint32_t largest)
    {
        const auto found = temps.find(largest);
        if (found != temps.end())
            return found->second;
        uint32_t temp = largest | kTempBit;
        if (temp == largest || sourceIds.count(temp) || usedTemps.count(temp)) {
            temp = 0xFFFFFFFFu;
            while (!TempFree(temp))
                --temp;
            ED_ASSERT(temp & kTempBit);
        }
        temps.emplace(largest, temp);
        usedTemps.insert(temp);
        return temp;
    }

    // Copies stream s of the source file named a to the destination under
    // the file's temporary id; false when the source stream is missing or
    // failed its check.
    bool Stream(uint32_t a, uint8_t s)
    {
        ExeFileGuard guard;
        ExeFileThrottleWait();
        const uint32_t b = TempOf(a);
        uint32_t token = 0;
        if (!ExeFileLoadStream(source, a, s, &token))
            return false;
        uint32_t size = 0;
        uint32_t trailerLength = 0;
        ExeFileBuffer* const buffer = ExeFilePinStored(source, a, s, &size, &trailerLength);
        const bool ok = !buffer->invalid;
        if (ok) {
            if (!written.count(b)) {
                // Streams a cancelled copy left under this id are no part of the new file.
                if (ExeArchiveDirLookup(ExeFileStoreOf(destination), b) != 0)
                    ExeFileDeleteId(destination, b);
                written.insert(b);
            }
            ExeFileStoreStored(destination, b, s, ExeFileBufferData(buffer), size, trailerLength);
        }
        ExeFileBufferUnpin(buffer);
        ExeFileCloseStream(source, a, s, &token);
        return ok;
    }

    // The last stream of a file arrived: the copy replaces the destination's
    // version and takes the file's smallest and largest id.
    void Finish(const ExeArchiveListRecord& record)
    {
        ExeFileGuard guard;
        const uint32_t temp = TempOf(record.largestId);
        ExeArchive* const store = ExeFileStoreOf(destination);
        if (failed.count(record.largestId) || ExeArchiveDirLookup(store, temp) == 0) {
            LogMsg(LOG_LEVEL_ERROR, "Archive copy: file 0x%x is damaged in the source and was not copied", record.largestId);
            if (ExeArchiveDirLookup(store, temp) != 0)
                ExeFileDeleteId(destination, temp);
            written.erase(temp);
            return;
        }
        uint32_t smallest = 0;
        uint32_t largest = 0;
        while (ExeArchiveGetIdRange(store, record.smallestId, &smallest, &largest)) {
            ExeFileDeleteId(destination, largest);
            const uint32_t stale = largest | kTempBit;
            if (stale != largest && stale != temp && ExeArchiveDirLookup(store, stale) != 0)
                ExeFileDeleteId(destination, stale);
            if (largest == smallest)
                break;
        }
        ExeFileLinkId(destination, record.largestId, temp);
        ExeFileLinkId(destination, record.smallestId, temp);
        ExeFileDeleteId(destination, temp);
        written.erase(temp);
    }

    // Removes the streams left under temporary ids (a cancelled copy, or a
    // file whose last stream the destination already held).
    void Clean()
    {
        ExeFileGuard guard;
        ExeArchive* const store = ExeFileStoreOf(destination);
        for (const uint32_t temp : written) {
            if (ExeArchiveDirLookup(store, temp) != 0)
                ExeFileDeleteId(destination, temp);
        }
        written.clear();
    }
};

} // namespace

void ExeFileCopyArchive(ExeFileArchive* source, ExeFileArchive* destination, TArray<ExeArchiveListRecord>* list,
                        ExeFileCopyProgress progress, void* user, uint32_t* cancelled)
{
    ED_ASSERT(source != nullptr && destination != nullptr && source != destination);
    ED_ASSERT(list != nullptr && list->Count() != 0 && progress != nullptr && user != nullptr);
    ED_ASSERT(cancelled != nullptr);
    *cancelled = 0;
    Copy copy {source, destination, {}, {}, {}, {}, {}};
    uint64_t total = 0;
    {
        ExeFileGuard guard;
        TArray<ExeArchiveListRecord> held;
        ExeArchiveList(ExeFileStoreOf(destination), &held);
        std::sort(held.begin(), held.end(), ByIdThenStream);
        std::sort(list->begin(), list->end(), ByIdThenStream);
        total = Plan(list, held);
        held.Free();
        std::sort(list->begin(), list->end(), ByOffset);
        for (const ExeArchiveListRecord& record : *list) {
            copy.sourceIds.insert(record.smallestId);
            copy.sourceIds.insert(record.largestId);
        }
    }
    ExeFileSetAutoCommit(destination, false);
    ExeFileSetThrottle(EXE_FILE_COPY_THROTTLE);
    uint64_t copied = 0;
    uint64_t lastOffset = 0;
    for (const ExeArchiveListRecord& record : *list) {
        ED_ASSERT(record.offset >= lastOffset);
        lastOffset = record.offset;
        if (!(record.flags & EXE_FILE_COPY))
            continue;
        if (!copy.Stream(record.largestId, record.stream))
            copy.failed.insert(record.largestId);
        copied += record.size;
        if (progress(user, copied, total) == 0) {
            *cancelled = 1;
            break;
        }
        if (record.flags & EXE_FILE_COPY_LAST)
            copy.Finish(record);
    }
    copy.Clean();
    ExeFileSetThrottle(0);
    ExeFileSetAutoCommit(destination, true);
}
