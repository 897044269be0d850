// The animation tests' recording fakes: the model calls that play
// sequences, the character avatar's parts built in other units, the
// neighbours the animation control calls and the game state it reads. Each
// call is recorded in g_anim.calls as one line; answers are scripted through
// g_anim. Reset with AvAnimFakesReset.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Model/Model.h"

struct AvAnimFakes {
    std::vector<std::string> calls;
    // Every sequence started on a model (ModelSetSequence): {model object,
    // sequence id}, in order.
    std::vector<std::pair<const void*, uint32_t>> started;
    // The model the next built appearance takes (a new reference), and
    // whether its set collects fidget keys.
    HModel nextModel = nullptr;
    uint32_t wantFidgets = 1;
    std::map<const void*, std::u16string> names;   // model object -> file name
    uint32_t nameFlags = 0;                        // word 4 of every name record
    uint32_t profession = 0;                       // word 5 of every name record
    bool cutScene = false;
    uint32_t mapKind = 0;
    uint32_t heldItem[2] = {0, 0};
    void* wake = nullptr;                          // GhostFindByAgent's answer
    float waterLevel = 1.0e30f;                    // MapGetWaterLevel
    // The party and character lists (PyCliFindPartyPlayer by player number,
    // PyCliFindPartyMember, PyCliFindPartyHeroOwner, CharCliIsListedAgent by
    // agent), the linked player data word 1 by player, the item attributes
    // 587 and 598 by item and the mission teams' count.
    std::set<uint32_t> partyPlayers, partyMembers, partyHeroes, listed;
    std::map<uint32_t, uint32_t> linkValue, attr587, attr598;
    uint32_t teams = 0;
    // ItCliGetItemModel: {model file id, item type} by item id; others unknown.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> items;
    // The item flags and dye words of the items' model blocks (others: 0, no dye).
    std::map<uint32_t, uint32_t> itemFlags, itemDyes;
    uint32_t appearance = 0;                       // word 3 of every name record
    // CharCliGetAgentName's encoded names by agent (others: none).
    std::map<uint32_t, const uint16_t*> agentNames;
    // The guild client: guilds by id (tag, flag 0x1, alliance kind, cape
    // design; an empty tag or cape reads as none) and the own guild.
    struct Guild {
        std::u16string tag;
        bool inAlliance = false;
        uint32_t allianceKind = 0;
        std::vector<uint32_t> cape;
    };
    std::map<uint32_t, Guild> guilds;
    uint32_t ownGuild = 0;
};
extern AvAnimFakes g_anim;

void AvAnimFakesReset();
// The recorded lines that start with prefix.
std::vector<std::string> AvAnimCallsOf(const std::string& prefix);
