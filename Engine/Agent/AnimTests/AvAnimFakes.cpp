/*
 * Backs the animation tests with one global, g_anim, that works in two directions. Calls that
 * would change a model or a neighbour append a text line to g_anim.calls, and game state queries
 * answer from the values and maps a test put there beforehand. Model handles resolve through
 * AvFakeModelOf, so sequence and link lists come from the fake model itself. Because the global
 * outlives a test, AvAnimFakesReset has to run before the next one scripts its answers.
 */
#include "Engine/Agent/AnimTests/AvAnimFakes.h"

#include <cstdio>

#include "Base/rtl/Str.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/Tests/AvFakes.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/MsnTeam.h"

AvAnimFakes g_anim;

namespace {

template <typename... T>
void Rec(const char* name, T... words)
{
    // The words follow the name, each after one space: Rec("ModelSetSequence", 2, 0) records
    // "ModelSetSequence 2 0". Floats go through F instead, since std::to_string would print 0.25
    // as "0.250000".
    std::string line = name;
    ((line += " " + std::to_string(words)), ...);
    g_anim.calls.push_back(line);
}

std::string F(float v)
{
    char b[32];
    // Six significant digits without trailing zeros keep expected lines short: 1.0f gives "1",
    // 0.25f gives "0.25" and 1.0f / 3 gives "0.333333".
    std::snprintf(b, sizeof b, "%.6g", static_cast<double>(v));
    return b;
}

// Shared by all agents and not cleared by AvAnimFakesReset; words 3 to 5 are rewritten on each
// query and the others stay 0.
uint32_t g_nameRecord[8];

} // namespace

void AvAnimFakesReset()
{
    // Replacing the whole object also ends the life of its strings and maps, so guild tag or cape
    // pointers handed out earlier must not be used after this.
    g_anim = AvAnimFakes{};
}

std::vector<std::string> AvAnimCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    // The match is on characters, not words: "ModelSetSequence 1" also finds "ModelSetSequence 12
    // 0". End the prefix with a space to pin a number; an empty prefix returns all lines.
    for (const std::string& c : g_anim.calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

// ---- models ----

void ModelSetSequence(HModel model, uint32_t index, uint32_t flags)
{
    Rec("ModelSetSequence", index, flags);
    const AvFakeModel* m = AvFakeModelOf(model);
    // The index is turned into the sequence id at call time, so tests can compare ids whatever the
    // order in the model. An index past the end is recorded as 0xffffffff instead of reading out
    // of bounds.
    g_anim.started.emplace_back(m, index < m->sequences.size() ? m->sequences[index].id : 0xffffffffu);
}

void ModelBlendSequence(HModel, uint32_t index, float start, float duration, float rampIn, float rampOut, float weight)
{
    g_anim.calls.push_back("ModelBlendSequence " + std::to_string(index) + " " + F(start) + " " + F(duration) + " " +
                           F(rampIn) + " " + F(rampOut) + " " + F(weight));
}

void ModelAddDeformer(HModel, uint32_t id, float weight, uint32_t flags)
{
    g_anim.calls.push_back("ModelAddDeformer " + std::to_string(id) + " " + F(weight) + " " + std::to_string(flags));
}

void ModelRemoveDeformer(HModel, uint32_t id) { Rec("ModelRemoveDeformer", id); }

void ModelSetVectorSlot(HModel, uint32_t slot, const float values[4])
{
    g_anim.calls.push_back("ModelSetVectorSlot " + std::to_string(slot) + " " + F(values[0]) + " " + F(values[1]) +
                           " " + F(values[2]) + " " + F(values[3]));
}

void ModelSetLayerWeight(HModel, uint32_t id, float weight)
{
    g_anim.calls.push_back("ModelSetLayerWeight " + std::to_string(id) + " " + F(weight));
}

void ModelListSequences(HModel model, TArray<uint32_t>* ids)
{
    // Ids are added in the model's own order, so when the list starts empty, an id's position is
    // the index ModelSetSequence expects.
    for (const auto& s : AvFakeModelOf(model)->sequences) ids->Add(s.id);
}

void ModelListLinkKeys(HModel model, TArray<uint32_t>* keys)
{
    for (const auto& [key, points] : AvFakeModelOf(model)->links) keys->Add(key);
}

void ModelGetFileName(HModel model, uint32_t length, char16_t* buffer)
{
    // Names are keyed by the model object behind the handle; a model without one yields an empty
    // string.
    const auto it = g_anim.names.find(AvFakeModelOf(model));
    StrCopyW(buffer, it != g_anim.names.end() ? it->second.c_str() : u"", length);
}

// ---- the character avatar's other parts ----

uint32_t AvCharShadowStep(CCharAvatar*, uint32_t, float) { return 0; }

// ---- the animation control's neighbours ----

void FootprintTrailMark(const Vec3&) { Rec("FootprintTrailMark"); }
void ShadowFadeOut(HHandle, float seconds) { g_anim.calls.push_back("ShadowFadeOut " + F(seconds)); }
void AvSelectRefresh(uint32_t agent) { Rec("AvSelectRefresh", agent); }

void AvCharBarSetColor(CCharAvatar*) { Rec("AvCharBarSetColor"); }


// ---- game state and map ----

uint32_t PyCliFindPartyPlayer(uint32_t player) { return g_anim.partyPlayers.count(player) ? 1 : 0; }
uint32_t PyCliFindPartyMember(uint32_t agent) { return g_anim.partyMembers.count(agent) ? 1 : 0; }
bool PyCliFindPartyHeroOwner(uint32_t, uint32_t agent, uint32_t* owner)
{
    // The owner is reported as 0 even for a scripted party hero; only the return value tells the
    // two cases apart.
    if (owner) *owner = 0;
    return g_anim.partyHeroes.count(agent) != 0;
}
uint32_t CharCliIsListedAgent(uint32_t agent) { return g_anim.listed.count(agent) ? 1 : 0; }

const ChCliLinkRecord* CharCliGetPlayerLinkData(uint32_t player)
{
    // One record serves all players: after queries for players 1 and 2, the pointer from the first
    // query also shows player 2.
    static ChCliLinkRecord record;
    const auto it = g_anim.linkValue.find(player);
    if (it == g_anim.linkValue.end()) return nullptr;
    record.player = player;
    record.value = it->second;
    return &record;
}

const MsnTeam* MsCliGetInstanceTable()
{
    static MsnTeam teams;
    teams.count = g_anim.teams;
    return &teams;
}

uint32_t ItCliGetItemModifier587(uint32_t item)
{
    const auto it = g_anim.attr587.find(item);
    // An item without a scripted value reads as 14 here, but as 0 for attribute 598.
    return it == g_anim.attr587.end() ? 14 : it->second;
}

uint32_t ItCliGetItemModifier598(uint32_t item)
{
    const auto it = g_anim.attr598.find(item);
    return it == g_anim.attr598.end() ? 0 : it->second;
}

bool ItCliIsItemKnown(uint32_t item)
{
    return g_anim.items.count(item) != 0;
}

bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    const auto it = g_anim.items.find(item);
    // For an unknown item the caller's block is left untouched.
    if (it == g_anim.items.end()) return false;
    *out = ItCliItemModel{it->second.first, it->second.second, 0};
    // Checking count first keeps operator[] from inserting an empty entry; without one, the value
    // set above stands.
    if (g_anim.itemFlags.count(item)) out->itemFlags = g_anim.itemFlags[item];
    if (g_anim.itemDyes.count(item)) out->colour = g_anim.itemDyes[item];
    return true;
}

const uint32_t* CharCliGetNameRecord(uint32_t)
{
    // The agent is ignored, so two characters in one test share appearance, flags and profession.
    g_nameRecord[3] = g_anim.appearance;
    g_nameRecord[4] = g_anim.nameFlags;
    g_nameRecord[5] = g_anim.profession;
    return g_nameRecord;
}

uint32_t CharCliUnpackCharField(uint32_t, uint32_t) { return 0; }
CharCliName CharCliGetAgentName(uint32_t agent)
{
    const auto it = g_anim.agentNames.find(agent);
    return it == g_anim.agentNames.end() ? CharCliName{} : CharCliName{nullptr, it->second};
}

// ---- the guild client ----

namespace {

const AvAnimFakes::Guild* GuildOf(uint32_t id)
{
    // The pointer refers into the map and holds until that guild is erased or g_anim is reset.
    const auto it = g_anim.guilds.find(id);
    return it == g_anim.guilds.end() ? nullptr : &it->second;
}

} // namespace

const char16_t* GuCliGetGuildTag(uint32_t id)
{
    const AvAnimFakes::Guild* g = GuildOf(id);
    // An empty tag becomes null, so a guild that exists without a tag answers like an unknown one.
    return g && !g->tag.empty() ? g->tag.c_str() : nullptr;
}

uint32_t GuCliGetOwnGuildId() { return g_anim.ownGuild; }

bool GuCliIsGuildInAlliance(uint32_t id)
{
    const AvAnimFakes::Guild* g = GuildOf(id);
    return g && g->inAlliance;
}

uint32_t GuCliGetAllianceKind(uint32_t id)
{
    const AvAnimFakes::Guild* g = GuildOf(id);
    return g ? g->allianceKind : 0;
}

const uint32_t* GuCliGetGuildCape(uint32_t id)
{
    const AvAnimFakes::Guild* g = GuildOf(id);
    return g && !g->cape.empty() ? g->cape.data() : nullptr;
}
// The mask keeps the index inside the two slots: hand 2 reads slot 0 and hand 3 slot 1.
uint32_t CharCliGetHeldItem(uint32_t, uint32_t hand) { return g_anim.heldItem[hand & 1]; }
uint32_t MsCliGetMapKind() { return g_anim.mapKind; }
uint32_t CiCliIsRunning() { return g_anim.cutScene ? 1 : 0; }
float MapGetWaterLevel() { return g_anim.waterLevel; }
uint32_t MapGetWaterKind() { return 0; }
uint32_t MsCliGetMapFlags() { return 0; }
uint32_t CharCliGetPlayerTitle(uint32_t) { return 0; }
const uint32_t* CharCliGetPlayerRecord(uint32_t) { return nullptr; }
EncodedText CharCliGetTitleName(uint32_t, uint32_t, uint32_t) { return nullptr; }
