// The animation tests' recording fakes of the character queues, attached
// effects and pending models (a unit of its own, so that the queue tests
// can link the fakes of AvAnimFakes.cpp beside the real queues).
#include <string>

#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvTrigger.h"

namespace {

// Replaces the character queue, effect and trigger functions so that a test can read which calls
// the animation code made. The recording ones append a line to g_anim.calls, the function's name
// followed by its numbers with a space before each, and the others do nothing. AvCharStepQueues
// also acts, since a pending death would otherwise stay unshown.
template <typename... T>
void Rec(const char* name, T... words)
{
    std::string line = name;
    ((line += " " + std::to_string(words)), ...);
    g_anim.calls.push_back(line);
}

} // namespace

void AvCharReleaseQueues(CCharAvatar*) {}

void AvCharReleaseLinks(CCharAvatar*) {}
void AvCharQueueShutdown() {}
void AvCharEndFlourish(CCharAvatar*) {}
void AvCharStartStatusEffect(CCharAvatar* c) { Rec("AvCharStartStatusEffect", c->agent); }
void AvCharQueueModel(CCharAvatar*, uint32_t, uint32_t) {}
void AvCharQueueModelAt(CCharAvatar*, uint32_t file, const Vec3& at, uint32_t mode, float, uint32_t)
{
    // std::to_string writes a float with six decimals, so x = 1.5 is recorded as "1.500000" and an
    // expected line must spell it that way. The z coordinate and the two unnamed arguments are
    // left out.
    g_anim.calls.push_back("AvCharQueueModelAt " + std::to_string(file) + " " + std::to_string(at.x) + " " +
                           std::to_string(at.y) + " " + std::to_string(mode));
}
void AvCharQueueLinkedModel(CCharAvatar*, uint32_t, uint32_t, uint32_t, float, uint32_t) {}
void AvCharFlushQueues(CCharAvatar* c) { Rec("AvCharFlushQueues", c->agent); }
void AvCharQueueStatus(CCharAvatar*, uint32_t) {}
void AvCharQueueStatusChange(CCharAvatar*, uint32_t) {}
void AvCharQueueBarTarget(CCharAvatar*, uint32_t, float, float) {}
void AvCharQueueBarValue(CCharAvatar*, uint32_t, float) {}
void AvCharQueueBarMax(CCharAvatar*, uint32_t, uint32_t) {}
void AvCharQueueBarRate(CCharAvatar*, uint32_t, float) {}
void AvCharSetLevelNow(CCharAvatar*, uint32_t) {}
uint32_t AvCharStartEffect(CCharAvatar*, uint32_t kind, uint32_t name, uint32_t file, float, uint32_t flags)
{
    Rec("AvCharStartEffect", kind, name, file, flags);
    // The result is 1 for every start, so callers see a nonzero value but cannot tell two effects
    // apart by it.
    return 1;
}

void AvCharStopEffect(CCharAvatar*, uint32_t kind, uint32_t name) { Rec("AvCharStopEffect", kind, name); }
void AvCharStopAllEffects(CCharAvatar*, uint32_t atOnce) { Rec("AvCharStopAllEffects", atOnce); }
void AvCharRemoveFadingEffects(CCharAvatar*, uint32_t kind, uint32_t name) { Rec("AvCharRemoveFadingEffects", kind, name); }
// Reads the kind through the pointer, so the trigger must not be null.
void AvCharOnActionTrigger(CCharAvatar*, IAgentView::CTrigger* t) { Rec("AvCharOnActionTrigger", t->kind); }
void AvCharFinishRunningActions(CCharAvatar*) { Rec("AvCharFinishRunningActions"); }
// The action queue's step shows a pending death, as the queue does.
void AvCharStepQueues(CCharAvatar* c, float)
{
    // The time step is ignored: a death marked by AvCharApplyStatus shows at the very next step.
    if (c->state & AV_CHAR_DEATH_PENDING) AvCharShowDeath(c);
}
