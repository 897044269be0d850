// The mission objectives: up to 32 slots, each with two captions and a
// progress bar that the client moves between the server's updates.
#include "Products/Kv/State/MsCliApi.h"

#include "Products/Kv/State/MsCliInt.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// A float from the server's raw bits; not a number gives 0.
float FromBits(uint32_t bits)
{
    // bit_cast reinterprets the 32 bits without converting the number: 0x3F800000 becomes 1.0f.
    // Infinities pass through; only NaN is replaced.
    const float value = std::bit_cast<float>(bits);
    return std::isnan(value) ? 0.0f : value;
}

void SetText(std::u16string* out, bool* has, const char16_t* text)
{
    *has = text != nullptr && text[0] != 0;
    *out = *has ? text : u"";
}

MsCliObjective* Find(MsCliContext* ctx, uint32_t slot)
{
    // Null covers both a slot past the end of the vector and an empty slot inside it.
    return slot < ctx->objectiveSlots.size() ? ctx->objectiveSlots[slot].get() : nullptr;
}

// The slot's objective, or a protocol error (null).
MsCliObjective* Require(MsCliContext* ctx, uint32_t code, uint32_t slot)
{
    MsCliObjective* objective = Find(ctx, slot);
    if (objective == nullptr)
        StateProtocolError("MsCli", code, "no objective in the slot");
    return objective;
}

} // namespace

void MsCliObjectiveAdd(MsCliContext* ctx, uint32_t slot, const char16_t* text1, const char16_t* text2,
                       uint32_t value, uint32_t rate, uint32_t fraction, uint32_t valueA, uint32_t valueB)
{
    // This check also bounds the resize below, so the slot vector never grows past the limit.
    if (slot >= MSCLI_OBJECTIVE_SLOTS) {
        StateProtocolError("MsCli", 401, "objective slot above 31");
        return;
    }
    if (Find(ctx, slot) != nullptr) {
        StateProtocolError("MsCli", 401, "objective slot taken");
        return;
    }
    auto objective = std::make_unique<MsCliObjective>();
    objective->slot = slot;
    SetText(&objective->text1, &objective->hasText1, text1);
    SetText(&objective->text2, &objective->hasText2, text2);
    // The low byte is taken as signed: 255 becomes -1 and 127 stays 127.
    objective->value = int32_t(int8_t(uint8_t(value)));
    objective->rate = FromBits(rate);
    objective->fraction = FromBits(fraction);
    objective->valueA = valueA;
    objective->valueB = valueB;
    if (ctx->objectiveSlots.size() <= slot)
        ctx->objectiveSlots.resize(slot + 1);
    // objectiveSlots owns the objective, while objectives holds a plain pointer in order of
    // arrival. Both must change together, or the walk in MsCliAdvanceObjectives would follow a
    // dead pointer.
    ctx->objectives.push_back(objective.get());
    ctx->objectiveSlots[slot] = std::move(objective);
    // Sent last, so that a handler can already read the new objective with MsCliGetObjective.
    StateMsgSend<UI_MSG_OBJECTIVE_ADDED>({slot});
}

void MsCliObjectiveRemove(MsCliContext* ctx, uint32_t slot)
{
    MsCliObjective* objective = Require(ctx, 402, slot);
    if (objective == nullptr)
        return;
    // Sent before the removal, so handlers can still read the objective that is going away.
    StateMsgSend<UI_MSG_OBJECTIVE_REMOVING>({slot});
    // The broadcast may have run a handler that changed the store.
    objective = Find(ctx, slot);
    if (objective == nullptr)
        return;
    // The plain pointer goes first, since the reset on the next line frees the object it points
    // to.
    ctx->objectives.erase(std::find(ctx->objectives.begin(), ctx->objectives.end(), objective));
    ctx->objectiveSlots[slot].reset();
}

void MsCliObjectiveUpdate(MsCliContext* ctx, uint32_t slot, uint32_t value, uint32_t rate, uint32_t fraction,
                          uint32_t valueA, uint32_t valueB)
{
    MsCliObjective* objective = Require(ctx, 403, slot);
    if (objective == nullptr)
        return;
    objective->value = int32_t(int8_t(uint8_t(value)));
    objective->rate = FromBits(rate);
    objective->fraction = FromBits(fraction);
    objective->valueA = valueA;
    objective->valueB = valueB;
    // Follows the writes, so handlers that query the slot get the new values.
    StateMsgSend<UI_MSG_OBJECTIVE_CHANGED>({slot});
}

void MsCliObjectiveSetTexts(MsCliContext* ctx, uint32_t slot, const char16_t* text1, const char16_t* text2)
{
    MsCliObjective* objective = Require(ctx, 404, slot);
    if (objective == nullptr)
        return;
    SetText(&objective->text1, &objective->hasText1, text1);
    SetText(&objective->text2, &objective->hasText2, text2);
    StateMsgSend<UI_MSG_OBJECTIVE_CHANGED>({slot});
}

void MsCliObjectivesClear(MsCliContext* ctx)
{
    // The pointers are dropped before their owners. No removal message is sent for the slots.
    ctx->objectives.clear();
    ctx->objectiveSlots.clear();
}

uint32_t MsCliGetObjective(uint32_t slot, MsCliObjectiveInfo* out)
{
    *out = MsCliObjectiveInfo {};
    MsCliContext* ctx = MsCliCtx();
    const MsCliObjective* objective = ctx != nullptr ? Find(ctx, slot) : nullptr;
    if (objective == nullptr)
        return 0;
    out->slot = objective->slot;
    // The captions are not copied: the pointers lead into the stored strings and hold only until
    // the texts change or the objective is removed. A missing caption is null, not an empty
    // string.
    out->text1 = objective->hasText1 ? objective->text1.c_str() : nullptr;
    out->text2 = objective->hasText2 ? objective->text2.c_str() : nullptr;
    out->value = objective->value;
    out->rate = objective->rate;
    out->fraction = objective->fraction;
    out->valueA = objective->valueA;
    out->valueB = objective->valueB;
    return 1;
}

void MsCliAdvanceObjectives(float elapsed)
{
    MsCliContext* ctx = MsCliCtx();
    if (ctx == nullptr)
        return;
    for (MsCliObjective* objective : ctx->objectives) {
        // Moves the bar by rate per unit of elapsed and keeps it in 0 to 1. With fraction 0.9,
        // rate 0.05 and elapsed 3 the sum is 1.05, stored as 1. A negative rate runs the bar down
        // to 0. NaN, which infinite operands can produce, needs its own test because it fails both
        // comparisons.
        const float fraction = objective->fraction + elapsed * objective->rate;
        if (std::isnan(fraction) || fraction < 0.0f)
            objective->fraction = 0.0f;
        else if (fraction > 1.0f)
            objective->fraction = 1.0f;
        else
            objective->fraction = fraction;
    }
}
