// The character client's requests: their preconditions, what they send
// through the character group's builders and what they change first.
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/Tests/ChCliKit.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include "Products/Kv/Text/ConstSkill.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// The fixture gives a test a fresh kit and an own character at agent 21, then compares the
// requests it makes with the text left in g_stateKit.calls by the fake senders. A test arranges
// kit fields such as instanceType, active and path, or the character's status flags, calls a
// CharCli function and reads the result through Sent(). Because Sent() also empties the record,
// successive checks within one test don't see each other's calls. Calls other than sends share
// that record, so they must be looked up before Sent() runs.
class CharCliRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kit is reset before the character is built and its calls are cleared again at the
        // end, so whatever creation records can't show up in a test's first check.
        g_stateKit.Reset();
        c->ownPlayer = 4;
        own = ChCliCharCreate(c, 21, 0x30000004);
        // Tests such as WalkingsStopAndMovingTest use the own character without assigning
        // c->ownChar, so it has to be in place once this sequence is done.
        ChCliCharOnCreated(c, own);
        g_stateKit.agentInfo[21] = {CHCLI_AGENT_TYPE, own};
        g_stateKit.calls.clear();
    }
    void TearDown() override { ChCliCharDestroy(c, own); }
    // The recorded calls of the senders, taken out of the kit.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> sent;
        // rfind with position 0 can only match at the start, which makes this a prefix test.
        // Entries such as "AgTrackRelease(21)" are skipped here, yet the clear below drops them
        // too.
        for (const std::string& call : g_stateKit.calls)
            if (call.rfind("CharMsgSend", 0) == 0)
                sent.push_back(call);
        g_stateKit.calls.clear();
        return sent;
    }
    // Members are initialised in declaration order, so state is constructed before
    // ChCliGetContext() is called for c. Keep the two in this order.
    CStateContext state;
    ChCliContext* c = ChCliGetContext();
    CChCliChar* own = nullptr;
};

using Strings = std::vector<std::string>;

// Each row runs in six situations, two instance types times three states of the own character, and
// must send its text exactly where its preconditions hold and nothing elsewhere.
TEST_F(CharCliRequestTest, Preconditions)
{
    struct Case {
        const char* what;
        std::function<void()> request;
        const char* sent;         // with every precondition met
        bool needsOwn;            // an own character
        // This implies needsOwn: the check for it passes only in state 0, so the state without an
        // own character is refused as well.
        bool needsStanding;       // a standing own character
        int instance;             // -1: any instance type
    };
    // The expected texts follow the fakes' recording rules. "guild" shows the lengths 4 and 3 of
    // its two texts, "prefs" the size 2 and only the first byte 7. In "69 flag" the second
    // argument 5 arrives as 1, so a non-zero flag is reduced to 1 before it is sent.
    const Case cases[] = {
        {"add hero", [] { CharCliSendAddHero(5); }, "CharMsgSend22(5)", false, false, 0},
        {"kick all", [] { CharCliSendKickHero(38); }, "CharMsgSend23(38)", false, false, 0},
        {"ping", [] { CharCliSendCompassPing(9, 3, 4, 1); }, "CharMsgSend18(9,3,4,1)", false, false, 1},
        {"core 0", [] { CharCliSendCoreAction0(9, 1); }, "CharMsgSend31(9,1)", true, false, 1},
        {"37", [] { CharCliSendRequest37(2, 1); }, "CharMsgSend37(2,1)", false, false, 1},
        {"33", [] { CharCliSendRequest33(); }, "CharMsgSend33()", true, true, -1},
        {"34", [] { CharCliSendRequest34(6); }, "CharMsgSend34(6)", true, false, -1},
        {"interact", [] { CharCliSendInteract(9); }, "CharMsgSend44(9)", true, true, -1},
        {"52", [] { CharCliSendRequest52(0x0A000007); }, "CharMsgSend52(167772167)", true, true, -1},
        {"guild", [] { CharCliSendGuildRegister(1, u"Name", u"TAG"); }, "CharMsgSend47(1,4,3)", true, true, -1},
        {"prefs", [] { const uint8_t b[2] = {7, 8}; CharCliSendPrefsBlock(2, b); }, "CharMsgSend62(2,7)", true, false, -1},
        {"ai mode", [] { CharCliSendSetAiMode(9, 2); }, "CharMsgSend13(9,2)", false, false, -1},
        {"24", [] { CharCliSendRequest24(3); }, "CharMsgSend24(3)", false, false, -1},
        {"equip", [] { CharCliSendRequest41(7); }, "CharMsgSend41(7)", false, false, -1},
        {"hero equip", [] { CharCliSendRequest42(9, 7); }, "CharMsgSend42(9,7)", false, false, -1},
        {"45", [] { const uint32_t v[2] = {5, 6}; CharCliSendRequest45(1, 0, 2, v); }, "CharMsgSend45(1,0,2,5,6)", true, true, -1},
        {"69 flag", [] { const uint32_t v[1] = {8}; CharCliSendRequest69(12, 5, 2, 1, v, 3, 0, nullptr); },
         "CharMsgSend69(12,1,2,1,8,3,0)", true, true, -1},
    };
    for (const Case& k : cases) {
        for (const int instance : {0, 1}) {
            for (const int state : {0, 1, 2}) {  // standing, down, no own character
                g_stateKit.instanceType = static_cast<uint32_t>(instance);
                own->statusFlags = state == 1 ? uint32_t{CHCLI_STATUS_CANNOT_ACT} : 0u;
                c->ownChar = state == 2 ? nullptr : own;
                // "core 0" needs an own character and instance 1, so it is sent standing or down
                // there, in two of its six runs. "33" needs a standing character in either
                // instance, which is also two of six.
                const bool go = (k.instance < 0 || k.instance == instance) && !(k.needsOwn && state == 2) &&
                                !(k.needsStanding && state != 0);
                k.request();
                EXPECT_EQ(Sent(), go ? Strings{k.sent} : Strings{})
                    << k.what << ", instance " << instance << ", state " << state;
            }
        }
    }
    c->ownChar = own;
}

// A quantity list that matches what the items already hold is left out. With no quantity list
// remaining the request goes through sender 67, otherwise through 70.
TEST_F(CharCliRequestTest, TransactionDropsAnUnchangedFirstList)
{
    // The last arguments, 3 and 5, are the held quantities that the array same repeats. In fewer
    // the second item asks for 2 of 5, so that list has to be sent.
    ItKitInfo(343, 60, 0x80000000u | 5000, 0, 0, 3);
    ItKitInfo(343, 61, 0x80000000u | 5000, 0, 0, 5);
    const uint32_t items[] = {60, 61};
    const uint32_t other[] = {70, 71, 72};
    const uint8_t same[] = {3, 5};
    const uint8_t fewer[] = {3, 2};
    CharCliSendTransaction(11, 100, 2, items, same, 0, 0, nullptr, nullptr);
    EXPECT_EQ(Sent(), Strings{"CharMsgSend67(11,100,2,60,61,0,0)"});
    CharCliSendTransaction(11, 100, 2, items, fewer, 7, 3, other, nullptr);
    EXPECT_EQ(Sent(), Strings{"CharMsgSend70(11,100,2,60,61,3,2,7,3,70,71,72,-)"});
    const uint8_t q2[] = {1, 4, 1};
    // The first list equals the held quantities and is recorded as "-", but q2 is still there, so
    // sender 70 is used rather than 67.
    CharCliSendTransaction(1, 0, 2, items, same, 7, 3, other, q2);
    EXPECT_EQ(Sent(), Strings{"CharMsgSend70(1,0,2,60,61,-,7,3,70,71,72,1,4,1)"});
    own->statusFlags = CHCLI_STATUS_CANNOT_ACT;
    CharCliSendTransaction(1, 0, 2, items, same, 0, 0, nullptr, nullptr);
    EXPECT_EQ(Sent(), Strings{});
}

// A report goes out when the position differs enough from the last one sent, or when the plane
// changes. Repeating it on the spot sends nothing.
TEST_F(CharCliRequestTest, PositionReportOnlyAfterMovement)
{
    g_stateKit.active[21] = AgPoint{10, 20, 1, 0};
    CharCliSendPositionReport();
    CharCliSendPositionReport();
    // This moves the agent by 0.5 and 0.9 on the same plane, too little for a report. steering.x
    // staying at 10 shows that a skipped report doesn't move the point later ones are measured
    // from.
    g_stateKit.active[21] = AgPoint{10.5f, 20.9f, 1, 0};
    CharCliSendPositionReport();
    EXPECT_EQ(Sent(), Strings{"CharMsgSend64(10,20,1)"});
    EXPECT_EQ(c->steering.x, 10.0f);
    // The coordinates are unchanged and only the plane goes from 1 to 2, which is enough. The
    // record shows 11 and 21 because the fake rounds 10.5 and 20.9.
    g_stateKit.active[21] = AgPoint{10.5f, 20.9f, 2, 0};
    CharCliSendPositionReport();
    g_stateKit.active[21] = AgPoint{12, 20.9f, 2, 0};
    CharCliSendPositionReport();
    EXPECT_EQ(Sent(), (Strings{"CharMsgSend64(11,21,2)", "CharMsgSend64(12,21,2)"}));
}

TEST_F(CharCliRequestTest, WalkingsStopAndMovingTest)
{
    // The stop's re-send follows the position report's rule.
    g_stateKit.active[21] = AgPoint{10, 20, 1, 0};
    CharCliSyncActionPosition();
    CharCliSyncActionPosition();
    EXPECT_EQ(Sent(), Strings{"CharMsgSend64(10,20,1)"});
    // Moving: a non-zero velocity, or legs of a click move still to walk.
    EXPECT_EQ(CharCliIsPlayerMoving(), 0u);
    g_stateKit.velocity[21] = {0, -3};
    EXPECT_EQ(CharCliIsPlayerMoving(), 1u);
    g_stateKit.velocity[21] = {0, 0};
    // The velocity is back to zero, so the answer 1 can only come from this remaining leg. It
    // stays set when ownChar is nulled below, which shows that without an own character the answer
    // is 0 whatever is left to walk.
    own->way[0] = AgPoint{50, 60, 1, 0};
    EXPECT_EQ(CharCliIsPlayerMoving(), 1u);
    c->ownChar = nullptr;
    EXPECT_EQ(CharCliIsPlayerMoving(), 0u);
    c->ownChar = own;
}

// The rectangle is half open: 1e6 itself is already outside, while -999999 is inside. A point
// outside on either axis is dropped, not clamped to the edge.
TEST_F(CharCliRequestTest, MovesStayInsideTheMap)
{
    // The kit's map rectangle is [-1e6, 1e6) on both axes.
    CharCliSendMoveToPoint(1e6f, 0, 0);
    CharCliSendMoveToPoint(0, -1e6f - 100, 0);
    EXPECT_EQ(Sent(), Strings{});
    CharCliSendMoveToPoint(-999999, 5, 3);
    // The fake records coordinates as unsigned 64-bit numbers, so -999999 appears as 2^64 -
    // 999999. The expected text makes the same conversion.
    EXPECT_EQ(Sent(), Strings{"CharMsgSend65(" + std::to_string(static_cast<uint64_t>(-999999LL)) + ",5,3)"});
    CharCliSendWalkToPoint(1e6f, 5, 0);
    EXPECT_EQ(Sent(), Strings{});
}

// The kind depends on the signs of a and c together, and the table covers all nine pairs. For c of
// -1, 0 and 1, a = 1 gives 2, 1, 3, a = 0 gives 7, 1, 8 and a = -1 gives 5, 4, 6. With both zero
// the kind is 1, the same as for a = 1 alone.
TEST_F(CharCliRequestTest, MoveKeysKinds)
{
    g_stateKit.active[21] = AgPoint{10, 20, 1, 0};
    const float direction[2] = {1, 0};
    struct Case {
        int32_t a;
        int32_t c;
        uint32_t kind;
    };
    const Case cases[] = {{1, -1, 2}, {1, 0, 1}, {1, 1, 3}, {0, -1, 7}, {0, 0, 1},
                          {0, 1, 8},  {-1, -1, 5}, {-1, 0, 4}, {-1, 1, 6}};
    for (const Case& k : cases) {
        CharCliSendMoveKeys(direction, k.a, 3, k.c, true);
        // The part "3,0" is the direction (1,0) at the length 3 passed as third argument. It is
        // the same for every row, so a and c affect the kind but not the vector.
        EXPECT_EQ(Sent(), Strings{"CharMsgSend54(10,20,1,3,0," + std::to_string(k.kind) + ")"}) << k.a << " " << k.c;
    }
    // With the last argument false the same keys produce no message.
    CharCliSendMoveKeys(direction, 1, 3, 0, false);
    EXPECT_EQ(Sent(), Strings{});
}

// The fake shows a point as one number, y in the upper 16 bits and x in the lower. (3,-2) becomes
// 0xFFFE0003 and (-1,7) becomes 0x0007FFFF, which proves that negative coordinates keep their sign
// without spilling into the other half.
TEST_F(CharCliRequestTest, CompassDrawingPacksPoints)
{
    const int16_t points[2][2] = {{3, -2}, {-1, 7}};
    CharCliSendCompassDrawing(4, 2, points);
    EXPECT_EQ(Sent(), Strings{"CharMsgSend36(4,2," + std::to_string(0xFFFE0003u) + "," + std::to_string(0x0007FFFFu) + ")"});
}

TEST_F(CharCliRequestTest, VoteAboveFiveSendsNothing)
{
    CharCliSendVote(u"yes", 6);
    // The largest unsigned value, which is also what -1 turns into, must be refused like 6. The
    // limit itself, 5, is still sent.
    CharCliSendVote(u"yes", 0xFFFFFFFFu);
    EXPECT_EQ(Sent(), Strings{});
    CharCliSendVote(u"yes", 5);
    EXPECT_EQ(Sent(), Strings{"CharMsgSend90(3,5)"});
}

// Quest 3 keeps its default marker, quest 8 has one with a map. Selecting 3 sends 12 with a second
// value of 1 and tells the UI nothing; selecting 8 sends 0 there and raises the marker message at
// once from the stored data.
TEST_F(CharCliRequestTest, ActiveQuest)
{
    CChCliRecorder recorder;
    c->quests.resize(2);
    c->quests[0].id = 3;
    c->quests[1].id = 8;
    c->quests[1].marker = ChCliPlace{5, 6, 2, 0};
    c->quests[1].map = 44;
    CharCliSetActiveQuest(3);
    EXPECT_EQ(c->activeQuest, 3u);
    EXPECT_TRUE(recorder.msgs.empty());
    CharCliSetActiveQuest(8);
    ASSERT_EQ(recorder.Ids(), std::vector<uint32_t>{UI_MSG_QUEST_MARKER});
    EXPECT_EQ(recorder.Of(UI_MSG_QUEST_MARKER)[0].words[0], 8u);
    EXPECT_EQ(recorder.Of(UI_MSG_QUEST_MARKER)[0].words[5], 44u);
    CharCliClearActiveQuest();
    // Cleared is stored as all bits set, not as 0.
    EXPECT_EQ(c->activeQuest, 0xFFFFFFFFu);
    EXPECT_EQ(recorder.Ids().back(), UI_MSG_ACTIVE_QUEST_CLEARED);
    EXPECT_EQ(Sent(), (Strings{"CharMsgSend12(3,1)", "CharMsgSend12(8,0)", "CharMsgSend11()"}));
}

// The first skill whose record passes test.
uint32_t FindSkill(const std::function<bool(const ConstSkillRecord&)>& test)
{
    // The search starts at 1, so id 0 is never returned.
    for (uint32_t id = 1; id < CONST_SKILL_COUNT; ++id)
        if (test(*ConstGetSkill(id)))
            return id;
    // ADD_FAILURE marks the test as failed but lets it run on. Returning 1 keeps the result usable
    // as a table index for the caller.
    ADD_FAILURE() << "no such skill in the tables";
    return 1;
}

// A skill flagged to use its link is replaced by that link, but only in values starting with 0x10
// or 0x0A. The other rows must pass through unchanged, including a number beyond the skill table,
// which can't be looked up.
TEST_F(CharCliRequestTest, Request52SendsTheLinkedSkill)
{
    const auto linked = [](const ConstSkillRecord& r) {
        return (r.flags & CONST_SKILL_FLAG_USE_LINKED) != 0 && r.linked < CONST_SKILL_COUNT;
    };
    const uint32_t skill = FindSkill(linked);
    const uint32_t link = ConstGetSkill(skill)->linked;
    // If the link were the skill itself, a missing replacement would go unnoticed.
    ASSERT_NE(link, skill);
    const uint32_t plain = FindSkill([](const ConstSkillRecord& r) { return (r.flags & CONST_SKILL_FLAG_USE_LINKED) == 0; });
    struct Case {
        uint32_t value;
        uint32_t sent;
    };
    const Case cases[] = {
        {0x10000000 + skill, 0x10000000 + link},  // unlock skill
        {0x0A000000 | skill, 0x0A000000 | link},  // learn skill
        {0x10000000 + plain, 0x10000000 + plain}, // a skill without the flag
        {0x10000000 | 3u << 16, 0x10000000 | 3u << 16},  // unlock by code
        {0x0F000000 | skill, 0x0F000000 | skill},  // unlock item
        {0x0E000000 | 5, 0x0E000000 | 5},          // unlock hero
        {0x0A000000 | 0xFFFFFF, 0x0A000000 | 0xFFFFFF},  // beyond the skill table
    };
    for (const Case& k : cases) {
        CharCliSendRequest52(k.value);
        EXPECT_EQ(Sent(), Strings{"CharMsgSend52(" + std::to_string(k.sent) + ")"}) << std::hex << k.value;
    }
    // Constants whose flag asks for the link but name none keep the skill.
    for (uint32_t id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkillRecord& r = *ConstGetSkill(id);
        // The first skill that matches is enough, hence the break.
        if ((r.flags & CONST_SKILL_FLAG_USE_LINKED) != 0 && r.linked == CONST_SKILL_NONE) {
            CharCliSendRequest52(0x0A000000 | id);
            EXPECT_EQ(Sent(), Strings{"CharMsgSend52(" + std::to_string(0x0A000000 | id) + ")"});
            break;
        }
    }
}

// Both ways of starting a local move are tried with nothing held and with agent 21 held. The
// agent's own tracking is released either way, the release of all tracking happens only when
// nothing is held.
TEST_F(CharCliRequestTest, RefusedMoveReleasesTrackingUnlessHeld)
{
    // The kit's empty route refuses every local move.
    g_stateKit.active[21] = AgPoint{10, 20, 1, 0};
    const float direction[2] = {1, 0};
    const std::function<void()> moves[] = {[&] { CharCliSendMoveKeys(direction, 1, 1, 0, false); },
                                           [] { CharCliSendWalkToPoint(500, 20, 1); }};
    for (const auto& move : moves) {
        for (const uint32_t held : {0u, 21u}) {
            g_stateKit.trackHeld = held;
            g_stateKit.calls.clear();
            move();
            // The record is read directly because Sent() would filter these entries out and clear
            // them.
            const auto& calls = g_stateKit.calls;
            EXPECT_NE(std::find(calls.begin(), calls.end(), "AgTrackRelease(21)"), calls.end());
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "AgTrackReleaseAll()"), held == 0 ? 1 : 0) << held;
        }
    }
    // A move the route accepts releases nothing.
    g_stateKit.trackHeld = 0;
    // A route of two points is enough for the walk to be accepted, and it then shows up as one
    // entry in moves.
    g_stateKit.path = {AgPoint{10, 20, 1, 0}, AgPoint{200, 20, 1, 0}};
    g_stateKit.calls.clear();
    CharCliSendWalkToPoint(200, 20, 1);
    EXPECT_EQ(std::count(g_stateKit.calls.begin(), g_stateKit.calls.end(), "AgTrackReleaseAll()"), 0);
    EXPECT_EQ(g_stateKit.moves.size(), 1u);
}

TEST_F(CharCliRequestTest, OwnDirectionAndAttributeForwarders)
{
    const float east[2] = {1, 0};
    const float north[2] = {0, 1};
    own->statusFlags = CHCLI_STATUS_CANNOT_ACT;
    CharCliSetOwnDirection(north);
    // A character that can't act ignores the new direction, so steer is still at zero here.
    EXPECT_EQ(own->steer[1], 0.0f);
    own->statusFlags = 0;
    // Cleared so that the steering bit checked below must come from the two calls that follow. The
    // second direction replaces the first instead of adding to it, giving (0,1).
    own->timerBits = 0;
    CharCliSetOwnDirection(east);
    CharCliSetOwnDirection(north);
    EXPECT_EQ(own->steer[0], 0.0f);
    EXPECT_EQ(own->steer[1], 1.0f);
    EXPECT_NE(own->timerBits & CHCLI_TIMER_STEER, 0u);  // the steering turn follows

    ChCliAttribCreate(21, 10, 0);
    const uint32_t attributes[2] = {3, 4};
    const uint32_t levels[2] = {5, 6};
    g_stateKit.calls.clear();
    CharCliSetAttributes(21, 2, attributes, levels);
    // The attributes come first as a block and then the levels, not as pairs.
    EXPECT_EQ(Sent(), Strings{"CharMsgSend8(21,2,3,4,5,6)"});
}

// The skill's type picks the sender, 32 for type 14 and 63 for the other sendable rows, while
// types 0 and 17 and an id beyond the table send nothing. Types 14 and 4 also stop the character
// first, visible as a tracking release.
TEST_F(CharCliRequestTest, UseSkill)
{
    const auto ofType = [](uint32_t type) {
        // Skills with flag 0x800000 are left out here because that flag gets a row of its own,
        // keep, which must send without stopping.
        return FindSkill([type](const ConstSkillRecord& r) { return r.type == type && (r.flags & 0x800000) == 0; });
    };
    struct Case {
        uint32_t skill;
        const char* sent;  // with skill and copy 2, target 30, flag 1
        bool stops;
    };
    const uint32_t type14 = ofType(14), type4 = ofType(4), type3 = ofType(3), type20 = ofType(20);
    const uint32_t type15 = ofType(15), type16 = ofType(16);
    const uint32_t keep = FindSkill([](const ConstSkillRecord& r) {
        return r.type != 0 && r.type != 17 && r.type != 14 && (r.flags & 0x800000) != 0;
    });
    const Case cases[] = {
        {type14, "CharMsgSend32", true}, {type4, "CharMsgSend63", true},  {type3, "CharMsgSend63", false},
        {type20, "CharMsgSend63", false}, {keep, "CharMsgSend63", false}, {ofType(0), nullptr, false},
        {type15, "CharMsgSend63", false}, {type16, "CharMsgSend63", false},
        {ofType(17), nullptr, false},     {CONST_SKILL_COUNT + 5, nullptr, false},
    };
    g_stateKit.instanceType = 1;
    for (const Case& k : cases) {
        // A new bar for each case means waiting starts out empty and can only hold what this one
        // request adds.
        c->skillBars.clear();
        ChCliSkillBar bar;
        bar.agent = 21;
        bar.slots[3] = ChCliSkillSlot{0, 0, 0, k.skill, 2};
        c->skillBars.push_back(bar);
        g_stateKit.calls.clear();
        CharCliSendUseSkill(21, 3, 30, 1);
        const bool stopped = std::count(g_stateKit.calls.begin(), g_stateKit.calls.end(), "AgTrackRelease(21)") != 0;
        EXPECT_EQ(stopped, k.stops) << k.skill;
        EXPECT_EQ(Sent(), k.sent != nullptr ? Strings{std::string(k.sent) + "(" + std::to_string(k.skill) + ",2,30,1)"}
                                            : Strings{})
            << k.skill;
        // The key holds the skill above the low 16 bits and the copy within them: skill 10 with
        // copy 2 gives 655362. A request that isn't sent must not leave an entry.
        const std::vector<ChCliSkillWait> expected =
            k.sent != nullptr ? std::vector<ChCliSkillWait>{{k.skill * 65536 + 2, 1}} : std::vector<ChCliSkillWait>{};
        // This has to be an ASSERT, since the next check indexes waiting[0].
        ASSERT_EQ(c->skillBars[0].waiting.size(), expected.size()) << k.skill;
        if (!expected.empty()) {
            EXPECT_EQ(c->skillBars[0].waiting[0].key, expected[0].key);
        }
    }
    // Not in a combat instance, a down own character, a recharging slot or an
    // empty one: nothing.
    c->skillBars[0].slots[3] = ChCliSkillSlot{0, 0, 0, type4, 2};
    g_stateKit.instanceType = 0;
    CharCliSendUseSkill(21, 3, 30, 1);
    g_stateKit.instanceType = 1;
    own->statusFlags = CHCLI_STATUS_CANNOT_ACT;
    CharCliSendUseSkill(21, 3, 30, 1);
    own->statusFlags = 0;
    c->skillBars[0].slots[3].rechargeEnd = 0xFFFFFFFFu;
    CharCliSendUseSkill(21, 3, 30, 1);
    CharCliSendUseSkill(21, 4, 30, 1);
    EXPECT_EQ(Sent(), Strings{});
    EXPECT_TRUE(c->skillBars[0].waiting.empty());
}

} // namespace
