/*
 * Gives each test a fresh agent manager and gathers what its agents report. SetUp registers
 * Factory for types 1 and 2, so their agents get the recording callback, which fills g_agRecorded;
 * Kinds reads that list back. AgTestHandle drives the manager from the other side, with raw
 * messages. The list and the hook are globals, so SetUp resets them.
 */
#include "Engine/Agent/Tests/AgTestKit.h"

#include <cmath>
#include <limits>

#include "Engine/Agent/AgMgr.h"
#include "Engine/Agent/AgMsg.h"
#include "TestSupport/KvTest.h"

std::vector<AgRecorded> g_agRecorded;
void (*g_agOnNotify)(const AgNotification* n) = nullptr;

namespace {

// Only the addresses matter: each agent gets its own non-null data pointer, and the size covers
// every id up to 65535.
int g_data[70000];

void Record(const AgNotification* n)
{
    // Stored as a copy and before the hook runs, so the hook already finds its own notification in
    // the list.
    g_agRecorded.push_back(AgRecorded{*n, AgMgrGet()->tables[1].queue.clock});
    if (g_agOnNotify) g_agOnNotify(n);
}

AgFactoryResult Factory(uint32_t agent, uint32_t, uint32_t reserved)
{
    EXPECT_EQ(reserved, 0u);
    return AgFactoryResult{Record, &g_data[agent]};
}

} // namespace

AgPoint AgAt(float x, float y)
{
    return AgPoint{x, y, 0, 0};
}

void AgTest::SetUp()
{
    EdSetCrashDialogHook(KvReportOnStderr);  // a failed assertion shows its report
    g_agFakeMap = AgFakeMap{};
    g_agRecorded.clear();
    g_agOnNotify = nullptr;
    previous_ = PropGetContext();
    context_ = PropCreate(PROP_FLAG_BARE);
    // Must precede PropSetSlot, which takes no context and so fills the slot of the current one.
    PropSetContext(context_);
    mgr = AgCreateManager();
    PropSetSlot(AG_MGR_SLOT, mgr);
    const float rect[4] = {0, 0, 20000, 20000};
    AgSetMapBounds(rect);
    for (uint32_t type = 1; type <= 2; ++type) AgRegisterType(type, Factory);
}

void AgTest::TearDown()
{
    // Undoes SetUp in reverse, with the test's context still current until the manager and its
    // slot are gone.
    AgDestroyManager(mgr);
    PropSetSlot(AG_MGR_SLOT, nullptr);
    PropSetContext(previous_);
    PropDestroy(context_);
}

AgCreateRecord AgTest::Record(uint32_t id, float x, float y, float radius, uint32_t flags)
{
    AgCreateRecord r;
    r.id = id;
    r.agentType = 1;
    r.flags = flags;
    r.speed = 100.0f;
    r.speedFactor = 1.0f;
    r.radius = radius;
    r.innerRadius = radius / 2;
    r.position = AgAt(x, y);
    r.legEnd = r.finalTarget = AgPointUnset();
    return r;
}

std::vector<uint32_t> AgTest::Kinds() const
{
    std::vector<uint32_t> kinds;
    for (const AgRecorded& r : g_agRecorded) kinds.push_back(r.n.kind);
    return kinds;
}


uint32_t AgTestHandle(const std::vector<uint32_t>& r)
{
    using Handler = uint32_t (*)(const void*, void*);
    static const Handler handlers[] = {AgMsgTimeTick,     AgMsgTimeReset,      AgMsgCreateAgent, AgMsgRemoveAgent,
                                       AgMsgNotify,       AgMsgCheckPosition,  AgMsgSetTypeWord, AgMsgSetFacing,
                                       AgMsgSetFlags,     AgMsgSetSpeed,       AgMsgStopMove,    AgMsgMoveTo,
                                       AgMsgMoveToAgent,  AgMsgSetSpeedFactor, AgMsgSetPosition, AgMsgStopTurn,
                                       AgMsgTurnTo,       AgMsgSetAllegiance};
    EXPECT_TRUE(!r.empty() && r[0] >= 19 && r[0] <= 36);
    // EXPECT_TRUE records a failure but does not return, so this guards the table index. Code 30
    // gives index 11, AgMsgMoveTo.
    if (r.empty() || r[0] < 19 || r[0] > 36) return 0;
    return handlers[r[0] - 19](r.data(), nullptr);
}
