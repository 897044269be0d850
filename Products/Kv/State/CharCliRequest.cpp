// The character client's requests: each checks its own preconditions (own
// character, standing, instance type), makes its local change and sends one
// message of the character group through the game library's builders. A
// request whose precondition fails sends nothing; nothing is queued.
#include "Products/Kv/State/CharCliRequest.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/Game/GameMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the client's actions into messages of the character group, usually in the order check,
// local change, send. The helpers at the top hold the shared checks: Own finds the character,
// Standing tests that it can act, and InInstance compares the instance type. StandingRequest and
// StoppingRequest wrap a send in those checks, the latter halting the character first. Local moves
// are tried on the client before their message goes out, and a refused one is undone by
// StopRefused. The forwarders near the end hand skill bar and attribute changes to their stores.
constexpr uint32_t kCombat = 1;
// Heroes can be added or kicked only in this instance type.
constexpr uint32_t kTown = 0;
// Accepted by the kick request as one more value after the hero ids 1 to 37; the add request does
// not accept it.
constexpr uint32_t kAllHeroes = 38;
// A skill with this bit in its constants does not halt the own character when it is used.
constexpr uint32_t kSkillFlagKeepMoving = 0x800000;

// Tolerates a missing context as well as a missing character, so requests made before the state
// exists see a plain null.
CChCliChar* Own()
{
    ChCliContext* const context = ChCliGetContext();
    return context != nullptr ? static_cast<CChCliChar*>(context->ownChar) : nullptr;
}

bool Standing(const CChCliChar* own)
{
    // The null test comes first, so callers may pass the result of Own() unchecked. Any bit of
    // CHCLI_STATUS_CANNOT_ACT is enough to make the character not standing.
    return own != nullptr && (own->statusFlags & CHCLI_STATUS_CANNOT_ACT) == 0;
}

// The standing own character, or null (logged: the request is dropped).
CChCliChar* StandingOwn(const char* request)
{
    CChCliChar* const own = Own();
    if (Standing(own))
        return own;
    LogMsg(LOG_LEVEL_ERROR, "%s: no standing own character; nothing sent", request);
    return nullptr;
}

bool InInstance(uint32_t type, const char* request)
{
    // The type must match exactly. The helper logs on failure, so a caller that wants to fail
    // quietly compares the instance type itself, as CharCliSendUseSkill does.
    if (MsCliGetInstanceType() == type)
        return true;
    LogMsg(LOG_LEVEL_ERROR, "%s: not in instance type %u; nothing sent", request, type);
    return false;
}

void Stop(CChCliChar* own)
{
    ChCliCharStop(own, AgGetServerTime());
}

// A refused local move: the own character stops, and when the tracker no
// longer holds it every agent is re-synced from the server's copies.
void StopRefused(CChCliChar* own)
{
    // The stop comes before the tracker is asked, so the test below sees the state after the stop.
    Stop(own);
    if (!AgTrackHolds(own->agent))
        AgTrackReleaseAll();
}

bool InMap(float x, float y)
{
    float rect[4];
    // MapGetRect comes first because rect has no values until it succeeds; without a map rectangle
    // no point is inside. The lower edges belong to the map and the upper ones do not: with x from
    // 0 to 100, 0 passes and 100 fails.
    return MapGetRect(rect) && rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3];
}

} // namespace

// Quests ----------------------------------------------------------------------------

void CharCliClearActiveQuest()
{
    // The all-ones value stands for no active quest. It is stored before the state message goes
    // out, so a receiver that looks at the context no longer finds the old quest. The messages go
    // out even without a context.
    if (ChCliContext* const context = ChCliGetContext())
        context->activeQuest = 0xFFFFFFFFu;
    StateMsgSend<UI_MSG_ACTIVE_QUEST_CLEARED>();
    CharMsgSend11();
}

void CharCliSetActiveQuest(uint32_t quest)
{
    ChCliContext* const context = ChCliGetContext();
    ED_ASSERT(context != nullptr);
    const ChCliQuest* const it = ChCliQuestFind(context, quest);
    // Only a quest already in the list can become active; use CharCliClearActiveQuest to have
    // none.
    ED_ASSERT(it != nullptr);
    context->activeQuest = quest;
    // An infinite coordinate marks a position that is not known. One finite coordinate is enough
    // to count as known; only when both are infinite is the marker message skipped.
    const bool known = !std::isinf(it->marker.x) || !std::isinf(it->marker.y);
    if (known) {
        const StateMsgQuest record{quest, it->marker.x, it->marker.y, it->marker.plane, it->marker.value, it->map,
                                   it->flags};
        StateMsgSend<UI_MSG_QUEST_MARKER>(record);
    }
    // The second argument is 1 when the marker position is unknown and 0 when the marker was just
    // announced locally.
    CharMsgSend12(quest, known ? 0 : 1);
}

void CharCliSendQuestCommand(uint32_t quest) { CharMsgSend9(quest); }
void CharCliRequestQuestDetails(uint32_t quest) { CharMsgSend10(quest); }

// Allies and heroes ---------------------------------------------------------------------

void CharCliSendSetAiMode(uint32_t agent, uint32_t mode)
{
    // Modes are 0, 1 and 2.
    ED_ASSERT(mode <= 2);
    CharMsgSend13(agent, mode);
}

void CharCliSendSetAllyTarget(uint32_t agent, uint32_t target) { CharMsgSend14(agent, target); }
void CharCliSendAllyDropBundle(uint32_t agent) { CharMsgSend15(agent); }

void CharCliSendAllySkill(uint32_t agent, uint32_t slot)
{
    ED_ASSERT(slot < CHCLI_SKILL_SLOTS);
    CharMsgSend17(agent, slot);
}

void CharCliSendAddHero(uint32_t hero)
{
    // The id range is the caller's duty and is asserted, while the wrong instance type is an
    // ordinary condition that is logged and drops the request.
    ED_ASSERT(hero >= 1 && hero <= 37);
    if (InInstance(kTown, "CharCliSendAddHero"))
        CharMsgSend22(hero);
}

void CharCliSendKickHero(uint32_t hero)
{
    // The upper bound is one higher than for adding, to let kAllHeroes through.
    ED_ASSERT(hero >= 1 && hero <= kAllHeroes);
    if (InInstance(kTown, "CharCliSendKickHero"))
        CharMsgSend23(hero);
}

void CharCliSendMercenary(uint32_t hero, uint32_t character) { CharMsgSend78(hero, character); }

// Compass -------------------------------------------------------------------------------

void CharCliSendCompassPing(uint32_t agent, float x, float y, uint32_t plane)
{
    // Pings go out only in instance type 1; the drawing request below has no such test.
    if (!InInstance(kCombat, "CharCliSendCompassPing"))
        return;
    const GameMsgPosition position{x, y, plane, 0};
    CharMsgSend18(agent, &position);
}

void CharCliSendCompassPing2(float x, float y, uint32_t plane)
{
    if (!InInstance(kCombat, "CharCliSendCompassPing2"))
        return;
    const GameMsgPosition position{x, y, plane, 0};
    CharMsgSend19(&position);
}

void CharCliSendCompassDrawing(uint32_t value, uint32_t count, const int16_t (*points)[2])
{
    // The limit matches the fixed pairs array below; a larger count would write past its end.
    ED_ASSERT(count <= 16);
    CharMsgPair pairs[16];
    // The casts keep the 16 bits of each signed coordinate, so -1 travels as 65535 and turns back
    // into -1 when read as signed. Only the first count pairs are filled, and count is passed
    // along with them.
    for (uint32_t i = 0; i < count; ++i)
        pairs[i] = CharMsgPair{static_cast<uint16_t>(points[i][0]), static_cast<uint16_t>(points[i][1])};
    CharMsgSend36(value, count, pairs);
}

// Skills ----------------------------------------------------------------------------------

void CharCliSendUseSkill(uint32_t agent, uint32_t slot, uint32_t target, uint32_t flag)
{
    ED_ASSERT(slot < CHCLI_SKILL_SLOTS);
    // This and the next few tests return without a log line, since a key press at the wrong moment
    // is ordinary.
    if (MsCliGetInstanceType() != kCombat)
        return;
    CChCliChar* const own = Own();
    if (!Standing(own))
        return;
    uint32_t skill = 0;
    uint32_t copy = 0;
    // The message names the skill and its copy, not the slot, so the slot is resolved here.
    ChCliSkillGetSlot(agent, slot, &skill, &copy);
    // An empty slot holds skill 0. A skill that is still recharging is dropped here and not kept
    // for later.
    if (skill == 0 || ChCliSkillGetRechargeLeft(agent, slot) != 0)
        return;
    // This has to stand before ConstGetSkill, which is given the id as an index into the skill
    // table.
    if (skill >= CONST_SKILL_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "CharCliSendUseSkill: slot %u holds skill %u beyond the skill table; nothing sent", slot, skill);
        return;
    }
    const ConstSkillRecord* const record = ConstGetSkill(skill);
    // Skills of types 0 and 17 are not sent at all.
    if (record->type == 0 || record->type == 17)
        return;
    const uint32_t type = record->type;
    // The character halts unless the skill is of type 3, 15, 16 or 20 or carries the keep-moving
    // flag. A type 14 skill without the flag therefore stops it, and with the flag it walks on.
    if (type != 3 && type != 15 && type != 16 && type != 20 && (record->flags & kSkillFlagKeepMoving) == 0)
        Stop(own);
    // The wait entry is made before the send, and only once every test has passed, so a dropped
    // request leaves no waiting skill behind.
    ChCliSkillWaitAdd(agent, skill, copy);
    // Both messages carry the same four values; type 14 alone uses message 32.
    if (type == 14)
        CharMsgSend32(skill, copy, target, flag);
    else
        CharMsgSend63(skill, copy, target, flag);
}

// Own-character actions ---------------------------------------------------------------------

void CharCliSendCoreAction0(uint32_t agent, uint32_t flag)
{
    CChCliChar* const own = Own();
    // Needs the character to exist but not to be standing, unlike the other core actions, which go
    // through StoppingRequest. A missing character is not logged, a wrong instance type is.
    if (own == nullptr || !InInstance(kCombat, "CharCliSendCoreAction0"))
        return;
    Stop(own);
    CharMsgSend31(agent, flag);
}

namespace {

// A request with a standing own character that first stops it.
template <typename Send>
void StoppingRequest(const char* name, Send send)
{
    // When the character is not standing, neither the stop nor the send happens, so a refused
    // request leaves its movement alone. Otherwise the local halt comes before the message.
    if (CChCliChar* const own = StandingOwn(name)) {
        Stop(own);
        send();
    }
}

// Like StoppingRequest but without the halt, so the character keeps moving. The result tells
// whether send was run; most callers ignore it.
template <typename Send>
bool StandingRequest(const char* name, Send send)
{
    if (StandingOwn(name) == nullptr)
        return false;
    send();
    return true;
}

} // namespace

void CharCliSendRequest33() { StandingRequest("CharCliSendRequest33", [] { CharMsgSend33(); }); }

void CharCliSendRequest34(uint32_t value)
{
    // Only the character's existence matters here; one that cannot act may still send this.
    if (Own() != nullptr)
        CharMsgSend34(value);
}

void CharCliSendRequest37(uint32_t value, uint32_t flag)
{
    if (InInstance(kCombat, "CharCliSendRequest37"))
        CharMsgSend37(value, flag);
}

void CharCliSendDropBundle()
{
    const CChCliChar* const own = Own();
    // Sent only while the own character holds a bundle, which an item id other than 0 shows.
    if (own != nullptr && CharCliGetAgentBundleItem(own->agent) != 0)
        CharMsgSend39();
}

void CharCliSendInteract(uint32_t agent)
{
    StoppingRequest("CharCliSendInteract", [=] { CharMsgSend44(agent); });
}
void CharCliSendCoreAction2(uint32_t agent, uint32_t flag)
{
    StoppingRequest("CharCliSendCoreAction2", [=] { CharMsgSend50(agent, flag); });
}
void CharCliSendCoreAction3(uint32_t agent, uint32_t flag)
{
    StoppingRequest("CharCliSendCoreAction3", [=] { CharMsgSend56(agent, flag); });
}
void CharCliSendCoreAction5(uint32_t agent, uint32_t flag)
{
    StoppingRequest("CharCliSendCoreAction5", [=] { CharMsgSend74(agent, flag); });
}
void CharCliSendRequest66(uint32_t agent)
{
    StoppingRequest("CharCliSendRequest66", [=] { CharMsgSend66(agent); });
}
void CharCliSendRequest75(uint32_t agent, uint32_t value)
{
    StoppingRequest("CharCliSendRequest75", [=] { CharMsgSend75(agent, value); });
}
void CharCliSendRequest46(uint32_t a, uint32_t b, uint32_t c)
{
    StandingRequest("CharCliSendRequest46", [=] { CharMsgSend46(a, b, c); });
}
void CharCliSendGuildRegister(uint32_t value, const char16_t* name, const char16_t* tag)
{
    // The lambda copies the two pointers, not the texts. It runs before StandingRequest returns,
    // so the caller's texts need to last only for this call.
    StandingRequest("CharCliSendGuildRegister", [=] { CharMsgSend47(value, name, tag); });
}
namespace {

// The kinds of request 52's value that name a skill: unlock (0x10000000 +
// skill; 0x10000000 | code << 16 names a code instead) and learn
// (0x0A000000 | skill).
constexpr uint32_t kUnlockKind = 0x10;
// Learn values use all 24 low bits for the skill, whereas unlock values name a skill only while
// those bits are at most 0xFFFF.
constexpr uint32_t kLearnKind = 0x0A;

// The value with its skill replaced by the skill's linked skill where the
// skill's constants say to use that one.
uint32_t WithLinkedSkill(uint32_t value)
{
    // The top byte is the kind and the low 24 bits are the payload.
    const uint32_t kind = value >> 24;
    const uint32_t skill = value & 0xFFFFFF;
    // 0x10000005 names skill 5. 0x10020005 has the payload 0x20005, which is above 0xFFFF, so it
    // names a code and passes through unchanged.
    const bool namesSkill = kind == kLearnKind || (kind == kUnlockKind && skill <= 0xFFFF);
    // Keeps ids beyond the skill table away from ConstGetSkill; such values are sent as they came.
    if (!namesSkill || skill >= CONST_SKILL_COUNT)
        return value;
    const ConstSkillRecord* const record = ConstGetSkill(skill);
    // The linked id is checked against the table too, so a record with a link out of range keeps
    // its own skill.
    if ((record->flags & CONST_SKILL_FLAG_USE_LINKED) == 0 || record->linked >= CONST_SKILL_COUNT)
        return value;
    // The kind byte stays and only the payload changes: 0x0A000005 with a linked skill of 9
    // becomes 0x0A000009. One link is followed, not a chain.
    return (value & 0xFF000000) | record->linked;
}

} // namespace

bool CharCliSendRequest52(uint32_t value)
{
    // The skill is replaced inside the lambda, so this happens only when the request is really
    // sent. The result lets the caller see whether it was.
    return StandingRequest("CharCliSendRequest52", [=] { CharMsgSend52(WithLinkedSkill(value)); });
}
void CharCliSendRequest53(uint32_t value)
{
    StandingRequest("CharCliSendRequest53", [=] { CharMsgSend53(value); });
}
void CharCliSendRequest68(uint32_t kind)
{
    StandingRequest("CharCliSendRequest68", [=] { CharMsgSend68(kind); });
}
void CharCliSendRequest76(uint32_t value)
{
    StandingRequest("CharCliSendRequest76", [=] { CharMsgSend76(value); });
}

// Moves -----------------------------------------------------------------------------------------

void CharCliSendWalkToPoint(float x, float y, uint32_t plane)
{
    CChCliChar* const own = StandingOwn("CharCliSendWalkToPoint");
    // A point outside the map drops the request without a log line, before anything changes
    // locally.
    if (own == nullptr || !InMap(x, y))
        return;
    ChCliContext* const context = ChCliGetContext();
    AgPoint here{};
    AgGetPosition(&here, own->agent);
    const AgPoint point{x, y, plane, 0};
    const uint32_t now = AgGetServerTime();
    // The client moves its own copy at once instead of waiting for an answer. A result of 0 means
    // the local move was refused.
    if (ChCliCharMoveToPoint(context, own, &here, &point, now) == 0)
        StopRefused(own);
    // Goes out even after a refused local move, so the server still learns the wanted point.
    const GameMsgPosition position{x, y, plane, 0};
    CharMsgSend55(&position);
}

void CharCliSendMoveToPoint(float x, float y, uint32_t plane)
{
    // Makes no local move: the same checks as the walk request, then only the message.
    if (StandingOwn("CharCliSendMoveToPoint") == nullptr || !InMap(x, y))
        return;
    const GameMsgPosition position{x, y, plane, 0};
    CharMsgSend65(&position);
}

void CharCliSendPositionReport()
{
    CChCliChar* const own = StandingOwn("CharCliSendPositionReport");
    ChCliContext* const context = ChCliGetContext();
    // Also covers the context, since Own() finds a character only through one; the pointer is
    // therefore not null below.
    if (own == nullptr)
        return;
    AgPoint here{};
    AgGetPosition(&here, own->agent);
    const ChCliPlace& last = context->steering;
    // Skips the report while each axis differs by less than 1 from the last reported place and the
    // plane is the same. A shift of 0.6 on both axes is not reported, 1.0 on one axis is, and so
    // is any change of plane.
    if (std::fabs(here.x - last.x) < 1 && std::fabs(here.y - last.y) < 1 && here.plane == last.plane)
        return;
    // Remembering the place is what makes the next call skip. last refers to this same field, so
    // it must not be used as the old place after this line.
    context->steering = ChCliPlace{here.x, here.y, here.plane, here.reserved};
    ChCliCharStopMove(own);
    const GameMsgPosition position{here.x, here.y, here.plane, 0};
    CharMsgSend64(&position);
}

void CharCliSyncActionPosition() { CharCliSendPositionReport(); }

uint32_t CharCliIsPlayerMoving()
{
    const CChCliChar* const own = Own();
    if (own == nullptr)
        return 0;
    float velocity[2] = {0, 0};
    // The velocity counts only if AgGetVelocity succeeds; otherwise the waypoint below decides.
    if (AgGetVelocity(velocity, own->agent) && (velocity[0] != 0 || velocity[1] != 0))
        return 1;
    // An infinite x in the first waypoint means there is none. A character with a waypoint counts
    // as moving even while its velocity is zero.
    return std::isinf(own->way[0].x) ? 0 : 1;
}

// Transactions ----------------------------------------------------------------------------------

bool CharCliSendTransaction(uint32_t kind, uint32_t value1, uint32_t count1, const uint32_t* items1,
                            const uint8_t* quantities1, uint32_t value2, uint32_t count2, const uint32_t* items2,
                            const uint8_t* quantities2)
{
    // Each side holds at most 16 items.
    ED_ASSERT(count1 <= 16 && count2 <= 16);
    if (StandingOwn("CharCliSendTransaction") == nullptr)
        return false;
    // Quantities that equal the full stacks say nothing new, so they are dropped to allow the
    // shorter message. For stacks of 5 and 20, the quantities 5 and 20 are dropped, while 5 and 10
    // are kept. With count1 at 0 the loop does not run and they are dropped as well.
    if (quantities1 != nullptr) {
        bool same = true;
        for (uint32_t i = 0; i < count1 && same; ++i)
            same = quantities1[i] == ItCliGetItemQuantity(items1[i]);
        if (same)
            quantities1 = nullptr;
    }
    // The second side's quantities are not compared with the stacks: any list there selects
    // message 70, which may then carry a null list for the first side.
    if (quantities1 == nullptr && quantities2 == nullptr)
        CharMsgSend67(kind, value1, count1, items1, value2, count2, items2);
    else
        CharMsgSend70(kind, value1, count1, items1, quantities1, value2, count2, items2, quantities2);
    // True means the message was handed to the builder, not that the transaction was accepted.
    return true;
}

// Preferences and the rest ------------------------------------------------------------------------

void CharCliSendPrefsBlock(uint32_t size, const void* data)
{
    // A block holds at most 256 bytes; larger data has to be split by the caller.
    ED_ASSERT(size <= 256);
    // The character must exist, but it need not be standing. A dropped block is not kept, so the
    // caller has to send it again.
    if (Own() == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "CharCliSendPrefsBlock: no own character; the block is dropped");
        return;
    }
    CharMsgSend62(size, data);
}

void CharCliSendVote(const char16_t* text, uint32_t value)
{
    // Out-of-range votes are dropped with a warning rather than asserted. The value is unsigned,
    // so a negative one converted on the way in is far above 5 and is caught too.
    if (value > 5) {
        LogMsg(LOG_LEVEL_WARNING, "CharCliSendVote: vote value %u is out of range 0-5; nothing sent", value);
        return;
    }
    CharMsgSend90(text, value);
}

void CharCliSendVisibility(uint32_t flags, uint32_t mask) { CharMsgSend79(flags, mask); }
void CharCliSendTitleSelect(uint32_t title) { CharMsgSend80(title); }
void CharCliSendTitleClear() { CharMsgSend81(); }

// Requests without preconditions -------------------------------------------------------

void CharCliSendRequest24(uint32_t value) { CharMsgSend24(value); }
void CharCliSendRequest25(uint32_t agent, uint32_t effect) { CharMsgSend25(agent, effect); }
void CharCliSendRequest26(uint32_t agent, uint32_t effect) { CharMsgSend26(agent, effect); }
void CharCliSendRequest27(uint32_t kind, uint32_t agent) { CharMsgSend27(kind, agent); }
void CharCliSendRequest29(uint32_t agent, uint32_t value) { CharMsgSend29(agent, value); }
void CharCliSendWeaponSet(uint32_t agent, uint32_t a, uint32_t b) { CharMsgSend30(agent, a, b); }
void CharCliSendRequest40(uint32_t value) { CharMsgSend40(value); }
void CharCliSendRequest43(uint32_t value) { CharMsgSend43(value); }
void CharCliSendRequest58(uint32_t agent, uint32_t value) { CharMsgSend58(agent, value); }
void CharCliSendRequest59(uint32_t agent) { CharMsgSend59(agent); }
void CharCliSendPlayerTarget(uint32_t player) { CharMsgSend61(player); }
void CharCliSendRequest60(uint32_t value) { CharMsgSend60(value); }
void CharCliSendRequest41(uint32_t item) { CharMsgSend41(item); }
void CharCliSendRequest42(uint32_t agent, uint32_t item) { CharMsgSend42(agent, item); }
void CharCliSendRequest72(uint32_t a, uint32_t b, uint32_t c) { CharMsgSend72(a, b, c); }
void CharCliSendRequest73(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) { CharMsgSend73(agent, a, b, c); }
void CharCliSendRequest77(uint32_t value) { CharMsgSend77(value); }
void CharCliSendRequest82() { CharMsgSend82(); }
void CharCliSendRequest83(uint32_t value) { CharMsgSend83(value); }
void CharCliSendRequest88(uint32_t a, uint32_t b) { CharMsgSend88(a, b); }

// Vendor requests of a standing own character ----------------------------------------------

void CharCliSendRequest45(uint32_t value, uint32_t flag, uint32_t count, const uint32_t* values)
{
    // At most four values fit this request. The count is asserted even when the character is not
    // standing.
    ED_ASSERT(count <= 4);
    StandingRequest("CharCliSendRequest45", [=] { CharMsgSend45(value, flag, count, values); });
}

void CharCliSendRequest49(uint32_t value, const uint32_t* design)
{
    StandingRequest("CharCliSendRequest49", [=] { CharMsgSend49(value, design); });
}

void CharCliSendRequest69(uint32_t kind, uint32_t flag, uint32_t value1, uint32_t count1, const uint32_t* items1,
                          uint32_t value2, uint32_t count2, const uint32_t* items2)
{
    ED_ASSERT(count1 <= 16 && count2 <= 16);
    // The flag is reduced to 0 or 1 before it is sent, so callers may pass any nonzero value.
    StandingRequest("CharCliSendRequest69",
                    [=] { CharMsgSend69(kind, flag != 0 ? 1 : 0, value1, count1, items1, value2, count2, items2); });
}

void CharCliSendRequest71(uint32_t kind, const char16_t* name)
{
    StandingRequest("CharCliSendRequest71", [=] { CharMsgSend71(kind, name); });
}

// The same test the standing requests use, but without their log line, so it suits callers that
// only want to know whether a request would pass.
bool CharCliOwnIsStanding() { return Standing(Own()); }

// Forwarders into the stores ------------------------------------------------------------------

uint32_t CharCliUseSkillSlot(uint32_t agent, uint32_t slot, uint32_t target) { return ChCliSkillUse(agent, slot, target); }
uint32_t CharCliCancelSkillSlot(uint32_t agent, uint32_t slot) { return ChCliSkillCancel(agent, slot); }
void CharCliSetSkillSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy)
{
    ChCliSkillSetSlot(agent, slot, skill, copy);
}
void CharCliLoadSkillBar(uint32_t agent, uint32_t count, const uint32_t* skills) { ChCliSkillLoadBar(agent, count, skills); }
void CharCliSwapSkillSlots(uint32_t agent, uint32_t a, uint32_t b) { ChCliSkillSwapSlots(agent, a, b); }

void CharCliTurnKeys(float rate)
{
    // The rate runs from -1 to 1 inclusive. A NaN fails both comparisons and so trips the
    // assertion as well.
    ED_ASSERT(rate >= -1 && rate <= 1);
    // Returns quietly when the character cannot act, since turning is driven by held keys.
    if (CChCliChar* const own = Own(); Standing(own))
        ChCliCharTurnKeys(own, rate);
}

void CharCliSetSteering(bool on)
{
    // Needs only an own character, not a standing one, so steering can still be switched off while
    // it cannot act.
    if (CChCliChar* const own = Own())
        ChCliCharSetSteering(own, on, AgGetServerTime());
}

void CharCliSetOwnDirection(const float* vector)
{
    CChCliChar* const own = Own();
    if (!Standing(own))
        return;
    // The vector is stored before steering is armed, so the new direction is already in place at
    // that point. CharCliGetOwnDirection reads these two fields back.
    own->steer[0] = vector[0];
    own->steer[1] = vector[1];
    ChCliCharArmSteering(own, AgGetServerTime());
}

// Keyboard move of the own character along direction: forward sign a, side
// sign c, the move vector scaled by speed; 54 goes out when send is set.
void CharCliSendMoveKeys(const float* direction, int32_t a, float speed, int32_t c, bool send)
{
    CChCliChar* const own = StandingOwn("CharCliSendMoveKeys");
    if (own == nullptr)
        return;
    static constexpr uint32_t kKind[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};  // [a sign + 1][c sign + 1]
    // Only the signs of a and c matter. Forward alone (a 1, c 0) is row 2, column 1 and gives kind
    // 1; backward with positive side (a -1, c 1) is row 0, column 2 and gives 6. With both at 0
    // the kind is also 1.
    const int row = a > 0 ? 2 : a == 0 ? 1 : 0;
    const int column = c > 0 ? 2 : c == 0 ? 1 : 0;
    const uint32_t kind = kKind[row][column];
    // Only the move vector is scaled; the local move gets the unscaled direction beside it.
    const float move[2] = {direction[0] * speed, direction[1] * speed};
    AgPoint here{};
    // Read before the local move starts, so message 54 carries the position the move began from.
    AgGetPosition(&here, own->agent);
    if (ChCliCharMoveKeys(ChCliGetContext(), own, &here, direction, move, kind) == 0)
        StopRefused(own);
    // Without send the move stays local. With it the message goes out even if the local move was
    // refused, just as for CharCliSendWalkToPoint.
    if (send) {
        const GameMsgPosition position{here.x, here.y, here.plane, 0};
        CharMsgSend54(&position, move, kind);
    }
}

void CharCliIncreaseAttribute(uint32_t agent, uint32_t attribute) { ChCliAttribIncrease(agent, attribute); }
void CharCliDecreaseAttribute(uint32_t agent, uint32_t attribute) { ChCliAttribDecrease(agent, attribute); }
void CharCliSetAttributes(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* levels)
{
    ChCliAttribSetAll(agent, count, attributes, levels);
}
