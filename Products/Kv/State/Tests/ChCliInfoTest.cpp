// The character info record, totals and their publish step, faction values
// and flags, titles, and the notices forwarded to the interface.
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/Tests/ChCliKit.h"
#include "Products/Kv/State/Tests/FriendFakes.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

namespace {

// Feeds literal character messages to their handlers and checks three places: the fields of the
// shared context, the interface messages the recorder sees, and the text log of calls kept by the
// test kits. The fixture builds a new state and recorder for each test and clears the kits first.
// Record contents are read through the recorder's inspect callback while the message is being
// broadcast; ids and plain values are read from its list afterwards. Totals changed by 226 reach
// the interface through a queued publish, which a test can hold back.
std::vector<uint16_t> Words(EncodedText text)
{
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

class ChCliInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_friendFakes = FriendFakes{};
    }
    std::vector<uintptr_t> Totals() const
    {
        std::vector<uintptr_t> out;
        // A total's message passes the index as the pointer argument itself, so the recorded value
        // is the index and nothing is dereferenced.
        for (const auto& m : recorder.msgs)
            if (m.id == UI_MSG_TOTAL)
                out.push_back(m.value);
        return out;
    }
    CStateContext state;
    ChCliContext* c = ChCliGetContext();
    // With 0 words the recorder never copies from an argument and keeps just id and value; tests
    // that need a record's contents set inspect.
    CChCliRecorder recorder{0};
    uint32_t values[15] = {};
};

TEST_F(ChCliInfoTest, TotalsRaiseOnlyForChangesAndPublishOncePerQueue)
{
    recorder.values.insert(UI_MSG_TOTAL);
    values[2] = 5;
    ChCliMsg221(values);
    EXPECT_TRUE(Totals().empty());  // the first 221: every old total was 0
    values[2] = 6;
    values[3] = 1;
    ChCliMsg221(values);
    EXPECT_EQ(Totals(), std::vector<uintptr_t>{2});  // total 3 was 0 before
    EXPECT_EQ(c->totals[2].shown, 6u);

    // Several 226 while the avatar queue holds the publish: one publish,
    // one message per changed total, in index order.
    g_stateKit.holdQueuedCalls = true;
    recorder.msgs.clear();
    ChCliMsg226(4, 3);
    ChCliMsg226(1, 2);
    // Total 4 ends at 0 + 3 - 1 = 2, but shown keeps 0 until the held call runs.
    ChCliMsg226(4, static_cast<uint32_t>(-1));  // negative: no gain shown, still pending
    EXPECT_EQ(g_stateKit.queuedCalls.size(), 1u);
    EXPECT_TRUE(Totals().empty());
    EXPECT_EQ(c->totals[4].shown, 0u);
    g_stateKit.queuedCalls[0]();
    EXPECT_EQ(Totals(), (std::vector<uintptr_t>{1, 4}));
    EXPECT_EQ(c->totals[4].shown, 2u);
    EXPECT_EQ(c->publishCount, 0u);
    // A negative delta alone still queues the publish.
    g_stateKit.queuedCalls.clear();
    ChCliMsg226(4, static_cast<uint32_t>(-2));
    ASSERT_EQ(g_stateKit.queuedCalls.size(), 1u);
    g_stateKit.queuedCalls[0]();
    EXPECT_EQ(c->totals[4].shown, 0u);

    const uint32_t refused = StateProtocolErrorCount(226);
    // The table has 15 totals, 0 to 14, so 15 is the first refused index.
    ChCliMsg226(15, 1);
    EXPECT_EQ(StateProtocolErrorCount(226), refused + 1);
}

TEST_F(ChCliInfoTest, TotalNineShowsItsStepInChat)
{
    struct Case {
        uint32_t value, step;
    };
    uint32_t now = 0;
    // The step is the largest multiple of 5 strictly below the total: 10 gives 5, 11 and 15 give
    // 10, 16 gives 15.
    for (const Case& k : {Case{10, 5}, Case{11, 10}, Case{15, 10}, Case{16, 15}}) {
        g_friendFakes.chat.clear();
        // 226 carries a difference, so the cases send 10, 1, 4 and 1 to reach 10, 11, 15 and 16.
        ChCliMsg226(9, k.value - now);  // the idle queue runs the publish at once
        now = k.value;
        ASSERT_EQ(g_friendFakes.chat.size(), 1u) << k.value;
        EXPECT_EQ(g_friendFakes.log.back(), "CommCliShowText(10)");
        EXPECT_EQ(g_friendFakes.chat[0], Words(TextEncodeIdArgs(84410, 1, k.value, 2, k.step, 0))) << k.value;
    }
}

TEST_F(ChCliInfoTest, GainsShowOverTheOwnCharacter)
{
    CChCliChar* own = ChCliCharCreate(c, 30, 0x30000002);
    c->ownChar = own;
    own->objectFlags |= CHCLI_OBJ_OWN;
    ASSERT_EQ(ChCliOwnAgent(c), 30u);
    for (uint32_t index : {0u, 1u, 2u, 3u, 5u, 11u})
        ChCliMsg226(index, 7);
    ChCliMsg226(0, static_cast<uint32_t>(-7));
    std::vector<std::string> gains;
    // rfind with position 0 is a starts-with test. It takes both AvCharShowGain and
    // AvCharShowGainKind and leaves out whatever else was logged.
    for (const std::string& call : g_stateKit.calls)
        if (call.rfind("AvCharShow", 0) == 0)
            gains.push_back(call);
    // Seven messages give five calls. The loss of 7 shows nothing, and the last two kinds are 3
    // and then 2, so the kinds do not simply follow the order of the indexes.
    EXPECT_EQ(gains, (std::vector<std::string>{"AvCharShowGain(30,7)", "AvCharShowGainKind(30,0,7)",
                                               "AvCharShowGainKind(30,1,7)", "AvCharShowGainKind(30,3,7)",
                                               "AvCharShowGainKind(30,2,7)"}));
    c->ownChar = nullptr;
}

TEST_F(ChCliInfoTest, InfoRecordTitlesAndFlags)
{
    struct Case {
        uint32_t code;
        void (*send)();
    };
    // 38 and 39 before 37, and 37 twice.
    const Case refused[] = {
        {38, [] { ChCliMsg38(u"n"); }},
        {39, [] { ChCliMsg39(1, 2, 3, 4, 5, 6); }},
    };
    for (const Case& k : refused) {
        const uint32_t before = StateProtocolErrorCount(k.code);
        k.send();
        EXPECT_EQ(StateProtocolErrorCount(k.code), before + 1);
    }
    std::u16string name;
    // The name is copied during the broadcast, while the record is sure to exist. The id test
    // matters: the cast holds only for the three info messages.
    recorder.inspect = [&](uint32_t id, const void* arg) {
        if (id == UI_MSG_CHAR_INFO_NEW || id == UI_MSG_CHAR_INFO_NAME || id == UI_MSG_CHAR_INFO_VALUES)
            name = static_cast<const StateMsgCharInfo*>(arg)->name;
    };
    ChCliMsg37(u"Hero", 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(name, u"Hero");
    const uint32_t before = StateProtocolErrorCount(37);
    ChCliMsg37(u"Other", 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(StateProtocolErrorCount(37), before + 1);
    EXPECT_EQ(c->info.name, u"Hero");
    ChCliMsg39(9, 8, 7, 6, 5, 4);
    EXPECT_EQ(c->info.values[5], 4u);

    // 233 on a title without its first text changes nothing.
    recorder.msgs.clear();
    const uint32_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ChCliMsg234(3, eight, u"", u"b");
    ChCliMsg233(3, 99);
    ChCliMsg233(40, 99);
    EXPECT_EQ(c->titles[3].values[1], 2u);
    ChCliMsg234(4, eight, u"a", u"b");
    ChCliMsg233(4, 99);
    EXPECT_EQ(c->titles[4].values[1], 99u);
    // Two come from 234 and one from the accepted 233; the ignored ones for titles 3 and 40 raise
    // nothing.
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_TITLE, UI_MSG_TITLE, UI_MSG_TITLE}));
    // A title is held while its second value is non-zero; numbers never
    // reported, inside the grown table or beyond it, are not held.
    const uint32_t unheld[8] = {1, 0, 3, 4, 5, 6, 7, 8};
    ChCliMsg234(6, unheld, u"c", u"d");
    EXPECT_TRUE(CharCliHasTitle(3));
    EXPECT_TRUE(CharCliHasTitle(4));
    // Reporting title 6 leaves 5 as an unfilled entry below it, while 7 lies past the last one.
    EXPECT_FALSE(CharCliHasTitle(5));
    EXPECT_FALSE(CharCliHasTitle(6));
    EXPECT_FALSE(CharCliHasTitle(7));
    EXPECT_FALSE(CharCliHasTitle(0xFFFFFFFFu));

    // 227 with bits outside the mask still sets them; 135 twice.
    c->visibility = 0xF0;
    ChCliMsg227(0x101, 0x30);
    // The mask bits are cleared first, then the new bits are set: 0xF0 without 0x30 is 0xC0, and
    // with 0x101 it is 0x1C1.
    EXPECT_EQ(c->visibility, 0x1C1u);
    ChCliMsg135(5, 1);
    ChCliMsg135(5, 2);
    ASSERT_EQ(c->keyValues.size(), 2u);
    // The repeated key adds a second entry, and the earlier entry takes the new value too.
    EXPECT_EQ(c->keyValues[0].value, 2u);
    EXPECT_EQ(c->keyValues[1].value, 2u);
    ChCliMsg79(2);
    EXPECT_EQ(c->effectFlags, 2u);
}

TEST_F(ChCliInfoTest, NoticesCarryTheirValues)
{
    std::vector<uint32_t> words;
    recorder.inspect = [&](uint32_t id, const void* arg) {
        if (id == UI_MSG_NOTICE_134) {
            const auto* w = static_cast<const uint32_t*>(arg);
            words.assign(w, w + 3);
        } else if (id == UI_MSG_NOTICE_133) {
            // Mirrors the layout of the record behind the notice, so order and width of the
            // members must match it. The count is in pairs, hence 2 * count words to copy.
            struct R {
                uint32_t a, b, count;
                const uint32_t* pairs;
            };
            const R* r = static_cast<const R*>(arg);
            words.assign(r->pairs, r->pairs + 2 * r->count);
        } else if (id == UI_MSG_REQUEST_BIT) {
            const auto* w = static_cast<const uint32_t*>(arg);
            words.assign(w, w + 3);
        }
    };
    const int32_t pair[2] = {-2, -1};
    ChCliMsg134(pair, 7);
    // The first value is passed as 32 bits, -2 as 0xFFFFFFFE, while the second is cut to 16, -1 as
    // 0xFFFF. 133 does the same for each pair, so -32768 becomes 0x8000.
    EXPECT_EQ(words, (std::vector<uint32_t>{0xFFFFFFFEu, 0xFFFF, 7}));
    const int32_t pairs[4] = {-3, 1, 4, -32768};
    ChCliMsg133(1, 2, 2, pairs);
    EXPECT_EQ(words, (std::vector<uint32_t>{0xFFFFFFFDu, 1, 4, 0x8000}));
    // Bit 33 is bit 1 of word 1: the 2 there has it set, so 1 is reported. Bit 900 would be in
    // word 28, past the two words, and reads as 0.
    c->requestBits = {0, 2};
    ChCliMsg118(9, 33);
    EXPECT_EQ(words, (std::vector<uint32_t>{9, 33, 1}));
    ChCliMsg118(9, 900);
    EXPECT_EQ(words, (std::vector<uint32_t>{9, 900, 0}));

    recorder.msgs.clear();
    // The kind is the record's second word. Kinds 0 to 5 each have a message; 6 raises none.
    for (uint32_t kind = 0; kind < 7; ++kind) {
        const uint32_t record[3] = {4, kind, 5};
        ChCliMsg119(record);
    }
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_NOTICE_119_0, UI_MSG_NOTICE_119_1, UI_MSG_NOTICE_119_2,
                                                     UI_MSG_NOTICE_119_3, UI_MSG_NOTICE_119_4, UI_MSG_NOTICE_119_5}));
}

// Message 100 keeps the formation value, which unlocks the party's mode
// toggles while non-zero, and tells the interface with the new value.
TEST_F(ChCliInfoTest, FormationValueUnlocksTheMode)
{
    std::vector<uint32_t> sent;
    recorder.inspect = [&](uint32_t id, const void* arg) {
        if (id == UI_MSG_FORMATION)
            sent.push_back(*static_cast<const uint32_t*>(arg));
    };
    EXPECT_EQ(CharCliIsModeUnlocked(), 0u);
    ChCliMsg100(3);
    EXPECT_EQ(CharCliIsModeUnlocked(), 3u);
    ChCliMsg100(0);
    EXPECT_EQ(CharCliIsModeUnlocked(), 0u);
    EXPECT_EQ(sent, (std::vector<uint32_t>{3, 0}));
}

TEST_F(ChCliInfoTest, SealedValuesGoToThePreferences)
{
    // The seed travels as the record {seed} the deck builder reads.
    uint32_t seed = 0;
    recorder.inspect = [&](uint32_t id, const void* arg) {
        if (id == UI_MSG_SEALED_SEED) seed = FrUiArg<UI_MSG_SEALED_SEED>(reinterpret_cast<uintptr_t>(arg))->w[0];
    };
    ChCliMsg211(4, 0xFBFCFDFE);
    // The log writes arguments in decimal: 4227661310 is 0xFBFCFDFE.
    EXPECT_EQ(g_stateKit.calls,
              (std::vector<std::string>{"PrefSetValue(34,4227661310)", "PrefSetValue(35,20)", "PrefSetFlag(73,1)",
                                        "PrefSetFlag(74,1)", "PrefSetFlag(75,1)", "PrefSetFlag(76,1)",
                                        "PrefSetFlag(77,1)"}));
    ASSERT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_SEALED_SEED, UI_MSG_SKILL_BAR}));
    EXPECT_EQ(seed, 0xFBFCFDFEu);
}

} // namespace
