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
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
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
