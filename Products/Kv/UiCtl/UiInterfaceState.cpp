// UiInterfaceState: see the header for the invariants.
#include "Products/Kv/UiCtl/UiInterfaceState.h"

#include <cstddef>

#include "Base/rtl/Ed.h"

namespace {

// With three steps, 0 to 2 pass, while -1 ("none") and 3 fail.
bool Valid(const UiInterfaceState* state, int32_t step)
{
    return step >= 0 && static_cast<std::size_t>(step) < state->steps.size();
}

UiStepLinks& Links(UiInterfaceState* state, int32_t step)
{
    ED_ASSERT_MSG(Valid(state, step), "UiInterfaceState: invalid step");
    return state->steps[static_cast<std::size_t>(step)];
}

const UiStepLinks& Links(const UiInterfaceState* state, int32_t step)
{
    ED_ASSERT_MSG(Valid(state, step), "UiInterfaceState: invalid step");
    return state->steps[static_cast<std::size_t>(step)];
}

void CheckLink(const UiInterfaceState* state, int32_t step, int32_t link)
{
    // -1 clears a link; any other value must name an existing step, so a link read back later is
    // either -1 or usable as an index.
    ED_ASSERT_MSG(link == -1 || Valid(state, link), "UiInterfaceState: invalid link");
    ED_ASSERT_MSG(link != step, "UiInterfaceState: step linked to itself");
}

} // namespace

void UiInterfaceStateInit(UiInterfaceState* state, uint32_t count)
{
    ED_ASSERT(state != nullptr);
    state->current = -1;
    // Replaces every element, so initialising a state again drops all links of the earlier flow.
    state->steps.assign(count, UiStepLinks{});
}

void UiInterfaceStateInitAt(UiInterfaceState* state, uint32_t count, int32_t start)
{
    UiInterfaceStateInit(state, count);
    // The start is set only after the steps exist, because it is checked against their count.
    UiInterfaceStateSetCurrent(state, start);
}

int32_t UiInterfaceStateGetNext(const UiInterfaceState* state, int32_t step) { return Links(state, step).next; }

int32_t UiInterfaceStateGetPrev(const UiInterfaceState* state, int32_t step) { return Links(state, step).prev; }

int32_t UiInterfaceStateGetNextOfCurrent(const UiInterfaceState* state)
{
    // With current still -1 the step check in Links asserts, so a current step must be set first.
    return UiInterfaceStateGetNext(state, state->current);
}

int32_t UiInterfaceStateGetPrevOfCurrent(const UiInterfaceState* state)
{
    return UiInterfaceStateGetPrev(state, state->current);
}

void UiInterfaceStateSetNext(UiInterfaceState* state, int32_t step, int32_t next)
{
    UiStepLinks& links = Links(state, step);
    CheckLink(state, step, next);
    links.next = next;
}

void UiInterfaceStateSetPrev(UiInterfaceState* state, int32_t step, int32_t prev)
{
    UiStepLinks& links = Links(state, step);
    CheckLink(state, step, prev);
    links.prev = prev;
}

void UiInterfaceStateSetNextOfCurrent(UiInterfaceState* state, int32_t next)
{
    UiInterfaceStateSetNext(state, state->current, next);
}

void UiInterfaceStateSetCurrent(UiInterfaceState* state, int32_t step)
{
    ED_ASSERT_MSG(Valid(state, step), "UiInterfaceState: invalid step");
    state->current = step;
}

int32_t UiInterfaceStateAdvance(UiInterfaceState* state)
{
    const int32_t from = state->current;
    const int32_t next = UiInterfaceStateGetNext(state, from);
    ED_ASSERT_MSG(next != -1, "UiInterfaceState: no next step");
    // The back link is rewritten on each advance, so when several pages lead to the same one,
    // going back returns to the page the player really came from.
    UiInterfaceStateSetPrev(state, next, from);
    state->current = next;
    return next;
}

int32_t UiInterfaceStateBack(UiInterfaceState* state)
{
    const int32_t prev = UiInterfaceStateGetPrev(state, state->current);
    ED_ASSERT_MSG(prev != -1, "UiInterfaceState: no previous step");
    state->current = prev;
    return prev;
}

uint32_t UiInterfaceStateJump(UiInterfaceState* state, int32_t step)
{
    // Compared before the validity check, so jumping to the current step changes nothing and keeps
    // its links.
    if (step == state->current) return 0;
    ED_ASSERT_MSG(Valid(state, step), "UiInterfaceState: invalid step");
    // With no current step there is no page to return to.
    const int32_t prev = Valid(state, state->current) ? Links(state, state->current).prev : -1;
    // With 0 leading to 1 and 1 current, a jump to 3 makes 3 the next of 0 and 0 the previous of
    // 3. Back from 3 then gives 0. Step 1 keeps its own links but is no longer reached from 0.
    if (prev != -1) UiInterfaceStateSetNext(state, prev, step);
    UiInterfaceStateSetPrev(state, step, prev);
    state->current = step;
    // Tells the caller that the current page changed.
    return 1;
}
