// UiKit: recording fakes of the map and mission client calls the front end
// makes. Queries answer the scripted UiKitMap() state; requests are recorded
// among the session calls.
#include <cstring>
#include <string>

#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Answers map and mission queries from one shared state object, which a test fills through
// UiKitMap(). Requests are appended with their arguments as text to the session fake's call list,
// so their order relative to other recorded calls can be checked. MsCliSetCharName is the only
// request here that also changes the state. The state outlives a single test, so the fixture
// assigns a fresh one in SetUp and TearDown.
UiKitMapState& M()
{
    // Created on first use and not destroyed at exit, so references to it stay valid for the whole
    // run.
    static UiKitMapState* m = new UiKitMapState();
    return *m;
}

void Record(const char* fn, std::vector<std::string> args) { UiKitSessionCalls().push_back({fn, std::move(args)}); }
std::string Num(int64_t v) { return std::to_string(v); }

} // namespace

UiKitMapState& UiKitMap() { return M(); }

// Queries ----------------------------------------------------------------------------

uint32_t MsCliGetMapId() { return M().mapId; }
uint32_t MsCliGetPrevMapId() { return M().prevMapId; }
int32_t MsCliGetDistrictRegion() { return M().districtRegion; }
uint32_t MsCliGetDistrictLanguage() { return M().districtLanguage; }
uint32_t MsCliGetInstanceType() { return M().instanceType; }
uint32_t MsCliGetMapKind() { return M().mapKind; }
uint32_t MsCliGetMapFlags() { return M().mapFlags; }
bool MsCliIsInGame() { return M().inGame; }
bool MsCliIsObserving() { return M().observing; }
bool MsCliIsTravelPending() { return M().travelPending; }
uint32_t MsCliGetTravelType(uint32_t mapId, uint32_t flag)
{
    // Unlike the plain queries above, this one is recorded too, because its arguments are worth
    // checking; the answer ignores them.
    Record("MsCliGetTravelType", {Num(mapId), Num(flag)});
    return M().travelType;
}
bool MsCliIsReconnectFor(const uint8_t key[16])
{
    // The size test comes first so that memcmp does not read past a shorter scripted key. An empty
    // key matches nothing.
    return M().reconnectKey.size() == 16 && std::memcmp(M().reconnectKey.data(), key, 16) == 0;
}
const char16_t* MsCliGetCharName() { return M().charName.c_str(); }

// Requests ---------------------------------------------------------------------------

void MsCliSetCharName(const char16_t* name)
{
    Record("MsCliSetCharName", {UiKitArgText(name)});
    // Null is recorded as "(null)" but stored as an empty name, so MsCliGetCharName still returns
    // a terminated string.
    M().charName = name != nullptr ? name : u"";
}
void MsCliSetCharacterRecord(const uint8_t key[16]) { Record("MsCliSetCharacterRecord", {UiKitArgHex(key, 16)}); }
void MsCliSetLanguage(uint32_t value) { Record("MsCliSetLanguage", {Num(value)}); }
void MsCliRequestPlay(uint32_t flag) { Record("MsCliRequestPlay", {Num(flag)}); }
void MsCliRequestTravel(uint32_t travelType, const uint8_t key[16])
{
    // A null key is recorded as an empty string, a real one as 32 hex digits.
    Record("MsCliRequestTravel", {Num(travelType), UiKitArgHex(key, key != nullptr ? 16 : 0)});
}
void RedirectMission(uint32_t travelType, uint32_t mapId, int32_t region, uint32_t district, int32_t language)
{
    Record("RedirectMission", {Num(travelType), Num(mapId), Num(region), Num(district), Num(language)});
}
void MsCliRepeatTravel() { Record("MsCliRepeatTravel", {}); }
void MsCliLeaveGame() { Record("MsCliLeaveGame", {}); }
void MsCliGiveUpRequests() { Record("MsCliGiveUpRequests", {}); }
uint32_t MsCliReconnect()
{
    Record("MsCliReconnect", {});
    return M().reconnect;
}
void MsCliDeleteReconnectRecord() { Record("MsCliDeleteReconnectRecord", {}); }
