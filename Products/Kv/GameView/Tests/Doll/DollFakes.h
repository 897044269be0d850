// DollFakes: the recording fakes and scripted answers of the doll tests:
// the composites (real handles of fake objects), the model queries (link
// locations, feature point, scale, bounding vector, readiness), the
// equipment applier, the avatars' composite and the game-state queries of
// the agent doll and the roster. Calls are recorded as text in order.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/PyCliApi.h"

struct DollFakes {
    std::vector<std::string> calls;
    // Models.
    uint32_t renderable = 1;
    uint32_t posed = 1;             // ModelIsPosed
    int32_t deferred = 0;           // ModelDeferUpdates' depth
    uint32_t undeferredUpdates = 0; // model updates made with impostors not deferred
    bool hasFeature = false;
    Vec3 feature{};
    float featureValue = 0;
    std::vector<Vec3> links;      // link positions for every key
    std::vector<Vec3> facings;
    float scale = 1.0f;
    float vector[3] = {36, 72, 0};
    int32_t textureSetting = 0;
    uint32_t takeAppearance = 1;  // CompositeSetAppearance's answer
    uint32_t liveObjects = 0;
    // The applier's calls: {slot, flags, nine items}.
    struct Apply {
        uint32_t slot, flags;
        uint32_t items[9];
    };
    std::vector<Apply> applies;
    std::set<uint32_t> unknownItems;
    // Game state.
    uint32_t player = 0;          // the own character's agent
    uint32_t ownPlayer = 1;
    std::vector<PyCliHero> heroes;
    bool missingHeroEntry = false;
    std::set<uint32_t> heroAgents;
    uint32_t heroId = 0;          // the hero number of every agent in heroAgents
    // Composite data {file, extra}: of heroes in the pool (by hero number),
    // of pets' command records (by agent).
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> heroData, pets;
    // Whole pool records by hero number (the mercenary roster's: look,
    // equipment words and name), answered before heroData.
    std::map<uint32_t, ChCliHeroPoolEntry> heroRecords;
    std::set<uint32_t> badCompositeFiles;   // CompositeCreate makes nothing of these
    std::map<uint32_t, uint32_t> appearance, inventory, slotMask;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> valueA, valueB, equipped;
    std::set<uint32_t> equippable;
    uint32_t gold = 0, storage = 0;
    uint32_t visibility = 0, instanceType = 0, mapFlags = 0;
    uint32_t ownWord = 0x1234;
    const uint32_t* guildCape = nullptr;
};
DollFakes& Doll();
void DollReset();
// How many recorded calls start with prefix.
size_t DollCount(const std::string& prefix);
