/*
 * Replaces the engine and client functions around the gadget table with fakes that share one
 * global state, g_gdFake. Calls that would change avatars, props or textures are written by Rec as
 * text lines in call order, while queries answer from maps and flags that a test fills beforehand
 * and leave no line. Creating and removing a gadget avatar does both, so later existence queries
 * agree with the log. GdFakeReset puts everything back to its defaults between tests.
 */
#include "Products/Kv/State/Tests/Gadget/GdCliFakes.h"

#include <initializer_list>

#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapProps.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/State/MsCliApi.h"

GdFakeState g_gdFake;

// Registered factories go too, so agent types must be registered again after a reset before a test
// can look them up.
void GdFakeReset() { g_gdFake = GdFakeState{}; }

namespace {

// Joins the arguments with commas and no spaces: name "AvCreateGadget" with "5" and "9" gives
// "AvCreateGadget(5,9)".
void Rec(const char* name, std::initializer_list<std::string> args)
{
    std::string line = std::string(name) + "(";
    bool first = true;
    for (const std::string& a : args) {
        line += (first ? "" : ",") + a;
        first = false;
    }
    g_gdFake.calls.push_back(line + ")");
}

std::string N(uint32_t v) { return std::to_string(v); }
std::string I(int32_t v) { return std::to_string(v); }
// Prints six decimals, so 0.5 is logged as "0.500000" and expected lines must be written that way.
std::string F(float v) { return std::to_string(v); }

} // namespace

void AgRegisterType(uint32_t type, AgFactory factory) { g_gdFake.factories[type] = factory; }

uint32_t AgGetAgentInfo(uint32_t agent, uint32_t* type, void** data)
{
    const auto it = g_gdFake.agents.find(agent);
    if (it == g_gdFake.agents.end()) {
        *type = 0;
        *data = nullptr;
        // An unknown agent yields 0 with both outputs cleared, so the caller never reads stale
        // values.
        return 0;
    }
    *type = it->second.first;
    *data = it->second.second;
    return 1;
}

uint32_t AvGadgetExists(uint32_t agent) { return g_gdFake.avatars.count(agent) ? 1 : 0; }
// Needs the map shown and no avatar yet for this agent, so it turns to 0 once AvCreateGadget has
// run.
uint32_t AvGadgetCanCreate(uint32_t agent) { return g_gdFake.mapShown && !g_gdFake.avatars.count(agent) ? 1 : 0; }
void AvCreateGadget(uint32_t agent, uint32_t entry)
{
    g_gdFake.avatars.insert(agent);
    Rec("AvCreateGadget", {N(agent), N(entry)});
}
void AvRemoveGadget(uint32_t agent)
{
    g_gdFake.avatars.erase(agent);
    Rec("AvRemoveGadget", {N(agent)});
}
void AvGadgetPlayActivate(uint32_t agent, uint32_t flags) { Rec("AvGadgetPlayActivate", {N(agent), N(flags)}); }
void AvGadgetPlayIdle(uint32_t agent, uint32_t flags) { Rec("AvGadgetPlayIdle", {N(agent), N(flags)}); }
void AvGadgetLaunch(uint32_t agent) { Rec("AvGadgetLaunch", {N(agent)}); }
void AvGadgetSetColor(uint32_t agent, uint32_t colour) { Rec("AvGadgetSetColor", {N(agent), N(colour)}); }
void AvGadgetSetInstanceDye(uint32_t agent, uint32_t key) { Rec("AvGadgetSetInstanceDye", {N(agent), N(key)}); }
void AvGadgetSetUnselectable(uint32_t agent, uint32_t on) { Rec("AvGadgetSetUnselectable", {N(agent), N(on)}); }

void MapPropRestoreTexture(uint32_t key, uint32_t blit) { Rec("MapPropRestoreTexture", {N(key), N(blit)}); }
void MapPropSetSequence(uint32_t key, int32_t sequence, int32_t flags)
{
    // The sequence and flags go through the signed formatter, so -1 is logged as "-1" and not as
    // 4294967295.
    Rec("MapPropSetSequence", {N(key), I(sequence), I(flags)});
}
void MapPropSetDye(uint32_t key, const MapPropDye* dye)
{
    Rec("MapPropSetDye", {N(key), F(dye->values[0]), F(dye->values[1]), F(dye->values[2]), F(dye->values[3]),
                          F(dye->values[4])});
}
void MapPropSetTexturePainter(uint32_t key, MapPropTextureCallback painter, uint32_t callerKey)
{
    // The log says only "fn" or "null" because a function's address can differ between runs. The
    // pointer itself is kept here, and must be cast back to MapPropTextureCallback before it is
    // called.
    g_gdFake.painter = reinterpret_cast<void*>(painter);
    Rec("MapPropSetTexturePainter", {N(key), painter ? "fn" : "null", N(callerKey)});
}
void MapSetPropPathEnabled(HModel, uint32_t instance, uint32_t enabled)
{
    Rec("MapSetPropPathEnabled", {N(instance), N(enabled)});
}
void MapPropSetPathBlock(uint32_t key, uint32_t part, uint32_t flag)
{
    Rec("MapPropSetPathBlock", {N(key), N(part), N(flag)});
}
void MapSightSetState(uint32_t key, uint32_t value) { Rec("MapSightSetState", {N(key), N(value)}); }

uint32_t MsCliGetInstanceType() { return g_gdFake.instanceType; }
uint32_t MsCliFindInstanceEntry(uint32_t key, uint32_t n)
{
    const auto it = g_gdFake.instanceEntries.find(key);
    // Only n == 0 can find an entry, so each key has at most one, and 0 means none.
    return n == 0 && it != g_gdFake.instanceEntries.end() ? it->second : 0;
}
// Indexing the map inserts a 0 for an entry that was not set, so an unknown index reads as 0.
uint32_t MsCliGetInstanceEntryValue(uint32_t index) { return g_gdFake.entryColour[index]; }
const uint32_t* MsCliGetInstanceEntryExtra(uint32_t index)
{
    const auto it = g_gdFake.entryExtra.find(index);
    // Points into the stored vector, so it stays valid only until that vector is changed or the
    // state is reset.
    return it != g_gdFake.entryExtra.end() ? it->second.data() : nullptr;
}

// The graphics library's unit of GrTextureAdjust is linked for its other
// functions, so the program wraps that one symbol (see CMakeLists.txt).
extern "C" void __wrap__Z15GrTextureAdjustP9HHandle__fffff(HGrTexture texture, float brightness, float contrast,
                                                           float hue, float saturation, float value)
{
    // The handle is logged as its low 32 bits, as a plain number.
    Rec("GrTextureAdjust", {N(uint32_t(reinterpret_cast<uintptr_t>(texture))), F(brightness), F(contrast), F(hue),
                            F(saturation), F(value)});
}
void CompositeDyeTexture(HGrTexture texture, uint32_t level, const uint32_t* cape, uint32_t value)
{
    // Only the first cape word is logged; cape must point to at least one.
    Rec("CompositeDyeTexture", {N(uint32_t(reinterpret_cast<uintptr_t>(texture))), N(level), N(cape[0]), N(value)});
}
