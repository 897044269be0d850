// The test kit's fakes of the character client's avatar, agent-type and
// model calls and of its sub-stores: each records its call in
// g_stateKit.calls; the queries answer from g_stateKit's tables.
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AgType.h"
#include "Engine/Model/ModelPreload.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"

#include <bit>

namespace {

// Appends one formatted call to g_stateKit.calls. All the fakes that use it share that list, so a
// test can check the order of calls across different fakes as well as their arguments.
void Record(const char* name, std::initializer_list<uint64_t> args)
{
    g_stateKit.calls.push_back(StateKitCall(name, args));
}

// Gives the float's bit pattern, so that a recorded value compares exactly: 1.0f becomes
// 0x3F800000, while a plain conversion to an integer would turn 0.5 into 0.
uint64_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

} // namespace

// Agent types, avatars and models.
void AgRegisterType(uint32_t type, AgFactory factory)
{
    // A second registration of the same type replaces the first, and nothing is added to calls.
    g_stateKit.factories[type] = factory;
}

// Creating or destroying only records the call. The avatars table stays as the test set it, so
// AvGetCharAvatar's answer does not follow from these calls.
void AvCreateChar(uint32_t agent, uint32_t nameId) { Record("AvCreateChar", {agent, nameId}); }
void AvCreatePlayerChar(uint32_t agent, uint32_t nameId, uint32_t player)
{
    Record("AvCreatePlayerChar", {agent, nameId, player});
}
void AvDestroyChar(uint32_t agent) { Record("AvDestroyChar", {agent}); }

// The presence of the key decides, not the bool stored with it: avatars[5] = false still counts as
// an avatar. Every agent shares the address of one static int, so the result is good for a null
// check but not for telling avatars apart.
void* AvGetCharAvatar(uint32_t agent)
{
    static int avatar;
    return g_stateKit.avatars.count(agent) != 0 ? &avatar : nullptr;
}

void AvSetRelation(uint32_t agent, uint32_t relation) { Record("AvSetRelation", {agent, relation}); }
void AvSetViewAgent(uint32_t agent) { Record("AvSetViewAgent", {agent}); }
void AvViewMarker(uint32_t marker) { Record("AvViewMarker", {marker}); }
bool AvIsSuspended() { return g_stateKit.suspended; }
void AvSetCharAura(uint32_t agent, uint32_t aura, uint32_t on) { Record("AvSetCharAura", {agent, aura, on}); }
void AvSetCharNpcName(uint32_t agent, uint32_t nameId) { Record("AvSetCharNpcName", {agent, nameId}); }
void AvClearCharNpcName(uint32_t agent) { Record("AvClearCharNpcName", {agent}); }
void AvSetPoolBar(uint32_t agent, uint32_t which, float a, float b)
{
    Record("AvSetPoolBar", {agent, which, Bits(a), Bits(b)});
}
void AvSelectObserved(uint32_t agent) { Record("AvSelectObserved", {agent}); }
uint32_t AvSelectGetFirst() { return g_stateKit.firstSelected; }
void AvQueueCall(void (*callback)())
{
    // Recorded before the callback runs, so that calls made by the callback come after this one in
    // the list.
    Record("AvQueueCall", {});
    // While calls are held, the test has to run the callbacks in queuedCalls itself.
    if (g_stateKit.holdQueuedCalls)
        g_stateKit.queuedCalls.push_back(callback);
    else
        callback();
}
void AvCharCommand42(uint32_t agent, uint32_t a, uint32_t b) { Record("AvCharCommand42", {agent, a, b}); }
void AvCharCommand228(uint32_t agent, uint32_t flags) { Record("AvCharCommand228", {agent, flags}); }
void AvCharCommand229(uint32_t agent, uint32_t flags) { Record("AvCharCommand229", {agent, flags}); }

uint32_t AgGetAllegiance(uint32_t agent)
{
    // Looks up with find because operator[] would add an entry for each agent asked about.
    const auto it = g_stateKit.allegiance.find(agent);
    return it != g_stateKit.allegiance.end() ? it->second : 0;
}

// Both outputs are written even for an unknown agent, as 0 and null. The return value is what
// tells an unknown agent from one stored with type 0.
uint32_t AgGetAgentInfo(uint32_t agent, uint32_t* type, void** data)
{
    const auto it = g_stateKit.agentInfo.find(agent);
    *type = it != g_stateKit.agentInfo.end() ? it->second.first : 0;
    *data = it != g_stateKit.agentInfo.end() ? it->second.second : nullptr;
    return it != g_stateKit.agentInfo.end() ? 1 : 0;
}

uint32_t ModelPreload(const char16_t* name)
{
    g_stateKit.preloaded.emplace_back(name);
    return 1;
}

// The character client's sub-stores and neighbours.
void HeroRemoveAgent(uint32_t agent) { Record("HeroRemoveAgent", {agent}); }
void HeroSetAiMode(uint32_t agent, uint32_t mode) { Record("HeroSetAiMode", {agent, mode}); }
void HeroSetTarget(uint32_t agent, uint32_t target) { Record("HeroSetTarget", {agent, target}); }
void PetSetAiMode(uint32_t agent, uint32_t mode) { Record("PetSetAiMode", {agent, mode}); }
void PetSetTarget(uint32_t agent, uint32_t target) { Record("PetSetTarget", {agent, target}); }

uint32_t CharCliGetPet(uint32_t agent, ChCliPetEntry* out)
{
    // As with the avatars, the key alone counts. Without it the function returns 0 and leaves out
    // untouched.
    if (g_stateKit.pets.count(agent) == 0)
        return 0;
    *out = ChCliPetEntry{agent, 0, u"", 0, 0, 0, 0};
    return 1;
}



uint32_t CharCliGetAgentRelation(uint32_t agent)
{
    const auto it = g_stateKit.relation.find(agent);
    return it != g_stateKit.relation.end() ? it->second : 0;
}
// The preference store's character record.
void PrefLoadCharacterRecord(uint32_t size, const void* data)
{
    // Keeps only the size and the first byte. Null data is recorded as 0, the same as a record
    // that starts with 0; other data must hold at least one byte.
    Record("PrefLoadCharacterRecord", {size, data == nullptr ? 0u : static_cast<const uint8_t*>(data)[0]});
}

void PyCliSetPlayerMark(uint32_t player, uint32_t mark) { Record("PyCliSetPlayerMark", {player, mark}); }
