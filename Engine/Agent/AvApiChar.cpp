// AvApiChar: the avatar interface's character entries: creation, removal,
// queries and the record setters, each on the agent's character avatar or,
// while it has none, on the agent's character record.
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/CharCliApi.h"

namespace {

// Word of a name record holding its flags (0x10: a party NPC).


void GetBar(uint32_t agent, uint32_t bar, AvBarInfo* out)
{
    // Both branches fill out, so it is checked once here, ahead of the avatar test.
    ED_ASSERT(out != nullptr);
    if (const CCharAvatar* c = AvCharOf(agent))
        AvCharBarInfo(c->copy.bars[bar], c->copy.status, out);
    else
        AvCharDataGetBar(agent, bar, out);
}

// A setter of a character's record: on the agent's avatar, or while it has
// none on its character record (the avatar takes it when it is made).
template <class... AvatarParams, class... RecordParams, class... Args>
void ToAvatarOrRecord(uint32_t agent, void (*onAvatar)(CCharAvatar*, AvatarParams...),
                      void (*onRecord)(uint32_t, RecordParams...), Args... args)
{
    // The arguments are forwarded unchanged to whichever function is picked, so the pair must
    // agree on everything after the first parameter: AvSetCharBarTarget sends bar, value and rate
    // either way. The two parameter packs are deduced separately, which lets the functions differ
    // in exact types as long as the arguments convert.
    if (CCharAvatar* c = AvCharOf(agent))
        onAvatar(c, args...);
    else
        onRecord(agent, args...);
}

} // namespace

// ---- creation ----

void AvCreateCharEx(uint32_t agent, uint32_t nameId, uint32_t player)
{
    // The relation is read once, at this moment, and handed to the constructor.
    auto* c = new CCharAvatar(agent, nameId, CharCliGetAgentRelation(agent), player);
    // The manager gets the avatar before the selection step and the broadcast, so whoever handles
    // AV_MSG_CHAR_CREATED runs after it was added.
    AvManagerAdd(c);
    AvSelectOnCreate(agent);
    FrUiBroadcast<AV_MSG_CHAR_CREATED>({agent});
}

void AvRemoveChar(uint32_t agent)
{
    // An agent without an avatar is accepted, and the message below still goes out. Its receivers
    // get only the agent id, after the removal call, so they cannot count on finding the avatar.
    if (CCharAvatar* c = AvCharOf(agent)) AvManagerRemove(c);
    FrUiBroadcast<AV_MSG_CHAR_REMOVED>({agent});
}

void AvResetCharData(uint32_t agent)
{
    // Only the record is reset; this entry does not look for an avatar.
    AvCharDataReset(agent);
}

// ---- queries ----

uint32_t AvIsCharacter(uint32_t agent)
{
    // An avatar settles the answer; the record is asked only when there is none.
    return AvCharOf(agent) ? 1 : AvCharDataIsChar(agent);
}

uint32_t AvGetCharAllegiance(uint32_t agent)
{
    const CCharAvatar* c = AvCharOf(agent);
    // There is no record fallback here: without an avatar the answer is the fixed value 7,
    // whatever the record holds.
    return c ? c->allegiance : 7;
}

void AvGetCharProfessions(uint32_t agent, uint32_t* first, uint32_t* second)
{
    // Both values come from the same source, never one from the avatar and one from the record.
    // Both pointers are written on either path, so neither may be null.
    if (const CCharAvatar* c = AvCharOf(agent)) {
        *first = AvCharGetProfession(c, 0);
        *second = AvCharGetProfession(c, 1);
        return;
    }
    *first = AvCharDataGetProfession(agent, 0);
    *second = AvCharDataGetProfession(agent, 1);
}

uint32_t AvGetCharLevel(uint32_t agent)
{
    const CCharAvatar* c = AvCharOf(agent);
    return c ? c->copy.level : AvCharDataGetLevel(agent);
}

void AvGetCharBar0(uint32_t agent, AvBarInfo* out)
{
    GetBar(agent, 0, out);
}

void AvGetCharBar1(uint32_t agent, AvBarInfo* out)
{
    GetBar(agent, 1, out);
}

uint32_t AvGetCharTeamColor(uint32_t agent)
{
    // The avatar is dereferenced at once, so the agent must already have one; unlike
    // AvGetCharLevel, this does not fall back to the record.
    return AvCharOfAsserted(agent)->data->teamColour;
}

uint32_t AvGetCharStatusByte(uint32_t agent)
{
    return AvCharOfAsserted(agent)->marker;
}

uint32_t AvIsCharPlayer(uint32_t agent)
{
    // The answer is 1 only with an avatar, a nonzero player and a non-null composite; a player
    // whose composite is still null counts as 0.
    return AvGetCharPlayerData(agent) != nullptr ? 1 : 0;
}

uint32_t AvGetPlayerOwner(uint32_t agent)
{
    const CCharAvatar* c = AvCharOf(agent);
    // 0 covers two cases: no avatar, and an avatar whose player field is 0.
    return c != nullptr ? c->player : 0;
}

void AvGetCharColor(uint32_t* colour, uint32_t agent, uint32_t second)
{
    AvCharNameColor(AvCharOfAsserted(agent), colour, second);
}

HHandle AvGetCharPlayerData(uint32_t agent)
{
    const CCharAvatar* c = AvCharOf(agent);
    return c && c->player != 0 ? c->composite : nullptr;
}

uint32_t AvIsCharPartyNpc(uint32_t agent)
{
    const CCharAvatar* c = AvCharOf(agent);
    if (c == nullptr) return 0;
    // The lookup goes by name id, not agent id, and its result is tested for null before the flags
    // word is read. A flags word of 0x30 gives 1, one of 0x20 gives 0.
    const uint32_t* record = CharCliGetNameRecord(c->nameId);
    return record != nullptr && (record[AV_CHAR_NAME_FLAGS_WORD] & 0x10) ? 1 : 0;
}

void AvCreateCharPortrait(uint32_t agent, HHandle* model, HHandle* composite)
{
    *model = nullptr;
    *composite = nullptr;
    // Both handles were nulled above, so a caller sees null rather than stale values when the
    // agent has no avatar.
    if (CCharAvatar* c = AvCharOf(agent)) AvCharMakePortrait(c, model, composite);
}

// ---- sounds and voice ----

void AvAttachCharVoice(uint32_t agent, HSound sound)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharSetVoice(c, sound);
}

void AvStopCharVoice(uint32_t agent)
{
    if (CCharAvatar* c = AvCharOf(agent)) AvCharClearVoice(c);
}

// ---- commands ----

void AvRefreshCharHeld(uint32_t agent, uint32_t clear)
{
    // This test must stay ahead of the loop, because AvQueueCharAction9 and AvQueueCharAction27
    // both use the asserted lookup.
    if (AvCharOf(agent) == nullptr) return;
    for (uint32_t hand = 0; hand < 2; ++hand) {
        // Any nonzero clear queues action 27 for both hands without asking what they hold.
        if (clear) {
            AvQueueCharAction27(agent, hand);
            continue;
        }
        // A held item of 0 queues nothing: with item 5 in hand 0 and 0 in hand 1, only hand 0 gets
        // an action 9.
        if (const uint32_t item = CharCliGetHeldItem(agent, hand)) AvQueueCharAction9(agent, hand, item);
    }
}

void AvSetCharGuild(uint32_t agent, uint32_t guild)
{
    ToAvatarOrRecord(agent, AvCharSetGuild, AvCharDataSetGuild, guild);
}

void AvSetCharGuildNow(uint32_t agent, uint32_t guild)
{
    // Unlike AvSetCharGuild, this drops the value when there is no avatar; the record is not
    // updated.
    if (CCharAvatar* c = AvCharOf(agent)) AvCharSetGuildNow(c, guild);
}

void AvSetCharLevel(uint32_t agent, uint32_t level)
{
    // The avatar takes the level at once here, while AvSetCharLevelLater queues it; without an
    // avatar both write the same record.
    ToAvatarOrRecord(agent, AvCharSetLevelNow, AvCharDataSetLevel, level);
}

void AvSetCharTeamColor(uint32_t agent, uint32_t index)
{
    ED_ASSERT(agent != 0);
    ToAvatarOrRecord(agent, AvCharSetTeamColor, AvCharDataSetTeamColor, index);
}

void AvSetCharProfessions(uint32_t agent, uint32_t first, uint32_t second)
{
    ED_ASSERT(agent != 0);
    ToAvatarOrRecord(agent, AvCharSetProfessions, AvCharDataSetProfessions, first, second);
}

void AvSetCharPose(uint32_t agent, uint32_t pose)
{
    ED_ASSERT(agent != 0);
    ToAvatarOrRecord(agent, AvCharSetPose, AvCharDataSetPose, pose);
}

void AvSetCharBarTarget(uint32_t agent, uint32_t bar, float value, float rate)
{
    ED_ASSERT(agent != 0);
    ToAvatarOrRecord(agent, AvCharQueueBarTarget, AvCharDataSetBarTarget, bar, value, rate);
}

void AvSetCharBarValue(uint32_t agent, uint32_t bar, float value)
{
    ED_ASSERT(agent != 0);
    ToAvatarOrRecord(agent, AvCharQueueBarValue, AvCharDataSetBarValue, bar, value);
}

void AvSetCharBarMax(uint32_t agent, uint32_t bar, uint32_t maximum)
{
    ED_ASSERT(agent != 0);
    ToAvatarOrRecord(agent, AvCharQueueBarMax, AvCharDataSetBarMax, bar, maximum);
}

void AvSetCharBarRate(uint32_t agent, uint32_t bar, float rate)
{
    ED_ASSERT(agent != 0);
    ToAvatarOrRecord(agent, AvCharQueueBarRate, AvCharDataSetBarRate, bar, rate);
}

void AvSetCharStatus(uint32_t agent, uint32_t flags)
{
    ED_ASSERT(agent != 0);
    // This is written out rather than sent through ToAvatarOrRecord because the record function
    // takes an extra argument that the avatar function lacks, and the helper passes one argument
    // list to both.
    if (CCharAvatar* c = AvCharOf(agent))
        AvCharQueueStatus(c, flags);
    else
        AvCharDataSetStatus(agent, flags, 1);
}

void AvChangeCharStatus(uint32_t agent, uint32_t flags)
{
    ED_ASSERT(agent != 0);
    if (CCharAvatar* c = AvCharOf(agent))
        AvCharQueueStatusChange(c, flags);
    else
        AvCharDataChangeStatus(agent, flags, 1);
}
