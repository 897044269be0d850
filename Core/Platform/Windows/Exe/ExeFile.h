// Asynchronous files: disk files opened for overlapped I/O and served by the
// File completion-port pool.
//
// Reads and writes take 64-bit offsets (as low and high words) and run
// either synchronously or with a completion notify; every operation gets an
// id that WaitIo can wait for. Transfers start as they are issued and their
// notifies come as they complete, but an operation counts as completed (for
// WaitIo) only once every earlier one has. NotifyWhenDone and SetSize are
// barriers: they start only when every earlier operation has completed, and
// writes issued while a size change is pending start only after it. Transfers that the system refuses for lack
// of resources are split into 4 MiB pieces and retried, never failed. Any
// other transfer error, or a short transfer, is a fatal error. All files
// must be closed before the platform shuts down.
#pragma once

#include <cstdint>

// Open flags.
enum : uint32_t {
    FILE_ASYNC_READ = 0x1,          // read access
    FILE_ASYNC_READ_WRITE = 0x2,    // read and write access
    FILE_ASYNC_SHARE_READ = 0x4,    // others may read (always so for a read-only open)
    FILE_ASYNC_SHARE_WRITE = 0x8,   // others may write
    FILE_ASYNC_PRIVATE = 0x10,      // a file the open creates is readable by its owner only
};

// Open modes.
enum : uint32_t {
    FILE_OPEN_CREATE_NEW = 0,      // fails when the file exists
    FILE_OPEN_CREATE_ALWAYS = 1,   // creates or truncates
    FILE_OPEN_EXISTING = 2,
    FILE_OPEN_ALWAYS = 3,
    FILE_OPEN_MODES = 4,
};

// Errors of FileOpenAsync.
enum : uint32_t {
    FILE_ERROR_SUCCESS = 0,
    FILE_ERROR_NOT_FOUND = 2,     // missing, not a disk file, or not bound to the pool
    FILE_ERROR_BAD_PATH = 3,      // bad, unreachable, empty or too long a path; unexpected errors
    FILE_ERROR_ACCESS = 4,        // access denied, or the file exists
    FILE_ERROR_SHARING = 5,       // a sharing violation
};

// Characters of a full path, without the terminator.
constexpr uint32_t FILE_PATH_CHARS = 260;
// The size or offset words that stand for "no size change".
constexpr uint32_t FILE_SIZE_NONE = 0xFFFFFFFFu;

class IFileAsync;

// The completions of a file's operations; called on File pool threads
// outside the file's lock.
class IFileNotify {
public:
    virtual void OnRead(IFileAsync* file, uint32_t id, uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes,
                        void* buffer) = 0;
    virtual void OnWrite(IFileAsync* file, uint32_t id, uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes,
                         const void* buffer) = 0;
    virtual void OnSetSize(IFileAsync* file, uint32_t id, uint32_t sizeLow, uint32_t sizeHigh) = 0;
    virtual void OnDone(IFileAsync* file, uint32_t id) = 0;

protected:
    virtual ~IFileNotify() = default;
};

// An open asynchronous file. Every call may come from any thread; using a
// closed file asserts "m_open".
class IFileAsync {
public:
    // The last-write time (file time), read at open or set since.
    virtual uint64_t GetLastWriteTime() = 0;
    // Sets the file's last-write time.
    virtual void SetLastWriteTime(uint64_t fileTime) = 0;
    // Closes the file, first cutting or extending it to the size unless both
    // words are FILE_SIZE_NONE. An operation still pending whose notify has
    // not run is an assertion ("CFileAsync::Close, <path>"). The object lives
    // on until its last operation has retired.
    virtual void Close(uint32_t sizeLow, uint32_t sizeHigh) = 0;
    // Closes the file without a size change.
    virtual void Close() = 0;
    // Reads bytes at the offset into buffer; returns when they are there.
    virtual void Read(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, void* buffer) = 0;
    // Writes bytes at the offset; returns when they are written.
    virtual void Write(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, const void* buffer) = 0;
    // Starts a read; notify (may be null) receives OnRead. *id (when id is
    // not null) receives the operation's id. The buffer must live until then.
    virtual void ReadAsync(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, void* buffer, IFileNotify* notify,
                           uint32_t* id) = 0;
    // Starts a write (after any pending size change); notify receives OnWrite.
    virtual void WriteAsync(uint32_t offsetLow, uint32_t offsetHigh, uint32_t bytes, const void* buffer,
                            IFileNotify* notify, uint32_t* id) = 0;
    // A barrier: OnDone when every earlier operation has completed.
    virtual void NotifyWhenDone(IFileNotify* notify, uint32_t* id) = 0;
    // A barrier that sets the file's size (unless both words are
    // FILE_SIZE_NONE); later writes wait for it. OnSetSize when done.
    virtual void SetSize(uint32_t sizeLow, uint32_t sizeHigh, IFileNotify* notify, uint32_t* id) = 0;
    // SetSize without a size change: orders later writes after it.
    virtual void WriteBarrier(IFileNotify* notify, uint32_t* id) = 0;
    // Waits at most timeoutMs for the operation with that id (not 0): true
    // when it has completed, false when the time ran out (at once for 0).
    virtual bool WaitIo(uint32_t id, uint32_t timeoutMs) = 0;

protected:
    virtual ~IFileAsync() = default;
};

// Opens a disk file (starting the platform if needed): flags FILE_ASYNC_*,
// mode FILE_OPEN_*. Returns the file, or null with *error (when error is not
// null) set to a FILE_ERROR_* code; *size (when size is not null) receives
// the file's size.
IFileAsync* FileOpenAsync(const char16_t* path, uint32_t flags, uint32_t mode, uint32_t* error = nullptr,
                          uint64_t* size = nullptr);
// Tests: the number of barriers (NotifyWhenDone, SetSize) not yet run.
uint32_t FileGetPendingBarriers();
