// UiIcon: see the header.
//
// Each cache is a hash from the 32-bit key (hashed with the run-time
// library's byte hash over the key's four bytes) to a node of a list kept
// in order of use, least recent first. A lookup that misses makes the
// texture with the cache's creation operation and adds it at the recent
// end; when the cache then holds more than its capacity the least recently
// used entry is destroyed (its texture closed). A hit moves the entry to the
// recent end. Lookups and evictions never search the list.
//
// The item and PvP caches' creation operations and getters are in
// UiIconItem.cpp, so that this module does not need the item client.
//
// Nothing here is left to static destruction: UiIconReleaseAll closes every
// texture while the graphics engine runs; the caches themselves are made on
// first use and never destroyed, so no destructor runs at exit.
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/UiCtl/UiIconInt.h"

#include <list>
#include <unordered_map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

constexpr uint32_t kCell = 56;
constexpr uint32_t kSkillTexFlags = 80;
constexpr uint32_t kEliteFlag = 0x4;

// Copy options of the image list: bit 1 the second layer, bit 0 blending.
constexpr uint32_t kCopyOver = 2;
constexpr uint32_t kCopyBlend = 3;

struct KeyHash {
    size_t operator()(uint32_t key) const { return HashKey32(key); }
};

class CIconCache {
public:
    explicit CIconCache(uint32_t capacity) : capacity_(capacity) {}

    // The key's texture (kept by the cache), made with make on a miss.
    HGrTexture Get(uint32_t key, uint32_t extra, UiIconMakeFn make)
    {
        const auto found = index_.find(key);
        if (found != index_.end()) {
            order_.splice(order_.end(), order_, found->second);
            return found->second->texture;
        }
        const HGrTexture texture = make(key, extra);
        order_.push_back(Entry{key, texture});
        index_.emplace(key, std::prev(order_.end()));
        if (order_.size() > capacity_) Destroy(order_.begin());
        return texture;
    }

    void Forget(uint32_t key)
    {
        const auto found = index_.find(key);
        if (found != index_.end()) Destroy(found->second);
    }

    void Clear()
    {
        while (!order_.empty()) Destroy(order_.begin());
    }

    uint32_t Count() const { return static_cast<uint32_t>(order_.size()); }

private:
    struct Entry {
        uint32_t key;
        HGrTexture texture;
    };

    void Destroy(std::list<Entry>::iterator entry)
    {
        HandleCloseSafe(entry->texture);
        index_.erase(entry->key);
        order_.erase(entry);
    }

    uint32_t capacity_;
    std::list<Entry> order_;
    std::unordered_map<uint32_t, std::list<Entry>::iterator, KeyHash> index_;
};

HGrTexture MakeSkill(uint32_t skill, uint32_t)
{
    return GrTextureLoad(UiCtlArtName(UiGetSkillImageId(skill)).text, kSkillTexFlags);
}

struct Caches {
    CIconCache item{UI_ICON_ITEM_CAPACITY};
    CIconCache pvpItem{UI_ICON_ITEM_CAPACITY};
    CIconCache pvpEntry{UI_ICON_ITEM_CAPACITY};
    CIconCache skill{UI_ICON_SKILL_CAPACITY};
    CIconCache& Of(uint32_t cache)
    {
        return cache == UI_ICON_CACHE_ITEM       ? item
               : cache == UI_ICON_CACHE_PVP_ITEM  ? pvpItem
               : cache == UI_ICON_CACHE_PVP_ENTRY ? pvpEntry
                                                  : skill;
    }
};

Caches& TheCaches()
{
    static Caches* const caches = new Caches;
    return *caches;
}

HFrameImageList g_overlay = 0;
HGrTexture g_noSkill = nullptr;

HGrTexture NoSkillTexture()
{
    if (g_noSkill == nullptr) g_noSkill = GrTextureLoad(UiCtlArtName(UI_ICON_ART_NO_SKILL).text, kSkillTexFlags);
    return g_noSkill;
}

void Overlay(HFrameImageList list, uint32_t cell, uint32_t overlay, uint32_t option)
{
    if (g_overlay == 0) {
        LogMsg(LOG_LEVEL_WARNING, "UiIcon: no overlay list for the icon borders");
        return;
    }
    FrImageListCopyCell(list, cell, g_overlay, overlay, option);
}

} // namespace

HGrTexture UiIconCacheLookup(uint32_t cache, uint32_t key, uint32_t extra, UiIconMakeFn make)
{
    return TheCaches().Of(cache).Get(key, extra, make);
}

HGrTexture UiIconGetSkillTexture(uint32_t skill)
{
    ED_ASSERT_MSG(skill != 0 && skill < CONST_SKILL_COUNT, "UiIcon: skill icon of a bad id");
    return TheCaches().skill.Get(skill, 0, MakeSkill);
}

void UiIconForget(uint32_t item) { TheCaches().item.Forget(item); }

void UiIconForgetAndAnnounce(uint32_t item)
{
    UiIconForget(item);
    // The record {item}: the readers (slots, bars, the trade cart) take the
    // argument as a pointer to it; the broadcast runs before this returns.
    const uint32_t record[1] = {item};
    FrUiBroadcast<UI_ICON_MSG_ITEM_FORGOTTEN>(record);
}

HFrameImageList UiIconCreateImageList(uint32_t flags)
{
    const uint32_t size[2] = {kCell, kCell};
    HFrameImageList list = 0;
    if ((flags & UI_ICON_LIST_COMPRESSED) != 0) {
        list = FrImageListCreateEx(IMG_FORMAT_DXT1, 7, 18, size);
        FrImageListAddLayer(list, IMG_FORMAT_ARGB_8888, 7, 18);
    } else {
        list = FrImageListCreateEx(IMG_FORMAT_DXTL, 0, 0x100000, size);
        FrImageListAddLayer(list, IMG_FORMAT_ARGB_8888, 7, 0);
    }
    // The sheets' materials sort first among the frame's content.
    FrImageListSetMaterialParams(list, 0, 0);
    return list;
}

void UiIconDrawSkill(HFrameImageList list, uint32_t cell, uint32_t skill, uint32_t flags)
{
    const uint32_t zero[2] = {0, 0};
    if ((flags & UI_ICON_PLACEHOLDER) != 0) {
        const HGrTexture placeholder = NoSkillTexture();
        if (placeholder != nullptr) FrImageListBlit(list, cell, placeholder, zero, 0, 0);
        Overlay(list, cell, UI_ICON_OVERLAY_NORMAL, kCopyOver);
    } else if (skill != 0) {
        const uint32_t inset[2] = {4, 4};
        const HGrTexture texture = UiIconGetSkillTexture(skill);
        if (texture != nullptr) FrImageListBlit(list, cell, texture, inset, 0, 0);
        Overlay(list, cell, UI_ICON_OVERLAY_NORMAL, kCopyOver);
        if ((ConstGetSkill(skill)->flags & kEliteFlag) != 0) Overlay(list, cell, UI_ICON_OVERLAY_ELITE, kCopyBlend);
    } else {
        Overlay(list, cell, UI_ICON_OVERLAY_EMPTY, kCopyOver);
    }
    if ((flags & UI_ICON_OVERLAY_4) != 0) Overlay(list, cell, UI_ICON_OVERLAY_EXTRA_B, kCopyBlend);
    if ((flags & UI_ICON_OVERLAY_3) != 0) Overlay(list, cell, UI_ICON_OVERLAY_EXTRA_A, kCopyBlend);
    if ((flags & UI_ICON_DIMMED) != 0) {
        float uvSize[2] = {}, uvOrigin[2] = {};
        const HGrTexture own = FrImageListExtractCell(list, cell, uvSize, uvOrigin);
        if (own == nullptr) return;
        GrTextureAdjust(own, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f);
        FrImageListBlit(list, cell, own, zero, 0, 0);
        HandleClose(own);
    }
}

void UiIconDrawTexture(HFrameImageList list, uint32_t cell, const char16_t* name)
{
    ED_ASSERT_MSG(name != nullptr && name[0] != 0, "UiIcon: icon texture without a name");
    const HGrTexture texture = GrTextureLoad(name, kSkillTexFlags);
    if (texture != nullptr) {
        const uint32_t zero[2] = {0, 0};
        FrImageListBlit(list, cell, texture, zero, 0, 0);
        HandleClose(texture);
    }
    Overlay(list, cell, UI_ICON_OVERLAY_NORMAL, kCopyOver);
}

void UiIconCreateOverlayList()
{
    ED_ASSERT_MSG(g_overlay == 0, "UiIcon: the overlay list is made twice");
    const uint32_t cell[2] = {kCell, kCell}, sheet[2] = {256, 128};
    g_overlay = FrImageListCreate(IMG_FORMAT_ARGB_8888, 7, 18, cell, sheet, UiCtlArtName(UI_ICON_ART_OVERLAY).text, 5);
}

HFrameImageList UiIconGetOverlayList() { return g_overlay; }

void UiIconReleaseAll()
{
    if (g_overlay != 0) HandleClose(g_overlay);
    g_overlay = 0;
    HandleCloseSafe(g_noSkill);
    g_noSkill = nullptr;
    Caches& caches = TheCaches();
    caches.item.Clear();
    caches.pvpItem.Clear();
    caches.pvpEntry.Clear();
    caches.skill.Clear();
}

uint32_t UiIconCacheCount(uint32_t cache) { return TheCaches().Of(cache).Count(); }
