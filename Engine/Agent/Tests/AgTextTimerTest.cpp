// The text rules' timers on the real server queue: item timers and the
// character timer fire in due-time order across the clock's wrap.
#include "Engine/Agent/Tests/AgTestKit.h"
#include "Products/Kv/Text/CharData.h"
#include "Products/Kv/Text/ItemTimer.h"

namespace {

std::vector<std::pair<std::string, uint32_t>> g_log;

struct LoggedItems final : ItemTimer {
    std::string name;
    // Logs the name plus the item number, so item 2 of b appears as "b2", with the server time at
    // which it fired.
    void Expired(uint32_t first, uint32_t) override { g_log.emplace_back(name + std::to_string(first), AgGetServerTime()); }
    void Cancelled(uint32_t, uint32_t) override {}
};

struct CharOwner final : AgTimerLink {
    void Fire() override { g_log.emplace_back("char", AgGetServerTime()); }
};

class AgTextTimerTest : public AgTest {};

TEST_F(AgTextTimerTest, ItemAndCharacterTimersFireInDueOrderAcrossTheWrap)
{
    g_log.clear();
    // This is 100 ms before the clock wraps to 0: the timers at 20 and 50 fire before the wrap,
    // those at 120, 150 and 300 after it.
    const uint32_t start = 0xFFFFFFFFu - 99u;
    AgTimerSetClock(&mgr->tables[0].queue, start);
    LoggedItems a, b;
    a.name = "a";
    b.name = "b";
    a.key = 1;
    b.key = 2;
    ItemTimerAdd(&a, 1, 50, 0);
    ItemTimerAdd(&a, 2, 300, 0);
    ItemTimerAdd(&b, 1, 120, 0);
    ItemTimerAdd(&b, 2, 20, 0);
    CharOwner owner;
    owner.key = 3;
    // The earlier time comes second, so taking simply the first entry would fail. As a number,
    // start + 150 is 50, far below start.
    const uint32_t times[2] = {start + 400, start + 150};
    CharTimerSchedule(&owner, 3, 2, times);
    EXPECT_EQ(owner.dueTime, start + 150);
    AgTimerAdvance(&mgr->tables[0].queue, 1000);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"b2", start + 20}, {"a1", start + 50}, {"b1", start + 120}, {"char", start + 150}, {"a2", start + 300}};
    EXPECT_EQ(g_log, expected);
    // Each owner has left the queue after its last item fired, so none is still linked when these
    // locals are destroyed.
    EXPECT_EQ(a.queue, nullptr);
    EXPECT_EQ(b.queue, nullptr);
}

} // namespace
