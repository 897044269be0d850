// WinKit: the windows' test kit (tracks C and Y), test doubles only, layered
// on the UI test kit (Products/Kv/UiCtl/Tests/Kit: the graphics engine's
// recording fake, the step driver and the frame-tree dump), whose objects it
// is linked with. It gives recording fakes of the calls the windows make
// into areas not built yet: the item icon textures (UiIcon*), the game
// view's tooltip procedures (GmTip*), the composite items' geometry files;
// the archive's stored files (ArchiveStreamExists answers the scripted set);
// scripted answers of the item client's item queries (ItCliGetItemModel,
// ItCliGetItemQuantity, ItCliGetEquippedItem); and, for the skill icon: the
// skill records (ConstGetSkill answers the scripted ones, zeros otherwise,
// icon file 500000 + id), the skill icon file rule, the player's agent, the
// selected avatar's allegiance, mark and flags, the agents' inventories,
// and recording doubles of the engine calls the graphics fake lacks
// (GrMaterialCreateFromData, GrModelClone, GrGeosetCreateEx, GrTransRotate,
// GrBuildSolidTexture, the vertex sets).
//
// The world, party and competition windows' neighbours (WinKitWorld(),
// WinKitWorld.cpp, the object library windows_world_test_kit that those
// folders' tests link beside the kit): scripted answers of the map and mission client (the
// current map's world, the chapter access), the character client (flag 11,
// the open-map set, the active quest, activated heroes, the explored
// cells), the party client (leadership and henchmen), the guild client
// (the balance value) and mission records that replace the table's; the map
// (its rectangle, scripted segment hits); the avatar table (WinKitAvatar:
// positions, heights, colours, allegiance, collection by mask, the
// selection, the view marker, the trail grid, the flags placed); the game
// view (its size, the camera's eye, target and view direction, the in-game
// UI context) and recording stand-ins of the agent status panel, the name
// label and the posse roster (each records its creation parameter's first
// words), and the mission map's: the marker table, the activated heroes
// and the party flag, agent names, the map's flag 2 and recordings of the
// walk orders and marker view requests; the world map panel's: the own
// guild hall and its travel record, the map's flag 3, the on/off
// preferences and the default district; the orthographic projection on the
// graphics fake's stacks. WinKitGameViewProc is a game-view stand-in that hosts the Y
// windows as the game view's children: GmViewGet answers it while it lives,
// and it records its children's notifications.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSkill.h"

struct WinKitItem {
    uint32_t quantity = 1;
    uint32_t modelFile = 0;
    uint32_t modelFlags = 0;
    uint32_t type = 0;
    uint32_t flagWord = 0;    // the item's 32-bit flag word (ItCliItemModel::itemFlags)
    uint32_t value = 0;       // the merchants' price base (ItCliItemModel::value)
};

struct WinKitAvatar {
    uint32_t allegiance = 0;
    uint32_t mark = 0;        // AvGetCharStatusByte
    uint32_t flags = 0;       // AvGetCharFlags
    Vec3 position = {0, 0, 0};   // AvGetPosition
    float height = 0;            // AvGetHeight
    uint32_t colour = 0xFF00FF00u;   // AvGetCharColor
    uint32_t type = 219;         // AvGetType (219: a character)
    uint32_t collect = 0;        // AvCollect lists the avatar for a mask meeting these bits
};

// A call of the engine doubles: its name, ids and values.
struct WinKitGrCall {
    std::string fn;
    std::vector<uint32_t> words;
    std::vector<float> values;
};

struct WinKitState {
    std::map<uint32_t, WinKitItem> items;      // what the item client holds
    std::set<uint32_t> storedFiles;               // what the archive holds
    std::map<uint32_t, uint32_t> compositeGeometry;  // model file -> geometry file
    std::vector<std::string> calls;               // icon texture and geometry calls, as text
    // The skill icon's neighbours.
    std::map<uint32_t, ConstSkillRecord> skills;  // scripted skill records
    uint32_t playerAgent = 0;                     // CharCliGetPlayerAgentId
    uint32_t selectedAgent = 0;                   // AvSelectGetCurrent
    std::map<uint32_t, WinKitAvatar> avatars;     // AvExists and the avatar queries
    std::map<uint32_t, uint32_t> inventories;     // agent -> inventory key (GmItemGetAgentInventory)
    std::map<uint32_t, uint32_t> equipped;        // inventory key -> item in equipment slot 0
    // {inventory key, position} -> {item, in effect}; asked before equipped.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> equippedAt;
    std::vector<WinKitGrCall> grCalls;            // the engine doubles' calls
};
WinKitState& WinKit();
void WinKitReset();

// The world windows' neighbours ---------------------------------------------------------

// A segment hit of the map: MapIntersectSegment answers the first whose
// box {x0, y0, x1, y1} holds the segment's start (x, y), at that start's
// x and y and the hit's z, and records every call.
struct WinKitHit {
    float box[4];
    float z;
    uint32_t plane;
};

struct WinKitWorldState {
    // The map and mission client.
    uint32_t worldIndex = 0;        // MsCliGetMapWord1
    uint32_t chapterAccess = 0;     // MsCliGetChapterAccess
    // The character client.
    uint32_t ownFlag11 = 0;         // CharCliIsOwnPlayerFlag11
    std::vector<uint32_t> openMaps; // CharCliGetOpenMapBits
    uint32_t quest = 0;             // CharCliGetActiveQuest: 0 none
    Vec2 questMarker = {0, 0};
    uint32_t questMap = CONST_MISSION_NONE;
    uint32_t activeHeroes = 0;      // CharCliGetActiveHeroCount
    std::vector<uint32_t> explored; // CharCliGetMapMask, CharCliGetMapMaskInfo
    uint32_t exploredWidth = 0, exploredHeight = 0;
    // The party and guild clients.
    bool leader = false;            // PyCliIsFlag7
    uint32_t partyMembers = 0;      // PyCliGetPartyMemberCount(0)
    uint32_t balance = 0;           // GuCliGetBalanceValue
    // Records that replace the table's (ConstGetMission; others read the table).
    std::map<uint32_t, ConstMissionRecord> missions;
    // The map: its rectangle (MapGetRect answers false and zeros without one).
    bool mapLoaded = false;
    float mapRect[4] = {};
    std::vector<WinKitHit> hits;
    std::vector<std::vector<float>> segments;   // MapIntersectSegment's start and direction, each call
    // The avatars beyond WinKit().avatars: the controlled agent, the view
    // marker (AvGetMarker), the trail grid (AvGetTrailGrid), the flags placed
    // by slot (AvFlagPlace, AvFlagRemove) and the selection's calls (AvSelectSet).
    uint32_t controlledAgent = 0;
    uint32_t viewMarker = 0;
    std::vector<uint16_t> trail;
    uint32_t trailWidth = 0, trailHeight = 0;
    std::map<uint32_t, Vec2> flags;
    std::vector<std::pair<uint32_t, uint32_t>> selections;
    // The game view.
    float viewSize[2] = {320, 240};  // GmViewGetSize
    Vec3 eye = {0, 0, 1000}, target = {0, 0, 0};   // GmCamGetView
    float fieldOfView = 1.0f;
    Vec3 viewDirection = {0, 1, 0};  // GmCamGetViewDirection
    // The stand-ins made: {procedure, creation parameter's first words}.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> made;
    // The game-view stand-in (GmViewGet) and its children's notifications
    // {child id, code, argument}.
    HFrame gameView = 0;
    std::vector<std::vector<uint32_t>> notifications;
    // What GrDevicePrepareMaterial answers.
    uint32_t prepareAnswer = 1;
    // The location tags' neighbours: the party's flag 4 (PyCliIsFlag4); the
    // character's location-tag sets A-E in that order (CharCliGetMapTagBits,
    // Bits4, Bits2, Bits3, Bits5); the progress levels by location
    // (CharCliGetMapTagState, read while flag 4 is set, and
    // CharCliGetMapTagState2; 0 when absent); the completed quests
    // (CharCliGetCompletedQuests); the guild client's owners of locations
    // (GuCliFindLocationOwner: location -> {side, emblem index}).
    bool flag4 = false;
    std::vector<uint32_t> tagSets[5];
    std::map<uint32_t, uint32_t> tagLevels, tagLevels2;
    std::vector<uint32_t> completedQuests;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> owners;
    // The holders' further details (GuCliFindLocationOwner's name, tag,
    // count and cape of an owner listed above).
    struct OwnerDetails {
        std::u16string name, tag;
        uint32_t count = 0;
        std::vector<uint32_t> cape;
    };
    std::map<uint32_t, OwnerDetails> ownerDetails;
    // The compass's neighbours: the activated heroes' agents in order
    // (CharCliNextActiveHero) and the own party's heroes (PyCliGetPartyHeroCount).
    std::vector<uint32_t> heroAgents;
    uint32_t partyHeroes = 0;
    // The mission map's neighbours: the marker table (CharCliNextMarker,
    // CharCliGetMarkerEntry), the activated heroes' full records in order
    // (CharCliNextActiveHero answers these when given, else heroAgents'),
    // the party flag (CharCliGetMarkedPosition), agent names (CharCliGetAgentName), the map's flag 2 (MsCliIsMapFlag2);
    // the walk orders {x, y, plane} (CharCliSendMoveToPoint) and the
    // marker view requests (CharCliSendRequest60) sent.
    std::map<uint32_t, ChCliMarker> markers;
    std::vector<ChCliActiveHero> heroes;
    Vec2 partyFlag = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    std::map<uint32_t, std::u16string> names;
    bool mapFlag2 = false;
    std::vector<std::vector<float>> walks;
    std::vector<uint32_t> markerViews;
    // The world map panel's neighbours: the own guild's hall
    // (GuCliGetGuildHallMap), its travel record (GuCliGetAlliance: null
    // while empty), the map's flag 3 (MsCliIsMapFlag3), the on/off
    // preferences (PrefGetFlag, PrefSetFlag) and the default district
    // (UiGetDistrictDefaults answers these and records the missions asked).
    uint32_t guildHall = CONST_MISSION_NONE;
    std::vector<uint8_t> alliance;
    bool mapFlag3 = false;
    std::map<uint32_t, uint32_t> prefFlags;
    int32_t districtRegion = 2;
    uint32_t districtLanguage = 4;
    std::vector<uint32_t> districtAsked;
    // The compass's flag requests {hero agent (0: the party flag), x, y,
    // plane} (CharCliSendCompassPing, CharCliSendCompassPing2).
    std::vector<std::vector<float>> compassFlags;
    // The compass's stroke messages {stroke id, x0, y0, x1, y1, ...} in wire
    // cells (CharCliSendCompassDrawing).
    std::vector<std::vector<int32_t>> compassDrawings;
};
// Sets bit n of a bit set (growing it).
void WinKitSetBit(std::vector<uint32_t>* set, uint32_t n);
WinKitWorldState& WinKitWorld();
// What the kit's dynamic vertex sets hold: the format given, the vertices
// of the last lock (32 bytes of room each, the format's size used), the
// bounds and the count of unlocks, the indices set.
struct WinKitDynaset {
    uint32_t format = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> indices;
    Vec3 minimum = {0, 0, 0}, maximum = {0, 0, 0};
    uint32_t writes = 0;
    bool open = false;   // locked and not unlocked yet (the engine asserts on a second lock)
};
const WinKitDynaset& WinKitDynasetOf(HGrDynaset dynaset);
void WinKitWorldReset();
// The process's default archive for the world windows' tests (made once in
// the test folder when no test of the process made one), a file written
// into it by id, and a kit picture ("KTIL", width, height, then DXT1 blocks
// pseudo-random from the seed; the blocks come back too), which the world
// kit's GrImageLoad decodes.
void WinKitEnsureArchive();
void WinKitStoreFile(uint32_t id, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> WinKitPicture(uint32_t width, uint32_t height, uint32_t seed, std::vector<uint8_t>* blocks);
// The explored cells of a bitmap given as rows of '.' and '#' (width padded
// to a multiple of 32 with unexplored cells).
void WinKitSetExplored(const std::vector<std::string>& rows);
// The game-view stand-in: GmViewGet's frame while it lives; it records its
// children's notifications.
uint32_t WinKitGameViewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
