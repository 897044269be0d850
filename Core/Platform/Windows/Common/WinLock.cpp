// The reader-writer lock (see WinLock.h).
#include "Core/Platform/Windows/Common/WinLock.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"

namespace {

constexpr uint32_t kMaxReaders = 1024;

// Takes the line from the caller, because several failures share the text "rc" or "!rc" and only
// the line in the report tells them apart.
[[noreturn]] void Fatal(const char* text, int line)
{
    CoreFatal(FATAL_KIND_FORMAT, text, __FILE_NAME__, line, nullptr);
}

} // namespace

CLock::CLock()
{
    SyncLockInit(&m_readerLock);
    m_readerEvent = EventCreate(false, true);
    m_writerEvent = EventCreate(false, true);
    CORE_ASSERT_MSG(m_readerEvent != nullptr && m_writerEvent != nullptr, "CreateEvent");
}

CLock::~CLock()
{
    // Checked before anything is closed, since a thread still counted in the status may be waiting
    // on one of these events.
    CORE_ASSERT_MSG(m_status == 0, "!m_status");
    EventClose(m_readerEvent);
    EventClose(m_writerEvent);
    SyncLockDestroy(&m_readerLock);
}

// Returns false when another thread changed the status since it was read; callers then read it
// again and decide afresh. The one word holds the whole state, so an equal value means the
// decision still stands.
bool CLock::Exchange(uint32_t expected, uint32_t desired)
{
    return static_cast<uint32_t>(HostInterlockedCompareExchange(&m_status, static_cast<int32_t>(desired),
                                                                static_cast<int32_t>(expected))) == expected;
}

// Takes one unit of the count. With five released, the first reader leaves 4 and sets the event
// for the next one, and so on; the last leaves 0 and does not set it.
void CLock::ReadersWait()
{
    for (;;) {
        SyncLockEnter(&m_readerLock);
        if (m_readerCount != 0) {
            const bool more = --m_readerCount != 0;
            SyncLockLeave(&m_readerLock);
            if (more && !EventSet(m_readerEvent))
                Fatal("rc", __LINE__);
            return;
        }
        SyncLockLeave(&m_readerLock);
        // Waking up is no promise of a unit: a reader that had not yet slept may have taken it.
        // The loop therefore checks the count again.
        if (!EventWait(m_readerEvent))
            Fatal("!rc", __LINE__);
    }
}

void CLock::ReadersRelease(uint32_t count)
{
    CORE_ASSERT(count);
    SyncLockEnter(&m_readerLock);
    // Released readers already count as active, and each takes its unit before it can leave. No
    // writer gets in until then, so units from separate releases do not pile up.
    if (m_readerCount + count > kMaxReaders) {
        SyncLockLeave(&m_readerLock);
        Fatal("rc", __LINE__);
    }
    m_readerCount += count;
    SyncLockLeave(&m_readerLock);
    // Set only after the count is raised. In the other order a reader could use up the signal, see
    // a count of 0 and go back to sleep.
    if (!EventSet(m_readerEvent))
        Fatal("rc", __LINE__);
}

void CLock::EnterRead()
{
    for (;;) {
        const uint32_t status = GetStatus();
        if (status & (kWriterActive | kWaitingWritersMask)) {
            // Checking for a writer and queuing happen in one exchange. If the writer leaves in
            // between, the exchange fails and the reader looks again, so it cannot queue with
            // nobody left to release it.
            if (Exchange(status, status + kWaitingReaderOne)) {
                // The writer that releases us has already counted us active.
                ReadersWait();
                return;
            }
        } else if (Exchange(status, status + kReaderOne)) {
            return;
        }
    }
}

void CLock::LeaveRead()
{
    for (;;) {
        const uint32_t status = GetStatus();
        // Tested before the subtraction, which at 0 readers would borrow from the fields above and
        // corrupt the whole word.
        if ((status & kReadersMask) == 0)
            Fatal("CLock: reader not owned", __LINE__);
        const uint32_t next = status - kReaderOne;
        if (Exchange(status, next)) {
            // Only the last reader out wakes a writer. Readers queued behind that writer are left
            // alone here; they are released when a writer leaves with no other writer waiting.
            if ((next & kReadersMask) == 0 && (next & kWaitingWritersMask) != 0 && !EventSet(m_writerEvent))
                Fatal("rc", __LINE__);
            return;
        }
    }
}

void CLock::EnterWrite()
{
    for (;;) {
        const uint32_t status = GetStatus();
        // Waiting writers are not tested, so a new writer can take a free lock ahead of one that
        // has been woken but has not run yet.
        if (status & (kWriterActive | kReadersMask)) {
            if (Exchange(status, status + kWaitingWriterOne))
                break;
        } else if (Exchange(status, status | kWriterActive)) {
            return;
        }
    }
    for (;;) {
        // The signal only says that the lock was free. The writer stays counted as waiting until
        // its exchange succeeds, which keeps new readers out and makes whoever leaves next signal
        // again.
        if (!EventWait(m_writerEvent))
            Fatal("!rc", __LINE__);
        for (;;) {
            const uint32_t status = GetStatus();
            if (status & (kWriterActive | kReadersMask))
                break;   // taken meanwhile: wait again
            // Leaves the queue and takes the lock in one step, so there is no moment at which a
            // reader could see neither a waiting nor an active writer.
            if (Exchange(status, (status - kWaitingWriterOne) | kWriterActive))
                return;
        }
    }
}

void CLock::LeaveWrite()
{
    for (;;) {
        const uint32_t status = GetStatus();
        if (!(status & kWriterActive))
            Fatal("CLock: writer not owned", __LINE__);
        if (status & kWaitingWritersMask) {
            // Clears only the writer bit. The waiting count stays, so readers remain blocked until
            // the woken writer has had its turn.
            if (Exchange(status, status & ~kWriterActive)) {
                if (!EventSet(m_writerEvent))
                    Fatal("rc", __LINE__);
                return;
            }
        } else if (status & kWaitingReadersMask) {
            const uint32_t waiting = (status & kWaitingReadersMask) / kWaitingReaderOne;
            // Moves the waiting readers to the active field as the writer bit clears: 0x80001400
            // gives waiting = 5 and next = 0x00000005. No writer can slip in before they wake,
            // because they already count as active.
            const uint32_t next = (status & ~(kWriterActive | kWaitingReadersMask)) + waiting * kReaderOne;
            if (Exchange(status, next)) {
                ReadersRelease(waiting);
                return;
            }
        } else if (Exchange(status, status & ~kWriterActive)) {
            return;
        }
    }
}
