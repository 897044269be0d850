// UiChSummary: the front end's character summary record over the summary
// codec (CharSummaryRead, CharSummaryWrite). The record keeps the codec's
// field widths; the packed form's reserved bits are the codec's business.
#include "Products/Kv/Ui/UiChSummary.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/CharSummary.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/CharData.h"

namespace {

// Converts between a character summary record, its packed bytes and live values. Decoding fills
// the record from a short form or through CharSummaryRead, and encoding copies it field by field
// into a CharSummaryFields for CharSummaryWrite; both use the same field pairing, so a change to
// one needs the same change in the other. UiChSummarySet merges live values into a record in
// place, and the getters read from it. The functions hold no state of their own: what persists is
// in the caller's record.
constexpr uint32_t kShortForm = 8;
constexpr uint32_t kMissionFlagNotRemembered = 0x400;

// Touches only the appearance and the place. Campaign, level, items, secondary profession and
// flags keep their earlier values, so a reused record needs UiChSummaryInit first if these should
// be defaults.
void ResetPlace(UiChSummary* s, uint32_t appearance)
{
    s->appearance = appearance;
    s->mapId = 0;
    s->districtCode = UI_CHSUMMARY_DISTRICT;
    std::memset(s->locationId, 0, sizeof s->locationId);
}

// Whether a map is remembered as the character's last place.
bool Remembered(uint32_t mapId)
{
    // The range test must come before the lookup: ids from CONST_MISSION_COUNT up are not passed
    // to ConstGetMission and count as remembered.
    if (mapId >= CONST_MISSION_COUNT) return true;
    return (ConstGetMission(mapId)->flags & kMissionFlagNotRemembered) == 0;
}

// Order matters: the same triples in another sequence count as different. The count is compared
// first, so the loop indexes both sides within bounds.
bool SameItems(const UiChSummary* s, const UiChSummaryLive* live)
{
    if (s->items.Count() != live->itemCount) return false;
    for (uint32_t i = 0; i < live->itemCount; ++i) {
        const UiChSummaryItem& e = s->items[i];
        if (e.item != live->items[i] || e.second != live->seconds[i] || e.third != live->thirds[i]) return false;
    }
    return true;
}

} // namespace

// Overwrites every field of the record, so nothing survives from an earlier character.
void UiChSummaryInit(UiChSummary* summary, uint32_t mapId)
{
    ED_ASSERT(summary != nullptr);
    summary->appearance = 0;
    summary->campaign = 1;
    std::memset(summary->locationId, 0, sizeof summary->locationId);
    summary->items.Shrink(0);
    summary->level = 0;
    summary->mapId = mapId;
    summary->districtCode = UI_CHSUMMARY_DISTRICT;
    summary->campaignFree = 0;
    summary->secondaryProfession = 0;
    summary->flag14 = 0;
}

uint32_t UiChSummaryDecode(UiChSummary* summary, uint32_t size, const void* data, uint32_t* error)
{
    ED_ASSERT(summary != nullptr && error != nullptr);
    *error = CHAR_SUMMARY_OK;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Only the first four of the eight bytes are read. They are copied with memcpy because the
    // packed data need not be aligned for a 32-bit read.
    if (size == kShortForm && bytes != nullptr) {
        uint32_t appearance = 0;
        std::memcpy(&appearance, bytes, 4);
        ResetPlace(summary, appearance);
        return 1;
    }
    // A single byte other than 0 is not this form and goes on to the codec.
    if (size == 1 && bytes != nullptr && bytes[0] == 0) {
        ResetPlace(summary, 0);
        return 1;
    }
    CharSummaryFields f{};
    // Null data are passed on with size 0, whatever size the caller gave, so the size never
    // promises bytes that are not there.
    if (CharSummaryRead(data != nullptr ? size : 0, data, &f, error) == 0) {
        UiChSummaryInit(summary, 0);
        return 0;
    }
    summary->appearance = f.valueC;
    summary->campaign = f.fieldE;
    std::memcpy(summary->locationId, f.valueD, sizeof summary->locationId);
    summary->level = f.fieldF;
    summary->mapId = f.valueA;
    summary->districtCode = f.valueB;
    summary->campaignFree = f.flagG;
    summary->secondaryProfession = f.fieldH;
    summary->flag14 = f.flagI;
    // Add appends, so the old items must go first or they would stay in front of the decoded ones.
    summary->items.Shrink(0);
    for (uint32_t i = 0; i < f.count; ++i) summary->items.Add(UiChSummaryItem{f.entryA[i], f.entryB[i], f.entryC[i]});
    return 1;
}

void UiChSummaryEncode(const UiChSummary* summary, Array* out)
{
    ED_ASSERT(summary != nullptr && out != nullptr);
    // The loop below writes the entry arrays up to this count with no bound of its own.
    ED_ASSERT(summary->items.Count() <= UI_CHSUMMARY_ITEMS);
    CharSummaryFields f{};
    f.valueC = summary->appearance;
    f.fieldE = summary->campaign;
    std::memcpy(f.valueD, summary->locationId, sizeof f.valueD);
    f.count = summary->items.Count();
    for (uint32_t i = 0; i < f.count; ++i) {
        f.entryA[i] = summary->items[i].item;
        f.entryB[i] = summary->items[i].second;
        f.entryC[i] = summary->items[i].third;
    }
    f.fieldF = summary->level;
    f.valueA = summary->mapId;
    f.valueB = summary->districtCode;
    f.flagG = summary->campaignFree;
    f.fieldH = summary->secondaryProfession;
    f.flagI = summary->flag14;
    CharSummaryWrite(&f, out);
}

uint32_t UiChSummarySet(UiChSummary* s, const UiChSummaryLive* live)
{
    ED_ASSERT(s != nullptr && live != nullptr);
    ED_ASSERT(live->itemCount <= UI_CHSUMMARY_ITEMS);
    ED_ASSERT(live->itemCount == 0 || (live->items != nullptr && live->seconds != nullptr && live->thirds != nullptr));
    // Without a location the live place fields are ignored, so they cannot make the record differ.
    const bool samePlace = live->hasLocation == 0 ||
                           (std::memcmp(s->locationId, live->locationId, sizeof s->locationId) == 0 &&
                            s->mapId == live->mapId && s->districtCode == live->districtCode);
    if (s->campaignFree == live->campaignFree && s->appearance == live->appearance && s->level == live->level &&
        s->campaign == live->campaign && s->secondaryProfession == live->secondaryProfession && samePlace &&
        SameItems(s, live))
        return 0;
    // Map id, location id and district code are stored together or not at all, so they always
    // describe one place. For a map with flag 0x400 the earlier place stays while the fields below
    // are still updated.
    if (live->hasLocation != 0 && Remembered(live->mapId)) {
        s->mapId = live->mapId;
        std::memcpy(s->locationId, live->locationId, sizeof s->locationId);
        s->districtCode = live->districtCode;
    }
    s->appearance = live->appearance;
    s->level = live->level;
    // The test groups as (campaignFree != 0 && campaign == 1). With campaignFree 1, campaign 1 is
    // stored as 0 and campaign 2 as 2; with campaignFree 0, campaign 1 stays 1.
    s->campaign = live->campaignFree != 0 && live->campaign == 1 ? 0 : live->campaign;
    s->secondaryProfession = live->secondaryProfession;
    s->campaignFree = live->campaignFree;
    s->flag14 = live->flag14;
    s->items.Shrink(0);
    // The values are copied, so the live arrays need to last only for this call.
    for (uint32_t i = 0; i < live->itemCount; ++i)
        s->items.Add(UiChSummaryItem{live->items[i], live->seconds[i], live->thirds[i]});
    return 1;
}

uint32_t UiChSummaryGetItem(const UiChSummary* summary, uint32_t index, uint32_t* item, uint32_t* second,
                            uint32_t* third)
{
    ED_ASSERT(summary != nullptr && item != nullptr && second != nullptr && third != nullptr);
    // The index is unsigned, so a negative value converted by a caller becomes huge and is refused
    // here too.
    if (index >= summary->items.Count()) {
        *item = *second = *third = 0;
        return 0;
    }
    const UiChSummaryItem& e = summary->items[index];
    *item = e.item;
    *second = e.second;
    *third = e.third;
    return 1;
}

uint32_t UiChSummaryGetProfession(const UiChSummary* summary)
{
    ED_ASSERT(summary != nullptr);
    return CharDataGetField(3, summary->appearance);
}

uint32_t UiChSummaryHasLocation(const UiChSummary* summary)
{
    ED_ASSERT(summary != nullptr);
    const uint32_t* l = summary->locationId;
    // ORing the words leaves 0 only if all four are 0: {0, 0, 4, 0} gives 4, hence 1.
    return (l[0] | l[1] | l[2] | l[3]) != 0 ? 1 : 0;
}
