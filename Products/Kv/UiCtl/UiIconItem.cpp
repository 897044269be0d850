// UiIconItem: the item, PvP item and PvP entry icons: the caches' creation
// operations (model portraits through LoadUiTexture) and the getters, which
// hand the caller a new handle.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/UiCtl/UiIconInt.h"

namespace {

constexpr uint32_t kNamedModelFlag = 0x20000000;

// The item's portrait from its model block; an item the item client does
// not hold gets the loader's answer for an empty geometry.
HGrTexture MakeItem(uint32_t item, uint32_t)
{
    ItCliItemModel model{};
    if (!ItCliGetItemModel(item, &model)) LogMsg(LOG_LEVEL_ERROR, "UiIcon: item %u is not known", item);
    uint32_t dyes = 0;
    ItCliGetItemDyes(item, &dyes);
    return LoadUiTexture(model.model, model.flags, dyes & 0xFFFF, 0);
}

// The key holds the PvP item id in its low 16 bits and the caller's colour above.
HGrTexture MakePvpItem(uint32_t key, uint32_t colour)
{
    const ConstPvpItem* const record = ConstGetPvpItem(key & 0xFFFF);
    return LoadUiTexture(record->w[0], record->w[3] | kNamedModelFlag, colour & 0xFFFF, 0);
}

HGrTexture MakePvpEntry(uint32_t id, uint32_t)
{
    const ConstPvpItemEntry* const record = ConstGetPvpItemEntry(id);
    return LoadUiTexture(record->w[0], record->w[2] | kNamedModelFlag, 0, 0);
}

} // namespace

HGrTexture UiIconGetTexture(uint32_t item)
{
    ED_ASSERT_MSG(item != 0, "UiIcon: item icon of item 0");
    return HandleDuplicate(UiIconCacheLookup(UI_ICON_CACHE_ITEM, item, 0, MakeItem));
}

HGrTexture UiIconGetPvpItemTexture(uint32_t id, uint32_t iconParam)
{
    ED_ASSERT_MSG(id != 0 && id < CONST_PVP_ITEM_COUNT, "UiIcon: PvP item icon of a bad id");
    // One entry per PvP item and caller's colour: the colour tints the picture.
    const uint32_t key = id | (iconParam & 0xFFFF) << 16;
    return HandleDuplicate(UiIconCacheLookup(UI_ICON_CACHE_PVP_ITEM, key, iconParam, MakePvpItem));
}

HGrTexture UiIconGetPvpEntryTexture(uint32_t id)
{
    ED_ASSERT_MSG(id != 0 && id < CONST_PVP_ITEM_ENTRY_COUNT, "UiIcon: PvP entry icon of a bad id");
    return HandleDuplicate(UiIconCacheLookup(UI_ICON_CACHE_PVP_ENTRY, id, 0, MakePvpEntry));
}
