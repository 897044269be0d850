// Recording fakes of the gadget table's neighbours: the agent types and
// records, the avatar interface's gadget entries, the map's prop calls, the
// combat instance's entries and the texture adjustments. Each call is one
// line "Name(arg,...)" in the order made.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Agent/AgType.h"

struct GdFakeState {
    std::vector<std::string> calls;
    std::map<uint32_t, AgFactory> factories;
    std::map<uint32_t, std::pair<uint32_t, void*>> agents;  // id -> {type, data}
    std::set<uint32_t> avatars;                              // agents with a gadget avatar
    bool mapShown = true;
    uint32_t instanceType = 1;
    std::map<uint32_t, uint32_t> instanceEntries;            // key -> entry
    std::map<uint32_t, uint32_t> entryColour;                // entry -> colour
    std::map<uint32_t, std::vector<uint32_t>> entryExtra;    // entry -> extras
    void* painter = nullptr;                                 // last texture painter
};
extern GdFakeState g_gdFake;

void GdFakeReset();
