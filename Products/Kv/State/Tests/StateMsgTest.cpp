// The notification interface: observers by id range, changes during a
// broadcast, then the frames.
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// An observer that logs its name and runs an action on each message.
class CActor : public IStateObserver {
public:
    CActor(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnStateMsg(uint32_t id, const void*) override
    {
        m_log->push_back(m_name + ":" + std::to_string(id & 0xffff));
        if (action)
            action();
    }
    std::function<void()> action;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class StateMsgTest : public ::testing::Test {
protected:
    void SetUp() override { g_stateKit.Reset(); }
    std::vector<std::string> log;
};

TEST_F(StateMsgTest, RangesOrderAndFrames)
{
    CActor a(&log, "a"), b(&log, "b");
    StateMsgAddObserver(0x10000010, 0x1000001f, &a);
    StateMsgAddObserver(0x10000000, 0x10000010, &b);
    StateMsgAddObserver(0x10000010, 0x1000001f, &a);  // held already: not twice
    StateMsgBroadcast(0x10000010, nullptr);
    StateMsgBroadcast(0x10000011, nullptr);
    StateMsgBroadcast(0x10000020, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:16", "b:16", "a:17"}));
    // Every broadcast reaches the frames after the observers.
    EXPECT_EQ(g_stateKit.frameMsgs, (std::vector<uint32_t>{0x10000010, 0x10000011, 0x10000020}));
    StateMsgRemoveObserver(&a);
    StateMsgRemoveObserver(&b);
    StateMsgBroadcast(0x10000010, nullptr);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(StateMsgTest, AddedDuringBroadcastGetsOnlyTheNext)
{
    CActor a(&log, "a"), late(&log, "late");
    a.action = [&] { StateMsgAddObserver(0x10000000, 0x1fffffff, &late); };
    StateMsgAddObserver(0x10000000, 0x1fffffff, &a);
    StateMsgBroadcast(0x10000001, nullptr);
    a.action = nullptr;
    StateMsgBroadcast(0x10000002, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a:2", "late:2"}));
    StateMsgRemoveObserver(&a);
    StateMsgRemoveObserver(&late);
}

TEST_F(StateMsgTest, RemovedDuringBroadcastIsNotCalledAgain)
{
    CActor a(&log, "a"), b(&log, "b"), c(&log, "c");
    // a removes b (still ahead of it in this broadcast) and itself; a nested
    // broadcast from c's action must not revive b either.
    a.action = [&] {
        StateMsgRemoveObserver(&b);
        StateMsgRemoveObserver(&a);
    };
    c.action = [&] {
        c.action = nullptr;
        StateMsgBroadcast(0x10000009, nullptr);
    };
    StateMsgAddObserver(0x10000000, 0x1fffffff, &a);
    StateMsgAddObserver(0x10000000, 0x1fffffff, &b);
    StateMsgAddObserver(0x10000000, 0x1fffffff, &c);
    StateMsgBroadcast(0x10000001, nullptr);
    StateMsgBroadcast(0x10000002, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "c:1", "c:9", "c:2"}));
    StateMsgRemoveObserver(&c);
}

TEST_F(StateMsgTest, ValueArgumentIsPassedAsIs)
{
    CStateMsgRecorder recorder;
    StateMsgBroadcastValue(0x10000048, 77);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].value, 77u);
}

} // namespace
