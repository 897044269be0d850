// GmCtlTextureCache: the icon texture cache. One texture per icon file id,
// shared by every control that shows the icon; an icon a control shows is
// locked, unlocked icons stay until a trim frees them, least recently used
// first.
//
// Invariants: an entry with a non-zero lock count is never freed; the cache
// is destroyed only when every lock count is 0. The Hash's ordered list is
// the recency list (head = least recently used). Main thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrTypes.h"

// The format every later load is converted to (pixel format of the image
// layer's table, size).
struct CTextureCacheFormat {
    uint32_t format;
    uint32_t width;
    uint32_t height;
};

struct CTextureCacheEntry {
    uint32_t fileId;          // first word: the Hash key (HashFind)
    HashEntry link;           // hash value, recency link, bucket link
    HGrTexture texture;       // owned
    uint32_t lockCount;
};

class CTextureCache {
public:
    CTextureCache();
    ~CTextureCache();
    CTextureCache(const CTextureCache&) = delete;
    CTextureCache& operator=(const CTextureCache&) = delete;

    // Finds or loads the icon and locks it once more; with an out pointer,
    // stores a new handle to its texture (the caller closes it) and marks
    // the entry most recently used.
    void Acquire(uint32_t fileId, HGrTexture* texture);
    // A new handle to a cached, locked icon's texture; marks it most recently used.
    void GetTexture(uint32_t fileId, HGrTexture* texture);
    // Unlocks a cached icon once; it stays cached.
    void Release(uint32_t fileId);
    // Loads the icon unlocked when it is not cached; a cached entry is
    // left as it is. Returns non-zero.
    uint32_t Preload(uint32_t fileId);
    // Frees unlocked entries from the least recently used end until at
    // most limit remain or none is left to free.
    void Trim(uint32_t limit);
    // Sets (or with null clears) the format of later loads.
    void SetConvertFormat(const CTextureCacheFormat* format);

    uint32_t Count() const { return count; }
    // The entries; the ordered list is the recency order (least recently used first).
    const Hash& Entries() const { return entries; }
    // The lock count of a cached icon, 0 when not cached.
    uint32_t LockCount(uint32_t fileId) const;

private:
    CTextureCacheEntry* Find(uint32_t fileId) const;
    CTextureCacheEntry* Create(uint32_t fileId);
    void Touch(CTextureCacheEntry* entry);
    void Free(CTextureCacheEntry* entry);

    Hash entries;
    uint32_t count = 0;
    CTextureCacheFormat* convert = nullptr;
};
