// Recording fakes of what walking, the hero commander, the person notices
// and the in-game UI context call beside the camera's neighbours
// (CamFakes.h): the character client's move requests, the map's ray test
// and mission points, the avatars' marker, motion and player numbers, the
// event system's one-shot timers on the Host's manual clock, the key map,
// the party's hero list, hero data, window records, UI broadcasts and the
// neighbouring window contexts. Linked in place of those areas.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"
#include "Products/Kv/State/PyCliApi.h"

namespace walkfake {

// One CharCliSendMoveKeys: the unit direction, the signs, the distance, sent.
struct Move {
    Vec2 direction;
    int32_t forward;
    float distance;
    int32_t strafe;
    bool send;
};
// The eye of the fake view's unprojection (GrTransUnproject).
constexpr Vec3 kEye = {1000, 1000, -500};

struct Point {
    float x, y;
    uint32_t plane;
};

struct State {
    uint32_t ownPlayer = 3;
    uint32_t playerAgent = 7;          // CharCliGetPlayerAgent(ownPlayer), CharCliGetPlayerAgentId
    bool observing = false;

    std::vector<Move> moves;
    std::vector<float> turnRates;      // CharCliTurnKeys
    std::vector<Point> walks;          // CharCliSendWalkToPoint (55)
    std::vector<Point> moveTos;        // CharCliSendMoveToPoint (65)
    uint32_t syncs = 0;                // CharCliSyncActionPosition
    bool playerMoving = false;         // CharCliIsPlayerMoving
    Vec2 motion = {0, 0};              // AvGetMotion

    bool rayHits = true;               // MapIntersectSegment
    Vec3 hit = {0, 0, 0};
    uint32_t hitPlane = 0;
    std::vector<std::pair<Vec3, Vec3>> rays;   // start, segment
    std::vector<Point> destinations;   // AvShowDestination
    float viewSize[2] = {800, 600};    // GmViewGetSize
    std::map<uint32_t, Point> missionPoints;

    std::map<uint32_t, uint32_t> keyOf;   // action -> the key code the key map binds to it
    std::set<uint32_t> keysDown;          // FrIsKeyDown

    std::vector<PyCliHero> partyHeroes;          // PyCliGetPartyHero(0, k)
    std::map<uint32_t, uint32_t> heroAgents;     // hero id -> agent of its hero data (absent: no data)
    std::set<uint32_t> partyPlayers;             // PyCliFindPartyPlayer
    std::set<uint32_t> partyMembers;             // PyCliFindPartyMember
    std::set<uint32_t> partyHeroAgents;          // PyCliFindPartyHeroOwner
    std::map<uint32_t, uint32_t> playerOfAgent;  // AvHasExtra
    std::set<uint32_t> shownWindows;             // PrefIsWindowShown
    std::vector<std::pair<uint32_t, uintptr_t>> broadcasts;   // FrBroadcastMsg
    std::vector<std::string> neighbours;         // the window contexts' resets and destroys
};

State& S();
void Reset();
// Moves the manual clock by ms and runs every one-shot timer that fell due,
// in due order.
void Advance(uint32_t ms);
// The one-shot timers still armed.
size_t ArmedTimers();

} // namespace walkfake
