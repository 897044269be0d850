// UiDistrictCounts: see the header.
#include "Products/Kv/UiCtl/UiDistrictCounts.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

constexpr uint32_t kPostedEvent = 30;
constexpr uint32_t kFreshMs = 30000;
constexpr uint32_t kExpireMs = 300000;
// Marks an entry without an answer; Age tests for it before doing any arithmetic on the time.
constexpr uint32_t kNever = 0xFFFFFFFF;
// Words of the posted event: code, key, size, then the answer record
// (result, server kind, mission, region, total, 11 counts).
constexpr uint32_t kWordCode = 0, kWordResult = 3, kWordMission = 5, kWordRegion = 6, kWordCounts = 8;
// 8 leading words and 11 counts make 19 words, so OnPosted ignores an event shorter than 76 bytes.
constexpr uint32_t kEventWords = kWordCounts + UI_DISTRICT_COUNTS;

// UiDistrictCountsRequest creates an entry and sets pending; OnPosted fills the counts, sets valid
// and clears pending. During a repeated query valid stays true, so the previous counts remain
// readable.
struct Entry {
    uint32_t mission;
    int32_t region;
    uint32_t counts[UI_DISTRICT_COUNTS];
    bool valid;
    bool pending;
    uint32_t time;   // ms of the last answer, kNever before the first
};

struct Counts {
    std::vector<Entry> entries;
};
Counts* g_counts = nullptr;

// The pointer leads into the vector and holds until an entry is added or removed. Requests search
// here before adding, which keeps each pair unique.
Entry* Find(uint32_t mission, int32_t region)
{
    if (g_counts == nullptr) return nullptr;
    for (Entry& e : g_counts->entries) {
        if (e.mission == mission && e.region == region) return &e;
    }
    return nullptr;
}

// Milliseconds since the answer; a never-answered entry counts from one
// millisecond before the clock's start.
uint64_t Age(const Entry& e, uint32_t now)
{
    if (e.time == kNever) return uint64_t(now) + 1;
    // Unsigned subtraction carries over a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. A
    // time slightly ahead of now comes out negative and counts as age 0.
    const int32_t d = int32_t(now - e.time);
    return d < 0 ? 0 : uint64_t(d);
}

void OnPosted(const EvtEvent* event, const void* data)
{
    if (g_counts == nullptr || data == nullptr || event->size < kEventWords * 4) return;
    uint32_t w[kEventWords];
    // Copying the words out avoids relying on the alignment of data.
    std::memcpy(w, data, sizeof w);
    if (w[kWordCode] != GC_NOTIFY_DISTRICT_COUNTS) return;
    if (w[kWordResult] != 0) {
        LogMsg(LOG_LEVEL_WARNING, "Query outpost instances failed (Err = %d)", int32_t(w[kWordResult]));
        return;
    }
    const uint32_t mission = w[kWordMission];
    const int32_t region = int32_t(w[kWordRegion]);
    Entry* const e = Find(mission, region);
    if (e == nullptr) return;   // cleared since it was asked
    std::memcpy(e->counts, w + kWordCounts, sizeof e->counts);
    e->valid = true;
    e->pending = false;
    e->time = TimeGetMs();
    // The broadcast comes last, when the entry is complete, so receivers can read the new counts
    // at once. The note holds copies, and the entry is not touched afterwards, because a receiver
    // may change the list.
    const uint32_t note[2] = {mission, uint32_t(region)};
    FrUiBroadcast<UI_MSG_DISTRICT_COUNTS>(note);
}

} // namespace

void UiDistrictCountsCreate()
{
    ED_ASSERT_MSG(g_counts == nullptr, "UiDistrictCountsCreate: created twice");
    if (g_counts != nullptr) return;
    g_counts = new Counts();
    EvtRegisterHandler(kPostedEvent, OnPosted, 0);
}

void UiDistrictCountsDestroy()
{
    if (g_counts == nullptr) return;
    // The handler is removed with the same type and function it was registered with, before the
    // list it uses is deleted.
    EvtUnregisterHandler(kPostedEvent, OnPosted);
    delete g_counts;
    g_counts = nullptr;
}

uint32_t UiDistrictCountsGetState(uint32_t mission, int32_t region)
{
    const Entry* const e = Find(mission, region);
    if (e == nullptr) return UI_DISTRICT_NONE;
    // An entry still waiting for its first answer also reports usable, and its counts read as
    // zero. An answer exactly 30000 ms old is usable; at 30001 ms it is stale.
    return e->valid && Age(*e, TimeGetMs()) > kFreshMs ? UI_DISTRICT_STALE : UI_DISTRICT_USABLE;
}

uint32_t UiDistrictCountsGet(uint32_t mission, int32_t region, uint32_t index)
{
    const Entry* const e = Find(mission, region);
    ED_ASSERT_MSG(e != nullptr && index < UI_DISTRICT_COUNTS, "UiDistrictCountsGet: no entry or index above 10");
    if (e == nullptr || index >= UI_DISTRICT_COUNTS) return 0;
    return e->counts[index];
}

void UiDistrictCountsRequest(uint32_t mission, int32_t region)
{
    ED_ASSERT_MSG(g_counts != nullptr, "UiDistrictCountsRequest: no context");
    if (g_counts == nullptr) return;
    Entry* e = Find(mission, region);
    if (e == nullptr) {
        g_counts->entries.push_back(Entry {mission, region, {}, false, false, kNever});
        // The pointer is taken after the insertion, since push_back may move the entries.
        e = &g_counts->entries.back();
    }
    if (e->pending || (e->valid && Age(*e, TimeGetMs()) <= kFreshMs)) return;
    // Status 0: the account session is connected.
    if (GcGetAuthStatus() != 0) GcLogin(nullptr, nullptr, nullptr, nullptr, ParamGetFlag(PARAM_NEWAUTH));
    GcQueryDistrictCounts(MsCliGetTravelType(mission, 0), mission, uint32_t(region));
    // Holds back further queries for this pair until OnPosted stores an answer.
    e->pending = true;
}

void UiDistrictCountsClear()
{
    // The handler stays registered; an answer to an earlier request finds no entry and is dropped.
    if (g_counts != nullptr) g_counts->entries.clear();
}

void UiDistrictCountsExpire()
{
    if (g_counts == nullptr) return;
    const uint32_t now = TimeGetMs();
    // An unanswered entry has age now + 1, so it is removed as well once the clock reaches 300000
    // ms, even while pending.
    std::erase_if(g_counts->entries, [now](const Entry& e) { return Age(e, now) > kExpireMs; });
}
