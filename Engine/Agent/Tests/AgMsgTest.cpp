// The agent messages' handlers on the real agent tables: creation with its
// rebased end times, the effect of every message on the server and the view
// copy, the clock messages, and the server data that is dropped with one log
// line and no change.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgMusic.h"
#include "Engine/Agent/Tests/AgTestKit.h"

namespace {

// Feeds receive records, a message code followed by 32-bit slots, to the agent message handlers
// and compares the server copy, the view copy, both clocks, the log and the notifications with
// what each message should do. Message 19 advances the server clock and 20 sets both clocks, while
// 21 creates an agent from end times given in server time. A refused message still returns 1, so a
// refusal shows only as a log line and unchanged tables. The log lines gather in g_log through a
// sink that the fixture installs, and tests clear it before the step they measure.
std::vector<std::string> g_log;

// The log sink. It has to be a plain function, so it writes to the file's g_log. Trailing line
// ends are cut, which lets one log call count as one entry.
void KeepLine(int32_t, const char16_t* text)
{
    std::string line;
    // Keeps the low byte of each character, which is enough for the ASCII text the tests search
    // for.
    for (const char16_t* c = text; *c; ++c) line.push_back(static_cast<char>(*c));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    g_log.push_back(line);
}

// Packs a float into a message slot by its bits, not its value: B(1.0f) is 0x3F800000. A plain
// conversion would give 1 and be read back as a tiny number.
uint32_t B(float f)
{
    return std::bit_cast<uint32_t>(f);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// A receive record: the code, then the slots.
using Rec = std::vector<uint32_t>;

// Returns the handler's result. It is 1 for a message that was carried out and also for one
// dropped over bad data, so callers have to look at the log or the tables to tell them apart.
uint32_t Handle(const Rec& r)
{
    return AgTestHandle(r);
}

// Message 21's fields.
struct Create {
    // The defaults describe a valid standing agent, so a test sets only the fields it is about.
    uint32_t id = 5, typeWord = 77, type = 1, flags = 0;
    float x = 1000, y = 2000;
    uint32_t plane = 3;
    float fx = 1, fy = 0;
    uint32_t mode = 0;
    float speed = 100, factor = 1, radius = 20;
    uint32_t allegiance = 0x0101;
    float inner = 10;
    // The end times are in server time, and 0 means no move or no turn. A test that wants a moving
    // agent has to set moveEnd, or the velocity, target and leg fields below are ignored.
    uint32_t moveEnd = 0, turnEnd = 0, stateTime = 0, detours = 0;
    // An infinite coordinate stands for an unset point. The target is where the move finally ends,
    // and lx and ly further down are the end of the current leg.
    float vx = 0, vy = 0, tx = kInf, ty = kInf;
    uint32_t tplane = 0, targetAgent = 0;
    float lx = kInf, ly = kInf;
    uint32_t lplane = 0;

    // Lays the fields out in the slot order of message 21, 29 slots with the code. The position in
    // the list is the only thing that identifies a field, so the order must match the handler's.
    Rec Record() const
    {
        return {21,      id,      typeWord, type,      flags,     B(x),  B(y),      plane,  B(fx),  B(fy),
                mode,    B(speed), B(factor), B(radius), allegiance, B(inner), moveEnd, turnEnd, stateTime, detours,
                B(vx),   B(vy),   B(tx),     B(ty),     tplane,    targetAgent, B(lx), B(ly), lplane};
    }
};

class AgMsgTest : public AgTest {
protected:
    void SetUp() override
    {
        AgTest::SetUp();
        // g_log outlives a single test, so lines of an earlier one have to go before the sink is
        // added.
        g_log.clear();
        LogAddSink(KeepLine);
    }
    void TearDown() override
    {
        // The sink goes first, so nothing logged while the base fixture shuts down is collected.
        LogRemoveSink(KeepLine);
        AgTest::TearDown();
    }
    // Every value of both tables and both clocks, to show that nothing changed.
    std::string Snapshot() const
    {
        // The state is compared as text, which lets a failed check print both versions. A field
        // that is not written here is not covered by the comparison.
        std::ostringstream out;
        for (uint32_t table = 0; table < 2; ++table) {
            out << "clock " << mgr->tables[table].queue.clock << "\n";
            for (const CAgent* a : mgr->tables[table].agents) {
                // The agents table has empty places, which are skipped.
                if (!a) continue;
                out << a->id << " " << a->typeWord << " " << a->flags << " " << a->position.x << "," << a->position.y
                    << "," << a->position.plane << " v" << a->velocity[0] << "," << a->velocity[1] << " m"
                    << a->moveEnd << " t" << a->turnEnd << " f" << a->facing[0] << "," << a->facing[1] << " s"
                    << a->speed << "x" << a->speedFactor << " mode" << a->moveMode << " al" << a->allegiance
                    << " target" << a->finalTarget.x << "," << a->finalTarget.y << "\n";
            }
        }
        // The count covers delivered notifications, so a refused message that delivered something
        // would show up here too.
        out << "drift " << mgr->drift << " since " << mgr->sinceTick << " notified " << g_agRecorded.size();
        return out.str();
    }
};

TEST_F(AgMsgTest, CreationRebasesEndTimesPerTable)
{
    // The server clock leads the view's by 500 ms.
    Handle({19, 500});
    // A lead of 500 ms is small enough for the view to stay where it is, which gives the two
    // tables different clocks to rebase against.
    ASSERT_EQ(mgr->tables[0].queue.clock, 500u);
    ASSERT_EQ(mgr->tables[1].queue.clock, 0u);
    // A move that ends at server time 500 ends at view time 0, stored as 1;
    // on the server table it has ended and the agent stands at its leg end.
    Create c;
    c.moveEnd = 500;
    c.vx = 100;
    c.tx = c.lx = 1050;
    c.ty = c.ly = 2000;
    c.tplane = c.lplane = 3;
    Handle(c.Record());
    ASSERT_NE(View(5), nullptr);
    // The view end is 500 - 500 + 0 = 0. As 0 means standing, it is stored as 1.
    EXPECT_EQ(View(5)->moveEnd, 1u);
    // The end equals the server clock, so it is kept one millisecond ahead. The position is
    // already the leg end while the arrival is still to come.
    EXPECT_EQ(Server(5)->moveEnd, 501u);
    EXPECT_EQ(Server(5)->position.x, 1050.0f);
    // A later end keeps its distance to each clock.
    c.id = 6;
    // 2000 ms remain on the server clock of 500, which gives 0 + 2000 on the view. The turn's 900
    // leaves 400 in the same way.
    c.moveEnd = 2500;
    c.turnEnd = 900;
    Handle(c.Record());
    EXPECT_EQ(Server(6)->moveEnd, 2500u);
    EXPECT_EQ(View(6)->moveEnd, 2000u);
    EXPECT_EQ(Server(6)->turnEnd, 900u);
    EXPECT_EQ(View(6)->turnEnd, 400u);
    // The factory heard of both creations at once (the handler flushes).
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(g_log.empty());
}

TEST_F(AgMsgTest, CreationOfAStandingAgentIgnoresTheMoveFieldsAndMarksDetourLegs)
{
    // The second and third case differ only in the leg end. A leg that ends short of the final
    // target is what marks a detour.
    struct Case {
        const char* name;
        uint32_t moveEnd;
        float lx;          // leg end x (the final target is at 1500)
        bool moving;
        bool detourLeg;
    };
    const Case cases[] = {
        // Standing: fields 17-23 hold junk that would be refused otherwise.
        {"standing", 0, std::numeric_limits<float>::quiet_NaN(), false, false},
        {"straight", 3000, 1500, true, false},
        {"detour", 3000, 1200, true, true},
    };
    uint32_t id = 10;
    for (const Case& k : cases) {
        Create c;
        c.id = ++id;
        c.moveEnd = k.moveEnd;
        c.detours = 4;
        // NaN in a field that is read would get the message refused, so a standing agent that is
        // created without a log line shows that the field was skipped.
        c.vx = k.moving ? 100.0f : std::numeric_limits<float>::quiet_NaN();
        c.tx = 1500;
        c.ty = 2000;
        c.lx = k.lx;
        c.ly = 2000;
        c.targetAgent = 99;
        Handle(c.Record());
        // Both copies must agree. For the standing agent the detour count of 4 and the target
        // agent 99 are dropped and read as 0.
        for (CAgent* a : {Server(id), View(id)}) {
            ASSERT_NE(a, nullptr) << k.name;
            EXPECT_EQ(a->Moving(), k.moving) << k.name;
            EXPECT_EQ((a->flags & AG_FLAG_DETOUR_LEG) != 0, k.detourLeg) << k.name;
            EXPECT_EQ(a->detourCount, k.moving ? 4u : 0u) << k.name;
            EXPECT_EQ(a->targetAgent, k.moving ? 99u : 0u) << k.name;
            EXPECT_EQ(a->velocity[0], k.moving ? 100.0f : 0.0f) << k.name;
            EXPECT_EQ(AgPointIsSet(a->legEnd), k.moving) << k.name;
        }
    }
    EXPECT_TRUE(g_log.empty());
}

TEST_F(AgMsgTest, RefusedServerDataLogsOnceAndChangesNothing)
{
    // Agent 5 stands and agent 6 moves until 5000. The cases below rely on both, and as each
    // message is refused, the pair serves the whole table.
    Handle(Create{}.Record());
    Create moving;
    moving.id = 6;
    moving.moveEnd = 5000;
    moving.vx = 100;
    moving.tx = moving.lx = 1500;
    moving.ty = moving.ly = 2000;
    Handle(moving.Record());
    g_agRecorded.clear();
    // Builds a record that is valid for the free id 8 and then applies one edit, so that the
    // edited field is the reason for the refusal.
    const auto create = [](auto edit) {
        Create c;
        c.id = 8;
        edit(c);
        return c.Record();
    };
    struct Case {
        const char* name;
        Rec record;
        // Runs before the snapshot is taken, so what it changes is not blamed on the message.
        std::function<void()> before = nullptr;
    };
    const Case cases[] = {
        {"21 unset position", create([](Create& c) { c.x = c.y = kInf; })},
        {"21 outside the bounds", create([](Create& c) { c.x = 30000; })},
        {"21 NaN position", create([](Create& c) { c.y = std::numeric_limits<float>::quiet_NaN(); })},
        {"21 id 65536", create([](Create& c) { c.id = 65536; })},
        {"21 type without factory", create([](Create& c) { c.type = 4; })},
        {"21 type 9", create([](Create& c) { c.type = 9; })},
        {"21 id taken", create([](Create& c) { c.id = 5; })},
        {"21 speed factor 0", create([](Create& c) { c.factor = 0; })},
        {"21 NaN radius", create([](Create& c) { c.radius = std::numeric_limits<float>::quiet_NaN(); })},
        {"21 leg end outside", create([](Create& c) {
             // The end time must be set as well: with moveEnd 0 the agent would stand and its leg
             // end would not be looked at.
             c.moveEnd = 900;
             c.vx = 10;
             c.tx = c.lx = -5000;
             c.ty = c.ly = 0;
         })},
        {"19 negative step", {19, static_cast<uint32_t>(-5)}},
        {"20 with notifications queued", {20, 100}, [] { View(5)->SetAllegiance(7); }},
        // Agent 6 moves until 5000: a reset past its end would leave it
        // moving on the old clock (and backwards, far from its end).
        {"20 while an agent moves", {20, 100000}},
        {"20 back while an agent moves", {20, 0xFFFFF000u}},
        {"22 unknown agent", {22, 9}},
        {"24 unknown agent", {24, 9, 0}},
        {"25 unknown agent", {25, 9, 1}},
        {"26 unknown agent", {26, 9, B(0), B(1), 1}},
        {"26 NaN facing", {26, 5, B(std::numeric_limits<float>::quiet_NaN()), B(1), 1}},
        {"27 passable while moving", {27, 6, AG_FLAG_PASSABLE}},
        {"28 negative speed", {28, 5, B(-1)}},
        {"29 unknown agent", {29, 70000}},
        {"30 target outside", {30, 5, B(1000), B(-2000), 0, 0}},
        {"31 target outside", {31, 5, B(25000), B(1000), 0, 0, 6}},
        {"31 unknown agent", {31, 9, B(1000), B(1000), 0, 0, 6}},
        {"32 factor above 1", {32, 5, B(1.5f), 1}},
        {"32 mode 16", {32, 5, B(0.5f), 16}},
        {"33 position outside", {33, 5, B(1000), B(21025), 0}},
        {"35 rate 0", {35, 5, B(1), B(0)}},
        {"35 angle 4", {35, 5, B(4), B(1)}},
        {"36 unknown agent", {36, 9, 1}},
    };
    for (const Case& k : cases) {
        if (k.before) k.before();
        // Taken anew for each case, after its preparation, as that may alter an agent.
        const std::string before = Snapshot();
        g_log.clear();
        // Bad data is dropped, not treated as a failure of the handler, so the result is still 1.
        EXPECT_EQ(Handle(k.record), 1u) << k.name;
        EXPECT_EQ(g_log.size(), 1u) << k.name;
        EXPECT_EQ(Snapshot(), before) << k.name;
        // Delivers what a preparation step has queued. Otherwise the following time resets would
        // be refused for the queue and not for the moving agent.
        AgNotifyFlush();
    }
}

TEST_F(AgMsgTest, EveryMessageChangesTheCopiesItNames)
{
    struct Case {
        const char* name;
        Rec record;
        // Takes either copy, so one test serves for the server and for the view.
        std::function<bool(const CAgent*)> changed;  // is the message's change seen on this copy?
        // Whether the change is expected on each copy. Messages 30, 31 and 32 reach only the
        // server copy, and a false here is checked as firmly as a true.
        bool server;
        bool view;
    };
    const Case cases[] = {
        {"25 type word", {25, 5, 4242}, [](const CAgent* a) { return a->typeWord == 4242; }, true, true},
        {"26 facing", {26, 5, B(0), B(1), 1}, [](const CAgent* a) { return a->facing[1] == 1.0f; }, true, true},
        {"27 flags", {27, 5, 0x4}, [](const CAgent* a) { return (a->flags & 0x4) != 0; }, true, true},
        {"28 speed", {28, 5, B(250)}, [](const CAgent* a) { return a->speed == 250.0f; }, true, true},
        {"29 stop", {29, 6}, [](const CAgent* a) { return !a->Moving(); }, true, true},
        {"30 move", {30, 5, B(3000), B(2000), 3, 3}, [](const CAgent* a) { return a->finalTarget.x == 3000.0f; }, true,
         false},
        {"31 move to agent", {31, 5, B(3000), B(2500), 3, 3, 6},
         [](const CAgent* a) { return a->targetAgent == 6 && a->finalTarget.y == 2500.0f; }, true, false},
        {"32 speed factor", {32, 5, B(0.5f), 2},
         [](const CAgent* a) { return a->speedFactor == 0.5f && a->moveMode == 2; }, true, false},
        {"33 place", {33, 5, B(4000), B(4500), 2},
         [](const CAgent* a) { return a->position.x == 4000.0f && a->position.y == 4500.0f && a->position.plane == 2; },
         true, true},
        {"34 stop turn", {34, 7}, [](const CAgent* a) { return !a->Turning(); }, true, true},
        {"35 turn", {35, 5, B(1.0f), B(2.0f)}, [](const CAgent* a) { return a->Turning() && a->turnTarget == 1.0f; },
         true, true},
        {"36 allegiance", {36, 5, 0x0303}, [](const CAgent* a) { return a->allegiance == 0x0303u; }, true, true},
    };
    for (const Case& k : cases) {
        // Fresh agents: 5 standing, 6 moving, 7 turning.
        for (uint32_t id : {5u, 6u, 7u})
            if (Server(id)) Handle({22, id});
        // The removal above is complete once the handler returns. A leftover agent 5 would make
        // the creation below a refused duplicate.
        ASSERT_EQ(Server(5), nullptr);
        Handle(Create{}.Record());
        Create moving;
        moving.id = 6;
        // Counted from the current server clock, so the move is still running when the case's
        // message arrives.
        moving.moveEnd = mgr->tables[0].queue.clock + 5000;
        moving.vx = 100;
        moving.tx = moving.lx = 1500;
        moving.ty = moving.ly = 2000;
        Handle(moving.Record());
        Create turning;
        turning.id = 7;
        Handle(turning.Record());
        // 2 radians at 0.5 radians per second take 4000 ms, so agent 7 is still turning when
        // message 34 comes to stop it.
        Handle({35, 7, B(2.0f), B(0.5f)});
        g_log.clear();
        Handle(k.record);
        EXPECT_TRUE(g_log.empty()) << k.name;
        // Slot 1 holds the agent's id in each of these records.
        const uint32_t id = k.record[1];
        EXPECT_EQ(k.changed(Server(id)), k.server) << k.name;
        EXPECT_EQ(k.changed(View(id)), k.view) << k.name;
    }
}

TEST_F(AgMsgTest, ServerValueAndRemovalOfEveryAgent)
{
    for (uint32_t id : {5u, 6u, 7u}) {
        Create c;
        c.id = id;
        c.x = 1000.0f * id;
        Handle(c.Record());
    }
    g_agRecorded.clear();
    // The value is passed on as a notification of kind 2, with the named agent as both the agent
    // and the other.
    Handle({23, 6, 1234});
    ASSERT_EQ(g_agRecorded.size(), 1u);
    EXPECT_EQ(g_agRecorded[0].n.kind, 2u);
    EXPECT_EQ(g_agRecorded[0].n.agent, 6u);
    EXPECT_EQ(g_agRecorded[0].n.other, 6u);
    EXPECT_EQ(g_agRecorded[0].n.value, 1234u);
    // An id the table never held is no failure.
    g_log.clear();
    // Unlike the messages that log an unknown agent, this one ignores it silently, also for an id
    // beyond 65535.
    Handle({23, 40, 1});
    Handle({23, 70000, 1});
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_agRecorded.size(), 1u);
    // Id 0: every agent goes, without advancing a clock or delivering.
    Handle({19, 300});
    // The tick before has put the clocks at 300 and 0, so an unwanted advance or an alignment of
    // the two would be noticed.
    const uint32_t clocks[2] = {mgr->tables[0].queue.clock, mgr->tables[1].queue.clock};
    Handle({23, 0, 0});
    EXPECT_EQ(mgr->tables[0].queue.clock, clocks[0]);
    EXPECT_EQ(mgr->tables[1].queue.clock, clocks[1]);
    EXPECT_EQ(g_agRecorded.size(), 1u);
    for (uint32_t id : {5u, 6u, 7u}) {
        // The agents are only marked here. The objects stay until their removal is delivered, and
        // until then they have to be treated as inactive.
        ASSERT_NE(Server(id), nullptr);
        EXPECT_TRUE(Server(id)->flags & AG_FLAG_REMOVED);
        EXPECT_FALSE(AgIsActive(id));
    }
    // The next message delivers the removals, which delete the agents.
    Handle({19, 0});
    // A tick of 0 ms moves no clock but still delivers: the earlier value of kind 2 is followed by
    // one removal of kind 1 for each agent.
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{2, 1, 1, 1}));
    for (uint32_t id : {5u, 6u, 7u}) EXPECT_EQ(Server(id), nullptr);
}

TEST_F(AgMsgTest, PositionCheckComparesTheStoredValuesCode)
{
    Create c;
    c.x = 1234.5f;
    c.y = 678.25f;
    c.plane = 9;
    Handle(c.Record());
    Create moving = c;
    moving.id = 6;
    moving.moveEnd = 4000;
    moving.vx = 30.5f;
    moving.vy = -12.25f;
    moving.tx = moving.lx = 1500;
    moving.ty = moving.ly = 600;
    moving.tplane = moving.lplane = 9;
    Handle(moving.Record());
    // The code of the values as the server sent them (nothing has moved).
    const uint32_t code5 = B(1234.5f) ^ B(678.25f) ^ 9u ^ B(0.0f) ^ B(0.0f);
    const uint32_t code6 = B(1234.5f) ^ B(678.25f) ^ 9u ^ B(30.5f) ^ B(-12.25f);
    g_log.clear();
    Handle({24, 5, code5});
    Handle({24, 6, code6});
    EXPECT_TRUE(g_log.empty());
    // The two agents share position and plane, so agent 5's code differs from agent 6's by the
    // velocity alone. That is enough to be out of sync.
    Handle({24, 6, code5});
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("Agent 6 position out of sync with server"), std::string::npos) << g_log[0];
    AgDisableSyncWarning();
    g_log.clear();
    Handle({24, 6, code5});
    // Both codes are wrong, so the empty log shows that the warning is off for every agent and not
    // just for the one already reported.
    Handle({24, 5, 0});
    EXPECT_TRUE(g_log.empty());
}

TEST_F(AgMsgTest, TimeTicksMoveTheViewClockWhenItDriftsTooFar)
{
    // Both clocks start at 0 in each case, so the tick is also the server clock afterwards.
    struct Case {
        uint32_t viewLead;  // ms the view is ahead before the tick
        uint32_t tick;
        uint32_t viewAfter;  // the view clock afterwards, from 0 + lead
    };
    const Case cases[] = {
        {0, 1500, 1500},   // 1500 behind: jumps at once
        {0, 1000, 0},      // 1000 behind: the pacing catches up
        {0, 1001, 1001},
        {10000, 0, 10000},  // 10 s ahead: waits
        {10001, 0, 10001u + 2147483647u},  // further: every view timer fires
    };
    for (const Case& k : cases) {
        // Puts both clocks back to 0. The reset is accepted because no agent is moving at this
        // point.
        Handle({20, 0});
        AdvanceView(k.viewLead);
        Handle({19, k.tick});
        EXPECT_EQ(mgr->tables[0].queue.clock, k.tick);
        EXPECT_EQ(mgr->tables[1].queue.clock, k.viewAfter) << k.viewLead << " " << k.tick;
        EXPECT_EQ(mgr->sinceTick, 0u);
    }
    // A pending view timer fires when the view leads by more than 10 s.
    Handle({20, 0});
    Create moving;
    // At 0.01 units per second the single unit to x 1001 takes 100 seconds, so the move outlasts
    // the 20 second lead set up below.
    moving.moveEnd = 100000;
    moving.vx = 0.01f;
    moving.tx = moving.lx = 1001;
    moving.ty = moving.ly = 2000;
    moving.tplane = moving.lplane = 3;
    moving.flags = AG_FLAG_PASSABLE;
    Handle(moving.Record());
    g_agRecorded.clear();
    AdvanceView(20000);
    EXPECT_TRUE(View(5)->Moving());
    // The view leads by 20000 ms, over the limit of 10000, so its clock runs on by 2147483647 ms
    // and passes the end at 100000. The server clock stays at 0, which is why its copy still
    // moves.
    Handle({19, 0});
    EXPECT_FALSE(View(5)->Moving());
    EXPECT_TRUE(Server(5)->Moving());
    EXPECT_EQ(Kinds(), std::vector<uint32_t>{5});  // arrived
}

TEST_F(AgMsgTest, TimeResetSetsBothClocks)
{
    // Sets the clocks apart first, 700 against 0, so the reset has a drift to clear.
    Handle({19, 700});
    Handle({20, 0xFFFFFF00u});
    EXPECT_EQ(mgr->tables[0].queue.clock, 0xFFFFFF00u);
    EXPECT_EQ(mgr->tables[1].queue.clock, 0xFFFFFF00u);
    EXPECT_EQ(mgr->drift, 0);
    // Standing agents keep their place across a reset; a move after it runs
    // on the new clock.
    Handle(Create{}.Record());
    Handle({20, 5000});
    EXPECT_EQ(mgr->tables[0].queue.clock, 5000u);
    EXPECT_EQ(Server(5)->position.x, 1000.0f);
    Handle({30, 5, B(1100), B(2000), 3, 0});
    // 100 units at 100 units per second take 1000 ms from the new clock of 5000. The tick of 1000
    // below then reaches the end exactly.
    EXPECT_EQ(Server(5)->moveEnd, 6000u);
    Handle({19, 1000});
    EXPECT_FALSE(Server(5)->Moving());
    EXPECT_EQ(Server(5)->position.x, 1100.0f);
    EXPECT_TRUE(g_log.empty());
}

// Random message sequences with time resets, seeded: each message is
// handled or dropped with its log line, and after each one every copy that
// moves or turns ends at or after its table's clock (a motion the clock has
// passed unseen is what the copies' evaluation asserts on); a removal then
// finds each copy's place.
TEST_F(AgMsgTest, RandomSequencesWithTimeResetsKeepEveryMotionAheadOfItsClock)
{
    // So few ids make most messages meet an existing agent, while creations of a taken id and
    // messages to a missing one still occur.
    constexpr uint32_t kIds = 8;
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Draws straight from the generator, whose sequence the C++ standard fixes, and the braced
        // lists below evaluate left to right. A seed and a step number from a failure therefore
        // lead back to the same message.
        const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        const auto coord = [&] { return float(500 + pick(4000)); };
        const auto id = [&] { return 1 + pick(kIds); };
        for (uint32_t step = 0; step < 500; ++step) {
            Rec r;
            switch (pick(12)) {
            case 0: r = {19, pick(400)}; break;
            case 1: {
                // Forwards, backwards, or across the clock's wrap.
                const uint32_t clock = mgr->tables[0].queue.clock;
                // The third choice spans 256 ms on either side of the wrap, from 0xFFFFFF00 to
                // 0xFF.
                const uint32_t to[] = {clock + pick(20000), clock - pick(20000), 0xFFFFFF00u + pick(512)};
                r = {20, to[pick(3)]};
                break;
            }
            case 2: {
                Create c;
                c.id = id();
                c.x = coord();
                c.y = coord();
                c.plane = 0;
                if (pick(2) != 0) {
                    // Moving: its end around the server clock, ahead or past.
                    c.moveEnd = mgr->tables[0].queue.clock + pick(6000) - 1000;
                    c.vx = float(pick(200)) - 100;
                    c.tx = c.lx = coord();
                    c.ty = c.ly = coord();
                    c.tplane = c.lplane = 0;
                }
                // One creation in three also turns, whether or not it moves.
                if (pick(3) == 0) c.turnEnd = mgr->tables[0].queue.clock + pick(3000);
                r = c.Record();
                break;
            }
            case 3: r = {22, id()}; break;
            case 4: r = {30, id(), B(coord()), B(coord()), 0, 0}; break;
            // The target agent is drawn on its own, so it can be the mover itself or an id that
            // does not exist.
            case 5: r = {31, id(), B(coord()), B(coord()), 0, 0, id()}; break;
            case 6: r = {33, id(), B(coord()), B(coord()), 0}; break;
            // The angle runs from -3.00 to 2.99, within the half turn either way that message 35
            // accepts, and the rate from 0.5 to 4.4 radians per second.
            case 7: r = {35, id(), B(float(pick(600)) / 100 - 3), B(0.5f + float(pick(40)) / 10)}; break;
            case 8: r = {pick(2) != 0 ? 29u : 34u, id()}; break;
            case 9: r = {28, id(), B(float(pick(300)))}; break;
            case 10: r = {32, id(), B(0.25f + float(pick(75)) / 100), pick(4)}; break;
            // Lets time pass without a message. The record stays empty, and the check below skips
            // it.
            default: AgAdvanceTime(static_cast<int32_t>(pick(300))); break;
            }
            if (!r.empty()) EXPECT_EQ(Handle(r), 1u);
            // Delivers before the tables are looked at. It also empties the queue, since a time
            // reset is refused while notifications wait.
            AgNotifyFlush();
            for (uint32_t table = 0; table < 2; ++table)
                for (const CAgent* a : mgr->tables[table].agents) {
                    if (!a) continue;
                    const uint32_t c = a->Clock();
                    // The signed difference keeps its meaning across the wrap: an end of 5 at
                    // clock 0xFFFFFFF0 is 21 ms ahead, although 5 is the smaller number.
                    EXPECT_TRUE(!a->Moving() || static_cast<int32_t>(a->moveEnd - c) >= 0)
                        << "agent " << a->id << " table " << table << " step " << step;
                    EXPECT_TRUE(!a->Turning() || static_cast<int32_t>(a->turnEnd - c) >= 0)
                        << "agent " << a->id << " table " << table << " step " << step;
                }
            // Stops at the first bad step, as later ones would only repeat its effects.
            if (HasFailure()) return;
        }
        // Every agent goes; the tables empty.
        for (uint32_t n = 1; n <= kIds; ++n) Handle({22, n});
        AgNotifyFlush();
        // With every agent gone, the tracker must not hold on to any of them either.
        EXPECT_EQ(mgr->tracker.count, 0u);
    }
}

TEST_F(AgMsgTest, TheSteeredAgentKeepsItsViewFacingAndTurn)
{
    struct Case {
        const char* name;
        Rec record;
    };
    const Case cases[] = {
        {"26", {26, 5, B(0), B(-1), 1}},
        {"34", {34, 5}},
        {"35", {35, 5, B(-2.0f), B(1.5f)}},
    };
    // Each message runs once on a free agent and once on a steered one. The free round shows that
    // the message does alter the view, without which the steered round would prove nothing.
    for (const Case& k : cases) {
        for (const bool steered : {false, true}) {
            if (Server(5)) Handle({22, 5});
            Handle(Create{}.Record());
            Handle({35, 5, B(1.0f), B(0.25f)});  // a turn for 34 to stop
            if (steered) {
                const float ahead[2] = {1, 0};
                // A facing set on the view side is what makes the agent steered. It has to come
                // after the creation and the first turn, which are to reach both copies.
                AgSetFacing(5, ahead, 1);
            }
            ASSERT_EQ(AgTrackHolds(5), steered);
            float before[2];
            // Looks 1000 ms ahead, because a turn that has just begun or stopped makes no
            // difference yet at the current clock. The turn of 0.25 radians per second would be
            // 0.25 radians further by then.
            View(5)->GetFacingAt(View(5)->Clock() + 1000, before);
            const uint32_t turnEnd = View(5)->turnEnd;
            Handle(k.record);
            float after[2];
            View(5)->GetFacingAt(View(5)->Clock() + 1000, after);
            const bool viewSame = after[0] == before[0] && after[1] == before[1] && View(5)->turnEnd == turnEnd;
            EXPECT_EQ(viewSame, steered) << k.name << (steered ? " steered" : " free");
            float server[2];
            Server(5)->GetFacingAt(Server(5)->Clock() + 1000, server);
            // The server copy takes the message in both rounds, so its facing must differ from the
            // one the view had before.
            EXPECT_TRUE(server[0] != before[0] || server[1] != before[1]) << k.name;
        }
    }
}

TEST_F(AgMsgTest, ASpeedFactorAloneNeverMeetsTheTimer)
{
    Handle(Create{}.Record());
    Create c;
    c.id = 6;
    c.x = 3000;
    Handle(c.Record());
    Handle({30, 5, B(2000), B(2000), 3, 3});  // 1000 units east at 100 u/s
    // After 2 seconds agent 5 has walked 200 units and has 800 left.
    Handle({19, 2000});
    Handle({32, 5, B(0.5f), 0});  // half speed from here
    Handle({32, 6, B(0.25f), 0});  // standing: for the next move
    Handle({19, 4000});           // timers of both fire meanwhile
    EXPECT_EQ(Server(5)->velocity[0], 50.0f);
    // The remaining 800 units at 50 units per second take 16000 ms, counted from the clock at the
    // change of speed.
    EXPECT_EQ(Server(5)->moveEnd, 2000u + 16000u);
    const AgPoint p = Server(5)->GetPositionAt(Server(5)->Clock());
    // The start at 1000, then 2 s at 100 and 4 s at 50 units per second, which makes 1400.
    EXPECT_NEAR(p.x, 1000.0f + 200.0f + 200.0f, 0.01f);
    Handle({30, 6, B(3100), B(2000), 3, 3});
    // The factor of 0.25 was kept while the agent stood and applies to its first move: 0.25 * 100
    // = 25.
    EXPECT_EQ(Server(6)->velocity[0], 25.0f);
}

TEST_F(AgMsgTest, PlaceReleasesTrackingThenPlacesBothCopies)
{
    Handle(Create{}.Record());
    const AgPoint to = AgAt(3000, 2000);
    AgMoveTo(5, &to, 1.0f, 0, 0);
    // A move ordered on the view side marks the agent as steered. This has to hold here, or the
    // release below would be checked on an agent that was never tracked.
    ASSERT_EQ(mgr->tracker.records[5].steered, 1u);
    Handle({33, 5, B(500), B(700), 4});
    EXPECT_EQ(mgr->tracker.records[5].steered, 0u);
    // Placement overrides steering: it ends the local move and puts both copies on the server's
    // point.
    for (const CAgent* a : {Server(5), View(5)}) {
        EXPECT_FALSE(a->Moving());
        EXPECT_EQ(a->position.x, 500.0f);
        EXPECT_EQ(a->position.y, 700.0f);
        EXPECT_EQ(a->position.plane, 4u);
    }
}

} // namespace
