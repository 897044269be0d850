// GmCtlSkImage: see the header.
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"

#include <cstdint>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Products/Kv/Windows/Controls/GmCtlTextureCache.h"

namespace {
CTextureCache* s_cache = nullptr;
uint32_t s_cacheRefs = 0;
} // namespace

CTextureCache* GmCtlSkCacheAcquire()
{
    if (s_cacheRefs == 0) {
        ED_ASSERT_MSG(s_cache == nullptr, "a second shared icon cache");
        void* const block = MEM_ALLOC(sizeof(CTextureCache), 0);
        s_cache = new (block) CTextureCache();
    }
    ++s_cacheRefs;
    return s_cache;
}

void GmCtlSkCacheRelease()
{
    ED_ASSERT_MSG(s_cacheRefs != 0, "shared icon cache released more often than acquired");
    if (--s_cacheRefs != 0) return;
    ED_ASSERT_MSG(s_cache != nullptr, "shared icon cache missing");
    s_cache->~CTextureCache();
    MemFree(s_cache);
    s_cache = nullptr;
}
