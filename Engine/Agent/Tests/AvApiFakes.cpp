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
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CharCliApi.h"

AvApiFakes g_api;

namespace {

void Rec(const std::string& text)
{
    g_api.calls.push_back(text);
}

std::string F(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(v));
    return buffer;
}

void Draw(TArray<HHandle>* list, const char* name)
{
    Rec(name);
    for (uint32_t i = 0; i < g_api.drawsPerModule; ++i) list->Add(AvFakeGrModelCreate(1.0e30f));
}

} // namespace

void AvApiFakesReset()
{
    g_api = AvApiFakes{};
}

std::vector<std::string> AvApiCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : g_api.calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// ---- modules ----

void FootprintStartup() { Rec(std::string("FootprintStartup manager=") + (AvManagerIsStarted() ? "1" : "0")); }
void FootprintShutdown() { Rec(std::string("FootprintShutdown manager=") + (AvManagerIsStarted() ? "1" : "0")); }
void FootprintDraw(TArray<HHandle>* list) { Draw(list, "FootprintDraw"); }
void ShadowStartup() { Rec("ShadowStartup"); }
void ShadowShutdown() { Rec("ShadowShutdown"); }
void ShadowUpdateSlots() { Rec("ShadowUpdateSlots"); }
void ShadowRankAround(uint32_t agent) { Rec("ShadowRankAround " + std::to_string(agent)); }
void AvSelectStartup() { Rec(std::string("AvSelectStartup world=") + (AvCharWorld() ? "1" : "0")); }
void AvSelectShutdown() { Rec("AvSelectShutdown"); }
void AvSelectUpdate(float s) { Rec("AvSelectUpdate " + F(s) + " data=" + std::to_string(g_av.updateData)); }
void AvSelectOnCreate(uint32_t agent) { Rec("AvSelectOnCreate " + std::to_string(agent)); }
void AvSoundStartup() { Rec("AvSoundStartup"); }
void AvSoundShutdown() { Rec("AvSoundShutdown"); }
void AvMusicStartup() { Rec("AvMusicStartup"); }
void AvMusicShutdown() { Rec("AvMusicShutdown"); }
void AvMusicUpdate(float s) { Rec("AvMusicUpdate " + F(s)); }
void GhostShutdown() { Rec("GhostShutdown"); }
void GhostUpdateAll(TArray<HHandle>* list) { Draw(list, "GhostUpdateAll"); }
void StreakShutdown() { Rec("StreakShutdown"); }
void StreakUpdateAll(TArray<HHandle>* list) { Draw(list, "StreakUpdateAll"); }
void AvProjShutdown() { Rec("AvProjShutdown"); }
void AvProjDraw(TArray<HHandle>* list) { Draw(list, "AvProjDraw"); }
void AvFlagShutdown() { Rec("AvFlagShutdown"); }
void ItemAvatarShutdown() { Rec(std::string("ItemAvatarShutdown world=") + (AvCharWorld() ? "1" : "0")); }
void AvMannequinShutdown() { Rec(std::string("AvMannequinShutdown world=") + (AvCharWorld() ? "1" : "0")); }
void AvCharAnimShutdown() { Rec("AvCharAnimShutdown"); }
void AvGadgetFreePending() { Rec("AvGadgetFreePending"); }
void AvCharUpdatePending(float s) { Rec("AvCharUpdatePending " + F(s)); }
void AvCharEndCineAnim(IAgentView::CCharAvatar* c) { Rec("AvCharEndCineAnim " + std::to_string(c->agent)); }

void AvCharQueueAction(IAgentView::CCharAvatar* c, uint32_t kind, uint32_t a, uint32_t b)
{
    Rec("AvCharQueueAction " + std::to_string(c->agent) + " " + std::to_string(kind) + " " + std::to_string(a) + " " +
        std::to_string(b));
}

IAgentView::CAvatar* ItemAvatarCreate(uint32_t agent, uint32_t item)
{
    Rec("ItemAvatarCreate " + std::to_string(agent) + " " + std::to_string(item));
    return nullptr;
}

// ---- the character avatar's parts ----

void AvCharBuildAppearance(CCharAvatar* c) { Rec("AvCharBuildAppearance " + std::to_string(c->agent)); }
void AvCharShowPose(CCharAvatar* c) { Rec("AvCharShowPose " + std::to_string(c->agent)); }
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
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), " %u %u %#x %s %#x", file, target, sequence, F(duration).c_str(), ghostFlags);
    Rec("AvCharQueueLinkedModel " + std::to_string(c->agent) + buffer);
}

void* GhostFindByAgent(uint32_t agent)
{
    Rec("GhostFindByAgent " + std::to_string(agent));
    return g_api.ghost ? &g_api.ghost : nullptr;
}

void GhostEndAfter(void* ghost, float seconds)
{
    Rec(std::string("GhostEndAfter ") + (ghost == &g_api.ghost ? "wake " : "? ") + F(seconds));
}

void AvCharStepParts(CCharAvatar*, float) {}
void AvCharFlushQueues(CCharAvatar* c) { Rec("AvCharFlushQueues " + std::to_string(c->agent)); }
void AvCharStartPendingSequence(CCharAvatar* c) { Rec("AvCharStartPendingSequence " + std::to_string(c->agent)); }

uint32_t AvCharShadowStep(CCharAvatar* c, uint32_t wanted)
{
    Rec("AvCharShadowStep " + std::to_string(c->agent) + " " + std::to_string(wanted));
    return 0;
}

void AvCharAddBar(CCharAvatar*, TArray<HHandle>*) {}
void AvCharApplyDyes(CCharAvatar* c) { Rec("AvCharApplyDyes " + std::to_string(c->agent)); }
void AvCharReleaseParts(CCharAvatar* c) { Rec("AvCharReleaseParts " + std::to_string(c->agent)); }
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

void SndSetMusicParams(uint32_t mode, uint32_t key)
{
    g_api.music.push_back({mode, key});
}

const uint32_t* CharCliGetNameRecord(uint32_t nameId)
{
    auto it = g_api.names.find(nameId);
    return it == g_api.names.end() ? nullptr : it->second.data();
}

// Field 6 of an appearance word is its bit 6 here.
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field)
{
    return field == 6 ? (word >> 6) & 1 : 0;
}

uint32_t CharCliGetAgentRelation(uint32_t agent)
{
    auto it = g_api.relations.find(agent);
    return it == g_api.relations.end() ? 0 : it->second;
}

uint32_t CharCliGetHeldItem(uint32_t agent, uint32_t hand)
{
    auto it = g_api.held.find({agent, hand});
    return it == g_api.held.end() ? 0 : it->second;
}
