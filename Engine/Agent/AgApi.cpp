// AgApi: the queries and commands the rest of the client makes on the shown
// (view table) copies of agents. The game state passes ids it got from the
// server, so an id the view table does not hold is refused: the queries
// answer false with zeroed outputs, the commands log and do nothing.
#include "Engine/Agent/AgAvatar.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgInt.h"

namespace {

// Looks in table 1, the view table; null when the id is not there.
CAgent* View(uint32_t id)
{
    return AgFind(AgMgrGet(), 1, id);
}

// The name is the calling command's, for the log line. Callers must return on null.
CAgent* Command(uint32_t id, const char* name)
{
    CAgent* agent = View(id);
    if (!agent) LogMsg(LOG_LEVEL_ERROR, "Ag: %s: no agent %u", name, id);
    return agent;
}

} // namespace

bool AgIsActive(uint32_t id)
{
    const CAgent* agent = View(id);
    // A removed agent can still be in the table, so being found is not enough.
    return agent && !(agent->flags & AG_FLAG_REMOVED);
}

bool AgGetPosition(AgPoint* out, uint32_t id)
{
    const CAgent* agent = View(id);
    if (!agent) {
        *out = AgPoint{0, 0, 0, 0};
        return false;
    }
    *out = agent->GetPositionAt(agent->Clock());
    // Bounds are ordered minimum x, minimum y, maximum x, maximum y, with the edges included.
    const float* b = agent->mgr->bounds;
    ED_ASSERT(out->x >= b[0] && out->x <= b[2] && out->y >= b[1] && out->y <= b[3]);
    return true;
}

bool AgGetDirection(float* out, uint32_t id)
{
    CAgent* agent = View(id);
    if (!agent) {
        out[0] = out[1] = 0;
        return false;
    }
    // Computed for the agent's current clock, as the position is, whereas AgGetVelocity returns
    // the stored values.
    agent->GetFacingAt(agent->Clock(), out);
    return true;
}

bool AgGetVelocity(float* out, uint32_t id)
{
    const CAgent* agent = View(id);
    out[0] = agent ? agent->velocity[0] : 0.0f;
    out[1] = agent ? agent->velocity[1] : 0.0f;
    return agent != nullptr;
}

void AgMoveTo(uint32_t id, const AgPoint* point, float factor, uint32_t mode, uint32_t word)
{
    CAgent* agent = Command(id, "AgMoveTo");
    if (!agent) return;
    ED_ASSERT(AgPointIsSet(*point));
    const float* b = agent->mgr->bounds;
    ED_ASSERT(point->x >= b[0] && point->x <= b[2] && point->y >= b[1] && point->y <= b[3]);
    AgTrackSteer(id);
    // Masked before the comparison, so higher bits alone cannot count as a change: 19 becomes 3.
    mode &= 15;
    // A changed speed or mode is applied before the move starts.
    if (factor != agent->speedFactor || mode != agent->moveMode) agent->SetSpeedFactor(factor, mode);
    agent->moveWord = word;
    agent->MoveTo(*point, 0, -1);
}

void AgRotateTo(uint32_t id, uint32_t word, float angle, float rate)
{
    CAgent* agent = Command(id, "AgRotateTo");
    if (!agent) return;
    // An infinite angle is accepted besides the range from -pi to pi; a NaN fails both tests.
    ED_ASSERT(std::isinf(angle) || (angle >= -3.1415927f && angle <= 3.1415927f));
    ED_ASSERT(rate > 0);
    // Limits the rate to between pi/100 and 20 pi: 0.01 is raised to 0.03141593 and 100 lowered to
    // 62.831856.
    rate = std::fmin(std::fmax(rate, 0.03141593f), 62.831856f);
    agent->turnWord = word;
    agent->TurnTo(angle, rate);
}

void AgSetFacing(uint32_t id, const float* vector, uint32_t mode)
{
    CAgent* agent = Command(id, "AgSetFacing");
    if (!agent) return;
    // Unlike AgMoveTo, which masks the mode, this requires it to be in range already.
    ED_ASSERT(mode <= 15);
    AgTrackSteer(id);
    agent->SetFacing(vector, mode);
}

void AgStopMove(uint32_t id, uint32_t word)
{
    CAgent* agent = Command(id, "AgStopMove");
    if (!agent) return;
    // The word is stored before StopMove runs, in the same order as in the other commands that
    // take one.
    agent->moveWord = word;
    agent->StopMove();
}

void AgStopTurn(uint32_t id, uint32_t word)
{
    CAgent* agent = Command(id, "AgStopTurn");
    if (!agent) return;
    agent->turnWord = word;
    agent->StopTurn();
}
