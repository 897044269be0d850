// UiChSummary: the character summary record of the front end. The account's
// character list carries up to 64 bytes of packed data per character (the
// codec of Products/Kv/Text/CharSummary.h, version 6); the front end decodes
// them into this record to draw a character (pre-game scene, selector
// portraits) and to describe it (the information panel, UiChInfo.h), and
// encodes a record of the live character into the same form.
//
// Two short forms exist besides the codec's: 8 bytes hold the appearance
// word alone, and one zero byte means no data. The packed data are outside
// data: a record that does not decode leaves the defaults and reports 0,
// never an assertion.
//
// The character-selection store (UiChSummaryStore.h, UiNeighbours.h) keeps
// the decoded records of the account's characters for the pre-game scene and
// the Game frame. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

// The district code of a record without one: the bytes "bwen".
constexpr uint32_t UI_CHSUMMARY_DISTRICT = 0x6E657762;
// Items of the packed form.
constexpr uint32_t UI_CHSUMMARY_ITEMS = 5;

struct UiChSummaryItem {
    uint32_t item;
    uint32_t second;
    uint32_t third;
};

struct UiChSummary {
    uint32_t appearance = 0;           // packed appearance word (field 3 profession, 6 sex)
    uint32_t campaign = 1;             // 0-15
    uint32_t locationId[4] = {};       // all zero: none
    TArray<UiChSummaryItem> items{21};
    uint32_t level = 0;                // 0-31
    uint32_t mapId = 0;                // 16 bits in the packed form
    uint32_t districtCode = UI_CHSUMMARY_DISTRICT;
    uint32_t campaignFree = 0;
    uint32_t secondaryProfession = 0;  // 0-15; 0 or above 10: none
    uint32_t flag14 = 0;
};

// The live values UiChSummarySet stores.
struct UiChSummaryLive {
    uint32_t campaignFree;
    uint32_t hasLocation;              // map id, district code and location id are given
    uint32_t mapId;
    uint32_t districtCode;
    uint32_t locationId[4];
    uint32_t appearance;
    uint32_t campaign;
    uint32_t itemCount;                // at most UI_CHSUMMARY_ITEMS
    const uint32_t* items;             // itemCount each (may be null when 0)
    const uint32_t* seconds;
    const uint32_t* thirds;
    uint32_t secondaryProfession;
    uint32_t level;
    uint32_t flag14;
};

// The defaults with a map id.
void UiChSummaryInit(UiChSummary* summary, uint32_t mapId);
// Fills the record from size bytes of packed data: 1 on success; 0 with the
// record back at its defaults (map id 0) when the data do not decode.
// *error (required) gets the codec's status (CHAR_SUMMARY_*, 0 when fine).
uint32_t UiChSummaryDecode(UiChSummary* summary, uint32_t size, const void* data, uint32_t* error);
// Appends the packed form (version 6) to out (a byte Array).
void UiChSummaryEncode(const UiChSummary* summary, Array* out);
// Stores live values: 0 when nothing changed, else 1. A map is remembered
// as the last place only above 876 or without mission flag 0x400; a
// campaign-free character given campaign 1 is stored with campaign 0.
uint32_t UiChSummarySet(UiChSummary* summary, const UiChSummaryLive* live);
// The item triple at index: 1, or 0 and zeros beyond the item count (the
// out pointers are required).
uint32_t UiChSummaryGetItem(const UiChSummary* summary, uint32_t index, uint32_t* item, uint32_t* second,
                            uint32_t* third);
// Field 3 of the appearance word.
uint32_t UiChSummaryGetProfession(const UiChSummary* summary);
// 1 when a word of the location id is not 0.
uint32_t UiChSummaryHasLocation(const UiChSummary* summary);
