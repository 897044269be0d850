// UiIconInt: the icon caches' shared lookup, between UiIcon (the caches,
// the skill icons and the overlay list) and UiIconItem (the item and PvP
// icons, which need the item client and the model portraits).
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

// The caches, by number.
enum : uint32_t {
    UI_ICON_CACHE_ITEM = 0,
    UI_ICON_CACHE_PVP_ITEM = 1,
    UI_ICON_CACHE_PVP_ENTRY = 2,
    UI_ICON_CACHE_SKILL = 3,
};

// A cache's creation operation: a new texture for the key (extra: the
// caller's value).
using UiIconMakeFn = HGrTexture (*)(uint32_t key, uint32_t extra);

// The key's texture in the cache (kept by it; made with make on a miss,
// evicting the least recently used entry beyond the capacity).
HGrTexture UiIconCacheLookup(uint32_t cache, uint32_t key, uint32_t extra, UiIconMakeFn make);
