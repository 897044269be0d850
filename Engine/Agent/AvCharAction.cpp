// AvCharAction: the character avatars' action queue. Each avatar shows its
// actions in server order; an attack blocks the queue until its swing
// reaches its release, and the actions that wait for a release or a hit
// hang on the avatar's pending trigger of that kind until it fires.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvCharSurface.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Model/ModelPreload.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstSkill.h"

using IAgentView::ActionChar;
using IAgentView::EffectChar;

// Indexed by action kind. Bit 1 hangs the kind on a release, bit 2 on a hit, and bit 4 beside bit
// 1 puts it first on the release-hit trigger. So 5 (kinds 0 and 17) gives TRIG_RELEASE_HIT, 2
// (kinds 1 and 18) gives TRIG_HIT and 1 (kinds 11 and 22) gives TRIG_RELEASE. Zero means the kind
// does not wait.
const uint8_t CharActionAttach[28] = {5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                      0, 0, 0, 5, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0};

// Three tables in one, reached by offset: entries 1 and 2 for ProfessionGesture, 3 to 7 for
// TierGesture's five tiers, and 9 to 20 for CountGesture's counts 1 to 12. Moving an entry shifts
// the offsets those handlers add.
const uint32_t CharGestureFiles[21] = {0,      352171, 352174, 143808, 143811, 151825, 157995,
                                       345363, 0,      344776, 344787, 344798, 344801, 344804,
                                       344807, 344810, 344813, 344816, 344819, 344822, 344825};

namespace {

// Infinity stands for "no value": no duration asked of a play call, no marker in a sequence, no
// cast override. Readers test it with std::isfinite, and adding an offset to it leaves it
// infinite.
constexpr float kNatural = std::numeric_limits<float>::infinity();
constexpr uint32_t kBlocked = AV_ANIM_BLOCKS_QUEUE;
// Bounds on the loops of AvCharProcessQueue and AvCharFlushQueues; reaching one means that a pass
// no longer takes anything out of the lists.
constexpr uint32_t kMaxSteps = 500;
constexpr uint32_t kMaxFlushSteps = 100;
// Seconds, compared with the age of the queue's head: a block is broken after 6, catching up
// starts at 2, and it goes on until the head is younger than 0.05.
constexpr float kCongestion = 6.0f;
constexpr float kCatchUp = 2.0f;
constexpr float kCatchUpOlder = 0.05f;
constexpr uint32_t kEffectNone = 2077;
constexpr uint32_t kFlourishKey = 0x43394f1d;
constexpr uint32_t kFlourishFallbackKey = 0x31939cbb;
constexpr uint32_t kInterruptFile = 22223;
constexpr uint32_t kOffHandPoint = 0x5f19ea9b;
constexpr uint32_t kLaunchPoint = 0xaff10225;
// A shot of this effect from a main-hand item of this type flies as the
// item's own model.
constexpr uint32_t kItemShotEffect = 143;
constexpr uint8_t kItemShotType = 36;

enum : uint32_t {
    TRIG_FOLLOW = 4,
    TRIG_FINISH = 5,
    TRIG_RELEASE = 6,
    TRIG_HIT = 7,
    TRIG_RELEASE_HIT = 8,
    TRIG_IMPACT = 14,
};

// The global list holds the actions of all avatars in the order they were queued, with the
// deferred calls between them, so a deferred call at its head knows that everything queued before
// it has left.
struct QueueState {
    List global;
    bool ready = false;
    bool loggedTiming = false;
};

QueueState& Q()
{
    static QueueState state;
    if (!state.ready) {
        // An action sits in two lists at once: links[0] serves its avatar's queue or running list,
        // links[1] this global list. The offset must be set before the first ListLink, which is
        // why the state is only reached through Q().
        ListSetLinkOffset(&state.global, static_cast<int32_t>(offsetof(ActionChar, links) + sizeof(ListNode)));
        state.ready = true;
    }
    return state;
}

float FloatOf(uint32_t u) { return std::bit_cast<float>(u); }

float Now()
{
    return static_cast<float>(AvTriggerClock());
}

CCharAnimSet* SetOf(const CCharAvatar* c)
{
    return c->morphSet ? c->morphSet : c->bodySet;
}

uint32_t Priority(int32_t action)
{
    return action >= 0 && action < static_cast<int32_t>(AV_CHAR_ACTIONS) ? CharActionTable[action].priority : 0;
}

// Takes one of an action's links out of whatever list holds it.
void Unlink(ActionChar* a, ListNode* link)
{
    // A link that points to itself is in no list, so unlinking twice does nothing.
    if (link->prev == link) return;
    ListLinkDetach(link);
    // The link is made self-pointing again, with its own offset inside the record, so that it can
    // join another list or be unlinked again.
    ListLinkInitAt(a, static_cast<int32_t>(reinterpret_cast<uintptr_t>(link) - reinterpret_cast<uintptr_t>(a)));
}

// A trigger freed in an advance frees the actions still waiting on it.
void DestroyAttached(AvTriggerAttach* record)
{
    // The cast holds only while the attach record is the first member of ActionChar.
    AvCharFreeAction(reinterpret_cast<ActionChar*>(record));
}

CTrigger* FindPending(CCharAvatar* c, uint32_t kind)
{
    // Fired triggers can still be in the list, so they are skipped; an action hung on one would
    // miss its release.
    for (auto* t = ListHeadT<CTrigger>(&c->triggers); t; t = ListNextT<CTrigger>(&c->triggers, t))
        if (t->kind == kind && !t->fired) return t;
    return nullptr;
}

CTrigger* PendingOrNew(CCharAvatar* c, uint32_t kind, uint32_t a)
{
    if (CTrigger* t = FindPending(c, kind)) return t;
    // With nothing of the kind pending, a trigger with no delay takes its place, so an action that
    // arrives after its swing's release still gets released.
    return AvCharAddTrigger(c, 0, kind, a, 0);
}

void AttachTo(CTrigger* t, ActionChar* a)
{
    // The attach link can be in one trigger's list only, so it leaves the old one first.
    // ReleaseHit relies on this to empty one trigger into another.
    Unlink(a, &a->attach.link);
    ListLink(&t->attached, a, LIST_LINK_BEFORE, nullptr);
}

void SequenceMarkers(const CCharAvatar* c, int32_t index, uint32_t key, float* out)
{
    *out = index >= 0 && c->model ? AvSeqFindEventTime(c->model, index, key) : kNatural;
}

float SequenceLength(const CCharAvatar* c, int32_t index)
{
    // One second stands in when there is no sequence or model, so that the scaling by callers
    // still has a length to work on.
    return index >= 0 && c->model ? AvSeqGetDuration(c->model, index) : 1.0f;
}

uint32_t MorphBit(const CCharAvatar* c)
{
    // Packed into trigger data beside a sequence index, because an index found in one animation
    // set means nothing in the other.
    return c->morphSet != nullptr ? 1 : 0;
}

// The skill record of a server's skill id, or null (logged) for one outside
// the table.
const ConstSkillRecord* Skill(uint32_t skill)
{
    if (skill >= CONST_SKILL_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: skill %u is not a skill; its animation is not shown", skill);
        return nullptr;
    }
    return ConstGetSkill(skill);
}

// The effect ids of a skill record: its activation effect, then five
// effects.
uint32_t ActivationEffect(const ConstSkillRecord* r)
{
    return r->effects[0];
}

uint8_t StreakKind(const ConstSkillRecord* r)
{
    return r->value55;
}

uint32_t GroupA(const ConstSkillRecord* r)
{
    return r->values20[0] & 0xff;
}

uint32_t GroupB(const ConstSkillRecord* r)
{
    return (r->values20[0] >> 8) & 0xff;
}

void PreloadEffects(const ConstSkillRecord* r)
{
    // Slot 0, the activation effect, is left out; SkillModels queues that one itself.
    for (uint32_t i = 1; i < 6; ++i) {
        const uint32_t effect = r->effects[i];
        if (effect == kEffectNone) continue;
        const uint32_t file = AvCharEffectFile(effect);
        if (file == 0) continue;
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdName(file, name);
        ModelPreload(name);
    }
}

// The pending models a skill shows at its start: the type 27 charge, its
// activation effect and the type 14 swing's effect.
void SkillModels(CCharAvatar* c, const ConstSkillRecord* r, uint32_t target)
{
    if (r->type == 27) {
        const uint32_t* record = AvCharNameRecord(c);
        const uint32_t nameFlags = record ? record[AV_CHAR_NAME_FLAGS_WORD] : 0;
        // The type 27 model is shown for players and for characters whose name flags have a bit of
        // 0x30; a time1 of 1.5 seconds or more picks effect 1588, a shorter one 1587.
        if (c->player != 0 || (nameFlags & 0x30) != 0)
            AvCharQueueModel(c, AvCharEffectFile(r->time1 >= 1.5f ? 1588 : 1587), target);
    }
    const uint32_t activation = ActivationEffect(r);
    // Both zero and kEffectNone, with the ids above it, mean that there is no activation effect.
    if (activation != 0 && activation < kEffectNone) AvCharQueueModel(c, AvCharEffectFile(activation), target);
    if (r->type == 14) AvCharQueueModel(c, AvCharEffectFile(620), target);
}

// The sequence of the skill's animation group A, else group B; false when
// the set has neither.
bool SkillGroup(CCharAvatar* c, const ConstSkillRecord* r, uint32_t* key, int32_t* index)
{
    CCharAnimSet* set = SetOf(c);
    if (set == nullptr) return false;
    uint32_t i = 0;
    // Group A is tried before group B, each for the current stance; a zero group is absent. A
    // group lookup yields only an index, so the key is returned as 0.
    for (uint32_t group : {GroupA(r), GroupB(r)}) {
        if (group != 0 && AvCharAnimFindGroup(set, c->stance, group, &i)) {
            *key = 0;
            *index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

void Engage(uint32_t agent)
{
    if (CCharAvatar* t = AvCharOf(agent)) AvCharEngage(t);
}

void ClearSkill(CCharAvatar* c)
{
    c->skill = 0;
    c->hitKind = 0;
}

// ---- handlers ----

void Interrupted(CCharAvatar* c, ActionChar* a)
{
    // The kind is read first because the record is freed before the function ends.
    const uint32_t kind = a->kind;
    AvCharStopEffect(c, 0, 0);
    // An override that the server sent for the interrupted cast must not carry over to the next
    // one, so it is dropped here.
    AvCharSetCastOverride(kNatural);
    // Kinds 2 and 19 end an attack and cancel its release-hit, release and hit triggers with the
    // rest of its schedule. Kind 23 ends a skill activation, which has only a finish and a
    // release.
    if (kind == 2 || kind == 19) {
        if (c->animFlags & 0x100) AvCharCancelTrigger(c, TRIG_FOLLOW);
        for (uint32_t k : {2u, 18u, 8u, 6u, 7u}) AvCharCancelTrigger(c, k);
    } else {
        if (c->animFlags & 0x200) AvCharCancelTrigger(c, TRIG_FINISH);
        AvCharCancelTrigger(c, TRIG_RELEASE);
    }
    // The avatar returns to its base animation only while it still shows what was interrupted: for
    // kind 2 the wait loop 35 or one of Attack's swings 41 to 44, for kind 19 SkillAttack's action
    // 45. A later animation is left to play.
    const int32_t current = c->currentAction;
    bool base = false;
    if (kind == 2) base = current == 35 || (current >= 41 && current <= 44);
    if (kind == 19) base = current == 45;
    if (kind == 23) base = (c->animFlags & 0x1) != 0;
    if (base) AvCharPlay(c, AvCharBaseAction(c));
    if (kind != 2) {
        AvCharQueueModel(c, kInterruptFile, 0);
        if (kind == 23) AvSoundPlayEvent(0, c->position, AvCharControlled(c));
        // The message carries the skill id, so it has to go out before ClearSkill zeroes it.
        const uint32_t words[2] = {c->agent, c->skill};
        FrUiBroadcast<AV_MSG_SKILL_INTERRUPTED>(words);
    }
    AvCharFreeAction(a);
    ClearSkill(c);
}

// Whether the avatar may time an attack: the server gives the attack timing
// before the first attack; without it the swing is not shown.
bool HasTiming(CCharAvatar* c)
{
    if (c->attackBase != 0 && c->attackSpeed != 0) return true;
    // Logged once for all avatars, not once for each agent, until AvCharQueueShutdown resets the
    // flag.
    if (!Q().loggedTiming) {
        Q().loggedTiming = true;
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u attacks without an attack timing; the swing is not shown", c->agent);
    }
    return false;
}

void Attack(CCharAvatar* c, ActionChar* a)
{
    if (HasTiming(c)) {
        const uint32_t delayed = a->p[3];
        // A delayed hit takes precedence over p[2], and that over the swing flag; 41 is the plain
        // swing.
        const uint32_t action = delayed ? 42 : a->p[2] != 0 ? 43 : (c->animFlags & AV_ANIM_SWING) ? 44 : 41;
        uint32_t key = 0;
        int32_t index = -1;
        AvCharResolveAction(c, action, &key, &index);
        // A delayed hit stretches the swing by a quarter: a base of 2.0 at speed 1.0 gives 2.5
        // instead of 2.0. AvCharScheduleAttack's smaller factor for delayed hits undoes this for
        // the release time.
        const float duration = c->attackSpeed * c->attackBase * (delayed ? 1.25f : 1.0f);
        AvCharScheduleAttack(c, action, key, index, delayed, duration, 1, 2, nullptr, nullptr, &a->p[1]);
        // Read after the scheduling, which overwrites p[1] for main-hand item types 5 and 28.
        c->hitKind = static_cast<uint8_t>(a->p[1] & 0xff);
        Engage(a->p[0]);
    }
    // Freed even when no swing was shown; a record left at the head would be handled again on the
    // next pass of AvCharProcessQueue.
    AvCharFreeAction(a);
}

// The record of an action's skill, made the avatar's current skill with its
// effects preloaded; null, the action freed, for a skill the table lacks.
const ConstSkillRecord* StartSkill(CCharAvatar* c, ActionChar* a, uint32_t skill)
{
    // On null the action is already freed, and callers must return without touching it.
    const ConstSkillRecord* r = Skill(skill);
    if (r == nullptr) {
        AvCharFreeAction(a);
        return nullptr;
    }
    c->skill = static_cast<uint16_t>(skill);
    PreloadEffects(r);
    return r;
}

void SkillAttack(CCharAvatar* c, ActionChar* a)
{
    const uint32_t skill = a->p[2];
    const ConstSkillRecord* r = StartSkill(c, a, skill);
    if (r == nullptr) return;
    SkillModels(c, r, a->p[0]);
    // The message below reports this time. It stays time1 unless a swing is scheduled, which
    // replaces it with the moment of release.
    float shown = r->time1;
    if (r->type == 14 && HasTiming(c)) {
        const uint32_t delayed = a->p[3];
        uint32_t key = 0;
        int32_t index = -1;
        // The skill's own animation group comes first; without one, the skill borrows the ordinary
        // swing, 42 for a delayed hit and 41 otherwise, though it is still played as action 45.
        if (!SkillGroup(c, r, &key, &index)) AvCharResolveAction(c, delayed ? 42 : 41, &key, &index);
        // A skill without a time of its own swings at the weapon's base time.
        const float base = r->time1 != 0 ? r->time1 : c->attackBase;
        const float duration = base * c->attackSpeed * (delayed ? 1.25f : 1.0f);
        const uint32_t s = StreakKind(r);
        AvCharScheduleAttack(c, 45, key, index, delayed, duration, s, s ? s : 2, nullptr, &shown, &a->p[1]);
        c->hitKind = static_cast<uint8_t>(a->p[1] & 0xff);
        Engage(a->p[0]);
    }
    FrUiBroadcast<AV_MSG_SKILL_ACTIVATION>(AvSkillMsg{c->agent, skill, shown, r->time1});
    AvCharFreeAction(a);
}

void SkillActivation(CCharAvatar* c, ActionChar* a)
{
    const uint32_t skill = a->p[1];
    const ConstSkillRecord* r = StartSkill(c, a, skill);
    if (r == nullptr) return;
    float t = r->time1;
    const float override = AvCharGetCastOverride();
    // The override left by a kind 24 action replaces the skill's time once, and is cleared so that
    // the following activation uses its own.
    if (std::isfinite(override)) {
        t = override;
        AvCharSetCastOverride(kNatural);
    }
    SkillModels(c, r, a->p[0]);
    // A cast under 0.1 seconds shows no animation, but its release trigger is still added below.
    if (t >= 0.1f) {
        uint32_t loop, finish;
        if (r->flags & 0x100) {
            loop = r->type == 22 ? 38 : 39;
            finish = r->type == 22 ? 46 : 47;
        } else {
            // Picks the finish by cast time: up to 0.667 seconds entry 2, above 1.5 entry 1,
            // between them entry 0. An aimed cast of 1.0 second finishes with 51, one of 2.0 with
            // 49 and one of 0.5 with 52.
            const uint32_t g = t <= 0.667f ? 2 : t > 1.5f ? 1 : 0;
            static const uint32_t kAimed[3] = {51, 49, 52};
            static const uint32_t kPlain[3] = {50, 48, 52};
            // A cast on nobody or on the caster itself uses the plain animations.
            const bool aimed = a->p[0] != 0 && a->p[0] != c->agent;
            loop = aimed ? 37 : 36;
            finish = aimed ? kAimed[g] : kPlain[g];
        }
        uint32_t key = 0;
        int32_t index = -1;
        if (!SkillGroup(c, r, &key, &index)) AvCharResolveAction(c, finish, &key, &index);
        float h = 0;
        SequenceMarkers(c, index, 1, &h);
        if (!std::isfinite(h)) h = 0;
        // The finish starts so that its marker 1 falls on the release. With t = 2.0 and a marker
        // at 0.5, the loop plays for 1.5 seconds and the finish after it.
        const float w = t - h;
        if (w > 0.1f) {
            AvCharPlay(c, loop);
            // Layout that AvCharOnActionTrigger unpacks for TRIG_FINISH: index in bits 0 to 15,
            // action in 16 to 23, morph bit in 24. An index of -1 becomes 0xffff. TRIG_FOLLOW
            // packs its data differently.
            const uint32_t b = (finish << 16) | (MorphBit(c) << 24) | (static_cast<uint32_t>(index) & 0xffff);
            AvCharAddTrigger(c, w, TRIG_FINISH, key, b);
        } else {
            // Too little time for a loop, so the finish starts now and is scaled to bring its
            // marker onto the release: t = 0.5 with a marker at 0.8 plays at 0.625 of its length.
            AvCharPlayAction(c, finish, key, index, SequenceLength(c, index) * t / h);
        }
    }
    // Added for each cast, with or without animation, because the actions of kinds 17 and 22 that
    // follow wait for this release.
    AvCharAddTrigger(c, t, TRIG_RELEASE, 0, 0);
    FrUiBroadcast<AV_MSG_SKILL_ACTIVATION>(AvSkillMsg{c->agent, skill, t, t});
    AvCharFreeAction(a);
}

void Gesture(CCharAvatar* c, ActionChar* a)
{
    // A gesture never interrupts an action of higher priority; it is dropped, not kept for later.
    if (Priority(c->currentAction) > 0x20) {
        AvCharFreeAction(a);
        return;
    }
    uint32_t key = a->p[0];
    const uint32_t flags = a->p[1];
    uint32_t action = 12;
    bool play = true;
    // Bit 0x10 plays the gesture as action 13 instead of 12. With bit 0x8 beside it, a sequence
    // that is already playing goes on undisturbed; without it, the sequence restarts.
    if (flags & 0x10) {
        action = 13;
        if (flags & 0x8) {
            if (key == c->seqId) play = false;
        } else {
            c->state |= AV_CHAR_RESTART_SEQ;
        }
    }
    if (!(flags & 0x8)) {
        if (c->state & AV_CHAR_FLOURISH_MODEL) AvCharRemoveFlourish(c);
        if (flags & 0x10) c->state |= AV_CHAR_RESTART_SEQ;
    }
    // This key needs its model (professions 7 and 8, bit 0x2) or its effect (9 and 10, bit 0x4).
    // If neither was shown, the fallback sequence plays instead.
    if (key == kFlourishKey) {
        const uint32_t profession = AvCharNameProfession(c);
        uint32_t shown = 0;
        if ((flags & 0x2) && (profession == 7 || profession == 8)) shown = AvCharShowFlourishModel(c);
        if ((flags & 0x4) && (profession == 9 || profession == 10)) shown |= AvCharShowFlourishEffect(c);
        if (!shown) key = kFlourishFallbackKey;
    } else if (flags & 0x1) {
        AvCharShowProfessionEffect(c);
    }
    if (play) {
        const int32_t index = c->model ? AvSeqPickVariant(c->model, key, a->p[2]) : -1;
        if (index >= 0)
            AvCharPlayAction(c, action, key, index, kNatural);
        else
            AvCharPlay(c, AvCharBaseAction(c));
    }
    AvCharFreeAction(a);
}

uint32_t ProfessionGestureKey(uint32_t field6, uint32_t profession)
{
    // Splits the default cases: a profession from 1 to 10 without a case of its own gets
    // 0x3730e013, a number outside that range 0x3730e023. So profession 2 gets the first and 0 the
    // second, whatever field6 is.
    const bool known = profession >= 1 && profession <= 10;
    if (field6 == 1) {
        switch (profession) {
        case 3: return 0x4ef90442;
        case 4: return 0x352ab742;
        case 5: return 0x4fa342d5;
        case 6: return 0x51a96bb6;
        case 7: case 8: return 0x3730e015;
        case 9: return 0xd18c4b39;
        case 10: return 0xd559e6f2;
        default: return known ? 0x3730e013 : 0x3730e023;
        }
    }
    switch (profession) {
    case 1: return 0x3730e023;
    case 3: return 0x51a96ba6;
    case 5: case 7: return 0x352ab742;
    case 8: return 0x3730e015;
    case 9: return 0xd18c4b3a;
    case 10: return 0xd559e6f2;
    default: return known ? 0x3730e013 : 0x3730e023;
    }
}

void PlayKey(CCharAvatar* c, uint32_t key)
{
    // Without a sequence for the key nothing is played and the current animation stays, unlike
    // Gesture, which falls back to the base action.
    const int32_t index = c->model ? AvSeqPickVariant(c->model, key, 0) : -1;
    if (index >= 0) AvCharPlayAction(c, 12, key, index, kNatural);
}

void ProfessionGesture(CCharAvatar* c, ActionChar* a)
{
    PlayKey(c, ProfessionGestureKey((c->state & AV_CHAR_FIELD6) ? 1 : 0, AvCharNameProfession(c)));
    if (a->p[1] != 0) AvCharQueueModel(c, CharGestureFiles[a->p[1] > 1 ? 2 : 1], 0);
    AvCharFreeAction(a);
}

void TierGesture(CCharAvatar* c, ActionChar* a)
{
    PlayKey(c, a->p[0]);
    // Three counts make a tier: 3 to 5 give tier 0, 6 to 8 tier 1, and 15 and above tier 4. The
    // signed cast matters below 3, where an unsigned subtraction would wrap and end in the top
    // tier.
    int32_t tier = (static_cast<int32_t>(a->p[1]) - 3) / 3;
    tier = tier < 0 ? 0 : tier > 4 ? 4 : tier;
    AvCharQueueModel(c, CharGestureFiles[3 + tier], 0);
    AvCharFreeAction(a);
}

void CountGesture(CCharAvatar* c, ActionChar* a)
{
    PlayKey(c, a->p[0]);
    if (a->p[1] != 0) {
        // Counts above 12 share the last file: 15 becomes 12 and takes entry 20.
        const uint32_t n = a->p[1] > 12 ? 12 : a->p[1];
        AvCharQueueModel(c, CharGestureFiles[8 + n], 0);
    }
    AvCharFreeAction(a);
}

void Impact(CCharAvatar* c, ActionChar* a)
{
    // The action leaves the global list at once, so deferred calls do not wait out a projectile's
    // flight. The trigger is looked up only afterwards, since this call may run such deferred
    // calls.
    AvCharStartAction(c, a, 1);
    CTrigger* t = nullptr;
    for (auto* p = ListHeadT<CTrigger>(&c->triggers); p; p = ListNextT<CTrigger>(&c->triggers, p))
        if (p->kind == TRIG_IMPACT && !p->fired && p->value == a->p[0]) {
            t = p;
            break;
        }
    if (t == nullptr) t = AvCharAddTrigger(c, 0, TRIG_IMPACT, a->p[0], 0);
    AttachTo(t, a);
}

// Attaches the action to the pending trigger its attach bits name, engages
// and blocks the queue.
void Attach(CCharAvatar* c, ActionChar* a)
{
    const uint32_t bits = CharActionAttach[a->kind];
    // Bit 1 decides between release and hit; bit 4 only refines a release. Kind 0 with 5 therefore
    // goes to TRIG_RELEASE_HIT, and ReleaseHit later passes it on to TRIG_RELEASE.
    const uint32_t kind = (bits & 1) ? ((bits & 4) ? TRIG_RELEASE_HIT : TRIG_RELEASE) : TRIG_HIT;
    CTrigger* t = PendingOrNew(c, kind, 0);
    // The action stays in the global list, so deferred calls queued after it hold until its
    // trigger fires and frees it.
    AvCharStartAction(c, a, 0);
    AttachTo(t, a);
    AvCharEngage(c);
    // This sets the block; the release or hit trigger clears it. Until then only further waiting
    // actions leave the queue.
    c->animFlags |= kBlocked;
}

// The kinds whose handler takes the record over: it attaches the record to
// a trigger, or frees it itself.
struct KindHandler {
    uint32_t kind;
    void (*handler)(CCharAvatar*, ActionChar*);
};
// With the switch in RunHandler this covers the kinds that AvCharQueueAction accepts. A kind
// handled by Attach also needs its bits in CharActionAttach, or AttachWaiting will not move it
// while the queue is blocked.
constexpr KindHandler kKindHandlers[] = {
    {0, Attach}, {1, Attach}, {11, Attach}, {17, Attach}, {18, Attach}, {22, Attach},
    {2, Interrupted}, {19, Interrupted}, {23, Interrupted},
    {3, Attack}, {21, SkillAttack}, {25, SkillActivation}, {12, Impact},
    {5, Gesture}, {6, ProfessionGesture}, {7, TierGesture}, {8, CountGesture},
};

void RunHandler(CCharAvatar* c, ActionChar* a)
{
    for (const KindHandler& entry : kKindHandlers)
        if (entry.kind == a->kind) {
            entry.handler(c, a);
            // Returns without freeing: the record now hangs on a trigger or no longer exists.
            return;
        }
    switch (a->kind) {
    case 9:
        AvCharEquip(c, a->p[0], a->p[1]);
        break;
    case 27:
        AvCharUnequip(c, a->p[0]);
        break;
    case 15:
        // The server may order the refresh for a character without a
        // composite (an NPC whose kind has none): nothing to refresh.
        if (c->composite != nullptr)
            CompositeSetNpcComposites(c->composite, c->agent);
        else
            LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u has no composite to refresh", c->agent);
        break;
    case 24:
        // p[0] holds the bits of a float, the time that the next SkillActivation uses.
        AvCharSetCastOverride(FloatOf(a->p[0]));
        break;
    case 13:
        // The pickup animation gives way to actions of priority 0x50 and up, but the pickup
        // trigger is added either way.
        if (Priority(c->currentAction) < 0x50) AvCharPlay(c, 33);
        AvCharAddMarkerTrigger(c, AV_TRIG_PICKUP);
        break;
    default:
        // Refused at queueing; a record of another kind is our own fault.
        ED_ASSERT(!"action kind");
        break;
    }
    AvCharFreeAction(a);
}

// While blocked, the heads that wait for a release or a hit attach to the
// pending trigger; the first other head stops.
void AttachWaiting(CCharAvatar* c)
{
    // Ends because Attach moves the head to the running list. Taking only from the head keeps the
    // server's order: a waiting action behind another kind stays behind it.
    while (auto* h = ListHeadT<ActionChar>(&c->actionQueue)) {
        const uint32_t bits = CharActionAttach[h->kind];
        if (!(bits & 3)) return;
        Attach(c, h);
    }
}

// The actions waiting on trigger t leave it: each releases its followers
// and is freed. The number of actions that waited.
uint32_t ReleaseWaiting(CTrigger* t, CCharAvatar* c, bool release)
{
    uint32_t n = 0;
    // The head is read afresh on each pass, because freeing an action can run deferred calls that
    // change the lists.
    while (auto* a = static_cast<ActionChar*>(ListHead(&t->attached))) {
        ListUnlink(&t->attached, a);
        ++n;
        // Only TRIG_RELEASE passes true. Hits and impacts just let the followers go.
        if (release) {
            switch (a->kind) {
            case 0:
                AvCharStopEffect(c, 0, 0);
                break;
            case 11:
                AvCharLaunchProjectile(c, a);
                break;
            case 17: case 22: {
                // Needs the avatar's current skill, and the projectile above its hitKind, so
                // callers clear the skill only after this function returns.
                const uint32_t words[2] = {c->agent, c->skill};
                FrUiBroadcast<AV_MSG_SKILL_RELEASED>(words);
                break;
            }
            case 1: case 18:
                ED_ASSERT(!"a hit action waits on a release");
                break;
            default:
                break;
            }
        }
        AvCharReleaseFollowers(a);
        AvCharFreeAction(a);
    }
    return n;
}

void ReleaseHit(CCharAvatar* c, CTrigger* t)
{
    // This trigger comes 0.05 seconds before the release, and for a drawn avatar the hit is
    // already shown here. The last effect of kind 2 among the waiting actions names the target;
    // effects of kind 18 with bit 0x10, or of kind 19, mark it strong.
    if ((c->flags & AV_FLAG_DRAWN) && !ListIsEmpty(&t->attached)) {
        EffectChar* last = nullptr;
        bool strong = false;
        for (auto* a = static_cast<ActionChar*>(ListHead(&t->attached)); a;
             a = static_cast<ActionChar*>(ListNext(&t->attached, a))) {
            for (auto* e = ListHeadT<EffectChar>(&a->effects); e; e = ListNextT<EffectChar>(&a->effects, e)) {
                if (e->kind == 2) last = e;
                if ((e->kind == 18 && (e->q[0] & 0x10)) || e->kind == 19) strong = true;
            }
        }
        if (last != nullptr) {
            // AvCharShowHit leaves out the target's hit reaction when this bit is set.
            if (strong) last->q[4] |= 0x10000;
            AvCharShowHit(c, last->agent, last->q[4], 0);
            // Hands the target to the swing's second hit, if one is pending: TRIG_HIT shows a hit
            // on the agent in its value, and none when that is zero.
            if (CTrigger* hit = FindPending(c, TRIG_HIT)) hit->value = last->agent;
            last->q[4] |= 0x20000;
        }
    }
    // Leaves before PendingOrNew, which could otherwise create a release trigger that nothing
    // waits on.
    if (ListIsEmpty(&t->attached)) return;
    // The actions are not freed here; they move on to the release trigger, which lets their
    // followers go.
    CTrigger* release = PendingOrNew(c, TRIG_RELEASE, 0);
    while (auto* a = static_cast<ActionChar*>(ListHead(&t->attached))) AttachTo(release, a);
}

void FollowThrough(CCharAvatar* c, CTrigger* t, uint32_t action, uint32_t morphed, uint32_t rawIndex)
{
    // 0xffff is the packed form of -1, no sequence.
    const int32_t index = rawIndex == 0xffff ? -1 : static_cast<int32_t>(rawIndex);
    // If the avatar morphed or changed back since the trigger was set, the stored index belongs to
    // the other set, so the action is resolved anew.
    if (morphed == MorphBit(c)) {
        AvCharPlayAction(c, action, t->value, index, kNatural);
    } else {
        AvCharPlay(c, action);
    }
}

// Fires the avatar's pending triggers, as many as were pending when the
// call began.
void FireAll(CCharAvatar* c)
{
    // The count is taken first because a firing trigger may add others; those wait for the next
    // call, which keeps this loop finite.
    uint32_t n = ListCount(&c->triggers);
    while (n-- > 0) {
        auto* t = ListHeadT<CTrigger>(&c->triggers);
        if (t == nullptr || t->fired) break;
        AvTriggerFire(t);
    }
}

// One settling pass of the flush: triggers pending at its start fire when
// their kind flushes, else are cancelled.
void SettleTriggers(CCharAvatar* c)
{
    uint32_t n = ListCount(&c->triggers);
    while (n-- > 0) {
        auto* t = ListHeadT<CTrigger>(&c->triggers);
        if (t == nullptr || t->fired) break;
        // The trigger table decides by kind which triggers still take effect in a flush.
        if (CharTriggerTable[t->kind].flush)
            AvTriggerFire(t);
        else
            AvTriggerCancel(t);
    }
}

} // namespace

// ---- records ----

IAgentView::ActionChar* AvCharQueueAction(CCharAvatar* c, uint32_t kind)
{
    // Appends a record to the avatar's queue and to the global list and returns it for the caller
    // to fill in its p words. The result is null for a refused kind, so callers must check it.
    ED_ASSERT(c != nullptr);
    // The kinds the queue never shows (and a deferred call) come from data
    // only by mistake: refused.
    if (kind > 27 || kind == 4 || kind == 10 || kind == 14 || kind == 16 || kind == 20 || kind == 26) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: action kind %u is never queued; refused for agent %u", kind, c->agent);
        return nullptr;
    }
    ActionChar* a = ActionCharAlloc();
    a->kind = kind;
    a->agent = c->agent;
    a->queued = Now();
    // If a trigger is freed with this action still attached, the action is freed with it.
    a->attach.destroy = DestroyAttached;
    ListLink(&c->actionQueue, a, LIST_LINK_BEFORE, nullptr);
    ListLink(&Q().global, a, LIST_LINK_BEFORE, nullptr);
    return a;
}

// Runs fn once the actions queued so far have left the global list, or at once when that list is
// empty. The return is 0 only for a null fn.
uint32_t AvDeferCharCall(void (*fn)())
{
    if (fn == nullptr) return 0;
    if (ListIsEmpty(&Q().global)) {
        fn();
        return 1;
    }
    ActionChar* a = ActionCharAlloc();
    // Kind 16 marks a deferred call. It belongs to no avatar and is linked in the global list
    // only, holding its place among the actions.
    a->kind = 16;
    a->queued = Now();
    static_assert(sizeof(fn) <= 2 * sizeof(uint32_t));
    // The function pointer is stored as raw bytes in the first p words; the assertion above keeps
    // it within two of them.
    std::memcpy(a->p, &fn, sizeof fn);
    ListLink(&Q().global, a, LIST_LINK_BEFORE, nullptr);
    return 1;
}

void AvCharFreeAction(ActionChar* a)
{
    // Effects following the action are detached, not freed: they forget their source and stay in
    // whatever queue holds them.
    while (auto* e = ListHeadT<EffectChar>(&a->effects)) {
        ListUnlink(&a->effects, e);
        e->source = nullptr;
    }
    Unlink(a, &a->attach.link);
    Unlink(a, &a->links[0]);
    Unlink(a, &a->links[1]);
    ActionCharFree(a);
    // The freed action may have been what a deferred call was waiting for. That call can free
    // further actions, so callers should not keep list pointers across this function.
    AvCharRunDeferred();
}

// Moves the action from the avatar's queue to its running list. With leaveGlobal set it also stops
// holding back deferred calls, and those now at the head run before this returns.
void AvCharStartAction(CCharAvatar* c, ActionChar* a, uint32_t leaveGlobal)
{
    ED_ASSERT(ListIsLinked(&c->actionQueue, a));
    ListUnlink(&c->actionQueue, a);
    ListLink(&c->running, a, LIST_LINK_BEFORE, nullptr);
    if (leaveGlobal) {
        ED_ASSERT(ListIsLinked(&Q().global, a));
        ListUnlink(&Q().global, a);
        AvCharRunDeferred();
    }
}

void AvCharRunDeferred()
{
    QueueState& q = Q();
    while (auto* a = ListHeadT<ActionChar>(&q.global)) {
        // A real action at the head ends the run; the calls behind it have to wait for it.
        if (a->kind != 16) return;
        void (*fn)() = nullptr;
        std::memcpy(&fn, a->p, sizeof fn);
        // Out of the list before the call, so that a call that frees
        // actions finds the next record at the head.
        ListUnlink(&q.global, a);
        ActionCharFree(a);
        fn();
    }
}

uint32_t AvCharGlobalCount()
{
    return ListCount(&Q().global);
}

uint32_t AvCharQueueCongested()
{
    const auto* head = ListHeadT<ActionChar>(&Q().global);
    if (head == nullptr) return 0;
    const float now = Now();
    // Reports 1 when the oldest record has waited more than 5 seconds, but not in the first 30
    // seconds of the clock: at 40.0 a head queued at 34.0 counts, at 20.0 none does.
    return now > 30.0f && now - head->queued > 5.0f ? 1 : 0;
}

// ---- the queue ----

void AvCharProcessQueue(CCharAvatar* c)
{
    // While blocked, actions at the head that wait for the same release or hit may still join
    // their trigger; nothing else is started.
    if (c->animFlags & kBlocked) {
        AttachWaiting(c);
        return;
    }
    for (uint32_t step = 0;; ++step) {
        // Each handler must take the head out of the queue; one that left it there would run on
        // the same record until this check stops it.
        ED_ASSERT(step < kMaxSteps);
        ActionChar* head = ListHeadT<ActionChar>(&c->actionQueue);
        if (head == nullptr) return;
        RunHandler(c, head);
        // Checked after each handler, since Attach sets the block; the actions behind it that also
        // wait are then attached in the same call.
        if (c->animFlags & kBlocked) {
            AttachWaiting(c);
            return;
        }
    }
}

void AvCharStepQueue(CCharAvatar* c)
{
    ActionChar* head = ListHeadT<ActionChar>(&c->actionQueue);
    if (head == nullptr) return;
    const float now = Now();
    if (c->animFlags & kBlocked) {
        // A block normally ends with its trigger. If the head has waited more than 6 seconds, the
        // block is lifted by force, and as that is past kCatchUp, the catching up below follows.
        if (now - head->queued <= kCongestion) return;
        LogMsg(LOG_LEVEL_ERROR, "ActionChar queue congestion");
        c->animFlags &= ~kBlocked;
    }
    if (now - head->queued < kCatchUp) {
        AvCharProcessQueue(c);
        return;
    }
    // Catching up: the avatar's triggers fire at once and the queue moves
    // on while its head is older than 0.05 s. Two passes in a row that move
    // nothing of the queue leave the rest to the next frame (a trigger that
    // schedules itself again could otherwise keep the loop going).
    for (uint32_t idle = 0; idle < 2;) {
        const ActionChar* before = ListHeadT<ActionChar>(&c->actionQueue);
        const uint32_t count = ListCount(&c->actionQueue);
        // Firing first lifts a pending block, so that AvCharProcessQueue can move on in the same
        // pass.
        FireAll(c);
        AvCharProcessQueue(c);
        const ActionChar* after = ListHeadT<ActionChar>(&c->actionQueue);
        if (after == nullptr || now - after->queued < kCatchUpOlder) return;
        // Progress means a different head or a different count; either resets the idle passes.
        idle = after == before && ListCount(&c->actionQueue) == count ? idle + 1 : 0;
    }
}

void AvCharStepQueues(CCharAvatar* c, float)
{
    AvCharShowReadyEffects(c);
    if (c->state & AV_CHAR_DEATH_PENDING) {
        // A pending death takes the frame and the queue does not move in it.
        AvCharShowDeath(c);
        return;
    }
    AvCharStepQueue(c);
}

void AvCharReleaseFollowers(ActionChar* a)
{
    while (auto* e = ListHeadT<EffectChar>(&a->effects)) {
        // Agent 0 stands for the world avatar. An effect still in its owner's queue is shown
        // together with those queued before it, which keeps their order; one without an owner or a
        // place in the queue is freed.
        CCharAvatar* owner = e->agent == 0 ? AvCharWorld() : AvCharOf(e->agent);
        if (owner != nullptr && ListIsLinked(&owner->effectQueue, e))
            AvCharShowEffectsUpTo(owner, e);
        else
            AvCharFreeEffect(e);
    }
}

void AvCharOnActionTrigger(CCharAvatar* c, CTrigger* t)
{
    switch (t->kind) {
    case TRIG_FOLLOW: {
        // Layout written by AvCharScheduleAttack: index in bits 0 to 15, streak in 16 to 22, morph
        // bit in 23, action in 24 to 31.
        const uint32_t b = t->data;
        FollowThrough(c, t, b >> 24, (b >> 23) & 1, b & 0xffff);
        const uint32_t streak = (b >> 16) & 0x7f;
        if (streak != 0 && c->opacity != 0)
            if (CTrigger* release = FindPending(c, TRIG_RELEASE)) {
                // The streak lasts from the start of the swing to the release, and is not drawn
                // when the release is already due.
                const float left = release->Due() - Now();
                if (left > 0) StreakDrawWeapon(c, streak, left);
            }
        return;
    }
    case TRIG_FINISH: {
        const uint32_t b = t->data;
        FollowThrough(c, t, (b >> 16) & 0xff, (b >> 24) & 1, b & 0xffff);
        return;
    }
    case TRIG_RELEASE: {
        c->animFlags &= ~kBlocked;
        const uint32_t n = ReleaseWaiting(t, c, true);
        // With a second hit pending the skill stays for it, and TRIG_HIT clears it. With no action
        // waiting, the one this release was meant for may come later and still need the skill and
        // its hitKind.
        if (n != 0 && FindPending(c, TRIG_HIT) == nullptr) ClearSkill(c);
        return;
    }
    case TRIG_HIT: {
        // The value is the target stored by ReleaseHit. The flag 0x10000 shows this hit without a
        // reaction.
        if (t->value != 0) AvCharShowHit(c, t->value, 0x10000, 0);
        c->animFlags &= ~kBlocked;
        if (ReleaseWaiting(t, c, false) != 0) ClearSkill(c);
        return;
    }
    case TRIG_RELEASE_HIT:
        ReleaseHit(c, t);
        return;
    case TRIG_IMPACT:
        ReleaseWaiting(t, c, false);
        return;
    default:
        return;
    }
}

void AvCharFinishRunningActions(CCharAvatar* c)
{
    while (auto* a = ListHeadT<ActionChar>(&c->running)) {
        AvCharReleaseFollowers(a);
        AvCharFreeAction(a);
    }
}

// Empties the avatar's effects, triggers and actions without waiting for time to pass: effects are
// shown, queued actions handled in order, and triggers fired or cancelled by kind.
void AvCharFlushQueues(CCharAvatar* c)
{
    if (auto* tail = ListTailT<EffectChar>(&c->effectQueue)) AvCharShowEffectsUpTo(c, tail);
    if (!(c->animFlags & kBlocked)) AvCharProcessQueue(c);
    for (uint32_t step = 0; !ListIsEmpty(&c->triggers) || !ListIsEmpty(&c->actionQueue); ++step) {
        ED_ASSERT(step < kMaxFlushSteps);
        SettleTriggers(c);
        AvCharProcessQueue(c);
        // With no trigger left, nothing would ever clear the block and the loop could not end.
        if (ListIsEmpty(&c->triggers) && (c->animFlags & kBlocked)) c->animFlags &= ~kBlocked;
    }
    SettleTriggers(c);
    while (auto* a = ListHeadT<ActionChar>(&c->running)) AvCharFreeAction(a);
    AvCharCancelAllTriggers(c);
    ED_ASSERT(ListIsEmpty(&c->actionQueue));
    ED_ASSERT(ListIsEmpty(&c->running));
    ED_ASSERT(ListIsEmpty(&c->triggers));
}

// ---- attack timing ----

void AvCharScheduleAttack(CCharAvatar* c, uint32_t action, uint32_t key, int32_t index, uint32_t delayedHit,
                          float duration, uint32_t streak, uint32_t hitValue, float* speedDuration,
                          float* releaseTime, uint32_t* hitWord)
{
    float h = 0;
    SequenceMarkers(c, index, 1, &h);
    // A sequence without marker 1 counts as hitting almost at its start; the value above zero
    // keeps the division by h below defined.
    if (!std::isfinite(h)) h = 0.001f;
    float m19 = kNatural;
    const uint32_t mainType = c->itemType[0];
    if (mainType == 5 || mainType == 28) {
        // Main-hand types 5 and 28 replace the action's hit word, which the callers then read back
        // as hitKind.
        if (hitWord) *hitWord = hitValue;
        if (mainType == 5) SequenceMarkers(c, index, 19, &m19);
    }
    // The delayed factor cancels the callers' stretch by 1.25, as 0.4 * 1.25 = 0.5. A 2.0 second
    // swing releases at 1.0, and its delayed form, 2.5 seconds long, also at 0.4 * 2.5 = 1.0. The
    // swing sound then falls at 0.9 and the release-hit at 0.95.
    const float k = delayedHit ? 0.4f : 0.5f;
    const float t18 = k * duration - 0.1f;
    const float t8 = t18 + 0.05f;
    const float t6 = t18 + 0.1f;
    float m21 = kNatural;
    SequenceMarkers(c, index, 21, &m21);
    // A delayed hit needs a finite time even when the sequence lacks marker 21, or no TRIG_HIT
    // would be added.
    if (!std::isfinite(m21) && delayedHit) m21 = 0.3f * duration + t6;
    float spent;
    // The marker comes too late for a wait first, so the swing starts now, scaled by r. With t6 =
    // 1.0 and h = 1.25, r is 0.8: a sequence of 2.0 seconds plays in 1.6 and its marker lands on
    // the release.
    if (t6 <= h + 0.05f) {
        const float r = t6 / h;
        spent = SequenceLength(c, index) * r;
        AvCharPlayAction(c, action, key, index, spent);
        m19 *= r;
        m21 *= r;
        if (streak != 0 && c->opacity != 0) StreakDrawWeapon(c, streak, t6);
    } else {
        // There is time to spare, so loop 35 fills it. With t6 = 1.0 and h = 0.4 the swing starts
        // after 0.6 seconds, and the other markers move by the same 0.6.
        const float w = t6 - h;
        m19 += w;
        m21 += w;
        AvCharPlay(c, 35);
        const uint32_t b = (action << 24) | (MorphBit(c) << 23) | ((streak & 0x7f) << 16) |
                           (static_cast<uint32_t>(index) & 0xffff);
        AvCharAddTrigger(c, w, TRIG_FOLLOW, key, b);
        spent = duration;
    }
    AvCharAddTrigger(c, t18, AV_TRIG_SWING_SOUND, 0, 0);
    AvCharAddTrigger(c, t8, TRIG_RELEASE_HIT, 0, 0);
    AvCharAddTrigger(c, t6, TRIG_RELEASE, 0, 0);
    if (std::isfinite(m19)) AvCharAddTrigger(c, m19, AV_TRIG_STRIKE, 0, 0);
    // Infinite markers stay infinite through the scaling and the shift, so a swing without a
    // second hit adds no TRIG_HIT.
    if (std::isfinite(m21)) {
        AvCharAddTrigger(c, std::fmax(m21 - 0.05f, 0.0f), AV_TRIG_SWING_SOUND, 0, 0);
        AvCharAddTrigger(c, m21, TRIG_HIT, 0, 0);
    }
    if (speedDuration) *speedDuration = spent;
    if (releaseTime) *releaseTime = t6;
}

// ---- hits, sparks, projectiles ----

void AvCharShowHit(CCharAvatar* c, uint32_t target, uint32_t flags, uint32_t soundOverride)
{
    CCharAvatar* t = AvCharOf(target);
    // The target may have left since the server's message; then nothing of the hit is shown.
    if (t == nullptr) return;
    const bool rangedStance = c->stance == 4 || c->stance == 7 || c->stance == 8;
    const float range = AvCharControlled(c) && rangedStance ? 2000.0f : 0.0f;
    // Bit 0x40000 leaves out the sound, and 0x80000 takes its class from soundOverride instead of
    // the avatar's weapon.
    if (!(flags & 0x40000)) {
        const uint32_t soundClass = (flags & 0x80000) ? AvSoundIndexOfType(soundOverride) : c->weaponSound;
        const float health = std::fmin(t->copy.bars[1].valueA, t->copy.bars[1].valueB);
        // The target's surface at a body part of random hit strength.
        const uint32_t surface = AvCharSurfaceFlags(t, AvCharHitStrength());
        AvSoundPlayHit(c->model, soundClass, surface, t->position, range, flags & 0x1, health <= 0 ? 1 : 0,
                       AvCharControlled(c) | AvCharControlled(t));
    }
    // Bit 1 of the flags picks spark 2, otherwise spark 0.
    AvCharShowSpark(t, c->agent, (flags & 1) * 2);
    if (!(flags & 0x10000)) AvCharShowHitReaction(t, flags & 0x1);
}

void AvCharShowSpark(CCharAvatar* c, uint32_t source, uint32_t kind)
{
    static const uint32_t kFiles[3] = {9172, 284021, 80843};
    ED_ASSERT(kind < 3);
    CCharAvatar* s = AvCharOf(source);
    const Vec3 from = s ? s->position : c->position;
    float dx = from.x - c->position.x, dy = from.y - c->position.y;
    const float r2 = dx * dx + dy * dy;
    // A missing source, or one on the same spot, gives no direction to normalise; the x axis is
    // used instead.
    if (r2 > 0) {
        const float inverse = MathFastRSqrt(r2);
        dx *= inverse;
        dy *= inverse;
    } else {
        dx = 1;
        dy = 0;
    }
    // Half a radius from the struck avatar's centre towards the source, and 0.45 of its height up,
    // since smaller z is higher.
    const Vec3 at{c->position.x + dx * c->Radius() / 2, c->position.y + dy * c->Radius() / 2,
                  c->position.z - 0.45f * c->Height()};
    AvCharQueueModelAt(c, kFiles[kind], at, (AvCharControlled(c) | AvCharControlled(s)) ? 4 : 0, 0, 0);
}

void AvCharLaunchProjectile(CCharAvatar* c, ActionChar* a)
{
    Vec3 origin{};
    CCharAnimSet* set = SetOf(c);
    // The launch point is used when the animation set has that link, else the off-hand point.
    AvAgentGetPoint(c, set && AvCharAnimHasLinkKey(set, kLaunchPoint) ? kLaunchPoint : kOffHandPoint, &origin);
    const float ground = MapGetAltitude(origin.x, origin.y, c->plane, 5.0f) - 1.0f;
    // As z grows downwards, this lifts an origin that lies below the terrain to just above it.
    if (origin.z > ground) origin.z = ground;
    AvCharStopEffect(c, 0, 0);
    const float flight = FloatOf(a->p[1]);
    uint32_t file = 0;
    ItCliItemModel item{};
    // The item's own model replaces the effect's only if effect, item type and id match and the
    // item has a model; otherwise the effect's file is used.
    if (a->p[2] == kItemShotEffect && c->itemType[0] == kItemShotType && c->itemId[0] != 0 &&
        ItCliGetItemModel(c->itemId[0], &item) && item.model != 0)
        file = item.model;
    else
        file = AvCharEffectFile(a->p[2]);
    const float x = FloatOf(a->p[3]), y = FloatOf(a->p[4]);
    const Vec3 target{x, y, MapGetAltitude(x, y, a->p[5], 5.0f) - 24.0f};
    if (void* projectile = AvProjCreate(origin, target, flight, file))
        if (c->hitKind != 0) AvProjSetHitKind(projectile, c->hitKind);
    if (c->stance == 4 && flight > 0.25f) AvSoundPlaySwish(origin, target, flight, AvCharControlled(c));
    // Added even if no projectile was created, so that the impact action with the same p[0] is
    // still released. A flight time that is infinite, not a number or negative counts as none.
    AvCharAddTrigger(c, std::isfinite(flight) && flight > 0 ? flight : 0.0f, TRIG_IMPACT, a->p[0], 0);
}

// Releases the followers of a projectile's impact that is still waiting in the world avatar's
// queue. Without a world avatar or a matching action it does nothing.
void AvCharReleaseImpact(uint32_t projectile)
{
    CCharAvatar* world = AvCharWorld();
    if (world == nullptr) return;
    for (auto* a = ListHeadT<ActionChar>(&world->actionQueue); a; a = ListNextT<ActionChar>(&world->actionQueue, a)) {
        if (a->kind != 12 || a->p[0] != projectile) continue;
        AvCharReleaseFollowers(a);
        AvCharFreeAction(a);
        // Only the first match is released, and the loop must end here because the record it
        // stands on is gone.
        return;
    }
}

// ---- destruction and shut-down ----

void AvCharReleaseQueues(CCharAvatar* c)
{
    while (auto* e = ListHeadT<EffectChar>(&c->effectQueue)) AvCharFreeEffect(e);
    while (auto* a = ListHeadT<ActionChar>(&c->actionQueue)) AvCharFreeAction(a);
    while (auto* a = ListHeadT<ActionChar>(&c->running)) AvCharFreeAction(a);
}

void AvCharQueueShutdown()
{
    QueueState& q = Q();
    // The avatars are gone: what is left are deferred calls, dropped.
    while (auto* a = ListHeadT<ActionChar>(&q.global)) {
        // The records are not passed to AvCharFreeAction, which would run the deferred calls that
        // this drops.
        ListUnlink(&q.global, a);
        while (auto* e = ListHeadT<EffectChar>(&a->effects)) {
            ListUnlink(&a->effects, e);
            e->source = nullptr;
        }
        Unlink(a, &a->attach.link);
        Unlink(a, &a->links[0]);
        ActionCharFree(a);
    }
    // Lets a missing attack timing be logged again if the queue is used after the shut-down.
    q.loggedTiming = false;
    AvCharLinkShutdown();
}
