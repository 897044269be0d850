// The character objects: one per character agent, kept in the context's
// list, with the equipment the server reports for the agent; the own
// character's object plans and steers the local movement (keyboard moves
// along the map's paths, arrival of each leg, turns towards the steering
// direction with message 57 to the server).
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/Log.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/TextApi.h"

#include <algorithm>
#include <bit>
#include <cmath>

// The object belongs to the context's list and lives until ChCliCharDestroy. Status flags that
// reached the agent's pool earlier are copied in directly, without the stop and re-arm steps of
// ChCliCharSetStatusFlags; an agent number past the pools keeps the default.
CChCliChar* ChCliCharCreate(ChCliContext* context, uint32_t agent, uint32_t nameId)
{
    CChCliChar* const object = new CChCliChar();
    object->agent = agent;
    object->nameId = nameId;
    if (agent < context->pools.size())
        object->statusFlags = context->pools[agent].status;
    context->chars.push_back(object);
    return object;
}

namespace {

// Hands a notification of the agent layer to the agent's character object.
void OnAgentNotification(const AgNotification* notification)
{
    // The cast relies on the data being the pointer that ChCliCharFactory handed out. It can be
    // null, which ChCliCharOnNotify reports.
    ChCliNotify notify{notification->kind, notification->agent, notification->value, AgPoint{0, 0, 0, 0},
                       AgGetServerTime()};
    // The position is looked up for an arrival alone, where the next leg's speed depends on it;
    // other kinds carry zeros.
    if (notify.kind == CHCLI_NOTIFY_ARRIVED)
        AgGetPosition(&notify.position, notify.agent);
    ChCliCharOnNotify(static_cast<CChCliChar*>(notification->data), &notify);
}

} // namespace

AgFactoryResult ChCliCharFactory(uint32_t agent, uint32_t typeWord, uint32_t)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return AgFactoryResult{OnAgentNotification, nullptr};
    return AgFactoryResult{OnAgentNotification, ChCliCharCreate(context, agent, typeWord)};
}

// Takes the object out of the list and clears the own-character pointer before deleting, so the
// context keeps no pointer to freed memory. The destructor removes the timer.
void ChCliCharDestroy(ChCliContext* context, CChCliChar* object)
{
    std::erase(context->chars, object);
    if (context->ownChar == object)
        context->ownChar = nullptr;
    delete object;
}

CChCliChar* ChCliCharFind(ChCliContext* context, uint32_t agent)
{
    for (CChCliChar* object : context->chars)
        if (object->agent == agent)
            return object;
    return nullptr;
}

// The slot is not checked here, so the caller must pass one that the equipment array has. For slot
// 0 the item's type is stored as well; no item, or a failed model lookup, gives
// CHCLI_ITEM_TYPE_NONE.
void ChCliCharSetEquipment(CChCliChar* object, uint32_t slot, uint32_t item)
{
    object->equipment[slot] = item;
    if (slot != 0)
        return;
    ItCliItemModel model{};
    object->slot0Type = item != 0 && ItCliGetItemModel(item, &model) ? model.type : CHCLI_ITEM_TYPE_NONE;
}

// Local movement of the own character ------------------------------------------

namespace {

constexpr float kPi = 3.14159265358979f;
// |angle difference| x 3 / (2 pi): half the turn rate; full rate from pi/3.
constexpr float kTurnScale = 0.47746482f;
// Below this rate (a difference of about 6 degrees) the character does not turn.
constexpr float kMinTurnRate = 0.1f;
// One point goes to AgMoveTo at once and up to eight wait in the object's way, so a longer path
// would not fit.
constexpr uint32_t kMaxPathPoints = 9;
// Leading path points this close (route distance, same plane) are dropped.
constexpr float kNearRoute = 1.0f;

// Unused places hold CHCLI_UNSET, which WaySet recognises as an infinite x or y. The points in use
// stand at the front, so an unset first place means that no leg is left.
void ClearWay(CChCliChar* object)
{
    for (AgPoint& p : object->way)
        p = AgPoint{CHCLI_UNSET, CHCLI_UNSET, 0, 0};
}

bool WaySet(const AgPoint& p)
{
    return !std::isinf(p.x) && !std::isinf(p.y);
}

// Kinds 0 to 3 move at full speed, 4 to 6 at 0.66 and those from 7 up at 0.75.
float KindSpeed(uint32_t kind)
{
    if (kind >= 4 && kind <= 6)
        return 0.66f;
    if (kind >= 7)
        return 0.75f;
    return 1.0f;
}

// (unit vector from position to point) . last move vector + 0.01, clamped
// to [0.33, 1], times the kind's speed.
float MoveFactor(const CChCliChar* object, const AgPoint* position, const AgPoint& point)
{
    float dx = point.x - position->x;
    float dy = point.y - position->y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // When the point is the position itself the vector stays zero; the dot is then 0.01 and the
    // clamp gives 0.33.
    if (length > 0) {
        dx /= length;
        dy /= length;
    }
    // With a unit move vector, a point straight ahead gives 1.01, clamped to 1. A point 45 degrees
    // off gives about 0.717, and one at a right angle 0.01, raised to 0.33. Kind 4 would turn the
    // 0.717 into about 0.47.
    const float dot = dx * object->lastMove[0] + dy * object->lastMove[1] + 0.01f;
    return std::clamp(dot, 0.33f, 1.0f) * KindSpeed(object->moveKind);
}

uint32_t FirstFarPoint(const AgPoint* position, const AgPoint* points, uint32_t count);

bool IsOwn(const CChCliChar* object)
{
    return (object->objectFlags & CHCLI_OBJ_OWN) != 0;
}

// The steering turn: turns towards the steering direction and tells the server.
void Steer(CChCliChar* object, uint32_t now)
{
    if (!IsOwn(object) || (object->objectFlags & CHCLI_OBJ_STEERING) == 0 ||
        (object->objectFlags & CHCLI_OBJ_NO_TURN) != 0 || (object->steer[0] == 0 && object->steer[1] == 0))
        return;
    float velocity[2] = {0, 0};
    AgGetVelocity(velocity, object->agent);
    // The turn has to wait while the character moves or a key turn is active, so the timer is
    // armed again and this check repeats. Under CANNOT_ACT or LOCKED, ChCliCharArmSteering
    // refuses; the timer starts again when ChCliCharSetStatusFlags or ChCliCharOnValue clears the
    // flag.
    if ((object->statusFlags & CHCLI_STATUS_CANNOT_ACT) != 0 || (object->objectFlags & CHCLI_OBJ_LOCKED) != 0 ||
        object->turnRequest != 0 || velocity[0] != 0 || velocity[1] != 0) {
        ChCliCharArmSteering(object, now);
        return;
    }
    float facing[2] = {0, 0};
    AgGetDirection(facing, object->agent);
    const float target = std::atan2(object->steer[1], object->steer[0]);
    float difference = target - std::atan2(facing[1], facing[0]);
    // Brings the difference into the half circle on either side, so the rate follows the shorter
    // way. A target of 170 degrees with a facing of -170 gives 340, which becomes -20.
    while (difference > kPi)
        difference -= 2 * kPi;
    while (difference < -kPi)
        difference += 2 * kPi;
    // Twice the half rate, so a difference of 30 degrees gives 0.5 and one of 60 degrees or more
    // gives the full rate after the cap below.
    const float twice = 2 * std::fabs(difference) * kTurnScale;
    if (twice < kMinTurnRate)
        return;
    const float rate = std::min(twice, 1.0f);
    AgRotateTo(object->agent, 0, target, rate * CHCLI_TURN_RATE);
    ChCliSendFacing(target, rate);
    // Remembered so that ChCliCharTurnKeys does not send the same facing a second time.
    object->sentAngle = target;
    object->sentRate = rate;
}

// The follow timer: follows the velocity of click moves for 2 s after it
// was last non-zero.
void Follow(CChCliChar* object, uint32_t now)
{
    if (!IsOwn(object))
        return;
    float velocity[2] = {0, 0};
    AgGetVelocity(velocity, object->agent);
    // Only moves started by ChCliCharMoveToPoint have mode 1. Their current velocity becomes the
    // steering direction, so after the last leg Steer turns the character the way it was walking.
    if ((object->statusFlags & CHCLI_STATUS_CANNOT_ACT) == 0 && object->moveMode == 1 &&
        (velocity[0] != 0 || velocity[1] != 0)) {
        object->steer[0] = velocity[0];
        object->steer[1] = velocity[1];
        object->velocityTime = now;
    }
    // Arms itself again until the span has passed without movement. The subtraction is unsigned,
    // so it stays right when the clock wraps around.
    if (now - object->velocityTime < CHCLI_FOLLOW_SPAN_MS)
        ChCliCharArmFollow(object, now);
}

} // namespace

// The way has to be unset from the start, or an early arrival would be taken for one with a leg
// left to walk.
CChCliChar::CChCliChar()
{
    ClearWay(this);
}

// Takes the object off the timer queue, which would otherwise call Fire on a deleted object.
CChCliChar::~CChCliChar()
{
    AgTimerUnschedule(this);
}

// Steering and follow timers share this one callback; the object queues itself again for whichever
// is still armed, and 0 means neither.
void CChCliChar::Fire()
{
    const uint32_t next = ChCliCharOnTimer(this, AgGetServerTime());
    if (next != 0)
        AgTimerScheduleServer(this, next);
}

namespace {

// The earliest armed due time, 0 when no timer is armed.
uint32_t NextDue(const CChCliChar* object)
{
    // 0 doubles as the mark for no timer. With steering due at 1200 and follow at 1100, the result
    // is 1100.
    uint32_t next = 0;
    if ((object->timerBits & CHCLI_TIMER_STEER) != 0)
        next = object->steerDue;
    if ((object->timerBits & CHCLI_TIMER_FOLLOW) != 0 && (next == 0 || object->followDue < next))
        next = object->followDue;
    return next;
}

// Queues the object for its earliest armed due time.
void Schedule(CChCliChar* object)
{
    if (const uint32_t next = NextDue(object))
        AgTimerScheduleServer(object, next);
}

} // namespace

void ChCliCharArmSteering(CChCliChar* object, uint32_t now)
{
    // A timer that is already armed keeps its due time, so repeated calls do not push the turn
    // further back.
    if ((object->statusFlags & CHCLI_STATUS_CANNOT_ACT) != 0 || (object->objectFlags & CHCLI_OBJ_LOCKED) != 0 ||
        !IsOwn(object) || (object->timerBits & CHCLI_TIMER_STEER) != 0)
        return;
    object->timerBits |= CHCLI_TIMER_STEER;
    object->steerDue = now + CHCLI_STEER_DELAY_MS;
    Schedule(object);
}

void ChCliCharArmFollow(CChCliChar* object, uint32_t now)
{
    // LOCKED is not tested here, so the steering direction goes on following the velocity of a
    // locked character.
    if ((object->statusFlags & CHCLI_STATUS_CANNOT_ACT) != 0 || !IsOwn(object) ||
        (object->timerBits & CHCLI_TIMER_FOLLOW) != 0)
        return;
    object->timerBits |= CHCLI_TIMER_FOLLOW;
    object->followDue = now + CHCLI_FOLLOW_DELAY_MS;
    Schedule(object);
}

uint32_t ChCliCharOnTimer(CChCliChar* object, uint32_t now)
{
    if ((object->timerBits & CHCLI_TIMER_STEER) != 0 && object->steerDue == now) {
        // The bit is cleared before the handler runs, because Steer and Follow may arm the same
        // timer again and the arm functions refuse while the bit is set.
        object->timerBits &= ~CHCLI_TIMER_STEER;
        Steer(object, now);
    }
    if ((object->timerBits & CHCLI_TIMER_FOLLOW) != 0 && object->followDue == now) {
        object->timerBits &= ~CHCLI_TIMER_FOLLOW;
        Follow(object, now);
    }
    return NextDue(object);
}

namespace {

bool InMinions(const ChCliContext* context, uint32_t agent)
{
    // The binary search needs the minions list sorted by agent.
    const auto at = std::lower_bound(context->minions.begin(), context->minions.end(), agent,
                                     [](const ChCliMinion& m, uint32_t a) { return m.agent < a; });
    return at != context->minions.end() && at->agent == agent;
}

// Makes the object the own character. Its allegiance should be the own
// allegiance (message 230); a difference is logged and not acted on.
void MakeOwn(ChCliContext* context, CChCliChar* object)
{
    object->objectFlags |= CHCLI_OBJ_OWN;
    context->ownChar = object;
    if (AgGetAllegiance(object->agent) != context->value230)
        StateProtocolError("ChCli", 0, "own character with another allegiance than the own one");
}

} // namespace

void ChCliCharOnCreated(ChCliContext* context, CChCliChar* object)
{
    // Steering begins with the direction the character already faces, so switching it on causes no
    // turn by itself.
    AgGetDirection(object->steer, object->agent);
    const uint32_t nameId = object->nameId;
    if (ChCliIsPlayerName(nameId)) {
        const uint32_t player = nameId - CHCLI_NAME_PLAYER;
        // The avatar's queries read the player's entry: a player number past
        // the table's cap makes no avatar; a player the server has not
        // reported yet gets an empty entry, which its report fills later (a
        // server may send a character before its player's name report).
        if (player >= STATE_CAP_PLAYER) {
            StateProtocolError("ChCli", 0, "character of a player number beyond the table");
            return;
        }
        if (player >= context->players.size()) {
            LogMsg(LOG_LEVEL_ERROR, "ChCli: character of player %u before its report; an empty entry made", player);
            ChCliPlayerGrow(context, player);
        }
        // An own player number of 0 does not count here; that character becomes the own one
        // through ChCliCharOnServerValue.
        if (player == context->ownPlayer && context->ownPlayer != 0)
            MakeOwn(context, object);
        AvCreatePlayerChar(object->agent, nameId, player);
    } else if (ChCliIsNpcName(nameId)) {
        const uint32_t n = nameId - CHCLI_NAME_NPC;
        if (n >= context->npcDefs.size()) {
            StateProtocolError("ChCli", 0, "character of an NPC definition that was not reported");
            return;
        }
        AvCreateChar(object->agent, nameId);
        const bool minion = MsCliGetInstanceType() == 1 && InMinions(context, object->agent);
        const uint32_t flags = context->npcDefs[n].values[4];
        // Moves bit 0x1000 of the definition to 0x20 and bits 0x30 to 0x18 of the object flags.
        // For example 0x1010 gives 0x40 and 0x10, together 0x50, and after the last shift 0x28.
        // The result is added, so flags already set remain.
        object->objectFlags |= ((((flags >> 6) & 0x40) | (flags & 0x30)) >> 1) | (minion ? uint32_t{CHCLI_OBJ_MINION} : 0u);
    }
}

// The object is deleted at the end, so neither this function nor its caller may use it afterwards.
// The agent number is copied first for the steps in between.
void ChCliCharOnRemoved(ChCliContext* context, CChCliChar* object)
{
    const uint32_t agent = object->agent;
    // ChCliCharDestroy would clear the pointer too, but not the steering place, which has to go
    // with the own character.
    if (context->ownChar == object) {
        context->ownChar = nullptr;
        context->steering = ChCliPlace{};
    }
    const bool player = ChCliIsPlayerName(object->nameId);
    // An NPC's stored data is cleared unless the agent is in the minions list, or it carries
    // CHCLI_OBJ_NPC_KEEP and the instance type is 0. Players have their own test below.
    if (!player && agent < context->agentChars.size() &&
        ((object->objectFlags & CHCLI_OBJ_NPC_KEEP) == 0 || MsCliGetInstanceType() != 0) &&
        !InMinions(context, agent))
        context->agentChars[agent] = ChCliAgentChar{};
    if (player && AgGetAllegiance(agent) != context->value230)
        AvResetPlayerRecord(agent);
    AvDestroyChar(agent);
    ChCliCharDestroy(context, object);
}

void ChCliCharOnServerValue(ChCliContext* context, CChCliChar* object, uint32_t flags)
{
    const bool own = (flags & 1) != 0;
    if (own && !ChCliIsPlayerName(object->nameId)) {
        StateProtocolError("ChCli", 0, "own-character flag on an agent that is not a player");
        return;
    }
    if ((flags & 2) != 0) {
        context->steering = ChCliPlace{};
        // The speaker's sex of the own player's appearance for the texts'
        // grammar.
        const uint32_t word =
            context->ownPlayer < context->players.size() ? context->players[context->ownPlayer].appearance : 0;
        TextSetDecodeOption(CharDataGetField(6, word));
    }
    if (own) {
        context->ownPlayer = object->nameId - CHCLI_NAME_PLAYER;
        MakeOwn(context, object);
    }
    // The interface hears of it after ownPlayer and ownChar are set, so a listener that reads the
    // context finds the new values.
    if ((flags & 2) != 0)
        StateMsgSend<UI_MSG_AGENT_INIT_REPORTING>();
    if (own) {
        const StateMsgPlayer record{context->ownPlayer};
        StateMsgSend<UI_MSG_OWN_PLAYER>(record);
        AvSetViewAgent(object->agent);
    }
}

void ChCliCharOnAllegiance(CChCliChar* object)
{
    // A relation of 0 is not passed on, and the avatar keeps the one it has.
    if (const uint32_t relation = CharCliGetAgentRelation(object->agent))
        AvSetRelation(object->agent, relation);
}

// The rest of the path is given up. The steering timer is armed because a turn that had to wait
// for the movement may now be possible.
void ChCliCharOnStopped(CChCliChar* object, uint32_t now)
{
    ClearWay(object);
    ChCliCharArmSteering(object, now);
}

void ChCliCharOnArrived(CChCliChar* object, uint32_t sequence, const AgPoint* position, uint32_t now)
{
    // The sequence must be that of the last AgMoveTo. Another number, or an empty way, is handled
    // as a stop.
    if (sequence != object->sequence || !WaySet(object->way[0])) {
        ChCliCharOnStopped(object, now);
        return;
    }
    float factor = object->speed;
    // Key moves slow down by the angle between the held direction and the next leg, so the factor
    // is worked out again for each leg. Point moves leave lastMove at zero and keep their stored
    // speed.
    if (object->lastMove[0] != 0 || object->lastMove[1] != 0)
        factor = MoveFactor(object, position, object->way[0]);
    // Every leg gets a new sequence number, which its own arrival must bring back for the path to
    // go on.
    AgMoveTo(object->agent, &object->way[0], factor, object->moveMode, ++object->sequence);
    // Moves the waiting points up by one and frees the last place: A, B, unset becomes B, unset,
    // unset. The arrival after the last point then finds an unset first place and ends the path.
    std::copy(object->way + 1, object->way + 8, object->way);
    object->way[7] = AgPoint{CHCLI_UNSET, CHCLI_UNSET, 0, 0};
}

// Returns 0 when the path offers no point worth walking to, in which case the object is left as it
// was. Otherwise it returns 1, also when the character may not move and its track is just
// released.
uint32_t ChCliCharMoveKeys(ChCliContext* context, CChCliChar* object, const AgPoint* position,
                           const float* direction, const float* move, uint32_t kind)
{
    if ((object->statusFlags & (CHCLI_STATUS_RELEASED | CHCLI_STATUS_CANNOT_ACT)) != 0 ||
        (object->objectFlags & CHCLI_OBJ_LOCKED) != 0) {
        AgTrackRelease(object->agent);
        context->steering = ChCliPlace{};
        return 1;
    }
    AgPoint points[kMaxPathPoints];
    uint32_t count = 0;
    MapPathMove(position, move, 0, kMaxPathPoints, &count, points);
    count = std::min(count, kMaxPathPoints);
    const uint32_t first = FirstFarPoint(position, points, count);
    if (first == count)
        return 0;
    const float dx = direction[0] - object->lastMove[0];
    const float dy = direction[1] - object->lastMove[1];
    // For unit vectors the limit of 0.0003 is a turn of about 1 degree. Smaller changes are not
    // stored either, so a slow turn adds up against the last direction given to AgSetFacing until
    // it passes the limit.
    if (dx * dx + dy * dy >= 0.0003f || kind != object->moveKind) {
        object->lastMove[0] = direction[0];
        object->lastMove[1] = direction[1];
        object->moveKind = kind;
        AgSetFacing(object->agent, direction, kind);
    }
    // Comes after the block above, since MoveFactor reads lastMove and moveKind.
    object->speed = MoveFactor(object, position, points[first]);
    object->moveMode = 0;
    AgMoveTo(object->agent, &points[first], object->speed, 0, ++object->sequence);
    ClearWay(object);
    // The points after the first leg wait in the way for ChCliCharOnArrived. If the path has 4
    // points and the first is near, point 1 is walked now and points 2 and 3 are stored.
    std::copy(points + first + 1, points + count, object->way);
    context->steering = ChCliPlace{};
    return 1;
}

// The sign of r gives the side and its size the rate; 0 ends the turn. While turnRequest is not 0,
// Steer puts its own turn off.
void ChCliCharTurnKeys(CChCliChar* object, float r)
{
    if ((object->statusFlags & CHCLI_STATUS_CANNOT_ACT) != 0 || (object->objectFlags & CHCLI_OBJ_LOCKED) != 0 ||
        !IsOwn(object)) {
        object->turnRequest = 0;
        return;
    }
    if ((object->objectFlags & CHCLI_OBJ_NO_TURN) != 0)
        return;
    object->turnRequest = r;
    float angle;
    float rate;
    // Letting go has a definite end, so the facing reached is reported with rate 1.
    if (r == 0) {
        AgStopTurn(object->agent, 0);
        float facing[2] = {0, 0};
        AgGetDirection(facing, object->agent);
        angle = std::atan2(facing[1], facing[0]);
        rate = 1;
    } else {
        // An infinite angle stands for a turn with no target: r = -0.5 becomes minus infinity at
        // rate 0.5 and lasts until the next call changes it.
        angle = r > 0 ? CHCLI_UNSET : -CHCLI_UNSET;
        rate = std::fabs(r);
        AgRotateTo(object->agent, 0, angle, rate * CHCLI_TURN_RATE);
    }
    float velocity[2] = {0, 0};
    AgGetVelocity(velocity, object->agent);
    // The server is told only while the character stands still, and only when angle or rate differ
    // from the last report. Equal infinities compare equal, so a held key is not sent over and
    // over.
    if (velocity[0] == 0 && velocity[1] == 0 && (angle != object->sentAngle || rate != object->sentRate)) {
        ChCliSendFacing(angle, rate);
        object->sentAngle = angle;
        object->sentRate = rate;
    }
}

void ChCliSendFacing(float angle, float rate)
{
    // The floats travel as their bit patterns, not as rounded integers: 1.0 goes out as
    // 0x3F800000, and the infinite angles of a key turn pass unchanged.
    CharMsgSend57(std::bit_cast<uint32_t>(angle), std::bit_cast<uint32_t>(rate));
}

void ChCliCharSetStatusFlags(CChCliChar* object, uint32_t flags, uint32_t now)
{
    const uint32_t old = object->statusFlags;
    // Stored before the checks below, because ChCliCharArmSteering reads the object's flags and
    // would refuse while CANNOT_ACT was still set.
    object->statusFlags = flags;
    // The function acts on changes alone; reporting the same flags twice does not stop the
    // character a second time.
    if ((flags & CHCLI_STATUS_CANNOT_ACT) != 0 && (old & CHCLI_STATUS_CANNOT_ACT) == 0) {
        AgStopMove(object->agent, 0);
        object->turnRequest = 0;
    } else if ((flags & CHCLI_STATUS_CANNOT_ACT) == 0 && (old & CHCLI_STATUS_CANNOT_ACT) != 0) {
        ChCliCharArmSteering(object, now);
    }
    if ((flags & CHCLI_STATUS_RELEASED) != 0 && (old & CHCLI_STATUS_RELEASED) == 0)
        AgStopMove(object->agent, 0);
}

void ChCliCharOnNotify(CChCliChar* object, const ChCliNotify* notify)
{
    ChCliContext* const context = ChCliGetContext();
    if (object == nullptr || context == nullptr) {
        StateProtocolError("ChCli", 0, "notification without a character object");
        return;
    }
    // The creation notification is let through without comparing agents; the other kinds must name
    // the object's agent.
    if (notify->kind != CHCLI_NOTIFY_CREATED && notify->agent != object->agent) {
        StateProtocolError("ChCli", 0, "notification for another agent");
        return;
    }
    switch (notify->kind) {
    case CHCLI_NOTIFY_CREATED:
        ChCliCharOnCreated(context, object);
        break;
    case CHCLI_NOTIFY_REMOVED:
        // This deletes the object, so nothing after the switch may touch it.
        ChCliCharOnRemoved(context, object);
        break;
    case CHCLI_NOTIFY_SERVER_VALUE:
        ChCliCharOnServerValue(context, object, notify->value);
        break;
    case CHCLI_NOTIFY_ALLEGIANCE:
        ChCliCharOnAllegiance(object);
        break;
    case CHCLI_NOTIFY_STOPPED:
        ChCliCharOnStopped(object, notify->now);
        break;
    case CHCLI_NOTIFY_ARRIVED:
        // For an arrival the value is the sequence number of the move, while for a server value it
        // is a set of flag bits.
        ChCliCharOnArrived(object, notify->value, &notify->position, notify->now);
        break;
    default:
        break;
    }
}

namespace {

// Drops the leading points within route distance 1 of position on its
// plane; the index of the first point left (count when none is).
uint32_t FirstFarPoint(const AgPoint* position, const AgPoint* points, uint32_t count)
{
    // Stops at the first point that is on another plane or farther than 1, so a later point stays
    // even if the path comes back near the position. With distances 0.4, 0.9 and 6 the result is
    // 2.
    uint32_t first = 0;
    while (first < count && points[first].plane == position->plane &&
           MapPathDistance(position, &points[first], kNearRoute, 0) <= kNearRoute)
        ++first;
    return first;
}

} // namespace

uint32_t ChCliCharMoveToPoint(ChCliContext* context, CChCliChar* object, const AgPoint* position,
                              const AgPoint* point, uint32_t now)
{
    const float dx = point->x - position->x;
    const float dy = point->y - position->y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A click on the spot where the character stands gives no direction, so the old steering
    // vector stays and nothing is divided by zero.
    if (length > 0) {
        object->steer[0] = dx / length;
        object->steer[1] = dy / length;
        ChCliCharArmSteering(object, now);
    }
    // Starts the follow span now, so that Follow keeps checking while the agent has not yet picked
    // up speed.
    object->velocityTime = now;
    ChCliCharArmFollow(object, now);
    uint32_t result = 1;
    // The result stays 1 here and also when the point is already within distance 1; 0 means that
    // the path search left no point to walk to.
    if ((object->statusFlags & CHCLI_STATUS_RELEASED) != 0 || (object->objectFlags & CHCLI_OBJ_LOCKED) != 0) {
        AgTrackRelease(object->agent);
    } else if (MapPathDistance(position, point, kNearRoute, 0) > kNearRoute) {
        AgPoint points[kMaxPathPoints];
        uint32_t count = 0;
        MapPathFind(position, point, 10000.0f, kMaxPathPoints, &count, points);
        count = std::min(count, kMaxPathPoints);
        const uint32_t first = FirstFarPoint(position, points, count);
        if (first == count) {
            result = 0;
        } else {
            // The zero vector makes ChCliCharOnArrived keep the speed of 1 for the later legs, and
            // mode 1 lets Follow take up the velocity.
            object->lastMove[0] = object->lastMove[1] = 0;
            object->moveKind = 1;
            object->moveMode = 1;
            object->speed = 1.0f;
            AgMoveTo(object->agent, &points[first], 1.0f, 1, ++object->sequence);
            ClearWay(object);
            std::copy(points + first + 1, points + count, object->way);
        }
    }
    context->steering = ChCliPlace{};
    return result;
}

// Ends the movement together with its waiting legs and restarts the follow span, while
// ChCliCharStopMove merely asks the agent layer to stop.
void ChCliCharStop(CChCliChar* object, uint32_t now)
{
    AgTrackRelease(object->agent);
    ClearWay(object);
    object->velocityTime = now;
    ChCliCharArmFollow(object, now);
    if (IsOwn(object))
        StateMsgSend<UI_MSG_OWN_STOPPED>();
}

void ChCliCharStopMove(CChCliChar* object)
{
    AgStopMove(object->agent, 0);
}

void ChCliCharSetSteering(CChCliChar* object, bool on, uint32_t now)
{
    if (!on) {
        // A steering timer that is already armed is left to run out; Steer then finds the flag
        // cleared and does nothing.
        object->objectFlags &= ~CHCLI_OBJ_STEERING;
        return;
    }
    object->objectFlags |= CHCLI_OBJ_STEERING;
    if (!AvIsSuspended())
        ChCliCharArmSteering(object, now);
}

void ChCliCharOnValue(CChCliChar* object, uint32_t code, uint32_t agent, uint32_t value, uint32_t now)
{
    switch (code) {
    case 4:
    case 50:
        // The time 0 means that nothing was followed, so a clock that reads 0 is stored as 1. An
        // inactive agent leaves the old position and time in place.
        if (AgIsActive(agent) && AgGetPosition(&object->followed, agent))
            object->followedTime = now != 0 ? now : 1;
        // Codes 4, 50 and 60 clear this value, and ChCliCharOnValue2 sets it for codes 5, 51 and
        // 61.
        object->value5 = 0;
        break;
    case 60:
        object->value5 = 0;
        break;
    case 8:
        if (value != 0) {
            // With the lock set first, the call below just clears turnRequest and sends nothing,
            // so an old key turn does not hold back Steer after the unlock.
            object->objectFlags |= CHCLI_OBJ_LOCKED;
            ChCliCharTurnKeys(object, 0);
        } else {
            // Must come before arming, which refuses while the flag is set.
            object->objectFlags &= ~CHCLI_OBJ_LOCKED;
            ChCliCharArmSteering(object, now);
        }
        break;
    case 13:
        object->value13 = value;
        break;
    default:
        break;
    }
}

void ChCliCharOnValue2(CChCliChar* object, uint32_t code, uint32_t value)
{
    if (code == 5 || code == 51 || code == 61)
        object->value5 = value;
}

uint32_t ChCliCharHasRecentFollow(const CChCliChar* object, uint32_t now)
{
    // True for less than 2500 ms: 2499 still counts, 2500 does not. The test for 0 keeps an object
    // that has followed nothing from counting as recent.
    return object->followedTime != 0 && now - object->followedTime < 2500 ? 1 : 0;
}
