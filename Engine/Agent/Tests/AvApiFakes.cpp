// Recording fakes of the avatar modules, the character avatar's parts, the
// map's water, the music parameters and the character module's queries.
#include "Engine/Agent/Tests/AvApiFakes.h"

#include <cstdio>

#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/Tests/AvFakes.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CharCliApi.h"

// Records calls as lines of text in g_api.calls and answers queries from values and maps that a
// test fills in beforehand. A line holds the function's name followed by its agent and words, and
// the lines of different modules share one list, so a test can check the order across modules.
// Several functions return fixed numbers, 5 to 10 among them, by which a test can tell whose
// result was passed on. Some calls leave no line at all. The state is global, so AvApiFakesReset
// has to run between tests that must not see each other's calls.
AvApiFakes g_api;

namespace {

void Rec(const std::string& text)
{
    g_api.calls.push_back(text);
}

// Numbers are written as unsigned decimals, so a negative value cast to uint32_t shows up as a
// large number: -1 becomes 4294967295.
std::string U(uint32_t v)
{
    return std::to_string(v);
}

// "name agent a b ..." of a call on a character avatar.
template <typename... T>
void RecOn(const char* name, const CAvatar* c, T... words)
{
    // The fold appends the words in argument order, so AvCharPlaySequence on agent 4 with key 7
    // and looping 1 gives "AvCharPlaySequence 4 7 1". With no words just the name and agent
    // remain. The cast would cut a float to a whole number, which is why calls with float
    // arguments build their text with F.
    std::string text = std::string(name) + " " + U(c->agent);
    ((text += " " + U(static_cast<uint32_t>(words))), ...);
    Rec(text);
}

// %g keeps six significant digits and drops trailing zeros, so 2.0 is written "2" and 0.5 is
// written "0.5". Expected texts in tests have to use that form.
std::string F(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(v));
    return buffer;
}

// The call is recorded before the handles are added, so the order of the draw calls can be read
// even when drawsPerModule is 0. Otherwise the caller's list grows by that many new models.
void Draw(TArray<HHandle>* list, const char* name)
{
    Rec(name);
    for (uint32_t i = 0; i < g_api.drawsPerModule; ++i) list->Add(AvFakeGrModelCreate(1.0e30f));
}

} // namespace

// Replacing the whole object empties the calls and maps and ends the queued actions and effects,
// so pointers handed out earlier must not be used afterwards. The address of g_api itself stays
// the same.
void AvApiFakesReset()
{
    g_api = AvApiFakes{};
}

// Matches by prefix and keeps the call order. "AvCharQueueBar" finds the target, value, max, rate
// and change calls together, and "AvCharMorph 4" also finds agent 40. An empty prefix returns the
// whole list.
std::vector<std::string> AvApiCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : g_api.calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// ---- modules ----

void FootprintStartup() { Rec(std::string("FootprintStartup manager=") + (AvManagerIsStarted() ? "1" : "0")); }
// The manager's state is read at the moment of the call, so the text shows whether the footprints
// go before or after the manager stops.
void FootprintShutdown() { Rec(std::string("FootprintShutdown manager=") + (AvManagerIsStarted() ? "1" : "0")); }
void FootprintDraw(TArray<HHandle>* list) { Draw(list, "FootprintDraw"); }
void ShadowStartup() { Rec("ShadowStartup"); }
void ShadowShutdown() { Rec("ShadowShutdown"); }
void ShadowUpdateSlots() { Rec("ShadowUpdateSlots"); }
void ShadowRankAround(uint32_t agent) { Rec("ShadowRankAround " + std::to_string(agent)); }
// Notes whether the character world already exists at this moment, which pins down the start-up
// order.
void AvSelectStartup() { Rec(std::string("AvSelectStartup world=") + (AvCharWorld() ? "1" : "0")); }
void AvSelectShutdown() { Rec("AvSelectShutdown"); }
// The update data is read from g_av during the call, so the text shows the value that was in place
// when selection was updated.
void AvSelectUpdate(float s) { Rec("AvSelectUpdate " + F(s) + " data=" + std::to_string(g_av.updateData)); }
void AvSelectOnCreate(uint32_t agent) { Rec("AvSelectOnCreate " + std::to_string(agent)); }
void AvSoundStartup() { Rec("AvSoundStartup"); }
void AvSoundShutdown() { Rec("AvSoundShutdown"); }
void AvMusicStartup() { Rec("AvMusicStartup"); }
void AvMusicShutdown() { Rec("AvMusicShutdown"); }
void AvMusicUpdate(float s) { Rec("AvMusicUpdate " + F(s)); }
void GhostShutdown() { Rec("GhostShutdown"); }
// The elapsed time is not recorded, here and in the other two list-filling updates,
// StreakUpdateAll and AvProjDraw.
void GhostUpdateAll(float, TArray<HHandle>* list) { Draw(list, "GhostUpdateAll"); }
void StreakShutdown() { Rec("StreakShutdown"); }
void StreakUpdateAll(TArray<HHandle>* list, float) { Draw(list, "StreakUpdateAll"); }
void AvProjShutdown() { Rec("AvProjShutdown"); }
void AvProjDraw(TArray<HHandle>* list, float) { Draw(list, "AvProjDraw"); }
void AvFlagShutdown() { Rec("AvFlagShutdown"); }
// world=1 means that the world avatar was still there when items shut down; the mannequins below
// note the same.
void ItemAvatarShutdown() { Rec(std::string("ItemAvatarShutdown world=") + (AvCharWorld() ? "1" : "0")); }
void AvMannequinShutdown() { Rec(std::string("AvMannequinShutdown world=") + (AvCharWorld() ? "1" : "0")); }
void AvCharAnimShutdown() { Rec("AvCharAnimShutdown"); }
void AvGadgetFreePending() { Rec("AvGadgetFreePending"); }
void AvCharUpdatePending(float s) { Rec("AvCharUpdatePending " + F(s)); }
void AvCharEndCineAnim(IAgentView::CCharAvatar* c) { Rec("AvCharEndCineAnim " + std::to_string(c->agent)); }


// The result is null, so the caller gets no item avatar and a test can check just the request.
IAgentView::CAvatar* ItemAvatarCreate(uint32_t agent, uint32_t item)
{
    Rec("ItemAvatarCreate " + std::to_string(agent) + " " + std::to_string(item));
    return nullptr;
}

// ---- the character avatar's parts ----

void AvCharBuildAppearance(CCharAvatar* c) { Rec("AvCharBuildAppearance " + std::to_string(c->agent)); }
// The second argument is left out of the text, so a test cannot tell poses apart by it.
void AvCharShowPose(CCharAvatar* c, uint32_t) { Rec("AvCharShowPose " + std::to_string(c->agent)); }
// Calls without a record, like this one, do not appear in the list and need no place in a test's
// expected sequence.
void AvCharScheduleFidget(CCharAvatar*) {}
void AvCharReleaseAnim(CCharAvatar*) {}
void AvCharPlayIdle(CCharAvatar* c) { Rec("AvCharPlayIdle " + std::to_string(c->agent)); }
void AvCharStartStatusEffect(CCharAvatar* c) { Rec("AvCharStartStatusEffect " + std::to_string(c->agent)); }
void AvCharFinishInit(CCharAvatar* c) { Rec("AvCharFinishInit " + std::to_string(c->agent)); }

void AvCharQueueModel(CCharAvatar* c, uint32_t file, uint32_t target)
{
    Rec("AvCharQueueModel " + std::to_string(c->agent) + " " + std::to_string(file) + " " + std::to_string(target));
}

void AvCharQueueLinkedModel(CCharAvatar* c, uint32_t file, uint32_t target, uint32_t sequence, float duration,
                            uint32_t ghostFlags)
{
    // The longest text is 57 characters, so it fits with its terminator. Sequence and flags are in
    // hexadecimal, where %#x writes zero as plain "0": file 10, target 2, sequence 26, duration
    // 1.5 and flags 0 give " 10 2 0x1a 1.5 0".
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), " %u %u %#x %s %#x", file, target, sequence, F(duration).c_str(), ghostFlags);
    Rec("AvCharQueueLinkedModel " + std::to_string(c->agent) + buffer);
}

// A set g_api.ghost makes every agent have a ghost. The address of that field serves as a token to
// be passed back, not as a real ghost object.
void* GhostFindByAgent(uint32_t agent)
{
    Rec("GhostFindByAgent " + std::to_string(agent));
    return g_api.ghost ? &g_api.ghost : nullptr;
}

// Writes "wake" for the token handed out by GhostFindByAgent and "?" for another pointer, so a
// test sees whether the right ghost was passed on.
void GhostEndAfter(void* ghost, float seconds)
{
    Rec(std::string("GhostEndAfter ") + (ghost == &g_api.ghost ? "wake " : "? ") + F(seconds));
}

void AvCharStepParts(CCharAvatar*, float) {}
void AvCharFlushQueues(CCharAvatar* c) { Rec("AvCharFlushQueues " + std::to_string(c->agent)); }
void AvCharStartPendingSequence(CCharAvatar* c) { Rec("AvCharStartPendingSequence " + std::to_string(c->agent)); }

// The wanted value is recorded but not granted: the result is 0 whatever was asked.
uint32_t AvCharShadowStep(CCharAvatar* c, uint32_t wanted, float)
{
    Rec("AvCharShadowStep " + std::to_string(c->agent) + " " + std::to_string(wanted));
    return 0;
}

void AvCharAddBar(CCharAvatar*, TArray<HHandle>*) {}
void AvCharApplyDyes(CCharAvatar* c) { Rec("AvCharApplyDyes " + std::to_string(c->agent)); }
void AvCharReleaseParts(CCharAvatar* c) { Rec("AvCharReleaseParts " + std::to_string(c->agent)); }
// The queues' and attached effects' shares of destruction and shut-down,
// and the world avatar's ready effects.
void AvCharReleaseQueues(CCharAvatar*) {}
void AvCharReleaseLinks(CCharAvatar*) {}
void AvCharQueueShutdown() {}
void AvCharShowReadyEffects(CCharAvatar* c) { Rec("AvCharShowReadyEffects " + std::to_string(c->agent)); }
void AvCharQueueStatus(CCharAvatar* c, uint32_t f) { Rec("AvCharQueueStatus " + std::to_string(c->agent) + " " + std::to_string(f)); }

void AvCharQueueStatusChange(CCharAvatar* c, uint32_t f)
{
    Rec("AvCharQueueStatusChange " + std::to_string(c->agent) + " " + std::to_string(f));
}

void AvCharQueueBarTarget(CCharAvatar* c, uint32_t bar, float v, float r)
{
    Rec("AvCharQueueBarTarget " + std::to_string(c->agent) + " " + std::to_string(bar) + " " + F(v) + " " + F(r));
}

void AvCharQueueBarValue(CCharAvatar* c, uint32_t bar, float v)
{
    Rec("AvCharQueueBarValue " + std::to_string(c->agent) + " " + std::to_string(bar) + " " + F(v));
}

void AvCharQueueBarMax(CCharAvatar* c, uint32_t bar, uint32_t m)
{
    Rec("AvCharQueueBarMax " + std::to_string(c->agent) + " " + std::to_string(bar) + " " + std::to_string(m));
}

void AvCharQueueBarRate(CCharAvatar* c, uint32_t bar, float r)
{
    Rec("AvCharQueueBarRate " + std::to_string(c->agent) + " " + std::to_string(bar) + " " + F(r));
}

void AvCharSetLevelNow(CCharAvatar* c, uint32_t level)
{
    Rec("AvCharSetLevelNow " + std::to_string(c->agent) + " " + std::to_string(level));
}

// ---- map, sound, character module ----

float MapGetWaterLevel()
{
    return g_api.waterLevel;
}

uint32_t MapGetWaterKind()
{
    return g_api.waterKind;
}

// Music goes to a list of its own as pairs, so its order relative to the other calls is not kept.
void SndSetMusicParams(uint32_t mode, uint32_t key)
{
    g_api.music.push_back({mode, key});
}

// Looks up with find, so asking for an unknown name returns null and does not add an entry. The
// pointer leads into the stored record and is good until that record is changed or the fakes are
// reset.
const uint32_t* CharCliGetNameRecord(uint32_t nameId)
{
    auto it = g_api.names.find(nameId);
    return it == g_api.names.end() ? nullptr : it->second.data();
}

// Field 6 of an appearance word is its bit 6 here.
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field)
{
    // A word of 0x40 gives 1 for field 6; other fields read as 0 whatever the word holds.
    return field == 6 ? (word >> 6) & 1 : 0;
}

uint32_t CharCliGetAgentRelation(uint32_t agent)
{
    auto it = g_api.relations.find(agent);
    return it == g_api.relations.end() ? 0 : it->second;
}

// The key is the pair of agent and hand, so the two hands of one agent are set separately. A pair
// that was not set counts as 0.
uint32_t CharCliGetHeldItem(uint32_t agent, uint32_t hand)
{
    auto it = g_api.held.find({agent, hand});
    return it == g_api.held.end() ? 0 : it->second;
}

uint32_t MsCliGetMapFlags()
{
    return g_api.mapFlags;
}

uint32_t CharCliGetPlayerTitle(uint32_t n)
{
    auto it = g_api.titles.find(n);
    return it == g_api.titles.end() ? 0 : it->second;
}

// Player records live in the same map as names, at 0x30000000 plus the player number. Player 5 has
// to be stored under 0x30000005, and a missing one gives null.
const uint32_t* CharCliGetPlayerRecord(uint32_t n)
{
    return CharCliGetNameRecord(0x30000000 + n);
}

// The title text: a static word holding the title number (and with-rank in
// its high half), so that tests can read which title was asked for.
EncodedText CharCliGetTitleName(uint32_t n, uint32_t withRank, uint32_t)
{
    // The buffer is shared by all calls, so a title has to be read before the next one is asked
    // for. Title 3 with rank 1 gives 3 + 256 = 0x103. A title number above 255 would run into the
    // rank's half, and title 0 without rank reads as an empty text.
    static uint16_t text[2];
    text[0] = static_cast<uint16_t>(n + (withRank << 8));
    text[1] = 0;
    return text;
}

void CompositeUpdate()
{
    Rec("CompositeUpdate");
}

// ---- animation control ----

uint32_t AvCharPlayCineAnim(CCharAvatar* c, uint32_t key, uint32_t looping, uint32_t variant)
{
    RecOn("AvCharPlayCineAnim", c, key, looping, variant);
    return 5;
}

uint32_t AvCharPlaySequence(CCharAvatar* c, uint32_t key, uint32_t looping)
{
    RecOn("AvCharPlaySequence", c, key, looping);
    return 6;
}

void AvCharStopSequence(CCharAvatar* c, uint32_t key) { RecOn("AvCharStopSequence", c, key); }

uint32_t AvCharSetSequenceValue(CCharAvatar* c, uint32_t key, float weight)
{
    // Written out by hand because RecOn would turn a weight of 0.5 into 0.
    Rec("AvCharSetSequenceValue " + U(c->agent) + " " + U(key) + " " + F(weight));
    return 7;
}

// Just the agent is noted; nothing of the trigger is read, so its contents do not matter here.
void AvCharOnTrigger(CCharAvatar* c, IAgentView::CTrigger*) { RecOn("AvCharOnTrigger", c); }

// ---- queues ----

IAgentView::ActionChar* AvCharQueueAction(CCharAvatar* c, uint32_t kind)
{
    // The call is recorded, then a new entry is stored with its kind and agent filled in. The
    // caller completes the remaining fields through the returned pointer, and the test reads them
    // afterwards in g_api.actions. A caller that keeps several pointers relies on the container
    // leaving its elements in place as it grows.
    RecOn("AvCharQueueAction", c, kind);
    IAgentView::ActionChar& a = g_api.actions.emplace_back();
    a.kind = kind;
    a.agent = c->agent;
    return &a;
}

// Works like AvCharQueueAction but stores into g_api.effects, so actions and effects keep separate
// orders, while g_api.calls shows how they interleave.
IAgentView::EffectChar* AvCharQueueEffect(CCharAvatar* c, uint32_t kind)
{
    RecOn("AvCharQueueEffect", c, kind);
    IAgentView::EffectChar& e = g_api.effects.emplace_back();
    e.kind = kind;
    e.agent = c->agent;
    return &e;
}

// Runs the function at once instead of later, so its effects are visible when this returns. The
// record comes first, and whatever the function records follows it.
uint32_t AvDeferCharCall(void (*fn)())
{
    Rec("AvDeferCharCall");
    fn();
    return 1;
}

void AvCharQueueMarker(CCharAvatar* c, uint32_t value) { RecOn("AvCharQueueMarker", c, value); }

uint32_t AvCharShowNpcExclamation(CCharAvatar* c, uint32_t record)
{
    RecOn("AvCharShowNpcExclamation", c, record);
    return 8;
}

void AvCharClearNpcExclamations(CCharAvatar* c) { RecOn("AvCharClearNpcExclamations", c); }

// The amount goes through F to keep its fraction; the order is agent, source, amount, skill,
// flags.
void AvCharQueueDamage(CCharAvatar* c, uint32_t source, float amount, uint32_t skill, uint32_t flags)
{
    Rec("AvCharQueueDamage " + U(c->agent) + " " + U(source) + " " + F(amount) + " " + U(skill) + " " + U(flags));
}

void AvCharQueueEnergyChange(CCharAvatar* c, uint32_t bar, float amount)
{
    Rec("AvCharQueueEnergyChange " + U(c->agent) + " " + U(bar) + " " + F(amount));
}

// Here the bar comes between source and amount, unlike in AvCharQueueDamage, so the expected texts
// differ by more than the name.
void AvCharQueueBarChange(CCharAvatar* c, uint32_t source, uint32_t bar, float amount, uint32_t skill, uint32_t flags)
{
    Rec("AvCharQueueBarChange " + U(c->agent) + " " + U(source) + " " + U(bar) + " " + F(amount) + " " + U(skill) +
        " " + U(flags));
}

void AvCharQueueLevel(CCharAvatar* c, uint32_t level) { RecOn("AvCharQueueLevel", c, level); }

// ---- appearance, display, sounds, mannequins ----

void AvCharNameColor(CCharAvatar* c, uint32_t* colour, uint32_t second)
{
    // The second flag is recorded but does not change the answer, which is the one colour a test
    // has set.
    RecOn("AvCharNameColor", c, second);
    *colour = g_api.nameColour;
}

// The same one-letter name for every avatar. The array is static, so the pointer stays good after
// the call.
const uint16_t* AvCharDisplayName(CCharAvatar*)
{
    static const uint16_t name[] = {'N', 0};
    return name;
}

uint32_t AvCharFilter(CCharAvatar* c, uint32_t mask, uint32_t* penalty)
{
    *penalty = 0;
    // The qualified name calls the base filter directly. A virtual call would go to the
    // character's override, and one that forwards to this function would recurse without end. The
    // penalty is zeroed first so that the caller reads a defined value even if the base does not
    // write it.
    return c->CAvatar::Filter(mask, penalty);
}

void AvCharSetColorsShown(CCharAvatar* c, uint32_t on) { RecOn("AvCharSetColorsShown", c, on); }
void AvCharMorph(CCharAvatar* c, uint32_t nameId) { RecOn("AvCharMorph", c, nameId); }
void AvCharUnmorph(CCharAvatar* c) { RecOn("AvCharUnmorph", c); }

uint32_t AvCharStartFade(CCharAvatar* c, float target, uint32_t ms)
{
    Rec("AvCharStartFade " + U(c->agent) + " " + F(target) + " " + U(ms));
    return 9;
}

// Part i wears item 100 + i.
uint32_t AvCharGetPart(CCharAvatar*, uint32_t part) { return 100 + part; }
void AvCharSetPart(CCharAvatar* c, uint32_t part, uint32_t item) { RecOn("AvCharSetPart", c, part, item); }
void AvCharSetStance(CCharAvatar* c, uint32_t main, uint32_t off) { RecOn("AvCharSetStance", c, main, off); }

void AvCharMakePortrait(CCharAvatar* c, HHandle* model, HHandle*)
{
    // The model result becomes the address of g_api, a non-null mark to compare with and not a
    // handle to use. The second output is not written, so it keeps the caller's value.
    RecOn("AvCharMakePortrait", c);
    *model = reinterpret_cast<HHandle>(&g_api);
}

uint32_t AvCharUpdateTracked(CCharAvatar* c)
{
    RecOn("AvCharUpdateTracked", c);
    return 1;
}

uint32_t AvCharApplyGlow(CCharAvatar* c, uint32_t glow)
{
    RecOn("AvCharApplyGlow", c, glow);
    return 10;
}

// The sound handle is left out, so a test learns that a voice was set but not which one.
void AvCharSetVoice(CCharAvatar* c, HSound) { RecOn("AvCharSetVoice", c); }
void AvCharClearVoice(CCharAvatar* c) { RecOn("AvCharClearVoice", c); }
void AvCharReleaseSounds(CCharAvatar*) {}

void AvMannequinDress(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* items, const uint32_t*,
                      const uint32_t*)
{
    // Just the first item is recorded, and it is read whatever the count says, so the caller has
    // to pass at least one.
    Rec("AvMannequinDress " + U(index) + " " + U(appearance) + " " + U(count) + " " + U(items[0]));
}

void AvMannequinUndress(uint32_t index) { Rec("AvMannequinUndress " + U(index)); }

void AvMannequinPlace(uint32_t index, const Vec3& p, const Vec2&)
{
    // The place is noted by x alone, so a test has to give its points different x values to tell
    // them apart. The facing is left out.
    Rec("AvMannequinPlace " + U(index) + " " + F(p.x));
}

// ---- gadgets and items ----

uint32_t ItemAvatarGetFlags(CAvatar*) { return g_api.itemFlags; }
// Item ids are 1000 plus the agent number and gadget entry values are 2000 plus it, so agent 7
// gives 1007 or 2007. A small agent number can thus be told from both answers.
uint32_t ItemAvatarGetItemId(CAvatar* item) { return 1000 + item->agent; }
void ItemAvatarStartPickup(CAvatar* item, uint32_t picker) { RecOn("ItemAvatarStartPickup", item, picker); }
void ItemAvatarRemove(CAvatar* item) { RecOn("ItemAvatarRemove", item); }
void ItemAvatarSetOwner(CAvatar* item, uint32_t owner) { RecOn("ItemAvatarSetOwner", item, owner); }
void ItemAvatarBuildModel(CAvatar* item) { RecOn("ItemAvatarBuildModel", item); }
// Takes an agent number instead of an avatar, so it cannot go through RecOn.
void ItemAvatarExpectDrop(uint32_t agent) { Rec("ItemAvatarExpectDrop " + U(agent)); }
void ItemAvatarRelease(CAvatar* item, uint32_t drop) { RecOn("ItemAvatarRelease", item, drop); }

// Returns null like ItemAvatarCreate, so no gadget comes out of the request.
CAvatar* AvGadgetCreate(uint32_t agent, uint32_t entry)
{
    Rec("AvGadgetCreate " + U(agent) + " " + U(entry));
    return nullptr;
}

void AvGadgetPlayActivate(CAvatar* g, uint32_t flags) { RecOn("AvGadgetPlayActivate", g, flags); }
void AvGadgetPlayIdle(CAvatar* g, uint32_t flags) { RecOn("AvGadgetPlayIdle", g, flags); }
void AvGadgetLaunch(CAvatar* g) { RecOn("AvGadgetLaunch", g); }

void AvGadgetQueueShot(CAvatar* g, const Vec3& p, float t, uint32_t effect, uint32_t c)
{
    // The target point is reduced to its x, and both floats go through F to keep their fractions.
    Rec("AvGadgetQueueShot " + U(g->agent) + " " + F(p.x) + " " + F(t) + " " + U(effect) + " " + U(c));
}

void AvGadgetQueueHit(CAvatar* g, uint32_t impact, uint32_t b) { RecOn("AvGadgetQueueHit", g, impact, b); }
uint32_t AvGadgetGetEntryValue(CAvatar* g) { return 2000 + g->agent; }
void AvGadgetSetColor(CAvatar* g, uint32_t colour) { RecOn("AvGadgetSetColor", g, colour); }
void AvGadgetSetInstanceDye(CAvatar* g, uint32_t key) { RecOn("AvGadgetSetInstanceDye", g, key); }
void AvGadgetSetStateBits(CAvatar* g, uint32_t bits, uint32_t on) { RecOn("AvGadgetSetStateBits", g, bits, on); }
void AvGadgetAddPending(CAvatar* g, uint32_t item, uint32_t holder) { RecOn("AvGadgetAddPending", g, item, holder); }
