// The character-selection store: the account's characters' summaries as the
// front end decoded them, and the own character's summary built from its
// live composite for the Game frame.
//
// A handle is 1 + the index of a slot; a slot is keyed by the character's
// name and decoded again on every lookup, since the list changes under the
// screens (renames, deletes, stored summaries). A summary whose data do not
// decode has no handle.
#include "Products/Kv/Ui/UiChSummaryStore.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Ui/UiChSummary.h"
#include "Products/Kv/Ui/UiNeighbours.h"

namespace {

struct Slot {
    char16_t name[20];
    UiChSummary summary;
};

std::vector<Slot>& Slots()
{
    static std::vector<Slot> slots;
    return slots;
}

const UiChSummary* Of(uint32_t handle)
{
    if (handle == 0 || handle > Slots().size()) return nullptr;
    return &Slots()[handle - 1].summary;
}

bool SameName(const char16_t* a, const char16_t* b) { return std::memcmp(a, b, 20 * sizeof(char16_t)) == 0; }

// Decodes a list entry into out; false (with a log line) when it does not decode.
bool DecodeEntry(const GcCharSummary* entry, UiChSummary* out)
{
    UiChSummaryInit(out, 0);
    uint32_t error = 0;
    // The list comes from the server: a size past the data is refused.
    if (entry->size > sizeof entry->data) {
        LogMsg(LOG_LEVEL_ERROR, "UiChSummary: character summary of %u bytes (at most 64)", entry->size);
        return false;
    }
    return UiChSummaryDecode(out, entry->size, entry->data, &error) != 0 && error == 0;
}

} // namespace

uint32_t UiChSummaryFind(const GcCharSummary* entry)
{
    if (entry == nullptr) return 0;
    char16_t name[20];
    std::memcpy(name, entry->name, sizeof name);
    name[19] = 0;
    std::vector<Slot>& slots = Slots();
    size_t i = 0;
    while (i < slots.size() && !SameName(slots[i].name, name)) ++i;
    if (i == slots.size()) {
        slots.emplace_back();
        std::memcpy(slots.back().name, name, sizeof name);
    }
    if (!DecodeEntry(entry, &slots[i].summary)) return 0;
    return uint32_t(i + 1);
}

uint32_t UiChSummaryGetField(uint32_t handle, uint32_t field, uint32_t index)
{
    const UiChSummary* s = Of(handle);
    if (s == nullptr) return 0;
    uint32_t item = 0, second = 0, third = 0;
    switch (field) {
    case UI_CHSUM_APPEARANCE: return s->appearance;
    case UI_CHSUM_PROFESSION: return UiChSummaryGetProfession(s);
    case UI_CHSUM_ITEM_COUNT: return s->items.Count();
    case UI_CHSUM_ITEM: UiChSummaryGetItem(s, index, &item, &second, &third); return item;
    case UI_CHSUM_ITEM_SECOND: UiChSummaryGetItem(s, index, &item, &second, &third); return second;
    case UI_CHSUM_ITEM_THIRD: UiChSummaryGetItem(s, index, &item, &second, &third); return third;
    case UI_CHSUM_COSTUME: return s->flag14;
    case UI_CHSUM_VALUE: return s->campaign;
    default: return 0;
    }
}

void UiChSummaryGetPlace(uint32_t handle, UiChSummaryPlace* out)
{
    std::memset(out, 0, sizeof *out);
    const UiChSummary* s = Of(handle);
    if (s == nullptr) return;
    std::memcpy(out->instance, s->locationId, sizeof out->instance);
    out->mission = s->mapId;
}

uint32_t UiChSummaryGetOwnParts(UiChSummaryParts* out)
{
    std::memset(out, 0, sizeof *out);
    CompositeEquipment equipment{};
    if (CompositeGetEquipment(nullptr, &equipment) == 0) return 0;
    out->itemCount = equipment.count < UI_CHSUMMARY_ITEMS ? equipment.count : UI_CHSUMMARY_ITEMS;
    for (uint32_t i = 0; i < out->itemCount; ++i)
        out->itemIsComposite[i] = uint8_t(CompositeIsItem(equipment.composites[i]));
    out->profession = CharDataGetField(3, equipment.appearance);
    return 1;
}

uint32_t UiChSummaryBuild(const UiChSummaryParts*, uint32_t map, uint32_t, uint8_t* data)
{
    CompositeEquipment equipment{};
    if (CompositeGetEquipment(nullptr, &equipment) == 0) return 0;
    // The stored summary of the current character keeps what the composite
    // does not know (campaign, level, professions, flags).
    GcCharSummary current{};
    GcGetCharacterByName(nullptr, &current);
    UiChSummary summary;
    if (!DecodeEntry(&current, &summary)) UiChSummaryInit(&summary, map);
    UiChSummaryLive live{};
    live.campaignFree = summary.campaignFree;
    live.hasLocation = 1;
    live.mapId = map;
    live.districtCode = UI_CHSUMMARY_DISTRICT;
    live.appearance = equipment.appearance;
    live.campaign = summary.campaign;
    live.itemCount = equipment.count < UI_CHSUMMARY_ITEMS ? equipment.count : UI_CHSUMMARY_ITEMS;
    live.items = equipment.composites;
    live.seconds = equipment.colours;
    live.thirds = equipment.dyes;
    live.secondaryProfession = summary.secondaryProfession;
    live.level = summary.level;
    live.flag14 = summary.flag14;
    UiChSummarySet(&summary, &live);
    TArray<uint8_t> packed;
    UiChSummaryEncode(&summary, &packed);
    if (packed.Count() > sizeof current.data) return 0;
    std::memcpy(data, packed.Data(), packed.Count());
    return packed.Count();
}
