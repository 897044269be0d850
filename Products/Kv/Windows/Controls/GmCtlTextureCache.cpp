// GmCtlTextureCache: see the header.
#include "Products/Kv/Windows/Controls/GmCtlTextureCache.h"

#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrTex2d.h"

namespace {
// Icons are loaded shared (0x20) with the interface art's flag (0x10).
constexpr uint32_t kLoadFlags = 0x30;
constexpr uint32_t kInitialBuckets = 8;
} // namespace

CTextureCache::CTextureCache()
{
    // The offset tells the hash where its link sits inside an entry, so moving that field needs no
    // change here.
    HashInit(&entries, int32_t(offsetof(CTextureCacheEntry, link)), kInitialBuckets);
    entries.maxBuckets = HASH_MAX_BUCKETS;
}

CTextureCache::~CTextureCache()
{
    // Free unlinks the entry it is given, so asking for the first one again walks the whole table.
    while (auto* entry = static_cast<CTextureCacheEntry*>(HashFirst(&entries))) {
        ED_ASSERT_MSG(entry->lockCount == 0, "icon cache destroyed with a locked icon");
        Free(entry);
    }
    ED_ASSERT_MSG(count == 0, "icon cache count out of step");
    MemFree(convert);
    HashDestroy(&entries);
}

CTextureCacheEntry* CTextureCache::Find(uint32_t fileId) const
{
    return static_cast<CTextureCacheEntry*>(HashFind(&entries, fileId));
}

uint32_t CTextureCache::LockCount(uint32_t fileId) const
{
    const CTextureCacheEntry* const entry = Find(fileId);
    return entry != nullptr ? entry->lockCount : 0;
}

CTextureCacheEntry* CTextureCache::Create(uint32_t fileId)
{
    // Zeroed memory gives the new entry a lock count of 0; Acquire adds the first lock itself, and
    // Preload leaves it unlocked.
    auto* const entry = static_cast<CTextureCacheEntry*>(MEM_ALLOC(sizeof(CTextureCacheEntry), MEM_FLAG_ZERO));
    entry->fileId = fileId;
    HashEntryInit(&entries, entry);

    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamName(fileId, 0, name);
    entry->texture = GrTextureLoad(name, kLoadFlags);
    if (convert != nullptr) {
        // Hold the icon in the device-friendly format: copy the loaded image
        // into a new texture of that format and keep only the copy.
        const ImgSize size = {convert->width, convert->height};
        HGrTexture converted = GrTextureCreate(ImgFormat(convert->format), &size, 0, kLoadFlags);
        const GrTexelPos origin = {0, 0};
        // The copy has to come before the loaded image's handle is closed below, since that image
        // is its source.
        GrTextureCopy(converted, &origin, entry->texture, 0);
        HandleCloseSafe(entry->texture);
        entry->texture = converted;
    }
    HashAdd(&entries, entry, HashKey32(fileId));
    ++count;
    return entry;
}

void CTextureCache::Touch(CTextureCacheEntry* entry)
{
    // Linking before null puts the entry at the tail of the ordered list, the end that Trim
    // reaches last.
    ListLink(&entries.all, entry, LIST_LINK_BEFORE, nullptr);
}

// Does not look at the lock count; the destructor and Trim check it before they call. The entry's
// memory is gone on return, so a caller that walks the list must fetch the next entry beforehand.
void CTextureCache::Free(CTextureCacheEntry* entry)
{
    HandleCloseSafe(entry->texture);
    HashRemove(&entries, entry);
    MemFree(entry);
    --count;
}

void CTextureCache::Acquire(uint32_t fileId, HGrTexture* texture)
{
    CTextureCacheEntry* entry = Find(fileId);
    if (entry == nullptr) entry = Create(fileId);
    ++entry->lockCount;
    // A caller that passes null only takes a lock, and an entry that was already cached keeps its
    // place in the recency order.
    if (texture != nullptr) {
        *texture = HandleDuplicate(entry->texture);
        Touch(entry);
    }
}

void CTextureCache::GetTexture(uint32_t fileId, HGrTexture* texture)
{
    CTextureCacheEntry* const entry = Find(fileId);
    ED_ASSERT_MSG(entry != nullptr, "icon not cached");
    ED_ASSERT_MSG(entry->lockCount != 0, "icon not locked");
    ED_ASSERT(texture != nullptr);
    *texture = HandleDuplicate(entry->texture);
    Touch(entry);
}

void CTextureCache::Release(uint32_t fileId)
{
    CTextureCacheEntry* const entry = Find(fileId);
    ED_ASSERT_MSG(entry != nullptr, "icon not cached");
    ED_ASSERT_MSG(entry->lockCount != 0, "icon released more often than locked");
    // Reaching 0 frees nothing and leaves the recency order alone; the entry merely becomes a
    // candidate for Trim.
    --entry->lockCount;
}

uint32_t CTextureCache::Preload(uint32_t fileId)
{
    if (Find(fileId) == nullptr) Create(fileId);
    return 1;
}

void CTextureCache::Trim(uint32_t limit)
{
    if (count <= limit) return;
    // With 103 entries and a limit of 100 the excess is 3, and the walk stops after three entries
    // are freed. Locked entries are passed over without lowering the excess, so the count can stay
    // above the limit when too few are unlocked.
    uint32_t excess = count - limit;
    auto* entry = static_cast<CTextureCacheEntry*>(HashFirst(&entries));
    while (entry != nullptr && excess != 0) {
        // Read before Free releases the entry that holds the link.
        auto* const next = static_cast<CTextureCacheEntry*>(HashNext(&entries, entry));
        if (entry->lockCount == 0) {
            Free(entry);
            --excess;
        }
        entry = next;
    }
}

void CTextureCache::SetConvertFormat(const CTextureCacheFormat* format)
{
    if (format == nullptr) {
        MemFree(convert);
        convert = nullptr;
        return;
    }
    // The buffer is allocated once and overwritten by later calls. It holds a copy, so the
    // caller's structure may go away after the call.
    if (convert == nullptr) convert = static_cast<CTextureCacheFormat*>(MEM_ALLOC(sizeof(CTextureCacheFormat), 0));
    *convert = *format;
}
