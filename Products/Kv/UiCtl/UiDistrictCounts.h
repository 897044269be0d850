// UiDistrictCounts: for each (mission, region) the interface asks about, the
// 11 instance counts (one per district language) that the account server
// reports for that outpost. An answer older than 30 seconds is asked for
// again. Created and destroyed by the UI context. Main event context's
// thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"

// Counts per entry.
constexpr uint32_t UI_DISTRICT_COUNTS = 11;
// Broadcast when an answer arrived: {u32 mission, i32 region}.

// States of UiDistrictCountsGetState.
enum : uint32_t {
    UI_DISTRICT_NONE = 0,
    UI_DISTRICT_USABLE = 1,
    UI_DISTRICT_STALE = 2,
};

// Makes the empty list and registers for the session's answers (event type
// 30 of the current context); a second creation is a caller error.
void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
uint32_t UiDistrictCountsGetState(uint32_t mission, int32_t region);
// Count of a district language (index 0..10) of an existing entry.
uint32_t UiDistrictCountsGet(uint32_t mission, int32_t region, uint32_t index);
// Queries the server unless an answer is pending or at most 30 s old.
void UiDistrictCountsRequest(uint32_t mission, int32_t region);
// Forgets every entry (the district changed).
void UiDistrictCountsClear();
// Forgets the entries answered more than 300 s ago (a map connection ended).
void UiDistrictCountsExpire();
