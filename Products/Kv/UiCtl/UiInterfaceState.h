// UiInterfaceState: the page flow of a multi-page screen (the account
// creation wizard and others): a fixed number of steps, each linked to a
// next and a previous step, and the current step. Screens set the next step
// of the current page when the player chooses, advance, go back, or jump to
// another page so that going back from there returns where the replaced page
// would have returned.
//
// Invariants: a step index is valid when it is below the step count; -1 is
// "none" for the current step and for both links. A link never names its
// own step. Invalid indices, self-links, and advancing or going back from a
// step with no such link are programming errors (assertions in this
// module). Plain data, no locks: the owning screen's thread only.
#pragma once

#include <cstdint>
#include <vector>

struct UiStepLinks {
    int32_t next = -1;
    int32_t prev = -1;
};

struct UiInterfaceState {
    int32_t current = -1;
    std::vector<UiStepLinks> steps;
};

// current = -1 and count steps without links.
void UiInterfaceStateInit(UiInterfaceState* state, uint32_t count);
// The same, then current = start (must be valid).
void UiInterfaceStateInitAt(UiInterfaceState* state, uint32_t count, int32_t start);
// The links of a valid step.
int32_t UiInterfaceStateGetNext(const UiInterfaceState* state, int32_t step);
int32_t UiInterfaceStateGetPrev(const UiInterfaceState* state, int32_t step);
// The links of the current step (which must be valid).
int32_t UiInterfaceStateGetNextOfCurrent(const UiInterfaceState* state);
int32_t UiInterfaceStateGetPrevOfCurrent(const UiInterfaceState* state);
// Sets a link of a valid step; the link must be valid or -1 and not the step itself.
void UiInterfaceStateSetNext(UiInterfaceState* state, int32_t step, int32_t next);
void UiInterfaceStateSetPrev(UiInterfaceState* state, int32_t step, int32_t prev);
void UiInterfaceStateSetNextOfCurrent(UiInterfaceState* state, int32_t next);
// current = step (must be valid).
void UiInterfaceStateSetCurrent(UiInterfaceState* state, int32_t step);
// n = next of current; prev of n = current; current = n. Returns n.
int32_t UiInterfaceStateAdvance(UiInterfaceState* state);
// current = prev of current. Returns it.
int32_t UiInterfaceStateBack(UiInterfaceState* state);
// 0 when step is current (nothing changes). Otherwise p = prev of current;
// when p is valid, next of p = step; prev of step = p; current = step;
// returns 1. The replaced page leaves the chain.
uint32_t UiInterfaceStateJump(UiInterfaceState* state, int32_t step);
