// I/O connections: operations leave in issue order whatever the order of
// their completions, deferred operations start at the head, waiters are
// released at retirement, and event mode reaches the pool through the
// operations' events. A recording connection drives real overlapped file
// transfers; the Host holds completions back to order them.
#include "Core/Platform/Windows/Exe/ExeIoConn.h"

#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThreadPool.h"
#include "Core/Tests/CoreTestSupport.h"
#include "Host/HostFileAsync.h"
#include "Host/HostSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using coretest::Eventually;

struct TestOp : Platform::IoOp {
    char data[8];
    bool started;       // the transfer was issued
    HEvent gate;        // OnIoComplete waits for it when set
};

// A connection over an overlapped file whose operations are writes of a few
// bytes; it records what happens in order.
class CRecordingConn final : public Platform::CIoConn {
public:
    CRecordingConn(HHostIo file, bool eventMode) : CIoConn(file, eventMode) { AddIoRef(); }

    // Appends a write of the text at offset; ordered ones start at once,
    // deferred ones when they reach the head. Returns the id.
    uint32_t Issue(const char* text, uint32_t offset, bool ordered, HEvent gate = nullptr)
    {
        auto* op = new (MEM_BASIC_ALLOC(sizeof(TestOp), true)) TestOp;
        InitOp(op, offset, 0, ordered, nullptr);
        std::snprintf(op->data, sizeof(op->data), "%s", text);
        op->gate = gate;
        Lock();
        const uint32_t id = NextOpId();
        op->id = id;
        AppendOp(op);
        EXPECT_TRUE(PrepareOp(op));
        const bool start = ordered || FirstOp() == op;
        Unlock();
        if (start)
            Start(op);   // it may complete and be freed at once
        return id;
    }

    uint32_t OnIoComplete(Platform::IoOp* ioOp, uint32_t bytes) override
    {
        auto* op = static_cast<TestOp*>(ioOp);
        if (!op->started) {   // a deferred write reaching the head
            Record("start " + std::to_string(op->id));
            Start(op);
            return 0;
        }
        if (op->gate != nullptr)
            HostWaitForSingle(op->gate, HOST_INFINITE);
        Record("complete " + std::to_string(op->id) + " bytes " + std::to_string(bytes));
        return 1;
    }

    void OnIoIdle() override { ++idle; }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_events;
    }
    void Done() { ReleaseIo(); }   // the owner's reference

    std::atomic<int> idle{0};

private:
    void Start(TestOp* op)
    {
        op->started = true;
        EXPECT_FALSE(HostFileAsyncWrite(GetHandle(), op->data, uint32_t(std::strlen(op->data)), &op->overlapped));
        EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_PENDING);
    }
    void Record(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back(event);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class IoConnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformInit();
        std::random_device random;
        m_path = fs::temp_directory_path() / ("kv-ioconn-" + std::to_string(random()));
        const std::string narrow = m_path.string();
        const std::u16string wide(narrow.begin(), narrow.end());
        m_file = HostFileAsyncOpen(wide.c_str(), HOST_GENERIC_READ | HOST_GENERIC_WRITE, 0, HOST_CREATE_ALWAYS);
        ASSERT_NE(m_file, nullptr);
    }
    void TearDown() override
    {
        HostFileAsyncHoldCompletions(false);
        HostFileAsyncReleaseHeld(false);
        HostFileAsyncClose(m_file);
        fs::remove(m_path);
    }

    fs::path m_path;
    HHostIo m_file = nullptr;
};

TEST_F(IoConnTest, DeferredWriteStartsOnlyAfterTheFirstRetiresAndNotifiesSecond)
{
    CRecordingConn conn(m_file, false);
    ASSERT_TRUE(ThreadPoolAttach(ThreadPoolGet(THREAD_POOL_FILE), &conn));
    HostFileAsyncHoldCompletions(true);
    const uint64_t transfers = HostFileAsyncTransferCount();
    const uint32_t first = conn.Issue("abc", 0, true);
    const uint32_t second = conn.Issue("def", 3, false);
    ASSERT_TRUE(Eventually([] { return HostFileAsyncHeldCount() == 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(HostFileAsyncTransferCount(), transfers + 1);   // the deferred write has not started
    EXPECT_FALSE(conn.IsIoComplete(first));

    HostFileAsyncHoldCompletions(false);
    HostFileAsyncReleaseHeld(false);
    ASSERT_TRUE(Eventually([&] { return conn.IsIoComplete(second); }));
    const std::vector<std::string> expected = {"complete 1 bytes 3", "start 2", "complete 2 bytes 3"};
    EXPECT_EQ(conn.Events(), expected);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(conn.idle.load(), 0);
    conn.Done();
    EXPECT_TRUE(Eventually([&] { return conn.idle.load() == 1; }));
}

TEST_F(IoConnTest, OutOfOrderCompletionRunsAtOnceButRetiresAfterTheEarlierOne)
{
    CRecordingConn conn(m_file, false);
    ASSERT_TRUE(ThreadPoolAttach(ThreadPoolGet(THREAD_POOL_FILE), &conn));
    HHostObject gate = HostEventCreate(true, false);
    HostFileAsyncHoldCompletions(true);
    const uint32_t first = conn.Issue("abc", 0, true, gate);
    const uint32_t second = conn.Issue("def", 3, true);
    ASSERT_TRUE(Eventually([] { return HostFileAsyncHeldCount() == 2; }));
    std::atomic<int> waiterDone{0};
    std::thread waiter([&] { waiterDone = conn.WaitOp(second, HOST_INFINITE) ? 1 : 2; });

    HostFileAsyncHoldCompletions(false);
    EXPECT_EQ(HostFileAsyncReleaseHeld(true), 2u);   // the second completes first
    ASSERT_TRUE(Eventually([&] { return conn.Events().size() == 1; }));
    EXPECT_EQ(conn.Events()[0], "complete 2 bytes 3");
    // The first one's handling is held at its gate: the second has run but
    // has not retired, and its waiter still waits.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(conn.IsIoComplete(second));
    EXPECT_FALSE(conn.WaitOp(second, 0));
    EXPECT_EQ(waiterDone.load(), 0);

    HostEventSet(gate);
    waiter.join();
    EXPECT_EQ(waiterDone.load(), 1);
    EXPECT_TRUE(conn.IsIoComplete(first));
    EXPECT_TRUE(conn.IsIoComplete(second));
    const std::vector<std::string> expected = {"complete 2 bytes 3", "complete 1 bytes 3"};
    EXPECT_EQ(conn.Events(), expected);
    EXPECT_TRUE(conn.WaitOp(second, 0));   // already complete: at once
    conn.Done();
    EXPECT_TRUE(Eventually([&] { return conn.idle.load() == 1; }));
    HostHandleClose(gate);
}

TEST_F(IoConnTest, EventModeCompletionsReachThePoolThroughTheOperationsEvents)
{
    // No port association in event mode: the registered waits post the results.
    CRecordingConn conn(m_file, true);
    ASSERT_TRUE(ThreadPoolAttach(ThreadPoolGet(THREAD_POOL_SOCKET), &conn));
    EXPECT_EQ(conn.GetThreadPool(), uint32_t(THREAD_POOL_SOCKET));
    // The first write is held until the second is queued behind it.
    HostFileAsyncHoldCompletions(true);
    const uint32_t first = conn.Issue("hello", 0, true);
    const uint32_t second = conn.Issue("xy", 5, false);
    ASSERT_TRUE(Eventually([] { return HostFileAsyncHeldCount() == 1; }));
    HostFileAsyncHoldCompletions(false);
    EXPECT_EQ(HostFileAsyncReleaseHeld(false), 1u);
    ASSERT_TRUE(Eventually([&] { return conn.IsIoComplete(second); }));
    const std::vector<std::string> expected = {"complete 1 bytes 5", "start 2", "complete 2 bytes 2"};
    EXPECT_EQ(conn.Events(), expected);
    EXPECT_TRUE(conn.IsIoComplete(first));
    conn.Done();
    EXPECT_TRUE(Eventually([&] { return conn.idle.load() == 1; }));
    uint64_t size = 0;
    ASSERT_TRUE(HostFileAsyncGetSize(m_file, &size));
    EXPECT_EQ(size, 7u);
}

// A connection that does nothing, for the assertions.
class CIdleConn final : public Platform::CIoConn {
public:
    CIdleConn() : CIoConn(nullptr, false) {}
    uint32_t OnIoComplete(Platform::IoOp*, uint32_t) override { return 1; }
    void OnIoIdle() override {}
};

TEST(IoConnDeathTest, MisuseAsserts)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            CIdleConn conn;
            conn.ReleaseIo();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): m_ioCount\r\n"), std::string::npos) << reports.Report();
    EXPECT_NE(reports.Report().find("File: ExeIoConn.cpp("), std::string::npos);
    EXPECT_EXIT(
        {
            CIdleConn conn;
            conn.NextOpId();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): m_lockCount\r\n"), std::string::npos) << reports.Report();
    EXPECT_EXIT(
        {
            PlatformInit();
            CIdleConn conn;
            ThreadPoolAttach(ThreadPoolGet(THREAD_POOL_SOCKET), &conn);
            ThreadPoolAttach(ThreadPoolGet(THREAD_POOL_SOCKET), &conn);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): m_threadPool == THREAD_POOLS\r\n"), std::string::npos)
        << reports.Report();
}

} // namespace
