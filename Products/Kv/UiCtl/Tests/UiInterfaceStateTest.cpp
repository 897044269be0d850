// The wizard step navigator: advance, back and jump keep the chain of
// pages; broken links are assertions of the module.
#include <gtest/gtest.h>

#include "Base/rtl/Ed.h"
#include "Products/Kv/UiCtl/UiInterfaceState.h"
#include "TestSupport/KvTest.h"

namespace {

// Walks a small chain of steps through the navigator and checks the links after each kind of move.
// Both tests work on a plain state value that the calls change: a current step plus a next and a
// previous link per step, with -1 for none. Advancing follows a next link that must be set first
// and records the way back; going back follows the previous link. A jump puts its target in the
// place of the current step, and a second test covers the calls that must assert.
TEST(UiInterfaceState, AdvanceBackAndJumpKeepTheChain)
{
    UiInterfaceState s;
    UiInterfaceStateInit(&s, 5);
    // Without a start step there is no current one, so a step has to be set before moving.
    EXPECT_EQ(s.current, -1);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(UiInterfaceStateGetNext(&s, i), -1);
        EXPECT_EQ(UiInterfaceStateGetPrev(&s, i), -1);
    }
    UiInterfaceStateInitAt(&s, 5, 0);
    EXPECT_EQ(s.current, 0);

    // Advance from 0 with next 2.
    UiInterfaceStateSetNextOfCurrent(&s, 2);
    EXPECT_EQ(UiInterfaceStateGetNextOfCurrent(&s), 2);
    EXPECT_EQ(UiInterfaceStateAdvance(&s), 2);
    // Advancing wrote this link itself; the test had set just the next link of 0.
    EXPECT_EQ(UiInterfaceStateGetPrev(&s, 2), 0);
    EXPECT_EQ(UiInterfaceStateGetPrevOfCurrent(&s), 0);
    EXPECT_EQ(UiInterfaceStateBack(&s), 0);
    EXPECT_EQ(s.current, 0);

    // Jump from 2 (previous 0) to 3: 2 leaves the chain.
    UiInterfaceStateSetCurrent(&s, 2);
    // Answers 1 for a move. Step 3 takes over the previous link of 2, and the next link of 0 is
    // turned from 2 to 3.
    EXPECT_EQ(UiInterfaceStateJump(&s, 3), 1u);
    EXPECT_EQ(s.current, 3);
    EXPECT_EQ(UiInterfaceStateGetNext(&s, 0), 3);
    EXPECT_EQ(UiInterfaceStateGetPrev(&s, 3), 0);
    EXPECT_EQ(UiInterfaceStateBack(&s), 0);

    // Jump to the current step: nothing changes.
    const UiInterfaceState before = s;
    EXPECT_EQ(UiInterfaceStateJump(&s, 0), 0u);
    EXPECT_EQ(s.current, before.current);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(UiInterfaceStateGetNext(&s, i), UiInterfaceStateGetNext(&before, i));
        EXPECT_EQ(UiInterfaceStateGetPrev(&s, i), UiInterfaceStateGetPrev(&before, i));
    }

    // A jump from a first page (no previous) leaves no link behind it.
    UiInterfaceStateInitAt(&s, 3, 1);
    // Step 1 has no previous step to pass on, so step 2 becomes a first page in turn.
    EXPECT_EQ(UiInterfaceStateJump(&s, 2), 1u);
    EXPECT_EQ(UiInterfaceStateGetPrev(&s, 2), -1);
    EXPECT_EQ(UiInterfaceStateGetNext(&s, 1), -1);
}

TEST(UiInterfaceState, BrokenLinksAreAssertions)
{
    UiInterfaceState s;
    UiInterfaceStateInitAt(&s, 3, 0);
    // Three steps are numbered 0 to 2, so 3 is the first number out of range.
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: invalid step", UiInterfaceStateGetNext(&s, 3));
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: invalid step", UiInterfaceStateSetCurrent(&s, -1));
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: invalid step", UiInterfaceStateInitAt(&s, 3, 3));
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: invalid link", UiInterfaceStateSetNext(&s, 0, 7));
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: step linked to itself",
                      UiInterfaceStateSetNext(&s, 1, 1));
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: step linked to itself",
                      UiInterfaceStateSetPrev(&s, 2, 2));
    // The start at step 0 set no links, so neither direction has anywhere to go.
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: no next step", UiInterfaceStateAdvance(&s));
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: no previous step", UiInterfaceStateBack(&s));
    UiInterfaceState none;
    UiInterfaceStateInit(&none, 2);
    // With current at -1 the step check fails before the next link is looked at, hence a different
    // message from the one above.
    KV_EXPECT_ASSERTS("UiInterfaceState\\.cpp", "UiInterfaceState: invalid step", UiInterfaceStateAdvance(&none));
}

} // namespace
