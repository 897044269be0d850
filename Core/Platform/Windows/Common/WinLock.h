// CLock: the library's reader-writer lock, with writer preference.
//
// One status word, changed only by compare-exchange: bits 0-9 active
// readers, bits 10-19 waiting readers, bits 20-29 waiting writers, bit 31 a
// writer active. A reader blocks as soon as a writer is active or waiting,
// even while other readers are active; a leaving writer hands the lock to
// the next waiting writer, or else releases every waiting reader at once.
// Leaving a lock that is not held is a fatal error. Not recursive.
#pragma once

#include "Core/Platform/Windows/Common/WinSyncLock.h"

#include <cstdint>

class CLock {
public:
    CLock();
    // Asserts "!m_status": nobody holds or waits for the lock.
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    // Blocks while a writer is active or waiting.
    void EnterRead();
    // Fatal error "CLock: reader not owned" when no reader is active.
    void LeaveRead();
    // Blocks while a writer or any reader is active.
    void EnterWrite();
    // Fatal error "CLock: writer not owned" when no writer is active.
    void LeaveWrite();

    // The status word (tests and diagnostics).
    uint32_t GetStatus() const { return static_cast<uint32_t>(m_status); }

    // Fields of the status word.
    static constexpr uint32_t kReaderOne = 1u << 0;
    static constexpr uint32_t kReadersMask = 0x3FFu << 0;
    static constexpr uint32_t kWaitingReaderOne = 1u << 10;
    static constexpr uint32_t kWaitingReadersMask = 0x3FFu << 10;
    static constexpr uint32_t kWaitingWriterOne = 1u << 20;
    static constexpr uint32_t kWaitingWritersMask = 0x3FFu << 20;
    static constexpr uint32_t kWriterActive = 1u << 31;

private:
    // Replaces the status when it still equals expected.
    bool Exchange(uint32_t expected, uint32_t desired);
    // The readers' semaphore (count up to 1024): waiting and releasing.
    void ReadersWait();
    void ReadersRelease(uint32_t count);

    volatile int32_t m_status = 0;
    // The readers' semaphore: a count under a lock, and an auto-reset event
    // that passes one waiter at a time (each passes it on while count remains).
    SyncLock m_readerLock;
    uint32_t m_readerCount = 0;
    HEvent m_readerEvent;
    HEvent m_writerEvent;   // auto-reset
};
