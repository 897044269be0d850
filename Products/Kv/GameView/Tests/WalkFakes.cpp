/*
 * Answers the character, party, map, view, timer, key and preference calls of walking code from
 * one scripted state, so a test can run that code without a game behind it. Queries read fields
 * the test has set, while commands and broadcasts append what they were given to lists in the same
 * state for later checks. Timers are kept apart from it and fire only inside Advance, which moves
 * the host clock from one due time to the next. State and timers outlive a test, so Reset has to
 * run between tests.
 */
#include "Products/Kv/GameView/Tests/WalkFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Agent/AvWalk.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapWalk.h"
#include "Host/HostClock.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/MsCliApi.h"

namespace walkfake {

namespace {

// An armed one-shot timer. Callback and data together identify it for EvtKillTimer, due is in host
// clock milliseconds, and order settles which of two timers with the same due time fires first.
struct Timer {
    EvtHandler callback;
    uint32_t data;
    uint64_t due;
    uint64_t order;
};
std::vector<Timer> g_timers;
uint64_t g_order = 0;
// The single entry that CharCliFindHeroData fills and returns, so each successful lookup
// overwrites the one before.
ChCliHeroPoolEntry g_heroData{};

} // namespace

// The state is built at the first call, so it exists whenever it is needed, whatever the order of
// static initialisation.
State& S()
{
    static State state;
    return state;
}

// The host clock and g_order keep running; only the scripted state and the armed timers are
// dropped.
void Reset()
{
    S() = State{};
    g_timers.clear();
}

void Advance(uint32_t ms)
{
    const uint64_t until = HostGetTickCount64() + ms;
    for (;;) {
        // Searched afresh on every pass because a callback may have armed or killed timers.
        auto next = std::min_element(g_timers.begin(), g_timers.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == g_timers.end() || next->due > until)
            break;
        // Copied and erased before the call: the callback may change g_timers, which would
        // invalidate the iterator, and it must not find its own fired timer still armed.
        const Timer timer = *next;
        g_timers.erase(next);
        // A timer may already be due, and the unsigned subtraction would then wrap, so the clock
        // moves only when the due time lies ahead.
        if (timer.due > HostGetTickCount64())
            HostClockAdvance(timer.due - HostGetTickCount64());
        uint8_t record[8] = {};
        // The handler finds the timer's data in the first four bytes of the record; the other four
        // stay zero.
        std::memcpy(record, &timer.data, 4);
        EvtEvent event{};
        event.type = EVT_TIMER;
        event.size = sizeof record;
        timer.callback(&event, record);
    }
    // Covers the time after the last fired timer, so the clock ends at until even when nothing
    // fired. Callbacks must not move the clock beyond until, since this difference is unsigned
    // too.
    HostClockAdvance(until - HostGetTickCount64());
}

size_t ArmedTimers()
{
    return g_timers.size();
}

} // namespace walkfake

using walkfake::S;

// ---- The character client ---------------------------------------------------------------------

uint32_t CharCliGetPlayerAgent(uint32_t n) { return n == S().ownPlayer ? S().playerAgent : 0; }
uint32_t CharCliGetPlayerAgentId() { return S().playerAgent; }

void CharCliSendMoveKeys(const float* direction, int32_t a, float speed, int32_t c, bool send)
{
    // The two direction floats are copied, so the caller's array may be reused after the call.
    S().moves.push_back(walkfake::Move{Vec2{direction[0], direction[1]}, a, speed, c, send});
}
void CharCliTurnKeys(float rate) { S().turnRates.push_back(rate); }
void CharCliSendWalkToPoint(float x, float y, uint32_t plane) { S().walks.push_back({x, y, plane}); }
void CharCliSendMoveToPoint(float x, float y, uint32_t plane) { S().moveTos.push_back({x, y, plane}); }
void CharCliSyncActionPosition() { ++S().syncs; }
uint32_t CharCliIsPlayerMoving() { return S().playerMoving ? 1 : 0; }

const ChCliHeroPoolEntry* CharCliFindHeroData(uint32_t hero)
{
    const auto it = S().heroAgents.find(hero);
    if (it == S().heroAgents.end())
        return nullptr;
    walkfake::g_heroData = ChCliHeroPoolEntry{};
    walkfake::g_heroData.heroId = hero;
    walkfake::g_heroData.agentId = it->second;
    return &walkfake::g_heroData;
}

uint32_t MsCliGetOwnPlayerNumber() { return S().ownPlayer; }
bool MsCliIsObserving() { return S().observing; }

// ---- The party client ---------------------------------------------------------------------------

uint32_t PyCliGetPartyHeroCount(uint32_t party)
{
    // The party fakes know party 0 only. Another number fails the test but does not stop the call,
    // which still answers from the same script.
    EXPECT_EQ(party, 0u);
    return static_cast<uint32_t>(S().partyHeroes.size());
}
const PyCliHero* PyCliGetPartyHero(uint32_t party, uint32_t k)
{
    EXPECT_EQ(party, 0u);
    // Points into partyHeroes, so the result is valid until the test changes that list. An index
    // past the end gives null.
    return k < S().partyHeroes.size() ? &S().partyHeroes[k] : nullptr;
}
bool PyCliFindPartyPlayer(uint32_t party, uint32_t player, uint32_t* position)
{
    EXPECT_EQ(party, 0u);
    // The position is optional and is set to 0 whether or not the player is found, so only the
    // return value tells them apart.
    if (position != nullptr)
        *position = 0;
    return S().partyPlayers.count(player) != 0;
}
bool PyCliFindPartyMember(uint32_t party, uint32_t agent, uint32_t* position)
{
    EXPECT_EQ(party, 0u);
    if (position != nullptr)
        *position = 0;
    return S().partyMembers.count(agent) != 0;
}
// The owner is written without a null check, so the caller must supply it, and it is 0 even for a
// hero that is found.
bool PyCliFindPartyHeroOwner(uint32_t party, uint32_t agent, uint32_t* owner)
{
    EXPECT_EQ(party, 0u);
    *owner = 0;
    return S().partyHeroAgents.count(agent) != 0;
}

// ---- Map, avatars ----------------------------------------------------------------------------------

bool MapIntersectSegment(const Vec3* start, const Vec3* segment, Vec3* hit, uint32_t* plane)
{
    // Logged before the hit test, so rays that miss are recorded as well. On a miss neither hit
    // nor plane is written.
    S().rays.emplace_back(*start, *segment);
    if (!S().rayHits)
        return false;
    *hit = S().hit;
    *plane = S().hitPlane;
    return true;
}
// The map's mission lists: list 1 holds the scripted points (at their
// indices; a missing index is an empty entry), the other lists nothing.
uint32_t MapMissionGetCount(uint32_t list)
{
    // The count is the highest scripted index plus one, so points at 2 and 5 give 6 and a caller's
    // loop also passes the gaps. The empty test must come first, as rbegin has no element to read
    // then.
    return list == 1 && !S().missionPoints.empty() ? S().missionPoints.rbegin()->first + 1 : 0;
}
const MapMissionEntry* MapMissionGetEntry(uint32_t list, uint32_t index)
{
    // One entry is shared by all calls, so a caller must finish with it before asking for the
    // next.
    static MapMissionEntry entry{};
    const auto it = S().missionPoints.find(index);
    if (list != 1 || it == S().missionPoints.end())
        return nullptr;
    entry = MapMissionEntry{it->second.x, it->second.y, 0, 0};
    return &entry;
}

void AvShowDestination(float x, float y, uint32_t plane) { S().destinations.push_back({x, y, plane}); }
void AvGetMotion(Vec2* out, uint32_t) { *out = S().motion; }
uint32_t AvHasExtra(uint32_t agent)
{
    const auto it = S().playerOfAgent.find(agent);
    return it != S().playerOfAgent.end() ? it->second : 0;
}

// A pinhole view from kEye looking along +z (down): the screen point (x, y)
// lies on the ray through (x, y, 1) from the eye, the near end at depth 1,
// the far end at depth 10000.
void GrTransUnproject(Vec3* result, uint32_t far, float x, float y)
{
    // The depth scales the offset from the eye, so both ends lie on one ray. For (0.5, -0.25) the
    // near end is the eye plus (0.5, -0.25, 1) and the far end the eye plus (5000, -2500, 10000).
    const float depth = far != 0 ? 10000.0f : 1.0f;
    *result = Vec3{walkfake::kEye.x + x * depth, walkfake::kEye.y + y * depth, walkfake::kEye.z + depth};
}

void GmViewGetSize(float* out)
{
    out[0] = S().viewSize[0];
    out[1] = S().viewSize[1];
}

// ---- Event timers, keys, preferences, broadcasts ---------------------------------------------------------

void EvtSetTimer(EvtHandler callback, uint32_t data, float delay)
{
    // The delay is in seconds and is cut to whole milliseconds: 0.25 becomes 250, and anything
    // under 0.001 is due at once, though it still waits for Advance.
    const uint64_t due = HostGetTickCount64() + static_cast<uint64_t>(delay * 1000.0f);
    walkfake::g_timers.push_back({callback, data, due, walkfake::g_order++});
}
void EvtKillTimer(EvtHandler callback, uint32_t data)
{
    auto& timers = walkfake::g_timers;
    // New timers go to the end of the list, so with duplicates the one armed first is removed and
    // the others stay. Killing a timer that is not armed does nothing.
    const auto it = std::find_if(timers.begin(), timers.end(),
                                 [&](const auto& t) { return t.callback == callback && t.data == data; });
    if (it != timers.end())
        timers.erase(it);
}

// start is where the search resumes, so a caller can loop until 0 comes back. For a key bound to
// 17, a call with start 0 gives index 17 and moves start to 18; the next call finds start beyond
// 17 and returns 0.
uint32_t FrKeyMapFind(uint32_t key, uint32_t* start, uint32_t* index)
{
    // The key map binds one key code to each action of keyOf.
    const auto it = S().keyOf.find(key);
    if (it == S().keyOf.end() || *start > it->second)
        return 0;
    *index = it->second;
    *start = it->second + 1;
    return 1;
}
uint32_t FrIsKeyDown(uint32_t key) { return S().keysDown.count(key) != 0 ? 1 : 0; }

uint32_t PrefIsWindowShown(uint32_t index) { return S().shownWindows.count(index) != 0 ? 1 : 0; }

void FrBroadcastMsg(uint32_t id, const void* arg, void*)
{
    // A record lives during the call only: the titles record keeps its agent.
    const uintptr_t word = reinterpret_cast<uintptr_t>(arg);
    // Other messages keep their argument as a bare word, so a test may compare it but must not
    // read through it afterwards.
    if (id == UI_MSG_HERO_TITLES && arg != nullptr)
        S().broadcasts.emplace_back(id, FrUiArg<UI_MSG_HERO_TITLES>(word)->w[0]);
    else
        S().broadcasts.emplace_back(id, word);
}

// ---- The neighbouring window contexts -------------------------------------------------------------

void AtnContextReset() { S().neighbours.push_back("AtnContextReset"); }
// All contexts log into one list, so a test can check the order of the calls across them.
void AtnContextDestroy() { S().neighbours.push_back("AtnContextDestroy"); }
void GuildContextReset() { S().neighbours.push_back("GuildContextReset"); }
void GuildContextDestroy() { S().neighbours.push_back("GuildContextDestroy"); }
void GmHelpClearLists() { S().neighbours.push_back("GmHelpClearLists"); }
void GmHelpDestroyLists() { S().neighbours.push_back("GmHelpDestroyLists"); }
void ObContextReset() { S().neighbours.push_back("ObContextReset"); }
void ObContextDestroy() { S().neighbours.push_back("ObContextDestroy"); }
void GmCtlSkListContextClear() { S().neighbours.push_back("GmCtlSkListContextClear"); }
