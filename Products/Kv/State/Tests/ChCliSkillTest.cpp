// The skill store: bars that keep slot state across a reordering, the bar
// requests and their preconditions, charges, recharge ends on the
// millisecond clock, disabled slots, activation, the waiting list and the
// known skills of the player's character.
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Base/platform/Tests/OsFsTestSupport.h"
#include "Base/rtl/Time.h"
#include "Host/HostClock.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/ConstSkill.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <string>

namespace {

// The expected call strings spell this id out as 40, and 41 stands for an agent without a bar, so
// changing it means changing those too.
constexpr uint32_t kAgent = 40;

// The first skill from id 1 whose record passes test.
uint32_t FindSkill(const std::function<bool(const ConstSkillRecord&)>& test)
{
    // The search starts at 1 because id 0 names no skill; the charge writers refuse it.
    for (uint32_t id = 1; id < CONST_SKILL_COUNT; ++id)
        if (test(*ConstGetSkill(id)))
            return id;
    // ADD_FAILURE marks the test as failed but does not stop it, so a valid id is still returned
    // and the caller can go on to read the tables.
    ADD_FAILURE() << "no such skill in the tables";
    return 1;
}

// Message words and the timed recharge argument are uint32_t, so floats travel as their bit
// patterns. Comparing the bits also makes the checks exact.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Fixture for the skill store. The clock is manual so that recharge ends can be computed to the
// millisecond, and TearDown gives the system clock back so later tests do not run on a frozen one.
// Members are built in order before SetUp runs, so the recorder already hears the messages of the
// first SetBar; tests that check a message list from a certain point clear it first.
class ChCliSkillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stateKit.Reset();
        HostClockUseManual(1000000);
    }
    void TearDown() override { HostClockUseSystem(); }

    // A bar for kAgent set with the reset flag.
    static void SetBar(std::vector<uint32_t> skills, std::vector<uint32_t> copies = {})
    {
        // The bar call takes one count for both arrays, so the copies are brought to the length of
        // the skills. SetBar({11, 12, 13}) passes copies {0, 0, 0}.
        copies.resize(skills.size(), 0);
        ChCliSkillBarSet(kAgent, static_cast<uint32_t>(skills.size()), skills.data(), copies.data(), 1);
    }

    // Reads the first bar of the context, which is kAgent's only while no agent with a lower id
    // has one. at() throws if there is no bar. The slot is returned by value, so call it again
    // after each change.
    static ChCliSkillSlot Slot(uint32_t slot) { return ChCliGetContext()->skillBars.at(0).slots[slot]; }

    // The clock moves forward until TimeGetMs reads value.
    static void ClockTo(uint32_t value) { HostClockAdvance(static_cast<uint32_t>(value - TimeGetMs())); }

    CStateContext state;
    CStateMsgRecorder recorder;
    ChCliContext* c = ChCliGetContext();
};

TEST_F(ChCliSkillTest, ABarSetAgainWithoutResetKeepsEachSkillsState)
{
    // No bar and no reset flag: nothing is made.
    const uint32_t one[1] = {5};
    ChCliSkillBarSet(kAgent, 1, one, one, 0);
    EXPECT_TRUE(c->skillBars.empty());

    // Three kinds of state are set up: skill 12 in slot 1 gets charge 30, skill 13 in slot 2 a
    // recharge of 4 seconds, and slot 1 is disabled.
    SetBar({11, 12, 13});
    ChCliSkillChargeSet(kAgent, 12, 0, 30);
    ChCliSkillRechargeSeconds(kAgent, 13, 0, 4);
    ChCliSkillSetDisabled(kAgent, 1, 1);
    const uint32_t end = Slot(2).rechargeEnd;
    // An end of 0 would make the later comparison pass even if the recharge had been lost.
    ASSERT_NE(end, 0u);

    const uint32_t order[3] = {13, 11, 12};
    const uint32_t copies[3] = {0, 0, 0};
    // State follows the skill, not the slot: 13 moves from slot 2 to 0 with its recharge end, 12
    // from slot 1 to 2 with its charge. Slot 1 now holds 11, which had no charge, so it must read
    // 0 and not the 30 that was there before.
    ChCliSkillBarSet(kAgent, 3, order, copies, 0);
    EXPECT_EQ(Slot(0).skill, 13u);
    EXPECT_EQ(Slot(0).rechargeEnd, end);
    EXPECT_EQ(Slot(2).skill, 12u);
    EXPECT_EQ(Slot(2).charge, 30u);
    EXPECT_EQ(Slot(2).shownCharge, 30u);
    EXPECT_EQ(Slot(1).charge, 0u);
    EXPECT_EQ(ChCliSkillIsDisabled(kAgent, 1), 0u);  // the mask starts again

    // With the reset flag every slot starts at 0.
    ChCliSkillBarSet(kAgent, 3, order, copies, 1);
    EXPECT_EQ(Slot(0).rechargeEnd, 0u);
    EXPECT_EQ(Slot(2).charge, 0u);
    // One message for each set that took effect: the first bar, the reordering and the reset. The
    // opening call without a bar raised none.
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_BAR).size(), 3u);
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_BAR)[0].words, std::vector<uint32_t>{kAgent});

    // A bar of more than eight fills eight slots.
    const uint32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint32_t zeros[9] = {};
    ChCliSkillBarSet(kAgent, 9, nine, zeros, 1);
    EXPECT_EQ(Slot(7).skill, 8u);
    uint32_t skill = 0;
    uint32_t copy = 0;
    // Slots run from 0 to 7, so slot 8 is the first outside the bar and the ninth skill is not
    // found there.
    ChCliSkillGetSlot(kAgent, 8, &skill, &copy);
    EXPECT_EQ(skill, 0u);
}

TEST_F(ChCliSkillTest, ABarsPlaceCountsFromOneInAgentOrder)
{
    // Bars made out of agent order are kept ascending; the place follows that order.
    const uint32_t skill[1] = {5}, copy[1] = {0};
    for (const uint32_t agent : {30u, 10u, 20u})
        ChCliSkillBarSet(agent, 1, skill, copy, 1);
    // The places 1, 2 and 3 go to 10, 20 and 30 although 30 was made first. Agent 15 would fall
    // between two bars but has none, and 0 is the answer for that.
    const std::pair<uint32_t, uint32_t> cases[] = {{10, 1}, {20, 2}, {30, 3}, {15, 0}, {0, 0}};
    for (const auto& [agent, place] : cases)
        EXPECT_EQ(CharCliGetSkillBarPlace(agent), place) << "agent " << agent;
}

TEST_F(ChCliSkillTest, BarRequestsFollowTheInstanceTypeAndTheEffectFlag)
{
    SetBar({11, 12});
    // Skill 21 appears twice so that the numbering of copies within one load can be seen.
    const uint32_t load[3] = {21, 22, 21};
    struct Case {
        uint32_t type;
        uint32_t flags;
        bool edits;
    };
    // Type 0 allows edits with no flag, type 1 only with flag 2, and type 2 is tried without a
    // flag and refuses.
    for (const Case& k : {Case{0, 0, true}, Case{1, 0, false}, Case{1, 2, true}, Case{2, 0, false}}) {
        SCOPED_TRACE(k.type * 10 + k.flags);
        g_stateKit.instanceType = k.type;
        c->effectFlags = k.flags;
        g_stateKit.calls.clear();
        ChCliSkillLoadBar(kAgent, 3, load);
        ChCliSkillSetSlot(kAgent, 4, 30, 1);
        if (k.edits) {
            // An allowed edit both sends the request and changes the local bar at once. The load
            // sends the count and the skills without copy numbers; the store works those out
            // itself.
            EXPECT_EQ(g_stateKit.calls,
                      (std::vector<std::string>{"CharMsgSend85(40,3,21,22,21)", "CharMsgSend84(40,4,30,1)"}));
            EXPECT_EQ(Slot(2).skill, 21u);
            EXPECT_EQ(Slot(2).copy, 1u);  // [a, b, a]: copies 0, 0, 1
            EXPECT_EQ(Slot(1).copy, 0u);
            EXPECT_EQ(Slot(4).skill, 30u);
        } else {
            EXPECT_TRUE(g_stateKit.calls.empty());
        }
        // The next case starts from the same bar again. The last pass also leaves skill 12 in slot
        // 1, which the use and cancel checks below depend on.
        SetBar({11, 12});
    }

    // Use and cancel only in a combat instance; they answer the type.
    g_stateKit.calls.clear();
    g_stateKit.instanceType = 0;
    EXPECT_EQ(ChCliSkillUse(kAgent, 1, 77), 0u);
    EXPECT_EQ(ChCliSkillCancel(kAgent, 1), 0u);
    EXPECT_TRUE(g_stateKit.calls.empty());
    g_stateKit.instanceType = 1;
    // The slot is turned into its skill and copy before sending: slot 1 goes out as 12, 0. The
    // result tells only whether the instance type allows it, which is why the empty slot 5 also
    // answers 1 while sending nothing.
    EXPECT_EQ(ChCliSkillUse(kAgent, 1, 77), 1u);
    EXPECT_EQ(ChCliSkillCancel(kAgent, 1), 1u);
    EXPECT_EQ(ChCliSkillUse(kAgent, 5, 77), 1u);  // an empty slot: nothing to use
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"CharMsgSend20(40,12,0,77)", "CharMsgSend21(40,12,0)"}));

    // Setting a slot enables it.
    g_stateKit.instanceType = 0;
    // The instance type must be 0 here, or the slot request would be turned away and the slot
    // would stay disabled.
    ChCliSkillSetDisabled(kAgent, 3, 1);
    ChCliSkillSetSlot(kAgent, 3, 31, 0);
    EXPECT_EQ(ChCliSkillIsDisabled(kAgent, 3), 0u);
}

TEST_F(ChCliSkillTest, ASwapSendsByWhichSlotsHoldSkills)
{
    // Traced as skills per slot, the bar goes from 11, 12, 0, 0 to 12, 11, 0, 0, then 12, 0, 11,
    // 0, then 0, 0, 11, 12. Two filled slots go out as message 86 with both skills; a move into an
    // empty slot goes out as 87 with the skill and its target slot, whichever argument was the
    // filled one.
    SetBar({11, 12, 0, 0}, {0, 1, 0, 0});
    ChCliSkillSetDisabled(kAgent, 0, 1);
    ChCliSkillChargeSet(kAgent, 11, 0, 50);
    ChCliSkillSwapSlots(kAgent, 0, 1);  // both
    ChCliSkillSwapSlots(kAgent, 1, 2);  // only a
    ChCliSkillSwapSlots(kAgent, 3, 0);  // only b
    // Two empty slots send no request, yet the bar message is still raised, so it counts among the
    // five below.
    ChCliSkillSwapSlots(kAgent, 0, 1);  // neither
    EXPECT_EQ(g_stateKit.calls, (std::vector<std::string>{"CharMsgSend86(40,11,0,12,1)", "CharMsgSend87(40,11,0,2)",
                                                          "CharMsgSend87(40,12,1,3)"}));
    EXPECT_EQ(Slot(2).skill, 11u);
    EXPECT_EQ(Slot(2).charge, 50u);
    EXPECT_EQ(ChCliSkillIsDisabled(kAgent, 2), 1u);  // the disabled bit went with it
    EXPECT_EQ(ChCliSkillIsDisabled(kAgent, 0), 0u);
    EXPECT_EQ(Slot(3).skill, 12u);
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_BAR).size(), 5u);  // the set and the four swaps
}

TEST_F(ChCliSkillTest, ChargeIsSpentAddedAndShownThroughTheAvatarQueue)
{
    SetBar({11, 12, 13, 14});
    ChCliSkillChargeSet(kAgent, 12, 0, 30);
    ChCliSkillChargeSet(kAgent, 13, 0, 25);
    ChCliSkillChargeSet(kAgent, 14, 0, 80);
    // The spent skill drops from 80 to 0, and the other slots lose 25 each: 30 becomes 5 and 25
    // becomes 0. The shown charge follows at once here, without the avatar queue.
    ChCliSkillChargeSpend(kAgent, 14, 0);
    EXPECT_EQ(Slot(1).charge, 5u);
    EXPECT_EQ(Slot(1).shownCharge, 5u);
    EXPECT_EQ(Slot(2).charge, 0u);
    EXPECT_EQ(Slot(3).charge, 0u);
    ChCliSkillChargeSpend(kAgent, 15, 0);  // no slot holds it: nothing
    EXPECT_EQ(Slot(1).charge, 5u);

    // Skill 0 names no skill: refused.
    const uint32_t set = StateProtocolErrorCount(197);
    const uint32_t spend = StateProtocolErrorCount(198);
    ChCliSkillChargeSet(kAgent, 0, 0, 9);
    ChCliSkillChargeSpend(kAgent, 0, 0);
    EXPECT_EQ(StateProtocolErrorCount(197), set + 1);
    EXPECT_EQ(StateProtocolErrorCount(198), spend + 1);

    // The requirement is the low 16 bits of costScaled. It must be at least 100 so that the gain
    // of 60 below stays under the cap.
    const uint32_t charged = FindSkill([](const ConstSkillRecord& r) { return (r.costScaled & 0xFFFF) >= 100; });
    const uint32_t needed = ConstGetSkill(charged)->costScaled & 0xFFFF;
    const uint32_t free = FindSkill([](const ConstSkillRecord& r) { return r.costScaled == 0; });
    SetBar({charged, free, charged}, {0, 0, 1});
    ChCliSkillRechargeSeconds(kAgent, charged, 1, 10);  // slot 2 recharges: not charged
    recorder.messages.clear();
    // Holding the queued calls opens the gap between the real charge and the shown one; run at
    // once, they would hide it.
    g_stateKit.holdQueuedCalls = true;
    ChCliSkillChargeAdd(kAgent, 60);
    EXPECT_EQ(Slot(0).charge, 60u);
    EXPECT_EQ(Slot(0).shownCharge, 0u);  // shown when the avatar queue gets there
    EXPECT_EQ(Slot(1).charge, 0u);
    EXPECT_EQ(Slot(2).charge, 0u);
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>{UI_MSG_SKILL_CHARGE_GAINED});
    EXPECT_EQ(recorder.messages[0].words, (std::vector<uint32_t>{kAgent, Bits(25.0f)}));
    // In 32 bits 60 + 0xFFFFFFFF wraps to 59, which would lower the charge instead of filling it.
    ChCliSkillChargeAdd(kAgent, 0xFFFFFFFFu);  // capped at the requirement, no overflow
    EXPECT_EQ(Slot(0).charge, needed);
    ChCliSkillChargeAdd(kAgent, 5);  // full already: nothing changes, nothing is queued
    ASSERT_EQ(g_stateKit.queuedCalls.size(), 2u);
    // Running the two held calls by hand brings the shown charge up to the real one, raises one
    // charges message each and empties the queue.
    for (auto* call : g_stateKit.queuedCalls)
        call();
    EXPECT_EQ(Slot(0).shownCharge, needed);
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_CHARGES).size(), 2u);
    EXPECT_TRUE(c->chargeQueue.empty());

    ChCliSkillChargeClear(kAgent);
    EXPECT_EQ(Slot(0).charge, 0u);
    EXPECT_EQ(Slot(0).shownCharge, 0u);
}

TEST_F(ChCliSkillTest, RechargeEndsAreNeverReadAsReadyOrHeld)
{
    // A stored end of 0 means ready and 0xFFFFFFFF means held, so a timed recharge must never land
    // on either.
    SetBar({11, 12, 13});
    // now + 5 s lands on 0, then on 0xFFFFFFFF: both are stored as 1.
    for (const uint32_t landing : {0u, 0xFFFFFFFFu}) {
        // For landing 0 the clock is put at 4294962296, and 5000 ms more wraps to 0. For
        // 0xFFFFFFFF it is one lower, which ClockTo reaches by going forward through nearly the
        // whole 32-bit range.
        ClockTo(landing - 5000);
        ChCliSkillRechargeSeconds(kAgent, 11, 0, 5);
        EXPECT_EQ(Slot(0).rechargeEnd, 1u) << landing;
    }
    // The clock stands at 4294962295 and the end at 1, so the wrapped difference is 5002: the 5000
    // asked for plus the 2 ms by which the end was moved.
    EXPECT_EQ(ChCliSkillGetRechargeLeft(kAgent, 0), 5002u);
    HostClockAdvance(5002);
    // A recharge whose time has run out reports 1 rather than 0, because 0 is kept for a slot that
    // is ready. Only the clear below makes it ready, however much time passes.
    EXPECT_EQ(ChCliSkillGetRechargeLeft(kAgent, 0), 1u);  // at the end, not yet cleared
    HostClockAdvance(60000);
    EXPECT_EQ(ChCliSkillGetRechargeLeft(kAgent, 0), 1u);
    ChCliSkillRechargeClear(kAgent, 11, 0);
    EXPECT_EQ(ChCliSkillGetRechargeLeft(kAgent, 0), 0u);

    // A held recharge empties the charge and shows infinities.
    ChCliSkillChargeSet(kAgent, 12, 0, 40);
    recorder.messages.clear();
    ChCliSkillRechargeHold(kAgent, 12, 0);
    // A held recharge has no end to count down to, so the largest positive signed 32-bit value is
    // reported as the time left.
    EXPECT_EQ(ChCliSkillGetRechargeLeft(kAgent, 1), 0x7FFFFFFFu);
    EXPECT_EQ(Slot(1).charge, 0u);
    const uint32_t inf = Bits(std::numeric_limits<float>::infinity());
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_SKILL_CHARGES, UI_MSG_SKILL_RECHARGE}));
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_RECHARGE)[0].words, (std::vector<uint32_t>{kAgent, 12, 0, inf, inf}));

    // Timed: the float seconds left, with the total shown as a float.
    ClockTo(100000);
    // The call takes the total as a whole number and then the seconds left as float bits; the
    // message carries the seconds left first and both as floats. With the clock at 100000, 2.5
    // seconds end at 102500.
    ChCliSkillRechargeTimed(kAgent, 13, 0, 8, Bits(2.5f));
    EXPECT_EQ(Slot(2).rechargeEnd, 102500u);
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_RECHARGE)[1].words,
              (std::vector<uint32_t>{kAgent, 13, 0, Bits(2.5f), Bits(8.0f)}));
    ChCliSkillRechargeTimed(kAgent, 13, 0, 8, Bits(0.0f));
    EXPECT_EQ(Slot(2).rechargeEnd, 0u);
    // Seconds that are not a time are refused; a huge time stays ahead.
    const uint32_t before = StateProtocolErrorCount(220);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f})
        ChCliSkillRechargeTimed(kAgent, 13, 0, 8, Bits(bad));
    EXPECT_EQ(StateProtocolErrorCount(220), before + 3);
    EXPECT_EQ(Slot(2).rechargeEnd, 0u);
    // Times too long for the 32-bit clock are limited so that they still read as ahead. Unlimited,
    // 0xFFFFFFFF seconds times 1000 would wrap to 1000 ms before now.
    ChCliSkillRechargeTimed(kAgent, 13, 0, 8, Bits(1e30f));
    EXPECT_GT(ChCliSkillGetRechargeLeft(kAgent, 2), 0x7F000000u);
    ChCliSkillRechargeSeconds(kAgent, 13, 0, 0xFFFFFFFFu);
    EXPECT_GT(ChCliSkillGetRechargeLeft(kAgent, 2), 0x7F000000u);
    // Seconds 0: ready.
    ChCliSkillRechargeSeconds(kAgent, 13, 0, 0);
    EXPECT_EQ(Slot(2).rechargeEnd, 0u);
}

TEST_F(ChCliSkillTest, DisabledSlotsActivationAndTheWaitingList)
{
    SetBar({11, 12, 13});
    ChCliSkillSetDisabledMask(kAgent, 0x06);
    recorder.messages.clear();
    // From 0x06 to 0x83 the differing bits are 0x85: slots 0 and 7 become disabled, slot 2
    // enabled, and slot 1 stays as it was. Changes are reported from the lowest slot up, and
    // setting the same mask again reports nothing.
    ChCliSkillSetDisabledMask(kAgent, 0x83);  // bits 0 and 7 change (and 2)
    ChCliSkillSetDisabledMask(kAgent, 0x83);
    std::vector<std::vector<uint32_t>> changes;
    for (const StateMsgCopy& m : recorder.Of(UI_MSG_SKILL_DISABLED))
        changes.push_back(m.words);
    EXPECT_EQ(changes, (std::vector<std::vector<uint32_t>>{{kAgent, 0, 1}, {kAgent, 2, 0}, {kAgent, 7, 1}}));
    const uint32_t refused = StateProtocolErrorCount(88);
    ChCliSkillSetDisabled(kAgent, 8, 1);
    EXPECT_EQ(StateProtocolErrorCount(88), refused + 1);

    recorder.messages.clear();
    ChCliSkillActivateBegin(kAgent, 12, 0);
    ChCliSkillActivateBegin(kAgent, 12, 0);  // already active
    EXPECT_EQ(ChCliSkillIsActive(kAgent, 1), 1u);
    // One skill at a time is active on a bar, so starting 13 first reports the end of 12. The
    // start of a copy that is not on the bar is ignored and leaves 13 active, and the second end
    // finds nothing to end.
    ChCliSkillActivateBegin(kAgent, 13, 0);
    ChCliSkillActivateBegin(kAgent, 13, 1);  // not on the bar
    ChCliSkillActivateEnd(kAgent);
    ChCliSkillActivateEnd(kAgent);
    changes.clear();
    for (const StateMsgCopy& m : recorder.Of(UI_MSG_SKILL_ACTIVATION))
        changes.push_back(m.words);
    EXPECT_EQ(changes, (std::vector<std::vector<uint32_t>>{
                           {kAgent, 12, 0, 1}, {kAgent, 12, 0, 0}, {kAgent, 13, 0, 1}, {kAgent, 13, 0, 0}}));

    recorder.messages.clear();
    // The waiting list counts repeated entries, but messages are raised only when a skill starts
    // and stops waiting. Skill 12, added and removed twice, gives one of each.
    ChCliSkillWaitAdd(kAgent, 12, 0);
    ChCliSkillWaitAdd(kAgent, 12, 0);
    ChCliSkillWaitAdd(kAgent, 11, 0);
    EXPECT_EQ(ChCliSkillIsWaiting(kAgent, 1), 1u);
    EXPECT_EQ(ChCliSkillIsWaiting(kAgent, 2), 0u);
    ChCliSkillWaitRemove(kAgent, 12, 0);
    EXPECT_EQ(ChCliSkillIsWaiting(kAgent, 1), 1u);  // counted twice
    ChCliSkillWaitRemove(kAgent, 12, 0);
    EXPECT_EQ(ChCliSkillIsWaiting(kAgent, 1), 0u);
    {
        // Removing an entry that is not there is logged and raises no message; the capture is
        // scoped to this one call.
        OsLogCapture log;
        ChCliSkillWaitRemove(kAgent, 12, 0);
        bool found = false;
        for (const std::u16string& line : log.Lines())
            found = found || line.find(u"Pending skill 12 copy 0 not found") != std::u16string::npos;
        EXPECT_TRUE(found);
    }
    changes.clear();
    for (const StateMsgCopy& m : recorder.Of(UI_MSG_SKILL_WAITING))
        changes.push_back(m.words);
    EXPECT_EQ(changes, (std::vector<std::vector<uint32_t>>{
                           {kAgent, 12, 0, 1}, {kAgent, 11, 0, 1}, {kAgent, 12, 0, 0}}));

    // Writers for an agent without a bar change nothing.
    recorder.messages.clear();
    ChCliSkillWaitAdd(41, 12, 0);
    ChCliSkillChargeAdd(41, 10);
    ChCliSkillSetDisabled(41, 0, 1);
    ChCliSkillActivateBegin(41, 12, 0);
    EXPECT_TRUE(recorder.messages.empty());
    // The calls for agent 41 must not make a bar for it as a side effect.
    EXPECT_EQ(c->skillBars.size(), 1u);
}

TEST_F(ChCliSkillTest, KnownSkillsCountCopies)
{
    // Each word holds 32 skills: 0x5 is skills 0 and 2, and the top bit of the second word is 32 +
    // 31 = 63.
    const uint32_t words[3] = {0x5, 0x80000000u, 0};
    ChCliKnownSkillsSetBits(3, words);
    EXPECT_EQ(c->knownSkills.bits.size(), 2u);  // the trailing zero word trimmed
    ChCliKnownSkillsAddCopy(70, 3);
    ChCliKnownSkillsSetCount(2, 2);
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    uint32_t cursor = 0;
    uint32_t skill = 0;
    uint32_t count = 0;
    // The walk goes up by skill id. A skill with only its bit set counts as one copy, and the call
    // that finds no more sets skill and count to 0.
    while (ChCliKnownSkillsNext(&cursor, &skill, &count) != 0)
        listed.emplace_back(skill, count);
    EXPECT_EQ(listed, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 2}, {63, 1}, {70, 3}}));
    EXPECT_EQ(skill, 0u);
    EXPECT_EQ(count, 0u);

    ChCliKnownSkillsSetCount(2, 1);
    EXPECT_EQ(ChCliKnownSkillsCount(2), 1u);
    // Counts are stored only for skills with more than one copy. Skill 2 fell back to one and lost
    // its entry; the one left is skill 70 with three.
    EXPECT_TRUE(c->knownSkills.counts.size() == 1u);
    ChCliKnownSkillsSetCount(63, 0);
    EXPECT_EQ(ChCliKnownSkillsCount(63), 0u);
    EXPECT_EQ(c->knownSkills.bits.size(), 3u);  // skill 70 is in word 2

    ChCliKnownSkillsRemove(70);
    EXPECT_EQ(ChCliKnownSkillsCount(70), 0u);
    // Skill 63 is gone already, so without 70 words 1 and 2 are both zero and are trimmed
    // together.
    EXPECT_EQ(c->knownSkills.bits.size(), 1u);
    std::vector<uint32_t> removed;
    for (const StateMsgCopy& m : recorder.Of(UI_MSG_SKILL_COPY_REMOVED)) {
        EXPECT_EQ(m.words[0], 70u);
        removed.push_back(m.words[1]);
    }
    // Removing a skill reports each of its copies, from the highest number down.
    EXPECT_EQ(removed, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(recorder.Of(UI_MSG_SKILL_COPY_ADDED)[0].words, (std::vector<uint32_t>{70, 2, 0xFFFFFFFFu}));
    EXPECT_EQ(recorder.Of(UI_MSG_KNOWN_SKILLS).size(), 1u);

    // A count of 0, or one so large that a removal would raise billions of
    // messages, is refused.
    const uint32_t refused = StateProtocolErrorCount(208);
    ChCliKnownSkillsAddCopy(71, 0);
    ChCliKnownSkillsAddCopy(71, 0xFFFFFFFFu);
    EXPECT_EQ(StateProtocolErrorCount(208), refused + 2);
    const uint32_t refused209 = StateProtocolErrorCount(209);
    // The limit is 1024 copies: 1025 is refused here and leaves the skill unknown, while exactly
    // 1024 is accepted below.
    ChCliKnownSkillsSetCount(71, 1025);
    EXPECT_EQ(StateProtocolErrorCount(209), refused209 + 1);
    EXPECT_EQ(ChCliKnownSkillsCount(71), 0u);
    ChCliKnownSkillsAddCopy(71, 1024);
    EXPECT_EQ(ChCliKnownSkillsCount(71), 1024u);
}

TEST_F(ChCliSkillTest, AReplacementRenamesTheOwnBarsCopies)
{
    // The replacement works on the bar of the player's own character, so kAgent is created as that
    // character before anything else.
    c->ownPlayer = 2;
    CChCliChar* own = ChCliCharCreate(c, kAgent, 0x30000002);
    ChCliCharOnCreated(c, own);
    ChCliKnownSkillsAddCopy(300, 3);
    ChCliKnownSkillsAddCopy(400, 1);
    SetBar({300, 300, 300, 12}, {0, 1, 2, 0});

    // Outside the limits: refused, nothing changes.
    struct Case {
        uint32_t skill, oldSkill, copy;
    };
    const uint32_t before = StateProtocolErrorCount(202);
    // In order: a skill replaced by itself, copy 3 when only 0 to 2 exist, a new skill that is
    // already known, and an old skill that is not known.
    for (const Case& k : {Case{300, 300, 0}, Case{310, 300, 3}, Case{400, 300, 0}, Case{310, 301, 0}})
        EXPECT_EQ(ChCliKnownSkillsReplace(k.skill, k.oldSkill, k.copy), 0u);
    EXPECT_EQ(StateProtocolErrorCount(202), before + 4);
    EXPECT_EQ(ChCliKnownSkillsCount(300), 3u);

    recorder.messages.clear();
    // Copy 1 of 300 becomes copy 0 of 310. Copy numbers stay without gaps, so the old copy 2 in
    // slot 2 is renumbered to 1, while copy 0 in slot 0 is untouched.
    EXPECT_EQ(ChCliKnownSkillsReplace(310, 300, 1), 1u);
    EXPECT_EQ(ChCliKnownSkillsCount(300), 2u);
    EXPECT_EQ(ChCliKnownSkillsCount(310), 1u);
    EXPECT_EQ(Slot(0).skill, 300u);
    EXPECT_EQ(Slot(0).copy, 0u);
    EXPECT_EQ(Slot(1).skill, 310u);
    EXPECT_EQ(Slot(1).copy, 0u);
    EXPECT_EQ(Slot(2).skill, 300u);
    EXPECT_EQ(Slot(2).copy, 1u);
    // The whole renaming raises one bar message, after the added and removed copies have been
    // reported.
    EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{UI_MSG_SKILL_COPY_ADDED, UI_MSG_SKILL_COPY_REMOVED,
                                                     UI_MSG_SKILL_BAR}));
    EXPECT_EQ(recorder.messages[0].words, (std::vector<uint32_t>{310, 0, 0xFFFFFFFFu}));
    EXPECT_EQ(recorder.messages[1].words, (std::vector<uint32_t>{300, 1}));
    EXPECT_EQ(recorder.messages[2].words, std::vector<uint32_t>{kAgent});

    // The last copy: the old skill is no longer known.
    ChCliKnownSkillsReplace(410, 400, 0);
    EXPECT_EQ(ChCliKnownSkillsCount(400), 0u);
}

TEST_F(ChCliSkillTest, EffectsArePreloadedInACombatInstance)
{
    const uint32_t skill = FindSkill([](const ConstSkillRecord& r) {
        // The effect id is checked against the table size before the lookup. The skill needs an
        // effect with a file, or there would be nothing to preload.
        for (uint32_t e : r.effects)
            if (e < CONST_EFFECT_COUNT && ConstGetEffect(e)->file != 0)
                return true;
        return false;
    });
    SetBar({skill});
    ChCliSkillSlotSet(kAgent, 1, skill, 0);
    EXPECT_TRUE(g_stateKit.preloaded.empty());
    g_stateKit.instanceType = 1;
    SetBar({skill});
    const size_t once = g_stateKit.preloaded.size();
    EXPECT_GT(once, 0u);
    ChCliSkillSlotSet(kAgent, 1, skill, 0);
    // Setting the slot asks for the same effects again; the store does not skip those it has
    // already requested.
    EXPECT_EQ(g_stateKit.preloaded.size(), 2 * once);
    const uint32_t refused = StateProtocolErrorCount(205);
    ChCliSkillSlotSet(kAgent, 8, skill, 0);
    EXPECT_EQ(StateProtocolErrorCount(205), refused + 1);
}

} // namespace
