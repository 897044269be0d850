// The character client's skill store: an eight-slot skill bar per agent the
// server shows one for (charges, recharge ends on the millisecond clock,
// disabled slots, the skill being activated and the skills waiting to be
// used), the known skills of the player's character, and the requests that
// edit a bar. A skill on a bar is the pair (skill id, copy); lookups by pair
// take the first slot from slot 0 that holds it.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Model/ModelPreload.h"
#include "Products/Kv/Game/CharMsg.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kModule = "ChCli";
// An effect id that Preload passes over, as it does ids beyond the effect table.
constexpr uint32_t kNoEffect = 2077;
// kReady and kHeld are marks stored in rechargeEnd in place of a time; RechargeEnd keeps real end
// times off both.
constexpr uint32_t kReady = 0;
constexpr uint32_t kHeld = 0xFFFFFFFFu;
// The largest signed 32-bit value. It answers for a held recharge and also caps the milliseconds
// of a timed one, so that the signed difference in ChCliSkillGetRechargeLeft can hold it.
constexpr uint32_t kHeldLeft = 0x7FFFFFFFu;
constexpr uint32_t kSpendDrop = 25;
// Sent with each charge gain whatever number of points the server gave.
constexpr float kChargeStep = 25.0f;
constexpr uint32_t kEffectFlagEditBar = 2;
constexpr uint32_t kBitWordsMax = 65536 / 32;  // skill ids are 16-bit on the wire
// More copies of one skill than any character can own: a removal raises one
// message per copy, so the server's 32-bit count is bounded here.
constexpr uint32_t kCopiesMax = 1024;

// Points into the context's own list, so it should not be kept across ChCliSkillBarSet or
// ChCliSkillBarRemove, which insert and erase bars.
ChCliSkillBar* Bar(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    return context != nullptr ? ChCliAgentFind(context->skillBars, agent) : nullptr;
}

// The first slot holding the pair, or CHCLI_SKILL_NO_SLOT.
uint32_t SlotOf(const ChCliSkillBar& bar, uint32_t skill, uint32_t copy)
{
    for (uint32_t i = 0; i < CHCLI_SKILL_SLOTS; ++i)
        if (bar.slots[i].skill == skill && bar.slots[i].copy == copy)
            return i;
    return CHCLI_SKILL_NO_SLOT;
}

// Skill in the high half and copy in the low half: skill 5, copy 2 gives 327682. Two pairs stay
// distinct as long as both numbers fit 16 bits.
uint32_t Key(uint32_t skill, uint32_t copy)
{
    return skill * 65536u + copy;
}

// The waiting entry of key, or the place it would take.
std::vector<ChCliSkillWait>::iterator WaitPlace(ChCliSkillBar* bar, uint32_t key)
{
    // The binary search relies on waiting being sorted by key; ChCliSkillWaitAdd keeps it so by
    // inserting at the place returned here.
    return std::lower_bound(bar->waiting.begin(), bar->waiting.end(), key,
                            [](const ChCliSkillWait& w, uint32_t k) { return w.key < k; });
}

// A skill's constants; null for an id beyond the table.
const ConstSkillRecord* Skill(uint32_t skill)
{
    return skill < CONST_SKILL_COUNT ? ConstGetSkill(skill) : nullptr;
}

// The charge a skill needs (the 16-bit requirement; 0: takes none).
uint32_t ChargeNeeded(uint32_t skill)
{
    const ConstSkillRecord* const record = Skill(skill);
    return record != nullptr ? record->costScaled & 0xFFFFu : 0;
}

// Asks the model layer for the models of the skill's effects.
void Preload(uint32_t skill)
{
    const ConstSkillRecord* const record = Skill(skill);
    if (record == nullptr)
        return;
    for (uint32_t effect : record->effects) {
        // The range test must come before ConstGetEffect, since the ids are taken from the skill
        // record as they are.
        if (effect == kNoEffect || effect >= CONST_EFFECT_COUNT)
            continue;
        // An effect whose file is 0 has no model to ask for.
        if (const uint32_t file = ConstGetEffect(effect)->file) {
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdName(file, name);
            ModelPreload(name);
        }
    }
}

// Does nothing unless the instance type is 1, the type in which CombatRequest also lets skills be
// used.
void PreloadInCombat(uint32_t skill)
{
    if (MsCliGetInstanceType() == 1)
        Preload(skill);
}

template <uint32_t Id>
void RaiseAgent(uint32_t agent)
{
    const StateMsgAgent record{agent};
    StateMsgSend<Id>(record);
}

template <uint32_t Id>
void RaiseSkill(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t flag)
{
    const StateMsgSkill record{agent, skill, copy, flag};
    StateMsgSend<Id>(record);
}

// Both times are in seconds, unlike the stored end, which is in milliseconds.
void RaiseRecharge(uint32_t agent, const ChCliSkillSlot& slot, float left, float total)
{
    const StateMsgSkillRecharge record{agent, slot.skill, slot.copy, left, total};
    StateMsgSend<UI_MSG_SKILL_RECHARGE>(record);
}

// A recharge end now + ms that is never read as ready or held.
uint32_t RechargeEnd(uint32_t ms)
{
    // The sum may wrap with the clock; readers take a signed difference, so that is harmless. The
    // two marks are neighbours across the wrap, so an end of 0xFFFFFFFF steps to 0 and then to 1,
    // two milliseconds late at most.
    uint32_t end = TimeGetMs() + ms;
    while (end == kReady || end == kHeld)
        ++end;
    return end;
}

// Empties charge and shown charge (telling the interface when it showed
// some), as a recharge does.
void EmptyCharge(uint32_t agent, ChCliSkillSlot* slot)
{
    // Must be read before the fields are cleared, or the interface would never be told.
    const bool shown = slot->shownCharge != 0;
    slot->charge = 0;
    slot->shownCharge = 0;
    if (shown)
        RaiseAgent<UI_MSG_SKILL_CHARGES>(agent);
}

// The bar of a message naming a slot: a slot above 7 is refused; null then
// and for an agent without a bar.
ChCliSkillBar* SlotBar(uint32_t code, uint32_t agent, uint32_t slot)
{
    // A bad slot is reported as a protocol error, whereas an agent without a bar is passed over in
    // silence.
    if (slot >= CHCLI_SKILL_SLOTS) {
        StateProtocolError(kModule, code, "skill slot above 7");
        return nullptr;
    }
    return Bar(agent);
}

// The slot of an agent's bar holding the pair, or null.
ChCliSkillSlot* PairSlot(uint32_t agent, uint32_t skill, uint32_t copy)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return nullptr;
    const uint32_t i = SlotOf(*bar, skill, copy);
    return i < CHCLI_SKILL_SLOTS ? &bar->slots[i] : nullptr;
}

// The avatar layer's queue reached a charge display: the first queued agent
// shows its charges.
void ShowQueuedCharges()
{
    // Handles one agent per call, because ChCliSkillChargeAdd pushes one entry for each call it
    // queues.
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr || context->chargeQueue.empty())
        return;
    const uint32_t agent = context->chargeQueue.front();
    // Removed before the bar is looked up, so an agent whose bar is gone still uses up its turn
    // and later calls stay in step with the queue.
    context->chargeQueue.erase(context->chargeQueue.begin());
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    // Copies the charge as it is now, so gains that came after this entry was queued are shown as
    // well.
    for (ChCliSkillSlot& slot : bar->slots)
        slot.shownCharge = slot.charge;
    RaiseAgent<UI_MSG_SKILL_CHARGES>(agent);
}

// Known skills.
bool KnownBit(const ChCliKnownSkills& known, uint32_t skill)
{
    // One bit per skill: skill 70 is bit 6 of word 2. Trailing zero words are trimmed, so a word
    // beyond the end means not known.
    const uint32_t word = skill / 32;
    return word < known.bits.size() && (known.bits[word] >> (skill % 32) & 1u) != 0;
}

// Keeps the rule that the last word is never zero. Setting an id of 65536 or more is ignored,
// which bounds the memory a message can claim.
void SetKnownBit(ChCliKnownSkills* known, uint32_t skill, bool on)
{
    const uint32_t word = skill / 32;
    if (on) {
        if (word >= kBitWordsMax)
            return;
        if (word >= known->bits.size())
            known->bits.resize(word + 1, 0);
        known->bits[word] |= 1u << (skill % 32);
        return;
    }
    if (word < known->bits.size())
        known->bits[word] &= ~(1u << (skill % 32));
    // Clearing the last bit of the top word can expose zero words below it, hence a loop and not a
    // single pop.
    while (!known->bits.empty() && known->bits.back() == 0)
        known->bits.pop_back();
}

std::vector<ChCliSkillCount>::iterator CountPlace(ChCliKnownSkills* known, uint32_t skill)
{
    // Needs counts sorted by skill; SetCopyCount keeps the order by inserting at the place found
    // here.
    return std::lower_bound(known->counts.begin(), known->counts.end(), skill,
                            [](const ChCliSkillCount& e, uint32_t key) { return e.skill < key; });
}

// Stores count for skill: an entry only above 1.
void SetCopyCount(ChCliKnownSkills* known, uint32_t skill, uint32_t count)
{
    const auto it = CountPlace(known, skill);
    const bool present = it != known->counts.end() && it->skill == skill;
    // A count of 0 or 1 has no entry. The known bit tells the two apart, so callers must keep that
    // bit in step themselves.
    if (count < 2) {
        if (present)
            known->counts.erase(it);
    } else if (present) {
        it->count = count;
    } else {
        known->counts.insert(it, ChCliSkillCount{skill, count});
    }
}

// Additions carry -1 in the last field, where the removal messages carry 0.
template <uint32_t Id>
void RaiseCopy(uint32_t skill, uint32_t copy)
{
    const StateMsgSkillCopy record{skill, copy, -1};
    StateMsgSend<Id>(record);
}

// The requests that edit a bar: the server accepts them in an outpost or
// when the context's effect flags allow it.
bool MayEditBar(const ChCliContext* context)
{
    return MsCliGetInstanceType() == 0 || (context->effectFlags & kEffectFlagEditBar) != 0;
}

} // namespace

// Queries --------------------------------------------------------------------

void ChCliSkillGetSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy)
{
    const ChCliSkillBar* const bar = Bar(agent);
    // Both outputs are written in every case, so an unknown agent or a bad slot reads as an empty
    // slot.
    const bool valid = bar != nullptr && slot < CHCLI_SKILL_SLOTS;
    *skill = valid ? bar->slots[slot].skill : 0;
    *copy = valid ? bar->slots[slot].copy : 0;
}

// Gives the charge the interface should draw, which lags behind the real one between
// ChCliSkillChargeAdd and the queued ShowQueuedCharges.
uint32_t ChCliSkillGetShownCharge(uint32_t agent, uint32_t slot)
{
    const ChCliSkillBar* const bar = Bar(agent);
    return bar != nullptr && slot < CHCLI_SKILL_SLOTS ? bar->slots[slot].shownCharge : 0;
}

uint32_t ChCliSkillIsDisabled(uint32_t agent, uint32_t slot)
{
    const ChCliSkillBar* const bar = Bar(agent);
    return bar != nullptr && slot < CHCLI_SKILL_SLOTS ? (bar->disabled >> slot) & 1u : 0;
}

uint32_t ChCliSkillIsWaiting(uint32_t agent, uint32_t slot)
{
    const ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr || slot >= CHCLI_SKILL_SLOTS)
        return 0;
    // The waiting list is keyed by pair and not by slot, so two slots holding the same pair would
    // both answer 1.
    const uint32_t key = Key(bar->slots[slot].skill, bar->slots[slot].copy);
    return std::any_of(bar->waiting.begin(), bar->waiting.end(), [key](const ChCliSkillWait& w) { return w.key == key; })
               ? 1
               : 0;
}

uint32_t ChCliSkillIsActive(uint32_t agent, uint32_t slot)
{
    const ChCliSkillBar* const bar = Bar(agent);
    return bar != nullptr && slot < CHCLI_SKILL_SLOTS && bar->active == slot ? 1 : 0;
}

uint32_t ChCliSkillGetRechargeLeft(uint32_t agent, uint32_t slot)
{
    const ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr || slot >= CHCLI_SKILL_SLOTS)
        return 0;
    const uint32_t end = bar->slots[slot].rechargeEnd;
    if (end == kReady)
        return 0;
    if (end == kHeld)
        return kHeldLeft;
    // Unsigned subtraction read as signed stays right when the clock wraps: an end of 5 at time
    // 0xFFFFFFF5 leaves 16 ms.
    const int32_t left = static_cast<int32_t>(end - TimeGetMs());
    // Past the end but not yet cleared by the server: still recharging.
    return left > 0 ? static_cast<uint32_t>(left) : 1;
}

uint32_t ChCliKnownSkillsNext(uint32_t* cursor, uint32_t* skill, uint32_t* count)
{
    *skill = 0;
    *count = 0;
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return 0;
    const ChCliKnownSkills& known = context->knownSkills;
    // The scan covers whole words; starting from a cursor of 0 and passing it back unchanged
    // visits the known skills in rising order.
    const uint32_t end = static_cast<uint32_t>(known.bits.size()) * 32;
    for (uint32_t n = *cursor; n < end; ++n)
        if (KnownBit(known, n)) {
            *skill = n;
            *count = ChCliKnownSkillsCount(n);
            *cursor = n + 1;
            return 1;
        }
    // At the end the cursor stays where it was, while skill and count are already 0.
    return 0;
}

uint32_t ChCliKnownSkillsCount(uint32_t skill)
{
    ChCliContext* const context = ChCliGetContext();
    // The bit decides first, so an entry in counts whose bit is off reads as 0 copies.
    if (context == nullptr || !KnownBit(context->knownSkills, skill))
        return 0;
    ChCliKnownSkills& known = context->knownSkills;
    const auto it = CountPlace(&known, skill);
    // A known skill without an entry has exactly one copy, as SetCopyCount stores counts from 2
    // up.
    return it != known.counts.end() && it->skill == skill ? it->count : 1;
}

// Requests ---------------------------------------------------------------------

namespace {

// Use and cancel: in a combat instance send passes on the slot's pair (an
// empty slot sends nothing); both answer the instance type.
template <typename Send>
uint32_t CombatRequest(uint32_t agent, uint32_t slot, Send send)
{
    // The type is returned even when nothing was sent, so a result of 1 does not prove that a
    // request went out.
    const uint32_t type = MsCliGetInstanceType();
    if (type != 1)
        return type;
    uint32_t skill = 0;
    uint32_t copy = 0;
    ChCliSkillGetSlot(agent, slot, &skill, &copy);
    if (skill != 0)
        send(skill, copy);
    return type;
}

} // namespace

// Sends the request and leaves the bar alone; activation, waiting and recharge change through the
// writers further down.
uint32_t ChCliSkillUse(uint32_t agent, uint32_t slot, uint32_t target)
{
    return CombatRequest(agent, slot,
                         [agent, target](uint32_t skill, uint32_t copy) { CharMsgSend20(agent, skill, copy, target); });
}

uint32_t ChCliSkillCancel(uint32_t agent, uint32_t slot)
{
    return CombatRequest(agent, slot, [agent](uint32_t skill, uint32_t copy) { CharMsgSend21(agent, skill, copy); });
}

void ChCliSkillSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr || slot >= CHCLI_SKILL_SLOTS || !MayEditBar(context))
        return;
    // The request goes out even when the client holds no bar for the agent. The local bar is then
    // changed at once, without waiting for an answer.
    CharMsgSend84(agent, slot, skill, copy);
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    // The new skill starts with no charge and ready, whatever the slot held before, and the next
    // line lifts its disabled bit.
    bar->slots[slot] = ChCliSkillSlot{0, 0, kReady, skill, copy};
    bar->disabled &= ~(1u << slot);
    RaiseAgent<UI_MSG_SKILL_BAR>(agent);
}

void ChCliSkillLoadBar(uint32_t agent, uint32_t count, const uint32_t* skills)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr || !MayEditBar(context))
        return;
    // Limits what is sent and what is read from skills; slots at or past the count are emptied
    // below.
    count = std::min(count, CHAR_MSG_SELECTION_MAX);
    CharMsgSend85(agent, count, skills);
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    for (uint32_t i = 0; i < CHCLI_SKILL_SLOTS; ++i) {
        const uint32_t skill = i < count ? skills[i] : 0;
        // The copy number is how often the same skill appears earlier in the list: skills 7, 9, 7
        // get copies 0, 0, 1. Taking the smaller of i and count keeps the scan inside the list for
        // the slots past its end.
        const uint32_t copy = static_cast<uint32_t>(std::count(skills, skills + std::min(i, count), skill));
        bar->slots[i] = ChCliSkillSlot{0, 0, kReady, skill, i < count ? copy : 0};
    }
    bar->disabled = 0;
    RaiseAgent<UI_MSG_SKILL_BAR>(agent);
}

void ChCliSkillSwapSlots(uint32_t agent, uint32_t a, uint32_t b)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr || a >= CHCLI_SKILL_SLOTS || b >= CHCLI_SKILL_SLOTS)
        return;
    // These are references into the bar, so the request must be built before the swap changes what
    // they refer to.
    const ChCliSkillSlot& sa = bar->slots[a];
    const ChCliSkillSlot& sb = bar->slots[b];
    // Two filled slots are sent as two pairs; with one filled, its pair is sent with the slot it
    // moves to. Two empty slots send nothing.
    if (sa.skill != 0 && sb.skill != 0)
        CharMsgSend86(agent, sa.skill, sa.copy, sb.skill, sb.copy);
    else if (sa.skill != 0)
        CharMsgSend87(agent, sa.skill, sa.copy, b);
    else if (sb.skill != 0)
        CharMsgSend87(agent, sb.skill, sb.copy, a);
    std::swap(bar->slots[a], bar->slots[b]);
    const uint32_t bitA = (bar->disabled >> a) & 1u;
    const uint32_t bitB = (bar->disabled >> b) & 1u;
    // The disabled bits travel with their skills: swapping slots 1 and 3 turns 0b0010 into 0b1000.
    bar->disabled = (bar->disabled & ~((1u << a) | (1u << b))) | (bitA << b) | (bitB << a);
    RaiseAgent<UI_MSG_SKILL_BAR>(agent);
}

// Writers of the character messages ------------------------------------------

void ChCliSkillBarSet(uint32_t agent, uint32_t count, const uint32_t* skills, const uint32_t* copies, uint32_t reset)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    // Gives the agent's entry or the place where it belongs, so inserting there keeps the list in
    // the order the lookup needs.
    auto it = ChCliAgentPlace(context->skillBars, agent);
    if (it == context->skillBars.end() || it->agent != agent) {
        // A bar is created only by a message with the reset flag; without it an unknown agent is
        // ignored.
        if (reset == 0)
            return;
        it = context->skillBars.insert(it, ChCliSkillBar{});
        it->agent = agent;
    }
    ChCliSkillBar& bar = *it;
    // Without the reset flag a skill keeps its charge and recharge in
    // whichever slot it moves to.
    std::array<ChCliSkillSlot, CHCLI_SKILL_SLOTS> old{};
    // The old slots have to be copied before they are cleared below, as they are the source of the
    // kept charges and recharges.
    if (reset == 0) {
        std::copy(std::begin(bar.slots), std::end(bar.slots), old.begin());
        std::sort(old.begin(), old.end(), [](const ChCliSkillSlot& x, const ChCliSkillSlot& y) {
            return x.skill != y.skill ? x.skill < y.skill : x.copy < y.copy;
        });
    }
    // The active skill is stored as a slot index, which means nothing once the slots are laid out
    // anew. The waiting entries are keyed by pair and stay.
    bar.active = CHCLI_SKILL_NO_SLOT;
    bar.disabled = 0;
    for (ChCliSkillSlot& slot : bar.slots)
        slot = ChCliSkillSlot{};
    // Entries beyond eight are dropped, and slots past a shorter list stay empty.
    count = std::min(count, CHCLI_SKILL_SLOTS);
    for (uint32_t i = 0; i < count; ++i) {
        ChCliSkillSlot& slot = bar.slots[i];
        slot.skill = skills[i];
        slot.copy = copies[i];
        if (reset == 0) {
            const auto match = std::find_if(old.begin(), old.end(), [&slot](const ChCliSkillSlot& s) {
                return s.skill == slot.skill && s.copy == slot.copy;
            });
            // The whole old slot is taken over, with charge, shown charge and recharge end. A pair
            // that was not on the bar starts from an empty slot.
            if (match != old.end())
                slot = *match;
        }
        PreloadInCombat(slot.skill);
    }
    RaiseAgent<UI_MSG_SKILL_BAR>(agent);
}

void ChCliSkillSlotSet(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy)
{
    ChCliSkillBar* const bar = SlotBar(205, agent, slot);
    if (bar == nullptr)
        return;
    // Whatever charge or recharge the slot had goes with its old skill; nothing is carried over as
    // in ChCliSkillBarSet.
    bar->slots[slot] = ChCliSkillSlot{0, 0, kReady, skill, copy};
    PreloadInCombat(skill);
    RaiseAgent<UI_MSG_SKILL_BAR>(agent);
}

void ChCliSkillBarRemove(uint32_t agent)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    // Drops the whole bar with its waiting entries, and raises no message.
    ChCliAgentErase(context->skillBars, agent);
}

void ChCliSkillSetDisabled(uint32_t agent, uint32_t slot, uint32_t on)
{
    ChCliSkillBar* const bar = SlotBar(88, agent, slot);
    if (bar == nullptr)
        return;
    const uint32_t bit = on != 0 ? 1u : 0u;
    // Clears the bit and then sets it to the new value. The message below is raised even when the
    // bit did not change, unlike in ChCliSkillSetDisabledMask.
    bar->disabled = (bar->disabled & ~(1u << slot)) | (bit << slot);
    const StateMsgSkillSlot record{agent, slot, bit};
    StateMsgSend<UI_MSG_SKILL_DISABLED>(record);
}

void ChCliSkillSetDisabledMask(uint32_t agent, uint32_t mask)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    // The exclusive or marks the slots that differ: going from 0b0011 to 0b0110 gives 0b0101, so
    // slot 0 is reported as enabled and slot 2 as disabled.
    const uint32_t changed = bar->disabled ^ mask;
    // Stored before the loop, so a receiver that asks ChCliSkillIsDisabled sees the final state of
    // all slots.
    bar->disabled = mask;
    for (uint32_t slot = 0; slot < CHCLI_SKILL_SLOTS; ++slot)
        if ((changed >> slot & 1u) != 0) {
            const StateMsgSkillSlot record{agent, slot, (mask >> slot) & 1u};
            StateMsgSend<UI_MSG_SKILL_DISABLED>(record);
        }
}

void ChCliSkillActivateBegin(uint32_t agent, uint32_t skill, uint32_t copy)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    const uint32_t slot = SlotOf(*bar, skill, copy);
    // A pair that is not on the bar, or is active already, changes nothing and raises nothing.
    if (slot == CHCLI_SKILL_NO_SLOT || slot == bar->active)
        return;
    const uint32_t previous = bar->active;
    // Set before either message, so a receiver that asks for the active slot gets the new one. The
    // old skill is reported as ended before the new one as begun.
    bar->active = slot;
    if (previous != CHCLI_SKILL_NO_SLOT)
        RaiseSkill<UI_MSG_SKILL_ACTIVATION>(agent, bar->slots[previous].skill, bar->slots[previous].copy, 0);
    RaiseSkill<UI_MSG_SKILL_ACTIVATION>(agent, skill, copy, 1);
}

void ChCliSkillActivateEnd(uint32_t agent)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr || bar->active == CHCLI_SKILL_NO_SLOT)
        return;
    // Bound before active is reset, because the index is needed to name the skill in the message.
    const ChCliSkillSlot& slot = bar->slots[bar->active];
    bar->active = CHCLI_SKILL_NO_SLOT;
    RaiseSkill<UI_MSG_SKILL_ACTIVATION>(agent, slot.skill, slot.copy, 0);
}

void ChCliSkillChargeAdd(uint32_t agent, uint32_t points)
{
    // Not checked here because Bar gives null without a context, so the bar test below covers
    // both.
    ChCliContext* const context = ChCliGetContext();
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    bool changed = false;
    for (ChCliSkillSlot& slot : bar->slots) {
        // Empty slots and skills still recharging or held gain nothing.
        if (slot.skill == 0 || slot.rechargeEnd != kReady)
            continue;
        const uint32_t needed = ChargeNeeded(slot.skill);
        if (needed == 0)
            continue;
        // The charge stops at what the skill needs: 90 plus 25 points with 100 needed gives 100.
        // The 64-bit sum keeps a large number of points from wrapping.
        const uint32_t charge = static_cast<uint32_t>(std::min<uint64_t>(needed, uint64_t{slot.charge} + points));
        changed = changed || charge != slot.charge;
        slot.charge = charge;
    }
    if (!changed)
        return;
    const StateMsgSkillCharge record{agent, kChargeStep};
    StateMsgSend<UI_MSG_SKILL_CHARGE_GAINED>(record);
    // shownCharge is left alone here; ShowQueuedCharges brings it up to date. The agent is queued
    // before the call is, so the call finds its entry.
    context->chargeQueue.push_back(agent);
    AvQueueCall(ShowQueuedCharges);
}

void ChCliSkillChargeClear(uint32_t agent)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    // Clears the shown value directly, without the queue, so the interface sees the loss at once.
    for (ChCliSkillSlot& slot : bar->slots) {
        slot.charge = 0;
        slot.shownCharge = 0;
    }
    RaiseAgent<UI_MSG_SKILL_CHARGES>(agent);
}

void ChCliSkillChargeSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t points)
{
    // Empty slots hold skill 0, so without this test the pair lookup could match one and give it
    // charge.
    if (skill == 0) {
        StateProtocolError(kModule, 197, "charge for skill 0");
        return;
    }
    ChCliSkillSlot* const slot = PairSlot(agent, skill, copy);
    if (slot == nullptr)
        return;
    // The server's value is stored as it is, without the limit from ChargeNeeded, and shown at
    // once.
    slot->charge = points;
    slot->shownCharge = points;
    RaiseAgent<UI_MSG_SKILL_CHARGES>(agent);
}

void ChCliSkillChargeSpend(uint32_t agent, uint32_t skill, uint32_t copy)
{
    if (skill == 0) {
        StateProtocolError(kModule, 198, "charge spent by skill 0");
        return;
    }
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    // Looked up before any slot is touched: when the pair is not on the bar, no other skill loses
    // charge either.
    const uint32_t spent = SlotOf(*bar, skill, copy);
    if (spent == CHCLI_SKILL_NO_SLOT)
        return;
    // Lowers by 25 without going below zero: 60 becomes 35, while 25 or less becomes 0.
    const auto drop = [](uint32_t value) { return value < kSpendDrop + 1 ? 0 : value - kSpendDrop; };
    for (uint32_t i = 0; i < CHCLI_SKILL_SLOTS; ++i) {
        ChCliSkillSlot& slot = bar->slots[i];
        if (slot.skill == 0)
            continue;
        // The skill used loses all its charge and the other skills one drop. Both fields are
        // lowered separately because the shown value may still lag behind the real one.
        slot.charge = i == spent ? 0 : drop(slot.charge);
        slot.shownCharge = i == spent ? 0 : drop(slot.shownCharge);
    }
    RaiseAgent<UI_MSG_SKILL_CHARGES>(agent);
}

void ChCliSkillWaitAdd(uint32_t agent, uint32_t skill, uint32_t copy)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    const uint32_t key = Key(skill, copy);
    const auto it = WaitPlace(bar, key);
    if (it != bar->waiting.end() && it->key == key) {
        // The same pair can wait more than once. The interface hears of the first entry and of the
        // last removal, not of those between.
        ++it->count;
        return;
    }
    // Inserting at the place found keeps the list sorted for the next search.
    bar->waiting.insert(it, ChCliSkillWait{key, 1});
    RaiseSkill<UI_MSG_SKILL_WAITING>(agent, skill, copy, 1);
}

void ChCliSkillWaitRemove(uint32_t agent, uint32_t skill, uint32_t copy)
{
    ChCliSkillBar* const bar = Bar(agent);
    if (bar == nullptr)
        return;
    const uint32_t key = Key(skill, copy);
    const auto it = WaitPlace(bar, key);
    if (it == bar->waiting.end() || it->key != key) {
        LogMsg(LOG_LEVEL_ERROR, "Pending skill %u copy %d not found", skill, static_cast<int>(copy));
        return;
    }
    // The count is at least 1 while the entry exists, so the decrement cannot wrap; the entry goes
    // when it reaches 0.
    if (--it->count != 0)
        return;
    bar->waiting.erase(it);
    RaiseSkill<UI_MSG_SKILL_WAITING>(agent, skill, copy, 0);
}

void ChCliSkillRechargeSeconds(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds)
{
    ChCliSkillSlot* const slot = PairSlot(agent, skill, copy);
    if (slot == nullptr)
        return;
    // A recharge that starts takes the charge with it, even when the seconds are 0 and the slot
    // ends up ready.
    EmptyCharge(agent, slot);
    // Multiplied in 64 bits and then capped: 5,000,000 seconds would wrap in 32 bits, but is
    // stored as 2147483647 ms, about 24.8 days.
    slot->rechargeEnd =
        seconds != 0 ? RechargeEnd(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{seconds} * 1000u, kHeldLeft))) : kReady;
    const float s = static_cast<float>(seconds);
    RaiseRecharge(agent, *slot, s, s);
}

void ChCliSkillRechargeClear(uint32_t agent, uint32_t skill, uint32_t copy)
{
    // Makes the slot ready without raising a message. ChCliSkillChargeAdd can fill it again from
    // then on.
    if (ChCliSkillSlot* const slot = PairSlot(agent, skill, copy))
        slot->rechargeEnd = kReady;
}

void ChCliSkillRechargeHold(uint32_t agent, uint32_t skill, uint32_t copy)
{
    ChCliSkillSlot* const slot = PairSlot(agent, skill, copy);
    if (slot == nullptr)
        return;
    EmptyCharge(agent, slot);
    // No clock time ends this; the slot stays held until a later call writes its recharge end or
    // replaces the slot.
    slot->rechargeEnd = kHeld;
    // Tells the interface that there is no end, while ChCliSkillGetRechargeLeft answers kHeldLeft
    // for the same state.
    const float forever = std::numeric_limits<float>::infinity();
    RaiseRecharge(agent, *slot, forever, forever);
}

void ChCliSkillRechargeTimed(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t total, uint32_t leftBits)
{
    // The message carries the float as a 32-bit integer, so its bits are reinterpreted and not
    // converted as a number.
    const float left = std::bit_cast<float>(leftBits);
    // The seconds are the server's float bits: a NaN, an infinity or a
    // negative time has no end to store.
    if (!std::isfinite(left) || left < 0.0f) {
        StateProtocolError(kModule, 220, "recharge time that is not a time");
        return;
    }
    ChCliSkillSlot* const slot = PairSlot(agent, skill, copy);
    if (slot == nullptr)
        return;
    // Tests the time before rounding: 0.0004 seconds rounds to 0 ms but still stores an end, so
    // the slot reads as recharging until it is cleared.
    if (left != 0.0f) {
        // Longer than the clock's signed range cannot be told from a past end.
        const double ms = std::min(std::round(static_cast<double>(left) * 1000.0), double{kHeldLeft});
        // The cap was applied while the value was a double, since converting one beyond the 32-bit
        // range is undefined. For example, 2.5 seconds becomes 2500 ms.
        slot->rechargeEnd = RechargeEnd(static_cast<uint32_t>(ms));
    } else {
        slot->rechargeEnd = kReady;
    }
    // The left and total times differ here, so the interface can show a recharge that is already
    // under way. The slot's charge is kept, unlike in ChCliSkillRechargeSeconds.
    RaiseRecharge(agent, *slot, left, static_cast<float>(total));
}

void ChCliKnownSkillsSetBits(uint32_t count, const uint32_t* words)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    std::vector<uint32_t>& bits = context->knownSkills.bits;
    // Replaces the whole set and drops words past the cap. The copy counts are not touched;
    // ChCliKnownSkillsCount ignores those whose bit is now off.
    bits.assign(words, words + std::min(count, kBitWordsMax));
    // Restores the rule that the last word is not zero, which SetKnownBit also keeps.
    while (!bits.empty() && bits.back() == 0)
        bits.pop_back();
    StateMsgSend<UI_MSG_KNOWN_SKILLS>();
}

void ChCliKnownSkillsAddCopy(uint32_t skill, uint32_t count)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    // A count of 0 must be refused because the message below names copy count - 1, which would
    // wrap.
    if (count == 0 || count > kCopiesMax) {
        StateProtocolError(kModule, 208, "skill copy count of 0 or beyond the cap");
        return;
    }
    SetKnownBit(&context->knownSkills, skill, true);
    SetCopyCount(&context->knownSkills, skill, count);
    // count is the total with the new copy included and copies are numbered from 0, so a count of
    // 3 announces copy 2.
    RaiseCopy<UI_MSG_SKILL_COPY_ADDED>(skill, count - 1);
}

void ChCliKnownSkillsSetCount(uint32_t skill, uint32_t count)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    if (count > kCopiesMax) {
        StateProtocolError(kModule, 209, "skill copy count beyond the cap");
        return;
    }
    // A count of 0 forgets the skill, 1 leaves just the bit, and more adds an entry. No message is
    // raised here.
    SetKnownBit(&context->knownSkills, skill, count != 0);
    SetCopyCount(&context->knownSkills, skill, count);
}

void ChCliKnownSkillsRemove(uint32_t skill)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return;
    ChCliKnownSkills& known = context->knownSkills;
    const auto it = CountPlace(&known, skill);
    // The default for a skill without an entry, since counts of 1 are not stored.
    uint32_t copies = 1;
    if (it != known.counts.end() && it->skill == skill) {
        // Read before the erase, which ends the life of the entry.
        copies = it->count;
        known.counts.erase(it);
    }
    SetKnownBit(&known, skill, false);
    // One message per copy from the highest down: 3 copies give 2, 1, 0. The skill is already
    // forgotten by then, so a receiver that asks for its count gets 0.
    for (uint32_t c = copies; c-- > 0;) {
        const StateMsgSkillCopy record{skill, c, 0};
        StateMsgSend<UI_MSG_SKILL_COPY_REMOVED>(record);
    }
}

uint32_t ChCliKnownSkillsReplace(uint32_t skill, uint32_t oldSkill, uint32_t copy)
{
    ChCliContext* const context = ChCliGetContext();
    if (context == nullptr)
        return 0;
    // The new skill must not be known yet, which is why it always enters as copy 0. An old skill
    // that is not known has a count of 0, so any copy of it fails the range test.
    if (skill == oldSkill || copy >= ChCliKnownSkillsCount(oldSkill) || ChCliKnownSkillsCount(skill) != 0) {
        StateProtocolError(kModule, 202, "skill replacement outside the known skills");
        return 0;
    }
    ChCliKnownSkills& known = context->knownSkills;
    SetKnownBit(&known, skill, true);
    RaiseCopy<UI_MSG_SKILL_COPY_ADDED>(skill, 0);
    const uint32_t copies = ChCliKnownSkillsCount(oldSkill);
    // Just one copy is given up: the old skill stays known while others remain, and its bit is
    // cleared with the last.
    if (copies >= 2) {
        SetCopyCount(&known, oldSkill, copies - 1);
    } else {
        SetCopyCount(&known, oldSkill, 0);
        SetKnownBit(&known, oldSkill, false);
    }
    const StateMsgSkillCopy removed{oldSkill, copy, 0};
    StateMsgSend<UI_MSG_SKILL_COPY_REMOVED>(removed);

    const uint32_t own = ChCliOwnAgent(context);
    if (ChCliSkillBar* const bar = Bar(own)) {
        // Copy numbers stay without gaps, so the bar is renumbered to match. When copy 1 of 0, 1,
        // 2 is replaced, its slot takes the new skill with no charge, copy 2 becomes 1 and copy 0
        // stays. A renumbered slot keeps its charge and recharge.
        for (ChCliSkillSlot& slot : bar->slots) {
            if (slot.skill != oldSkill)
                continue;
            if (slot.copy == copy)
                slot = ChCliSkillSlot{0, 0, kReady, skill, 0};
            else if (slot.copy > copy)
                --slot.copy;
        }
    }
    // Preloads in any instance type, unlike the bar writers, which go through PreloadInCombat.
    Preload(skill);
    RaiseAgent<UI_MSG_SKILL_BAR>(own);
    return 1;
}
