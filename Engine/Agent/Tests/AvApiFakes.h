// Recording fakes of what the avatar interface and the character avatars
// call beside the avatar base and manager: the avatar modules built in
// their own units, the character avatar's parts, the map's water, the
// music parameters and the character module's name records, relations and
// held items. Reset with AvApiFakesReset.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Agent/AvCharParts.h"

struct AvApiFakes {
    std::vector<std::string> calls;
    // Scripted.
    float waterLevel = std::numeric_limits<float>::infinity();
    uint32_t waterKind = 1;
    std::map<uint32_t, std::array<uint32_t, 8>> names;   // name records by name id
    std::map<uint32_t, uint32_t> relations;              // agent -> 1-6
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> held;  // {agent, hand} -> item
    uint32_t ghost = 0;                                  // a wake ghost exists
    uint32_t drawsPerModule = 1;                         // handles each drawing module appends
    uint32_t itemFlags = 0;                              // every item avatar's flags
    uint32_t mapFlags = 0;                               // the current map's flags
    uint32_t nameColour = 0xff102030;                    // what AvCharNameColor gives
    std::map<uint32_t, uint32_t> titles;                 // player -> title word
    // Recorded.
    std::deque<IAgentView::ActionChar> actions;          // queued by AvCharQueueAction
    std::deque<IAgentView::EffectChar> effects;          // queued by AvCharQueueEffect
    std::vector<std::pair<uint32_t, uint32_t>> music;
    std::vector<HHandle> handles;                        // appended by the fakes; closed at reset
};
extern AvApiFakes g_api;

void AvApiFakesReset();
// The recorded calls whose text starts with prefix.
std::vector<std::string> AvApiCallsOf(const std::string& prefix);
