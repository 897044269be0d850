// Agent values (147/148, 150/151): which avatar operation each kind calls
// with which arguments, what the client keeps whatever the effect flags say,
// the pending command words, the stored command value, turning to face, and
// the avatar commands.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliContext.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/Tests/ChCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Drives the agent value and command messages against a recording kit: a handler runs, the kit
// notes the calls it makes as text, and the test compares that text and the fields left in the
// client context. SetUp resets both kits before it creates the character object for agent 9 and
// lists it with the agent layer. Take hands over the avatar and hero calls so far and empties the
// log, so steps to be judged apart need a Take between them. Stored values and pending words live
// in the context and carry over from one message to the next within a test.
class ChCliValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        g_chcliKit.Reset();
        object = ChCliCharCreate(c, 9, 0x20000001);
        g_stateKit.agentInfo[9] = {1, object};
    }
    // The avatar and hero calls since the last look.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        // With a start position of 0, rfind can match at the beginning alone, so this is a prefix
        // test.
        for (const std::string& call : g_stateKit.calls)
            if (call.rfind("Av", 0) == 0 || call.rfind("Hero", 0) == 0)
                out.push_back(call);
        // The whole log goes, including calls with other prefixes such as SndPlay3d; a test that
        // needs those reads g_stateKit.calls itself.
        g_stateKit.calls.clear();
        return out;
    }
    CStateContext state;
    // Members are initialized in declaration order, so the context is fetched after state has been
    // constructed.
    ChCliContext* c = ChCliGetContext();
    CChCliChar* object = nullptr;
};

using Calls = std::vector<std::string>;

// Sends kinds 0 to 66 through message 148 and expects an empty call list for a kind missing from
// the table, so a newly handled kind fails here until it is listed.
TEST_F(ChCliValueTest, EveryKindOfTheFirstEntryCallsItsOperation)
{
    // Agent 9, extra 3, value 7; kinds not listed call nothing.
    const std::map<uint32_t, Calls> expected = {
        {0, {"AvCharRefreshLook(9)"}},
        {1, {"AvCharValue1(9)"}},
        {2, {"AvCharValue2(9)"}},
        {3, {"AvCharValue3(9)"}},
        {4, {"AvCharValue4(9,3,0)"}},
        {6, {"AvSetCharAura(9,7,1)"}},
        {7, {"AvSetCharAura(9,7,0)"}},
        {9, {"AvCharValue9(9)"}},
        {11, {"AvCharValue11(9,7)"}},
        {12, {"AvCharValue12(9)"}},
        {13, {"AvCharValue13(9)"}},
        {14, {"AvCharRefreshLook(9)"}},
        {15, {"AvCharRefreshLook(9)"}},
        {19, {"AvCharValue19(9)"}},
        {20, {"AvCharValue20(9,3,7)"}},
        {21, {"AvCharValue20(9,9,7)"}},
        {22, {"AvCharValue22D(9,7,0,0)"}},
        {28, {"AvCharValue22D(9,7,7,23)"}},  // words 1 and 2 from kinds 23 and 24
        {29, {"AvCharValue29(9,7)"}},
        {30, {"AvCharValue30(9,7)"}},
        {31, {"AvCharValue31(9,7)"}},
        {32, {"AvCharValue43(9,1,0)", "AvCharValue33(9,1,1065353216)"}},
        {35, {"AvCharValue63(9,1053609165)"}},
        {36, {"AvCharValue36(9,7)"}},
        {37, {"HeroSetLevelByAgent(9,7)", "AvCharValue37(9,7)"}},
        {38, {"AvCharValue38(9,3,7)"}},
        {39, {"AvCharValue39(9,7)"}},
        {41, {"AvCharValue41(9,0,7)"}},
        {42, {"AvCharValue41(9,1,7)"}},
        {45, {"AvCharValue45(9)"}},
        {46, {"AvCharValue46(9)"}},
        {47, {"AvCharValue47(9)"}},
        {49, {"AvCharValue49(9)"}},
        {50, {"AvCharValue50(9,3,7)"}},
        {54, {"AvCharValue54(9,0,7)"}},
        {57, {"AvCharValue45(9)"}},
        {58, {"AvCharValue58(9)"}},
        {59, {"AvCharValue59(9)"}},
        {60, {"AvCharValue60(9,3,7)"}},
        {65, {"AvCharValue65(9,7)"}},
        {66, {"AvCharValue66(9,7)"}},
    };
    CChCliRecorder recorder(2);
    // The ascending order matters: kind 22 runs before kinds 23 to 27 have stored any pending
    // word, which is why its last two arguments are 0.
    for (uint32_t kind = 0; kind <= 66; ++kind) {
        ChCliMsg148(kind, 9, 3, 7);
        const auto it = expected.find(kind);
        EXPECT_EQ(Take(), it != expected.end() ? it->second : Calls{}) << "kind " << kind;
    }
    // Kind 48 tells the interface instead.
    ASSERT_EQ(recorder.msgs.size(), 1u);
    EXPECT_EQ(recorder.msgs[0].id, UI_MSG_AGENT_VALUE_48);
    EXPECT_EQ(recorder.msgs[0].words, (std::vector<uint32_t>{9, 7}));
    // What the client kept: word 0, the level, look words 3, the command agent.
    EXPECT_EQ(c->agentChars[9].value, 7u);
    EXPECT_EQ(c->agentChars[9].level, 7u);
    // Index 3 is the extra word sent with the messages; kinds 14 and 15 choose the look word by
    // it, and an extra of 5 is refused further down.
    EXPECT_EQ(c->agentChars[9].groupA[3], 7u);
    EXPECT_EQ(c->agentChars[9].groupB[3], 7u);
    EXPECT_EQ(c->commandAgent, 9u);
}

// The kinds listed here and those in the table for message 148 do not overlap: a kind that acts
// through one entry makes no avatar call through the other.
TEST_F(ChCliValueTest, EveryKindOfTheSecondEntryCallsItsOperation)
{
    const std::map<uint32_t, Calls> expected = {
        {16, {"AvCharValue16(9,4,7,0,0)"}},      {17, {"AvCharValue16(9,4,7,0,1)"}},
        {18, {"AvCharValue16(9,4,7,0,2)"}},      {33, {"AvCharValue33(9,0,7)"}},
        {34, {"AvCharValue33(9,1,7)"}},          {43, {"AvCharValue43(9,0,7)"}},
        {44, {"AvCharValue43(9,1,7)"}},          {52, {"AvCharValue52(9,4,0,7,0,0)"}},
        {53, {"AvCharValue52(9,4,0,7,0,1)"}},    {55, {"AvCharValue52(9,4,1,7,0,0)"}},
        {56, {"AvCharValue52(9,4,1,7,0,1)"}},    {61, {"AvCharValue61(9,7)"}},
        {62, {"AvCharValue62(9,0,7)"}},          {63, {"AvCharValue63(9,7)"}},
    };
    // Kind 5 makes no call although it is handled: it stores its value in the character object, as
    // the next test shows. No kind 10 was sent, so the stored value in the calls of kinds 16 to 18
    // is 0.
    for (uint32_t kind = 0; kind <= 66; ++kind) {
        ChCliMsg151(kind, 9, 4, 7);
        const auto it = expected.find(kind);
        EXPECT_EQ(Take(), it != expected.end() ? it->second : Calls{}) << "kind " << kind;
    }
}

TEST_F(ChCliValueTest, WithEffectsOffTheClientStillKeepsWhatItKeeps)
{
    // With this value set, handlers still update the context and the character object but make no
    // avatar call and send no interface message, not even for kind 48.
    c->effectFlags = 2;
    CChCliRecorder recorder;
    ChCliMsg148(41, 9, 0, 200);  // pool maximum
    ChCliMsg148(13, 9, 0, 44);   // the character object keeps it
    ChCliMsg148(10, 9, 0, 5);    // stored command value
    ChCliMsg148(64, 9, 0, 0);    // command agent
    ChCliMsg148(48, 9, 0, 1);
    ChCliMsg151(16, 9, 4, 1);
    ChCliMsg151(5, 9, 0, 0x3f000000);  // character object value 5
    // These kinds do call the avatar layer in the first test, so the empty list below comes from
    // the flag and not from the choice of kinds.
    for (uint32_t kind : {0u, 1u, 22u, 32u, 37u, 65u})
        ChCliMsg148(kind, 9, 0, 1);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_TRUE(recorder.msgs.empty());
    EXPECT_EQ(c->pools[9].pools[0].max, 200u);
    EXPECT_EQ(object->value13, 44u);
    EXPECT_EQ(object->value5, 0x3f000000u);
    EXPECT_EQ(c->storedCommand, 5u);  // not used up: no avatar call ran
    EXPECT_EQ(c->commandAgent, 9u);
}

TEST_F(ChCliValueTest, PendingCommandWordsAndTheStoredValue)
{
    struct Case {
        std::vector<uint32_t> words;  // kinds 23-27 set first (value = kind)
        std::string call;
    };
    // The rows fix the precedence when kind 22 arrives: the word of kind 26 wins, then 27, then
    // 25, and otherwise the words of 24 and 23 go out together. With all five set the call carries
    // 26; without kind 26 it carries 27.
    const Case cases[] = {
        {{23, 24, 25, 26, 27}, "AvCharValue22A(9,7,26)"},
        {{23, 24, 25, 27}, "AvCharValue22B(9,7,27)"},
        {{23, 24, 25}, "AvCharValue22C(9,7,25)"},
        {{23, 24}, "AvCharValue22D(9,7,24,23)"},
        {{}, "AvCharValue22D(9,7,0,0)"},
    };
    for (const Case& k : cases) {
        for (uint32_t kind : k.words)
            ChCliMsg148(kind, 9, 0, kind);
        ChCliMsg148(22, 9, 0, 7);
        EXPECT_EQ(Take(), Calls{k.call});
        // Words that lost to a higher one are cleared too; if they stayed, the last row, which
        // sets none, would not see zeros.
        for (uint32_t word : c->pendingCommand)
            EXPECT_EQ(word, 0u);
    }
    // Kind 10 then kind 16 twice: the value once, then 0.
    ChCliMsg148(10, 9, 0, 77);
    ChCliMsg151(16, 9, 4, 1);
    ChCliMsg151(16, 9, 4, 1);
    EXPECT_EQ(Take(), (Calls{"AvCharValue16(9,4,1,77,0)", "AvCharValue16(9,4,1,0,0)"}));
}

TEST_F(ChCliValueTest, RefusalsFacingAndAvatarCommands)
{
    struct Case {
        uint32_t code;
        void (*send)();
    };
    // Refused are a look index of 5 or more, agent 0, an agent number equal to the cap, and
    // command 152 for an agent the agent layer does not know. The lambdas capture nothing, which
    // lets them convert to plain function pointers.
    const Case refused[] = {
        {148, [] { ChCliMsg148(14, 9, 5, 1); }},
        {148, [] { ChCliMsg148(15, 9, 0xffffffff, 1); }},
        {148, [] { ChCliMsg148(1, 0, 0, 1); }},
        {151, [] { ChCliMsg151(16, STATE_CAP_AGENT_ID, 0, 1); }},
        {152, [] {
             const ChCliPos p{1, 2, 0, 0};
             ChCliMsg152(55, &p, 1, 2, 3, 0);
         }},
    };
    for (const Case& k : refused) {
        const uint32_t before = StateProtocolErrorCount(k.code);
        k.send();
        EXPECT_EQ(StateProtocolErrorCount(k.code), before + 1) << k.code;
    }
    EXPECT_EQ(Take(), Calls{});
    // Refusal comes before the agent table grows, even where agent 9 itself is valid and just the
    // look index is wrong.
    EXPECT_EQ(c->agentChars.size(), 0u);

    // Kind 4 with another agent: the object turns to face it.
    g_stateKit.active[9] = AgPoint{0, 0, 0, 0};
    g_stateKit.active[5] = AgPoint{0, 10, 0, 0};
    ChCliMsg148(4, 9, 5, 0);
    ASSERT_EQ(g_stateKit.rotations.size(), 1u);
    // Agent 5 stands at (0, 10) seen from agent 9 at (0, 0), straight along y, so the angle is
    // acos(0), about 1.5708.
    EXPECT_NEAR(g_stateKit.rotations[0].angle, std::acos(0.0f), 1e-6);
    EXPECT_FLOAT_EQ(g_stateKit.rotations[0].rate, 2.0943952f);
    // Same position, or a character that must not turn: no turn.
    g_stateKit.active[5] = AgPoint{0, 0, 0, 0};
    // Two equal positions give no direction to face, so no rotation may be recorded.
    ChCliMsg148(50, 9, 5, 0);
    g_stateKit.active[5] = AgPoint{3, 0, 0, 0};
    object->objectFlags |= CHCLI_OBJ_NO_TURN;
    ChCliMsg148(60, 9, 5, 0);
    EXPECT_EQ(g_stateKit.rotations.size(), 1u);
    // Discards the calls of kinds 4, 50 and 60, so that the list below holds the commands alone.
    Take();

    const ChCliPos p{1, 2, 3, 0};
    // The first member is the agent's type: with 2 the commands 152 and 155 go to the gadget
    // functions, while agent 9 with type 1 gets the character ones.
    g_stateKit.agentInfo[12] = {2, nullptr};
    ChCliMsg152(9, &p, 4, 5, 6, 0);
    ChCliMsg152(12, &p, 4, 5, 6, 0);
    ChCliMsg155(12, 1, 2);
    ChCliMsg155(9, 1, 2);
    ChCliMsg155(55, 1, 2);  // unknown agent: nothing
    ChCliMsg154(9, 1, 2);
    ChCliMsg149(&p, 9, 1, 2, 3);
    ChCliMsg157(9, 0);  // no file: refused
    ChCliMsg157(9, 0xFFFFFFFF);
    ChCliMsg157(9, 2);
    // Coordinates are logged as the bit patterns of floats, 1065353216 for x = 1 and 1073741824
    // for y = 2, while the plane stays the integer 3. Of the three 157 messages, just the one for
    // file 2 leaves a call.
    EXPECT_EQ(Take(), (Calls{"AvCharValue152(9,1065353216,1073741824,3,4,5,6)",
                              "AvGadgetCommand152(12,1065353216,1073741824,3,4,5,6)", "AvGadgetCommand155(12,1,2)",
                              "AvCharValue155(9,1,2)", "AvCharCommand77(9,1,2)",
                              "AvPlayEffectAt(1065353216,1073741824,3,9,1,2,3)", "AvPlayCharSound(9,257,4)"}));
}

TEST_F(ChCliValueTest, PositionedSoundsJoinTheContextsSounds)
{
    g_stateKit.altitude = 2.0f;
    const ChCliPos p{1, 2, 3, 0};
    for (uint32_t none : {0u, 65280u * 65280u + 1, 0xFFFFFFFFu}) {  // ids that name no file: refused
        const uint32_t refused = StateProtocolErrorCount(156);
        ChCliMsg156(&p, none);
        EXPECT_EQ(StateProtocolErrorCount(156), refused + 1);
    }
    ChCliMsg156(&p, 2);
    // 65282 is 2 + 65280, which is why both names share their first unit and the two logged calls
    // look alike.
    ChCliMsg156(&p, 65281 + 1);
    // File 2's name begins with unit 257, file 65282's with 257 too (its
    // second unit differs); altitude 2 + the search start 1.0 = 3.0.
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"SndPlay3d(257,1,1065353216,1073741824,1077936128,0)",
                                                           "SndPlay3d(257,1,1065353216,1073741824,1077936128,0)"}));
    ASSERT_EQ(c->sounds.size(), 2u);
    // The reset stops and closes them in order.
    g_stateKit.calls.clear();
    ChCliContextReset();
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"SndStop(1,500)", "Close(1)", "SndStop(2,500)", "Close(2)"}));
}

} // namespace
