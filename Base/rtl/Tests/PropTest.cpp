// Prop: context creation and destruction with registered slot constructors
// and destructors, and the per-thread current context. The tests use slots
// that no module owns (4, 7, 13, 23) and unregister them afterwards, so the
// modules linked into this program keep their own registrations.

#include "Base/rtl/Prop.h"
#include "Base/rtl/Ed.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The source file of the checks, as a regular expression.
#define SOURCE_FILE_RE "Prop\\.cpp"

#define EXPECT_ASSERTS(check, ...) KV_EXPECT_ASSERTS(SOURCE_FILE_RE, check, __VA_ARGS__)

// One recorded call, of a constructor or a destructor, with the context that was current while it
// ran.
struct CtorCall {
    uint32_t slot;
    PropContext* current;
};
std::vector<CtorCall> g_ctorCalls;
std::vector<CtorCall> g_dtorCalls;
// Only the addresses matter: each slot gets its own, so a state handed to the wrong slot shows up.
int g_state[PROP_SLOTS];

// A slot constructor gets no argument, so the slot number is built in as a template parameter and
// the call is recorded in a global list, which SetUp clears.
template <uint32_t Slot>
void* RecordingCtor() {
    g_ctorCalls.push_back({Slot, PropGetContext()});
    return &g_state[Slot];
}

template <uint32_t Slot>
void RecordingDtor(void* state) {
    EXPECT_EQ(state, &g_state[Slot]);
    // The destructor still finds its own state through the current context.
    EXPECT_EQ(PropGetSlot(Slot), state);
    g_dtorCalls.push_back({Slot, PropGetContext()});
}

// Kept in rising order, because ConstructorsRunOnceWithTheNewContextCurrent compares the recorded
// calls with this list index by index.
constexpr uint32_t kTestSlots[] = {4, 7, 13, 23};

class PropTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ctorCalls.clear();
        g_dtorCalls.clear();
        PropRegisterCtor(4, RecordingCtor<4>);
        PropRegisterCtor(7, RecordingCtor<7>);
        PropRegisterCtor(13, RecordingCtor<13>);
        PropRegisterCtor(23, RecordingCtor<23>);
        PropRegisterDtor(4, RecordingDtor<4>);
        PropRegisterDtor(7, RecordingDtor<7>);
        PropRegisterDtor(13, RecordingDtor<13>);
        PropRegisterDtor(23, RecordingDtor<23>);
    }
    void TearDown() override {
        for (const uint32_t slot : kTestSlots) {
            PropRegisterCtor(slot, nullptr);
            PropRegisterDtor(slot, nullptr);
        }
        PropSetContext(nullptr);
    }
};

TEST_F(PropTest, BareContextHasEmptySlotsAndIsNotInteractive) {
    PropContext* const ctx = PropCreate(PROP_FLAG_BARE);
    for (uint32_t i = 0; i < PROP_SLOTS; ++i)
        EXPECT_EQ(ctx->slots[i], nullptr) << i;
    EXPECT_EQ(ctx->nonInteractive, 1u);
    EXPECT_TRUE(g_ctorCalls.empty());
    // PropIsInteractive reads the current context, so ctx has to be current for the check and must
    // be taken off again before PropDestroy, which asserts on the current one.
    PropSetContext(ctx);
    EXPECT_FALSE(PropIsInteractive());
    PropSetContext(nullptr);
    PropDestroy(ctx);
    EXPECT_TRUE(g_dtorCalls.empty());
}

TEST_F(PropTest, ConstructorsRunOnceWithTheNewContextCurrent) {
    // A bare context runs no constructors, so outer adds no records. The loop creates once with no
    // current context and once under outer, to see that PropCreate puts back what it found.
    PropContext* const outer = PropCreate(PROP_FLAG_BARE | PROP_FLAG_INTERACTIVE);
    for (PropContext* const previous : {static_cast<PropContext*>(nullptr), outer}) {
        g_ctorCalls.clear();
        PropSetContext(previous);
        PropContext* const ctx = PropCreate(PROP_FLAG_INTERACTIVE);
        EXPECT_EQ(PropGetContext(), previous);
        ASSERT_EQ(g_ctorCalls.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(g_ctorCalls[i].slot, kTestSlots[i]);  // slots in rising order
            EXPECT_EQ(g_ctorCalls[i].current, ctx);
            EXPECT_EQ(ctx->slots[kTestSlots[i]], &g_state[kTestSlots[i]]);
        }
        EXPECT_EQ(ctx->nonInteractive, 0u);
        PropDestroy(ctx);
    }
    PropSetContext(nullptr);
    PropDestroy(outer);
}

TEST_F(PropTest, DestructionRunsSlotsDownwardAndRestoresTheCurrentContext) {
    PropContext* const ctx = PropCreate(0);
    EXPECT_EQ(ctx->nonInteractive, 1u);
    ctx->slots[13] = nullptr;  // an empty slot's destructor is not run
    PropContext* const other = PropCreate(PROP_FLAG_BARE);
    PropSetContext(other);
    PropDestroy(ctx);
    EXPECT_EQ(PropGetContext(), other);
    // Four slots were registered and 13 was emptied, which leaves 23, 7 and 4, in that order.
    ASSERT_EQ(g_dtorCalls.size(), 3u);
    EXPECT_EQ(g_dtorCalls[0].slot, 23u);
    EXPECT_EQ(g_dtorCalls[1].slot, 7u);
    EXPECT_EQ(g_dtorCalls[2].slot, 4u);
    for (const CtorCall& call : g_dtorCalls)
        EXPECT_EQ(call.current, ctx);
    PropSetContext(nullptr);
    PropDestroy(other);
}

TEST_F(PropTest, CurrentContextIsPerThread) {
    PropContext* const ctx = PropCreate(PROP_FLAG_BARE);
    PropSetContext(ctx);
    PropSetSlot(4, &g_state[0]);
    EXPECT_EQ(ctx->slots[4], &g_state[0]);
    EXPECT_FALSE(PropIsInteractive());

    // The start values are the opposite of what the thread should find, so a check cannot pass
    // unless the thread wrote its result. The join comes first, so nothing is read while it runs.
    PropContext* seen = ctx;
    bool interactive = false;
    void* slot = &g_state[1];
    std::thread([&] {
        seen = PropGetContext();
        interactive = PropIsInteractive();  // the default context
        slot = PropGetSlot(4);
    }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_TRUE(interactive);
    EXPECT_EQ(slot, nullptr);

    // The slot holds the address of g_state[0], while the destructor registered for slot 4 expects
    // that of g_state[4]. Emptying the slot keeps PropDestroy from running it.
    ctx->slots[4] = nullptr;
    PropSetContext(nullptr);
    PropDestroy(ctx);
}

TEST_F(PropTest, DefaultContextSlotsWhenNoneIsCurrent) {
    PropSetContext(nullptr);
    EXPECT_TRUE(PropIsInteractive());
    PropSetSlot(20, &g_state[20]);
    EXPECT_EQ(PropGetSlot(20), &g_state[20]);
    // The default context outlives this test, so the slot is emptied for later ones.
    PropSetSlot(20, nullptr);
}

TEST_F(PropTest, MisuseAsserts) {
    EXPECT_ASSERTS("context != Effective\\(\\)", {
        PropContext* const ctx = PropCreate(PROP_FLAG_BARE);
        PropSetContext(ctx);
        PropDestroy(ctx);
    });
    // PROP_SLOTS is the first number out of range, since slots run from 0 to PROP_SLOTS - 1.
    EXPECT_ASSERTS("slot < PROP_SLOTS", PropGetSlot(PROP_SLOTS));
    EXPECT_ASSERTS("slot < PROP_SLOTS", PropRegisterCtor(PROP_SLOTS, nullptr));
}

} // namespace
