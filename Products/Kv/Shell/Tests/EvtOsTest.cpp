// Window input as events: input records become the documented events with
// the conversion state (keys, modifiers, buttons, positions) behind them,
// and the dispatched events leave the input state the interface reads.
#include "Products/Kv/Shell/EvtOs.h"

#include "Base/platform/OsInput.h"
#include "Base/rtl/Mem.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtQueue.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Feeds hand-made OsInputRecords through EvtConvertInputRecord into a queue, runs the queue, and
// checks the events that come out as well as the state the query functions then report. Two states
// are involved: the conversion's own, which decides what is posted, and the input state, which
// changes only when Convert's callback passes an event to EvtInputUpdate. Both last from one
// Convert call to the next within a test, so later steps build on earlier ones, and the fixture
// resets them between tests.
struct Posted {
    uint32_t type;
    std::vector<uint8_t> data;

    // Reads the 32-bit word at byte offset 4 * i. The data must hold at least 4 * (i + 1) bytes,
    // as nothing here checks it; memcpy avoids any alignment demand on the byte buffer.
    uint32_t Word(uint32_t i) const
    {
        uint32_t w = 0;
        std::memcpy(&w, data.data() + 4 * i, 4);
        return w;
    }
    float Float(uint32_t i) const
    {
        float f = 0;
        std::memcpy(&f, data.data() + 4 * i, 4);
        return f;
    }
};

class EvtOsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The input state is reached through free functions and outlives the fixture, so it is
        // reset here and again in TearDown; keys or buttons left down by one test would change
        // what the next one gets.
        EvtInputReset();
        EvtQueueInit(&queue_, true);
    }
    void TearDown() override
    {
        EvtQueueDestroy(&queue_);
        EvtInputReset();
    }

    // Converts records and returns the events they posted, each also
    // dispatched into the input state as a step would.
    std::vector<Posted> Convert(const std::vector<OsInputRecord>& records)
    {
        // All records are converted before any event is dispatched, so within one call the
        // conversion cannot lean on the input state for keys or buttons pressed earlier in the
        // batch.
        for (const OsInputRecord& record : records)
            EvtConvertInputRecord(&record, &queue_);
        std::vector<Posted> out;
        EvtQueueRun(
            &queue_,
            [](void* user, uint32_t type, uint32_t size, const void* data, bool live) -> uint32_t {
                EXPECT_TRUE(live);
                const auto* bytes = static_cast<const uint8_t*>(data);
                // The lambda captures nothing and reaches the result vector through user. The
                // bytes are copied, so the events can be examined after the run.
                static_cast<std::vector<Posted>*>(user)->push_back({type, {bytes, bytes + size}});
                EvtInputUpdate(type, size, data);
                return 1;
            },
            &out);
        return out;
    }

    static std::vector<uint32_t> Types(const std::vector<Posted>& events)
    {
        std::vector<uint32_t> out;
        for (const Posted& e : events)
            out.push_back(e.type);
        return out;
    }

    CEvtQueue queue_{};
};

// The last field, extra, is zero here; the input method test sets it afterwards to pass a block.
OsInputRecord Rec(uint32_t type, int32_t x = 0, int32_t y = 0, uint32_t value = 0, uint32_t flags = 0)
{
    return OsInputRecord{type, x, y, value, flags, 0};
}

OsInputRecord KeyDown(uint32_t key, uint32_t flags = 0)
{
    return Rec(OS_INPUT_KEY_DOWN, 0, 0, key, flags);
}

OsInputRecord KeyUp(uint32_t key)
{
    return Rec(OS_INPUT_KEY_UP, 0, 0, key);
}

TEST_F(EvtOsTest, KeyUpWithoutKeyDownOnlyForPrintScreen)
{
    // The release of 65 is dropped because no press came before it. Key 16 gets a press made up in
    // front of its release, so a listener still sees a full pair and the key ends up.
    const std::vector<Posted> events = Convert({KeyUp(65), KeyUp(16)});
    ASSERT_EQ(Types(events), (std::vector<uint32_t>{EVT_KEY_DOWN, EVT_KEY_UP}));
    EXPECT_EQ(events[0].Word(0), 16u);
    EXPECT_EQ(events[1].Word(0), 16u);
    EXPECT_FALSE(EvtIsKeyDown(16));
}

TEST_F(EvtOsTest, KeysCarryModifiersAndDeactivationReleasesThem)
{
    // Word 0 is the key, word 1 the record's flags and word 2 the modifiers after the key has
    // taken effect. The repeated press of 65 is posted again, unlike a second press of a held
    // mouse button.
    std::vector<Posted> events = Convert({KeyDown(OS_KEY_SHIFT), KeyDown(OS_KEY_CTRL), KeyUp(OS_KEY_CTRL),
                                          KeyDown(65), KeyDown(65, OS_INPUT_REPEAT), Rec(OS_INPUT_CHAR, 0, 0, 'A')});
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].Word(2), static_cast<uint32_t>(EVT_MOD_SHIFT));
    EXPECT_EQ(events[1].Word(2), static_cast<uint32_t>(EVT_MOD_SHIFT | EVT_MOD_CTRL));
    EXPECT_EQ(events[2].Word(2), static_cast<uint32_t>(EVT_MOD_SHIFT));   // after the release
    EXPECT_EQ(events[4].Word(1), static_cast<uint32_t>(OS_INPUT_REPEAT));
    EXPECT_EQ(events[5].type, static_cast<uint32_t>(EVT_CHAR));
    EXPECT_EQ(events[5].data.size(), 12u);
    // The character is in the low 16 bits; the upper half is masked off and left unchecked.
    EXPECT_EQ(events[5].Word(0) & 0xFFFF, static_cast<uint32_t>('A'));
    EXPECT_EQ(events[5].Word(2), static_cast<uint32_t>(EVT_MOD_SHIFT));
    EXPECT_TRUE(EvtIsKeyDown(OS_KEY_SHIFT));
    EXPECT_TRUE(EvtIsKeyDown(65));

    // Deactivation: Shift and A are released in key order, modifiers cleared.
    events = Convert({Rec(OS_INPUT_ACTIVATE, 0, 0, 1), Rec(OS_INPUT_ACTIVATE, 0, 0, 0)});
    ASSERT_EQ(Types(events), (std::vector<uint32_t>{EVT_KEY_UP, EVT_KEY_UP}));
    EXPECT_EQ(events[0].Word(0), static_cast<uint32_t>(OS_KEY_SHIFT));
    EXPECT_EQ(events[1].Word(0), 65u);
    EXPECT_EQ(EvtGetModifiers(), 0u);
    EXPECT_FALSE(EvtIsKeyDown(OS_KEY_SHIFT));
    EXPECT_FALSE(EvtIsKeyDown(65));
    // The keys are up for the conversion too: a later release is ignored.
    EXPECT_TRUE(Convert({KeyUp(65)}).empty());
}

TEST_F(EvtOsTest, MousePositionsAreFractionsWithYUpward)
{
    // Nine records give six events: the move to an unchanged position, the second press of button
    // 0 and its second release are dropped. With a 200 by 100 client area, x is x / 200 and y is 1
    // - y / 100, so (50, 25) becomes (0.25, 0.75).
    std::vector<Posted> events = Convert({Rec(OS_INPUT_SIZE, 200, 100), Rec(OS_INPUT_MOUSE_MOVE, 50, 25),
                                          Rec(OS_INPUT_MOUSE_MOVE, 50, 25), Rec(OS_INPUT_BUTTON_DOWN, 100, 50, 0, 1),
                                          Rec(OS_INPUT_BUTTON_DOWN, 100, 50, 0), Rec(OS_INPUT_BUTTON_DOWN, 150, 0, 2),
                                          Rec(OS_INPUT_WHEEL, 0, 100, static_cast<uint32_t>(-120)),
                                          Rec(OS_INPUT_BUTTON_UP, 20, 10, 0), Rec(OS_INPUT_BUTTON_UP, 20, 10, 0)});
    ASSERT_EQ(Types(events), (std::vector<uint32_t>{EVT_CLIENT_SIZE, EVT_MOUSE_MOVE, EVT_BUTTON_DOWN,
                                                    EVT_BUTTON_DOWN, EVT_WHEEL, EVT_BUTTON_UP}));
    EXPECT_EQ(events[0].Word(0), 200u);
    EXPECT_EQ(events[0].Word(1), 100u);
    EXPECT_EQ(events[1].Word(0), 5u);
    EXPECT_FLOAT_EQ(events[1].Float(2), 0.25f);
    EXPECT_FLOAT_EQ(events[1].Float(3), 0.75f);
    // A double click is a button down with the click word 1; a second press
    // of a held button is ignored.
    EXPECT_EQ(events[2].Word(0), 0u);
    EXPECT_EQ(events[2].Word(1), 1u);
    EXPECT_FLOAT_EQ(events[2].Float(2), 0.5f);
    EXPECT_FLOAT_EQ(events[2].Float(3), 0.5f);
    // Word 4 is a mask of the buttons held after the event, bit n for button n: 1 with button 0
    // down, 1 | 4 = 5 once button 2 joins it, and 4 when button 0 is let go.
    EXPECT_EQ(events[2].Word(4), 1u);
    EXPECT_EQ(events[3].Word(0), 2u);
    EXPECT_EQ(events[3].Word(1), 0u);
    EXPECT_EQ(events[3].Word(4), 5u);
    EXPECT_FLOAT_EQ(events[3].Float(3), 1.0f);
    // The wheel amount is signed but travels in an unsigned word, so it has to be cast back.
    EXPECT_EQ(static_cast<int32_t>(events[4].Word(0)), -120);
    EXPECT_FLOAT_EQ(events[4].Float(2), 0.0f);
    EXPECT_FLOAT_EQ(events[4].Float(3), 0.0f);
    EXPECT_EQ(events[5].Word(4), 4u);   // button 2 still held
    EXPECT_FLOAT_EQ(events[5].Float(2), 0.1f);
    EXPECT_FLOAT_EQ(events[5].Float(3), 0.9f);

    // The input state follows the dispatched events.
    EXPECT_FALSE(EvtIsButtonDown(0));
    EXPECT_TRUE(EvtIsButtonDown(2));
    uint32_t width = 0;
    uint32_t height = 0;
    EvtGetClientSize(&width, &height);
    EXPECT_EQ(width, 200u);
    EXPECT_EQ(height, 100u);
    float x = 0;
    float y = 0;
    EvtGetMousePosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.1f);
    EXPECT_FLOAT_EQ(y, 0.9f);

    // Capture lost: every held button is released in order.
    events = Convert({Rec(OS_INPUT_BUTTON_DOWN, 0, 0, 1), Rec(OS_INPUT_CAPTURE_LOST)});
    // Button 2 is still held from the first batch. Each release carries the mask left after it: 6
    // becomes 4 when button 1 goes, then 0 when button 2 goes.
    ASSERT_EQ(Types(events), (std::vector<uint32_t>{EVT_BUTTON_DOWN, EVT_BUTTON_UP, EVT_BUTTON_UP}));
    EXPECT_EQ(events[1].Word(0), 1u);
    EXPECT_EQ(events[1].Word(4), 4u);
    EXPECT_EQ(events[2].Word(0), 2u);
    EXPECT_EQ(events[2].Word(4), 0u);
    EXPECT_FALSE(EvtIsButtonDown(2));
}

TEST_F(EvtOsTest, ZeroClientSizeGivesZeroPositions)
{
    // No size record has been sent since the reset, so there is no size to divide by. Both
    // fractions must be exactly 0; y is not flipped to 1.
    const std::vector<Posted> events = Convert({Rec(OS_INPUT_BUTTON_DOWN, 30, 40, 1)});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Float(2), 0.0f);
    EXPECT_EQ(events[0].Float(3), 0.0f);
}

TEST_F(EvtOsTest, SimpleRecordsMapToTheirEvents)
{
    struct Case {
        OsInputRecord record;
        uint32_t type;
        std::vector<uint32_t> words;
    };
    // An empty word list means the event carries no data at all. Activation values are reduced to
    // 0 or 1, so 7 gives 1. A move packs y into the high and x into the low 16 bits of word 1: 10
    // gives 0x000A and -5 gives 0xFFFB.
    const Case cases[] = {
        {Rec(OS_INPUT_APP_8000), 8, {}},
        {Rec(OS_INPUT_APP_8001), 9, {}},
        {Rec(6), 11, {}},
        {Rec(10), 16, {}},
        {Rec(8, 1, 2, 3), 14, {1, 2, 3}},
        {Rec(11, 4, 5, 6), 17, {4, 5, 6}},
        {Rec(OS_INPUT_FOCUS_LOST), EVT_FOCUS_LOST, {}},
        {Rec(OS_INPUT_MOUSE_LEAVE), EVT_MOUSE_LEFT, {}},
        {Rec(OS_INPUT_FOCUS_GAINED), EVT_FOCUS_GAINED, {}},
        {Rec(OS_INPUT_APP_ACTIVATE, 0, 0, 7), EVT_ACTIVATE, {1}},
        {Rec(OS_INPUT_APP_ACTIVATE, 0, 0, 0), EVT_ACTIVATE, {0}},
        {Rec(OS_INPUT_MOVED, -5, 10), EVT_WINDOW_MOVED, {0, 0x000AFFFB}},
    };
    for (const Case& c : cases) {
        const std::vector<Posted> events = Convert({c.record});
        // Stops the test before events[0] is read if nothing was posted; the record type in the
        // message tells which case failed.
        ASSERT_EQ(events.size(), 1u) << c.record.type;
        EXPECT_EQ(events[0].type, c.type);
        ASSERT_EQ(events[0].data.size(), 4 * c.words.size()) << c.record.type;
        for (uint32_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(events[0].Word(i), c.words[i]) << c.record.type;
    }
    // Device changes, timers, activation and unknown keys give nothing.
    EXPECT_TRUE(Convert({Rec(OS_INPUT_DEVICE_CHANGE, 0, 0, 1), Rec(OS_INPUT_TIMER), Rec(OS_INPUT_ACTIVATE, 0, 0, 1),
                         KeyDown(117), Rec(OS_INPUT_BUTTON_DOWN, 0, 0, 5)})
                    .empty());
}

TEST_F(EvtOsTest, InputMethodBlocksAreCarriedAndFreed)
{
    struct Case {
        uint32_t record;
        uint32_t type;
        uint32_t header;
    };
    // Each block is a header whose last word is the byte count, followed by that many bytes. For
    // record 4 the count sits at offset 28 and the event must carry 32 + 6 = 38 bytes.
    for (const Case c : {Case{4, 10, 32}, Case{5, 12, 32}, Case{9, 15, 16}, Case{12, 18, 36}}) {
        const uint32_t count = 6;
        auto* block = static_cast<uint8_t*>(MemAlloc(c.header + count, 0, __FILE__, __LINE__));
        for (uint32_t i = 0; i < c.header + count; ++i)
            block[i] = static_cast<uint8_t>(i + c.type);
        // Has to come after the fill, which would otherwise overwrite the count.
        std::memcpy(block + c.header - 4, &count, 4);
        // Copied before the conversion because the block is given up with the record: the test
        // neither reads nor frees it afterwards.
        std::vector<uint8_t> expected(block, block + c.header + count);
        OsInputRecord record = Rec(c.record);
        record.extra = reinterpret_cast<uintptr_t>(block);
        const std::vector<Posted> events = Convert({record});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, c.type);
        EXPECT_EQ(events[0].data, expected);
    }
}

TEST_F(EvtOsTest, EditStateIsKept)
{
    // Two different values, so that swapped getters would show.
    EvtSetEditState(7, 9);
    EXPECT_EQ(EvtGetEditStateA(), 7u);
    EXPECT_EQ(EvtGetEditStateB(), 9u);
}

TEST(EvtOsDeathTest, OutOfRangeQueriesAssert)
{
    // The conversion ignores key 117 and button 5 without a word, but asking for their state
    // asserts, so callers must check the range first.
    KV_EXPECT_ASSERTS("EvtOs\\.cpp", ".*", EvtIsKeyDown(117));
    KV_EXPECT_ASSERTS("EvtOs\\.cpp", ".*", EvtIsKeyDownNow(117));
    KV_EXPECT_ASSERTS("EvtOs\\.cpp", ".*", EvtIsButtonDown(5));
}

}  // namespace
