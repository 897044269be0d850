// UiCtlDistrict: the district selector. A map exists on the servers as
// several copies (districts), named by map, territory (a server population),
// language and district number.
//
// - UiCtlDistrictProc, the district list: a one-line drop list (child 0) that
//   shows the current district and offers the other districts of its
//   territory and language, the other languages, the international territory
//   and an item that opens the district dialog (child 1). With style 0x800 it
//   asks for the travel itself after a confirmation (child 2) by broadcasting
//   UI_MSG_DISTRICT_TRAVEL; without it, it reports the choice to its parent
//   (notification 6 with a DistrictRecord). Its busy bits (counts asked,
//   travel under way, dialog open, confirmation open) keep the drop list
//   disabled while an asynchronous step runs.
// - UiCtlDistrictDlgProc, the district dialog (base UiCtlDlgProc): region,
//   language and district lists with accept and cancel buttons; it reports
//   64 (accepted, DistrictRecord), 65 (cancelled) and 66 (choice changed,
//   DistrictRecord) and destroys itself after 64 or 65.
//
// District records from the session that name no known territory or a
// district number of 4096 or more are logged and shown as the territory's
// any-district item. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// A district: map (877 none), territory (7 none), language (18 none),
// district number (-1 none, 0 any district).
struct DistrictRecord {
    uint32_t map;
    int32_t territory;
    uint32_t language;
    int32_t district;
    bool operator==(const DistrictRecord&) const = default;
};
static_assert(sizeof(DistrictRecord) == 16, "four words");

constexpr uint32_t DISTRICT_NO_MAP = 877;
constexpr int32_t DISTRICT_NO_TERRITORY = 7;
constexpr uint32_t DISTRICT_NO_LANGUAGE = 18;
constexpr int32_t DISTRICT_NO_NUMBER = -1;
// District numbers fit the item value's 12 bits.
constexpr int32_t DISTRICT_NUMBER_LIMIT = 4096;

// UI messages.

// Item kinds of the drop list's values.
enum : uint32_t {
    DISTRICT_ITEM_ANY = 0,      // a territory and language, any district
    DISTRICT_ITEM_DIALOG = 2,   // opens the district dialog
    DISTRICT_ITEM_ONE = 3,      // one district
};

// A drop-list item's value: bits 24-31 territory (signed), 16-23 language,
// 12-15 kind, 0-11 district number.
struct DistrictItem {
    int32_t territory;
    uint32_t language;
    uint32_t kind;
    uint32_t district;
    bool operator==(const DistrictItem&) const = default;
};
uint32_t DistrictItemValue(const DistrictItem& item);
DistrictItem DistrictItemDecode(uint32_t value);

// The dialog's region of a territory (0-6, -2); -1 for any other territory.
int32_t UiDistrictRegionOf(int32_t territory);
// The territory of a region and language choice; DISTRICT_NO_TERRITORY when
// there is none (region 3 with a language other than 1, 6 or 8).
int32_t UiDistrictTerritoryOf(int32_t region, uint32_t language);
// The language a player sees for a district of (territory, language).
uint32_t UiDistrictShownLanguage(int32_t territory, uint32_t language);

uint32_t UiCtlDistrictProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlDistrictDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
