// AvCharEffect: the character avatars' effect queue and bars. The record
// (IAgentView::CCharData) changes at once; the avatar's copy changes when
// the queued effect is shown, which for an effect that waits on an action
// is when the action releases it.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharAnim.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Map/MapAltitude.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/TextApi.h"

using IAgentView::ActionChar;
using IAgentView::EffectChar;

namespace {

// Both the record and the avatar's copy hold a two-element bars array that these index.
constexpr uint32_t kHealth = 1;
constexpr uint32_t kEnergy = 0;

// The q words of an effect are unsigned integers, so a float crosses the queue as its raw bits; a
// numeric conversion would drop the fraction and could not carry a negative amount.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
float FloatOf(uint32_t u) { return std::bit_cast<float>(u); }

// An action outside the table, such as a negative one, gets priority 0 and so cannot hold back a
// knock-down.
uint32_t Priority(int32_t action)
{
    return action >= 0 && action < static_cast<int32_t>(AV_CHAR_ACTIONS) ? CharActionTable[action].priority : 0;
}

// The smaller value counts: valueA acts as a ceiling on valueB. Relative changes start from this
// minimum, not from valueB, so an excess above the ceiling does not swallow part of a loss.
float Shown(const AvCharBar& bar)
{
    return std::fmin(bar.valueA, bar.valueB);
}

// A bar index from the server: 0 energy or 1 health; another is logged
// and the effect skipped.
AvCharBar* BarOf(CCharAvatar* c, uint32_t bar)
{
    if (bar < 2) return &c->copy.bars[bar];
    LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: bar %u is not a bar", c->agent, bar);
    return nullptr;
}

bool g_loggedPositive = false;

void ShowText(CCharAvatar* c, uint32_t textId, uint32_t value, uint32_t colour)
{
    const TextParam param = TextParam::Number(1, value);
    const EncodedText text = TextEncodeIdPairs(textId, &param, 1);
    AvAgentShowText(c, 2, text, &colour, 8, 0);
}

void Aura(CCharAvatar* c, const EffectChar* e)
{
    const uint32_t aura = e->q[0];
    // A zero second word ends the aura. This comes before the range check, because stopping does
    // not look the index up in the aura table.
    if (e->q[1] == 0) {
        AvCharStopEffect(c, 1, aura);
        return;
    }
    if (aura >= CONST_AURA_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: aura %u is not an aura", c->agent, aura);
        return;
    }
    // The scale is a fourteenth of the radius, so a radius of 14 gives about 1.
    AvCharStartEffect(c, 1, aura, ConstGetAura(aura)->file, c->Radius() * 0.071428575f, 0x1);
}

void Damage(CCharAvatar* c, EffectChar* e)
{
    float amount = FloatOf(e->q[1]);
    const uint32_t flags = e->q[4];
    // Flag 0x2 leaves the bar and its number alone, matching AvCharQueueDamage, which then did not
    // touch the record; the flash, the sound and the hit below still run.
    if (!(flags & 0x2)) {
        // Damage lowers health: a positive amount from the server is shown
        // as none.
        if (amount > 0) {
            if (!g_loggedPositive) {
                g_loggedPositive = true;
                LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: positive damage %g shown as 0", c->agent, static_cast<double>(amount));
            }
            amount = 0;
        }
        AvCharShowBarChange(c, e->q[0], amount, FloatOf(e->q[2]), e->q[3], flags & 1);
    }
    AvCharSetHitFlash(c, 1);
    AvCharEngage(c);
    // The random draw must fall below twice the share of health lost: at -0.1 that is below 0.2.
    // The size of the loss also picks the sound: -0.1 plays 2, -0.3 plays 3, and -0.5 or worse
    // plays 4.
    if (amount != 0 && RandomGetFloat() < -2.0f * amount)
        AvSoundPlayModelKey(c->model, amount > -0.25f ? 2 : amount > -0.5f ? 3 : 4, c->position, AvCharControlled(c));
    // The source is still linked here, since AvCharShowEffect frees the effect only after this
    // handler returns. Everything above concerns the struck character and needs no source.
    const ActionChar* source = e->source;
    if (source == nullptr) return;
    CCharAvatar* s = AvCharOf(source->agent);
    if (s == nullptr) return;
    AvCharEngage(s);
    const bool tracked = (s->state & AV_CHAR_TRACKED) != 0, ownTracked = (c->state & AV_CHAR_TRACKED) != 0;
    // The event is raised only when exactly one of the two is tracked; a blow between two tracked
    // or two untracked characters raises none.
    if (tracked != ownTracked) AvMusicCombatEvent();
    uint32_t f = flags, soundOverride = 0;
    if (source->kind == 22) f |= 0x40000;
    if (source->kind == 12) {
        f |= 0x80000;
        soundOverride = source->p[1];
    }
    // Flag 0x20000 suppresses the hit on the source's side only; both characters have been engaged
    // by now.
    if (!(flags & 0x20000)) AvCharShowHit(s, c->agent, f, soundOverride);
}

void Outcome(CCharAvatar* c, const EffectChar* e)
{
    AvCharEngage(c);
    if (e->source != nullptr)
        if (CCharAvatar* s = AvCharOf(e->source->agent)) {
            AvCharEngage(s);
            AvSoundPlayCast(s->weaponSound, AvCharHitStrength(), e->q[1], c->position,
                            AvCharControlled(c) | AvCharControlled(s));
            if (e->q[1] == 0) AvCharShowSpark(c, e->q[0], 1);
        }
    // The text is meant for the player whose controlled agent is q[0]; for anyone else the effect
    // ends with the sound and the spark.
    if (AvManagerGetControlled() != e->q[0]) return;
    static const uint32_t kTexts[6] = {471, 473, 475, 476, 478, 480};
    // Outcomes of 5 and above share the last entry, so 7 shows text 480 and the index stays inside
    // the table.
    AvAgentShowEvent(c, kTexts[e->q[1] < 5 ? e->q[1] : 5], 0xffffff00, 9, 2);
}

void BarChange(CCharAvatar* c, const EffectChar* e)
{
    const uint32_t source = e->q[0];
    const float amount = FloatOf(e->q[2]), actual = FloatOf(e->q[3]);
    if (e->q[1] != kEnergy) {
        const uint32_t mode = (AvCharControlled(c) | AvCharControlled(AvCharOf(source))) ? 4 : 0;
        if (amount > 0) AvCharQueueModelMode(c, 9185, 0, mode);
        if (amount < 0) {
            AvCharSetHitFlash(c, 1);
            AvCharEngage(c);
            AvCharQueueModelMode(c, 9182, 0, mode);
        }
        // With flag 0x1 the models and the flash still play but the shown bar stays put, although
        // the record may already have changed. RefreshShownBars brings the copy level once the
        // queue has been shown to its end.
        if (!(e->q[5] & 0x1)) AvCharShowBarChange(c, source, amount, actual, e->q[4], amount > 0 ? 2 : 0);
        return;
    }
    AvCharBar& energy = c->copy.bars[kEnergy];
    // The copy moves by the actual change that was worked out on the record at queueing time, not
    // by the amount asked for.
    if (!(e->q[5] & 0x1)) energy.valueB = AvCharBarAdd(Shown(energy), actual, nullptr);
    AvCharQueueModelMode(c, 9185, 0, AvCharControlled(c) ? 4 : 0);
}

void BarMax(CCharAvatar* c, const EffectChar* e)
{
    AvCharBar* bar = BarOf(c, e->q[0]);
    if (bar == nullptr) return;
    // A dead character's maximum is stored directly; only a living one goes through
    // AvCharBarSetMax. AvCharQueueBarMax makes the same choice for the record, judged by the
    // record's own status.
    if (c->copy.status & AV_STATUS_DEAD)
        bar->maximum = e->q[1];
    else
        AvCharBarSetMax(bar, e->q[1]);
    if (AvMapGetInstanceType() == 0) bar->valueB = 1.0f;
}

void Knockdown(CCharAvatar* c, const EffectChar* e)
{
    const float total = FloatOf(e->q[0]);
    // The negated comparison turns away negative numbers and NaN, since a comparison with NaN is
    // false; isfinite then turns away infinity, which would spoil the times computed below.
    if (!(total >= 0) || !std::isfinite(total)) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: knock-down of %g s not shown", c->agent, static_cast<double>(total));
        return;
    }
    // An action of higher priority keeps playing, and the knock-down is dropped rather than
    // postponed.
    if (Priority(c->currentAction) > 0x201) return;
    uint32_t key56 = 0, key58 = 0;
    int32_t index56 = -1, index58 = -1;
    // Both lookups are made before the test, because the split into two parts needs both sequences
    // and the model. If one is missing, action 58 alone is given the whole time.
    const uint32_t has56 = AvCharResolveAction(c, 56, &key56, &index56);
    const uint32_t has58 = AvCharResolveAction(c, 58, &key58, &index58);
    if (!has56 || !has58 || c->model == nullptr) {
        AvCharPlayAction(c, 58, key58, index58, total);
        return;
    }
    float l1 = AvSeqGetDuration(c->model, index56), l2 = AvSeqGetDuration(c->model, index58);
    // Parts that do not fit shrink by one factor: 1.5 s and 0.5 s in a total of 1 s are scaled by
    // 0.5 to 0.75 s and 0.25 s. As total is not negative, the divisor is above zero here.
    if (l1 + l2 > total) {
        const float scale = total / (l1 + l2);
        l1 *= scale;
        l2 *= scale;
    }
    // A character already down does not fall again: only the pending trigger is cancelled, so that
    // the one added below times the rest from the new total.
    if ((c->animFlags & AV_ANIM_KNOCKDOWN) && (c->currentAction == 56 || c->currentAction == 57))
        AvCharCancelTrigger(c, AV_TRIG_KNOCKDOWN);
    else
        AvCharPlayAction(c, 56, key56, index56, l1);
    // The trigger is due l2 seconds before the end and carries l2 as float bits. With a total of 3
    // s and l2 of 0.5 s it is set for 2.5 s.
    AvCharAddTrigger(c, total - l2, AV_TRIG_KNOCKDOWN, Bits(l2), 0);
}

void Positioned(CCharAvatar* c, const EffectChar* e)
{
    const float x = FloatOf(e->q[2]), y = FloatOf(e->q[3]);
    // The last word is packed: plane in the low 16 bits, duration in the next 8, colour in the top
    // 8. 0x03050002 means plane 2, duration 5, colour 3.
    const uint32_t plane = e->q[4] & 0xffff;
    // The effect carries only x and y, so the height is looked up on the map when it is shown.
    const Vec3 at{x, y, MapGetAltitude(x, y, plane, 5.0f)};
    const uint32_t duration = (e->q[4] >> 16) & 0xff, colour = (e->q[4] >> 24) & 0xff;
    AvCharQueueModelAt(c, AvCharEffectFile(e->q[1]), at, 0, static_cast<float>(duration), colour);
}

} // namespace

// ---- the queue ----

IAgentView::EffectChar* AvCharQueueEffect(CCharAvatar* c, uint32_t kind)
{
    ED_ASSERT(c != nullptr);
    ED_ASSERT(kind <= 19);
    EffectChar* e = EffectCharAlloc();
    e->kind = kind;
    e->agent = c->agent;
    // The effect joins the queue before it has its data; the caller must fill the q words it needs
    // as soon as it gets the pointer back.
    ListLink(&c->effectQueue, e, LIST_LINK_BEFORE, nullptr);
    uint32_t agent = 0, actionKind = 0;
    AvCharGetActionSource(&agent, &actionKind);
    // Only an effect whose acting agent has an avatar with a queued action of the same kind is
    // tied to that action. In the other cases no source is set here, and the effect waits for
    // nothing but those ahead of it.
    if (agent == 0) return e;
    CCharAvatar* s = AvCharOf(agent);
    if (s == nullptr) return e;
    for (auto* a = ListHeadT<ActionChar>(&s->actionQueue); a; a = ListNextT<ActionChar>(&s->actionQueue, a)) {
        if (a->kind != actionKind) continue;
        e->source = a;
        ListLink(&a->effects, e, LIST_LINK_BEFORE, nullptr);
        break;
    }
    return e;
}

// An effect may sit on two lists, its character's and its action's. It must leave both before the
// memory goes, or a later walk of either list would reach a freed node.
void AvCharFreeEffect(EffectChar* e)
{
    if (e->source != nullptr) {
        ED_ASSERT(e->links[1].prev != &e->links[1]);
        ListUnlink(&e->source->effects, e);
        e->source = nullptr;
    }
    ED_ASSERT(e->links[0].prev != &e->links[0]);
    ListLinkDetach(&e->links[0]);
    EffectCharFree(e);
}

// Applies one effect to the avatar and then frees it, so the caller must not use the pointer
// afterwards. Handlers change the avatar's copy, as the record was already changed when the effect
// was queued.
void AvCharShowEffect(CCharAvatar* c, EffectChar* e)
{
    switch (e->kind) {
    case 0:
        Aura(c, e);
        break;
    case 1: {
        FrUiBroadcast<UI_MSG_SHAKE_NEAR>(CiCliShakeNearMsg{16.0f, 0.25f, c->agent});
        break;
    }
    case 2:
        Damage(c, e);
        break;
    case 3: {
        c->marker = static_cast<uint8_t>(e->q[0] & 0xff);
        const uint32_t words[2] = {c->agent, e->q[0]};
        FrUiBroadcast<AV_MSG_CHAR_MARKER>(words);
        break;
    }
    case 4:
        ShowText(c, 1149, e->q[0], 0xff00ff00);
        break;
    case 5: {
        static const uint32_t kColours[4] = {0xff0000ff, 0xffff0000, 0xfffadc46, 0xff7d6e96};
        // A colour index of 4 or more falls back to white instead of reading past the table.
        ShowText(c, 1150, e->q[1], e->q[0] < 4 ? kColours[e->q[0]] : 0xffffffff);
        break;
    }
    case 6: {
        c->copy.level = static_cast<uint8_t>(e->q[0]);
        AvCharQueueModelMode(c, 9190, 0, AvCharControlled(c) ? 5 : 1);
        const uint32_t words[2] = {c->agent, e->q[0]};
        FrUiBroadcast<AV_MSG_CHAR_LEVEL>(words);
        break;
    }
    case 7:
        Outcome(c, e);
        break;
    case 8:
        c->allegiance = static_cast<uint8_t>(e->q[0]);
        AvSelectRefresh(c->agent);
        // The bar colour is set after the new allegiance is stored, so that it is chosen from the
        // new value.
        AvCharBarSetColor(c);
        break;
    case 9:
        AvCharQueueModel(c, AvCharEffectFile(e->q[1]), e->q[0]);
        break;
    case 10:
        Positioned(c, e);
        break;
    case 11:
        BarChange(c, e);
        break;
    case 12:
        if (AvCharBar* bar = BarOf(c, e->q[0])) {
            bar->valueA = FloatOf(e->q[1]);
            bar->rateA = FloatOf(e->q[2]);
        }
        break;
    case 13:
        AvAgentShowValue(c, e->q[1], e->q[0], 1);
        break;
    case 14:
        BarMax(c, e);
        break;
    case 15:
        if (AvCharBar* bar = BarOf(c, e->q[0])) bar->rateB = FloatOf(e->q[1]);
        break;
    case 16:
        if (AvCharBar* bar = BarOf(c, e->q[0])) bar->valueB = AvCharBarAdd(Shown(*bar), FloatOf(e->q[1]), nullptr);
        break;
    // The two kinds differ only in what their queueing functions do to the record; showing them is
    // the same.
    case 17: case 18:
        AvCharApplyStatus(c, e->q[0]);
        break;
    case 19:
        Knockdown(c, e);
        break;
    default:
        ED_ASSERT(!"effect kind");
        break;
    }
    // Handlers that log and give up also end here, so each shown effect leaves the queue. The
    // loops below take the head again and again and would not finish otherwise.
    AvCharFreeEffect(e);
}

namespace {

// With nothing left waiting, the avatar shows the record's bars.
void RefreshShownBars(CCharAvatar* c)
{
    if (!ListIsEmpty(&c->effectQueue) || c->data == nullptr) return;
    // Only valueB is taken over; the copy's valueA, rates and maximum change through effects of
    // their own.
    for (uint32_t i = 0; i < 2; ++i) c->copy.bars[i].valueB = Shown(c->data->bars[i]);
}

} // namespace

// Stops at the first effect still tied to an action, so those behind it wait too and the order
// holds: of free, tied, free, one is shown and two remain. The early return skips the refresh,
// because the record is then ahead of what has been shown.
void AvCharShowReadyEffects(CCharAvatar* c)
{
    while (auto* e = ListHeadT<EffectChar>(&c->effectQueue)) {
        if (e->source != nullptr) return;
        AvCharShowEffect(c, e);
    }
    RefreshShownBars(c);
}

// Shows everything from the head through last, including effects still tied to an action. If last
// is not in the queue, the whole queue is shown.
void AvCharShowEffectsUpTo(CCharAvatar* c, EffectChar* last)
{
    for (;;) {
        auto* e = ListHeadT<EffectChar>(&c->effectQueue);
        if (e == nullptr) break;
        // Compared beforehand, because AvCharShowEffect frees e.
        const bool done = e == last;
        AvCharShowEffect(c, e);
        if (done) break;
    }
    RefreshShownBars(c);
}

// The number appears only when an own character takes part or the controlled one is being
// observed, while the bar moves for every character that is not dead.
void AvCharShowBarChange(CCharAvatar* c, uint32_t source, float amount, float actual, uint32_t skill,
                         uint32_t flags)
{
    const bool observer = AvCharControlled(c) && AvManagerIsObserving();
    const CCharAvatar* s = AvCharOf(source);
    const bool concerns = (c->state & AV_CHAR_OWN) || observer || (s != nullptr && (s->state & AV_CHAR_OWN));
    if (concerns) {
        float scaled = static_cast<float>(c->copy.bars[kHealth].maximum) * amount;
        // The amount is a share of the maximum, so -0.1 of 480 becomes -48. The limit of 2097151
        // either way keeps the result well inside int32_t before rounding.
        scaled = std::fmax(std::fmin(scaled, 2097151.0f), -2097151.0f);
        const int32_t v = MathRoundToInt(scaled);
        const uint32_t colour = (flags & 0x2) ? 0xff00ffffu
                                : (observer || c->allegiance != 3) ? 0xffff8080u
                                                                   : 0xffffff00u;
        // A zero counts as a gain only with flag 0x2, so a loss that rounds to 0 is still
        // broadcast below. There v is zero or negative, and -v is the size of the loss.
        const bool positive = v > 0 || (v == 0 && (flags & 0x2));
        if ((observer || colour == 0xffff8080u) && !positive) {
            const uint32_t words[2] = {static_cast<uint32_t>(-v), skill};
            FrUiBroadcast<AV_MSG_DAMAGE>(words);
        }
        // No number is shown over a fully transparent character; a flash stands in for it when the
        // colour is the one for losses on one's own side.
        if (c->opacity == 0) {
            if (!observer && colour == 0xffff8080u) {
                const uint32_t words[2] = {colour, 1};
                FrUiBroadcast<AV_MSG_FLASH>(words);
            }
        } else if (skill != 0) {
            AvAgentShowSkill(c, skill, static_cast<uint32_t>(v), source, 0);
        } else {
            AvAgentShowValue(c, static_cast<uint32_t>(v), source, 0);
        }
    }
    if (!(c->copy.status & AV_STATUS_DEAD)) {
        AvCharBar& health = c->copy.bars[kHealth];
        health.valueB = AvCharBarAdd(Shown(health), actual, nullptr);
    }
}

// ---- per-agent queueing ----

void AvCharQueueDamage(CCharAvatar* c, uint32_t source, float amount, uint32_t skill, uint32_t flags)
{
    float actual = 0;
    if (!(flags & 0x2)) {
        AvCharBar& bar = c->data->bars[kHealth];
        bar.valueB = AvCharBarAdd(Shown(bar), amount, &actual);
    }
    EffectChar* e = AvCharQueueEffect(c, 2);
    e->q[0] = source;
    e->q[1] = Bits(amount);
    e->q[2] = Bits(actual);
    e->q[3] = skill;
    e->q[4] = flags;
}

void AvCharQueueBarChange(CCharAvatar* c, uint32_t source, uint32_t bar, float amount, uint32_t skill,
                          uint32_t flags)
{
    // Checked before the record is indexed, so a bad index changes neither the record nor the
    // queue.
    if (bar >= 2) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: bar %u is not a bar", c->agent, bar);
        return;
    }
    float actual = 0;
    if (!(flags & 0x2)) {
        AvCharBar& b = c->data->bars[bar];
        b.valueB = AvCharBarAdd(Shown(b), amount, &actual);
    }
    EffectChar* e = AvCharQueueEffect(c, 11);
    e->q[0] = source;
    e->q[1] = bar;
    e->q[2] = Bits(amount);
    e->q[3] = Bits(actual);
    e->q[4] = skill;
    e->q[5] = flags;
}

void AvCharQueueEnergyChange(CCharAvatar* c, uint32_t bar, float amount)
{
    ED_ASSERT(bar == 0);
    AvCharBar& b = c->data->bars[kEnergy];
    b.valueB = AvCharBarAdd(Shown(b), amount, nullptr);
    EffectChar* e = AvCharQueueEffect(c, 16);
    e->q[0] = bar;
    e->q[1] = Bits(amount);
}

void AvCharQueueBarTarget(CCharAvatar* c, uint32_t bar, float value, float rate)
{
    if (bar >= 2) return;
    c->data->bars[bar].valueA = value;
    c->data->bars[bar].rateA = rate;
    EffectChar* e = AvCharQueueEffect(c, 12);
    e->q[0] = bar;
    e->q[1] = Bits(value);
    e->q[2] = Bits(rate);
}

// Nothing is queued here: record and copy are set at once, and effects still waiting are then
// applied on top of the new value.
void AvCharQueueBarValue(CCharAvatar* c, uint32_t bar, float value)
{
    if (bar >= 2) return;
    c->data->bars[bar].valueB = value;
    c->copy.bars[bar].valueB = value;
}

void AvCharQueueBarMax(CCharAvatar* c, uint32_t bar, uint32_t maximum)
{
    if (bar >= 2) return;
    AvCharBar& record = c->data->bars[bar];
    if (c->data->status & AV_STATUS_DEAD)
        record.maximum = maximum;
    else
        AvCharBarSetMax(&record, maximum);
    // A copy without a maximum takes it now; at 0, AvCharShowBarChange would scale each amount to
    // 0 until the queued effect is shown.
    if (c->copy.bars[bar].maximum == 0) c->copy.bars[bar].maximum = maximum;
    if (AvMapGetInstanceType() == 0) record.valueB = 1.0f;
    EffectChar* e = AvCharQueueEffect(c, 14);
    e->q[0] = bar;
    e->q[1] = maximum;
}

void AvCharQueueBarRate(CCharAvatar* c, uint32_t bar, float rate)
{
    if (bar >= 2) return;
    c->data->bars[bar].rateB = rate;
    EffectChar* e = AvCharQueueEffect(c, 15);
    e->q[0] = bar;
    e->q[1] = Bits(rate);
}

void AvCharQueueStatus(CCharAvatar* c, uint32_t flags)
{
    c->data->status = flags;
    const bool dead = (flags & AV_STATUS_DEAD) != 0;
    // Death empties the record's bars and stops valueB's rate at once, while the avatar's copy
    // keeps its bars until its effects are shown.
    if (dead)
        for (AvCharBar& b : c->data->bars) b.valueB = b.rateB = 0;
    if (dead)
        c->state |= AV_CHAR_DEAD;
    else
        c->state &= ~AV_CHAR_DEAD;
    AvAgentSetGroundAlign(c, dead ? 1 : 0);
    AvCharQueueEffect(c, 17)->q[0] = flags;
}

void AvCharQueueStatusChange(CCharAvatar* c, uint32_t flags)
{
    const uint32_t changed = c->data->status ^ flags;
    // The mask keeps only bits that have just been turned on: from 01 to 11 leaves 10, from 11 to
    // 01 leaves 0. The bars are thus emptied on the change to dead, not again while the character
    // stays dead.
    if (changed & flags & AV_STATUS_DEAD)
        for (AvCharBar& b : c->data->bars) b.valueB = b.rateB = 0;
    c->data->status = flags;
    AvCharQueueEffect(c, 18)->q[0] = flags;
}

void AvCharQueueLevel(CCharAvatar* c, uint32_t level)
{
    c->data->level = static_cast<uint8_t>(level);
    AvCharQueueEffect(c, 6)->q[0] = level;
}

// Bypasses the queue: record and copy agree at once, and the model that effect kind 6 plays for a
// new level is not shown.
void AvCharSetLevelNow(CCharAvatar* c, uint32_t level)
{
    c->data->level = c->copy.level = static_cast<uint8_t>(level);
    const uint32_t words[2] = {c->agent, level};
    FrUiBroadcast<AV_MSG_CHAR_LEVEL>(words);
}

void AvCharQueueMarker(CCharAvatar* c, uint32_t value)
{
    // A marker still waiting is replaced, so calls to this function do not pile markers up. The
    // loop must stop after freeing, since e can no longer lead to the next effect.
    for (auto* e = ListHeadT<EffectChar>(&c->effectQueue); e; e = ListNextT<EffectChar>(&c->effectQueue, e)) {
        if (e->kind != 3) continue;
        AvCharFreeEffect(e);
        break;
    }
    // Clearing does not wait in the queue; it takes effect and is broadcast immediately.
    if (value == 0) {
        c->marker = 0;
        const uint32_t words[2] = {c->agent, 0};
        FrUiBroadcast<AV_MSG_CHAR_MARKER>(words);
        return;
    }
    AvCharQueueEffect(c, 3)->q[0] = value;
}
