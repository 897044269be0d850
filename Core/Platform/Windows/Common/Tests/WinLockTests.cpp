// CLock: writer preference (a new reader waits behind a waiting writer even
// while readers are active), readers released together, mutual exclusion
// under load, and the fatal paths. Each step waits on the status word, so
// the order is forced rather than timed.
#include "Core/Platform/Windows/Common/WinLock.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Masks out one counter and divides by its unit to shift it down. For status 0x00100401 the
// waiting readers are 0x400 / 0x400 = 1, and the active readers and waiting writers are 1 each as
// well.
uint32_t Field(uint32_t status, uint32_t mask, uint32_t one)
{
    return (status & mask) / one;
}

// Waits until the lock's status satisfies the condition (5 s at most).
template <class F>
bool StatusBecomes(const CLock& lock, F condition)
{
    // Gives up with false after a bounded number of polls, so a lock that does not reach the
    // expected state fails the test instead of hanging it.
    for (int i = 0; i < 5000; ++i) {
        if (condition(lock.GetStatus()))
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(CLock, WaitingWriterBlocksNewReadersWhileReadersAreActive)
{
    CLock lock;
    lock.EnterRead();   // the first reader
    // Each thread takes its number while it holds the lock, so the numbers 1 and 2 record the
    // order of entry.
    std::atomic<int> order{0};
    std::atomic<int> writerAt{0}, readerAt{0};

    std::thread writer([&] {
        lock.EnterWrite();
        writerAt = ++order;
        lock.LeaveWrite();
    });
    // The writer must be queued before the second reader starts. Otherwise that reader could join
    // the first one and would not have to wait.
    ASSERT_TRUE(StatusBecomes(lock, [](uint32_t s) {
        return Field(s, CLock::kWaitingWritersMask, CLock::kWaitingWriterOne) == 1;
    }));
    std::thread reader([&] {
        lock.EnterRead();
        readerAt = ++order;
        lock.LeaveRead();
    });
    // The new reader waits although a reader is active.
    ASSERT_TRUE(StatusBecomes(lock, [](uint32_t s) {
        return Field(s, CLock::kWaitingReadersMask, CLock::kWaitingReaderOne) == 1;
    }));
    EXPECT_EQ(Field(lock.GetStatus(), CLock::kReadersMask, CLock::kReaderOne), 1u);
    EXPECT_EQ(order.load(), 0);

    // The status goes from 0x00100401 to 0x00100400, which wakes the writer. The writer takes the
    // lock (0x80000400), and on leaving turns the waiting reader into an active one (0x00000001).
    lock.LeaveRead();   // the writer goes first, then the reader
    writer.join();
    reader.join();
    EXPECT_EQ(writerAt.load(), 1);
    EXPECT_EQ(readerAt.load(), 2);
    EXPECT_EQ(lock.GetStatus(), 0u);
}

TEST(CLock, LeavingWriterReleasesEveryWaitingReaderAtOnce)
{
    CLock lock;
    // Held by the main thread so that all five readers have to queue.
    lock.EnterWrite();
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<bool> hold{true};
    std::vector<std::thread> readers;
    for (int i = 0; i < 5; ++i) {
        readers.emplace_back([&] {
            lock.EnterRead();
            const int now = ++inside;
            int seen = maxInside.load();
            // Raises the maximum without losing a higher value from another thread: a failed
            // exchange reloads seen, and the loop ends once seen is at least now.
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            // Keeps each reader inside until the main thread has seen all five. Without it an
            // early reader could leave before a late one arrives, and the maximum would stay below
            // 5.
            while (hold.load())
                std::this_thread::sleep_for(1ms);
            --inside;
            lock.LeaveRead();
        });
    }
    ASSERT_TRUE(StatusBecomes(lock, [](uint32_t s) {
        return Field(s, CLock::kWaitingReadersMask, CLock::kWaitingReaderOne) == 5;
    }));
    // One exchange turns 0x80001400 (writer active, five waiting) into 0x00000005. The readers
    // cannot leave while hold is set, so the count can be checked right after the call.
    lock.LeaveWrite();
    // All five are counted active by the leaving writer and run together.
    EXPECT_EQ(Field(lock.GetStatus(), CLock::kReadersMask, CLock::kReaderOne), 5u);
    for (int i = 0; i < 5000 && maxInside.load() < 5; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(maxInside.load(), 5);
    hold = false;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(lock.GetStatus(), 0u);
}

TEST(CLock, WritersExcludeEveryoneUnderLoad)
{
    CLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<int> violations{0};
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Starting each thread at a different offset mixes reads and writes across
                // threads. About a third of the rounds write: 667, 666 and 667 for the first three
                // threads, 4000 over all six.
                if ((i + t) % 3 == 0) {
                    lock.EnterWrite();
                    // The thread has just counted itself, so any value but 1 means a second writer
                    // is inside; a nonzero reader count means a reader is.
                    if (++writers != 1 || readers.load() != 0)
                        ++violations;
                    // A plain int, guarded by the write lock alone. Two writers inside together
                    // could lose an increment, which the total at the end would show.
                    ++shared;
                    --writers;
                    lock.LeaveWrite();
                } else {
                    lock.EnterRead();
                    ++readers;
                    if (writers.load() != 0)
                        ++violations;
                    --readers;
                    lock.LeaveRead();
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    int expected = 0;
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 2000; ++i)
            expected += (i + t) % 3 == 0;
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(lock.GetStatus(), 0u);
}

// Each case builds its lock inside the child process, so the parent has no lock left in a bad
// state. Misuse is reported as kind 3, the failed assertion in the destructor as kind 0.
TEST(CLockDeathTest, LeavingALockThatIsNotHeldIsFatal)
{
    coretest::ScopedReportFolder reports;
    EXPECT_EXIT(
        {
            CLock lock;
            lock.LeaveRead();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (3): CLock: reader not owned\r\n"), std::string::npos)
        << reports.Report();
    // A read hold does not count as a write hold: the active-reader field is 1, but the writer bit
    // that LeaveWrite tests is clear.
    EXPECT_EXIT(
        {
            CLock lock;
            lock.EnterRead();
            lock.LeaveWrite();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (3): CLock: writer not owned\r\n"), std::string::npos)
        << reports.Report();
    // The lock goes out of scope with the writer bit still set, so the destructor's check fails.
    EXPECT_EXIT(
        {
            CLock lock;
            lock.EnterWrite();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): !m_status\r\n"), std::string::npos) << reports.Report();
}

} // namespace
