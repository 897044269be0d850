// GmMapRules: the world map's rules: where a location (a mission record of
// the mission table: outpost, town, mission or explorable area) stands on
// the world map, in which state it is shown, which chapter entries the
// player may travel to, and the conversion of game positions to world-map
// units. Pure functions over the constant tables and the game-state
// queries; the mission map, the world map panel and view, the location tags,
// the outpost panel, the frontier outlines and the compass share them.
//
// World-map units: x grows east, y grows south; one unit is 96 game units.
// A location's world-map position (mission words 16 and 17) and its two area
// rectangles (words 18-21 and 22-25, {left, top, right, bottom}) are in these
// units. Mission id CONST_MISSION_NONE (877) means none. Main context.
#pragma once

#include <cstdint>
#include <limits>

#include "Base/rtl/Math.h"

// Game units in one world-map unit, and the float factor of the conversion.
constexpr float MAP_GAME_UNITS = 96.0f;
constexpr float MAP_UNITS_PER_GAME_UNIT = 0.010416667f;

// The unset world-map point: both coordinates infinite.
constexpr float MAP_UNSET = std::numeric_limits<float>::infinity();

// State bits of a location (MapMissionState).
enum : uint32_t {
    MAP_STATE_TRAVEL = 0x1,        // travel and the outpost panel are offered
    MAP_STATE_TAG = 0x2,           // a location tag is shown
    MAP_STATE_TAG_QUEST = 0x4,     // a location tag is shown (also for the active quest's map)
};

// Bits of a mission record's flag word (word 4) the world map reads.
enum : uint32_t {
    MAP_MISSION_FLAG_NEVER_OPEN = 0x20,        // never open
    MAP_MISSION_FLAG_PORT = 0x10000,           // a port: always open, tagged only beside chapter entries
    MAP_MISSION_FLAG_OWN_IMAGE = 0x40000,      // the map has its own map image; no route dots
};

// Allegiance of a location (MapMissionAllegiance) and its look (MapAllegianceStyle).
enum : uint32_t {
    MAP_ALLEGIANCE_SIDE_A = 0,
    MAP_ALLEGIANCE_SIDE_B = 1,
    MAP_ALLEGIANCE_NONE = 4,
};

// The chapters listed (MapChapterMissions): 5 down to 1, then chapter 0.
constexpr uint32_t MAP_CHAPTER_FIRST_LISTED = 5;
// The further entry mission listed after the chapter entries of its world.
constexpr uint32_t MAP_EXTRA_ENTRY_MISSION = 857;
// The world without chapter entries for players with flag 11.
constexpr uint32_t MAP_WORLD_GUILD_HALLS = 3;
// The world whose locations carry an allegiance.
constexpr uint32_t MAP_WORLD_ALLEGIANCE = 2;
// A world-map position's arrow point stands this many units above it.
constexpr float MAP_ARROW_RISE = 35.0f;

// A rectangle of world-map units {left, top, right, bottom} (a mission's
// area, a view's content rectangle); empty unless left < right and top < bottom.
struct MapRect {
    uint32_t left, top, right, bottom;
};
bool MapRectIsEmpty(const MapRect& r);
bool MapRectIsZero(const MapRect& r);

// The chapter entry missions open to the player, at most seven.
constexpr uint32_t MAP_CHAPTER_LIST_MAX = 8;
struct MapMissionList {
    uint32_t count;
    uint32_t ids[MAP_CHAPTER_LIST_MAX];
};

// A game point (x, y; y growing north) of the current map in world-map
// units: x = (p.x - R.x0) / 96 + C.left, y = (R.y1 - p.y) / 96 + C.top with
// R the current map's rectangle (MapGetRect); (C.left, C.top) when C is empty.
Vec2 MapGameToMap(Vec2 game, const MapRect& content);
// A mission's area on the world map: in an instance of non-zero type the
// second rectangle unless it is all zero, else the first unless it is all
// zero; then the other.
MapRect MapMissionArea(uint32_t mission);
// A mission's world-map position (words 16 and 17).
Vec2 MapMissionPos(uint32_t mission);
// Whether a mission is open: a port, or its bit of the open-map set.
bool MapMissionIsOpen(uint32_t mission);
// The state bits of a mission (a mission standing for a linked one answers
// with the linked one's): by its kind which bits are allowed and whether
// its position counts; blocked when it is never open, not open, or counts a
// position of (0, 0); 0x1 and 0x2 when allowed and not blocked, 0x4 when
// allowed and not blocked or the active quest's map.
uint32_t MapMissionState(uint32_t mission);
// The chapter entry missions of the account's chapters whose entry is open
// (5 down to 1; chapter 0's entry after another one; for a player with flag
// 11 outside world 3, chapter 0's alone), then mission 857 when a listed
// mission shares its world and it is open. Empty while observing. world <= 7.
void MapChapterMissions(uint32_t world, MapMissionList* list);
// A location's allegiance: 4 outside world 2; else its code (word 11),
// except that a code of 4 with a non-zero threshold (word 10) gives 1 while
// the guild client's balance value is below the threshold, else 0.
uint32_t MapMissionAllegiance(uint32_t mission);
// The look of an allegiance: 1 for 0, 2 for 1, 5 otherwise.
uint32_t MapAllegianceStyle(uint32_t allegiance);
// The map of the active quest's marker, CONST_MISSION_NONE without one.
uint32_t MapActiveQuestMap();
// Where an arrow toward a mission points: its position 35 units up when it
// is not (0, 0), else the middle of its area (integer halves) when that is
// not all zero; unset for mission 877, an empty content rectangle, a
// mission of another world than the current map, or neither.
Vec2 MapMissionArrowPoint(uint32_t mission, const MapRect& content);
// Whether the route dots are drawn: an instance of non-zero type on a map
// without its own map image.
uint32_t MapShowsRouteDots(uint32_t instanceType, uint32_t flags);

// The mission map's choices of layers: whether the current map shows its own
// map image (while observing, or a map naming a map image, with flag
// 0x40000, in an instance of non-zero type), and whether the flag layer is
// offered (an instance of non-zero type with activated heroes, or a leading
// party with members).
bool MapUsesOwnImage();
bool MapFlagsAvailable();
