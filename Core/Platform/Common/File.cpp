// Shared files (see File.h).
//
// CFileSync is one open file: a node of the file table, keyed by its full
// path, holding the platform's asynchronous file and its current content
// buffer. A CFileBuffer is one content: read whole from the file, or written
// to it by Write. While its transfer runs, a buffer holds a reference to
// itself and to its file, so neither goes away before the completion.
#include "Core/Platform/Common/File.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Hash.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Common/Path.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeFile.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"

#include <new>

namespace {

// Characters of a full path, terminator included.
constexpr size_t kFullPathChars = 260;
// The largest content read at once: below the allocator's limit.
constexpr uint64_t kMaxContentBytes = MAX_ALLOC - 64;

} // namespace

namespace Platform {

class CFileSync;

// The object and its content share one allocation, with the bytes right behind the object. A
// buffer makes one transfer in its life, from STATE_INIT through reading or writing to STATE_DONE;
// new content means a new buffer. References are held by the owning file for its current content,
// by the running transfer, and once for all locks together. A locked buffer therefore survives
// being replaced by CFileSync::Write.
class CFileBuffer final : public IFileNotify, public IRefCount {
public:
    enum : uint32_t {
        STATE_INIT = 0,
        STATE_READING = 1,
        STATE_WRITING = 2,
        STATE_DONE = 3,
    };

    static CFileBuffer* Create(CFileSync* owner, IFileAsync* file, uint32_t bytes)
    {
        // The extra char16_t holds two zero bytes, so the content can be read as terminated 8-bit
        // or 16-bit text. They are not part of m_bytes.
        void* memory = MEM_BASIC_ALLOC(sizeof(CFileBuffer) + bytes + sizeof(char16_t), false);
        return new (memory) CFileBuffer(owner, file, bytes);
    }
    static CFileBuffer* FromContent(const void* content)
    {
        // The inverse of Bytes(): stepping back by the object's size finds the buffer. Only a
        // pointer returned by Lock may be passed, not one into the middle of the content.
        return reinterpret_cast<CFileBuffer*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(content)) -
                                              sizeof(CFileBuffer));
    }

    uint32_t Release() override;
    uint32_t AddRef() override { return static_cast<uint32_t>(CoreAtomicIncrement(&m_refCount)); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(m_refCount); }

    void OnRead(IFileAsync*, uint32_t, uint32_t, uint32_t, uint32_t, void*) override;
    // Nothing to do, since StartWrite passes no notify object with the data and waits for
    // OnSetSize.
    void OnWrite(IFileAsync*, uint32_t, uint32_t, uint32_t, uint32_t, const void*) override {}
    void OnSetSize(IFileAsync*, uint32_t, uint32_t, uint32_t) override;
    void OnDone(IFileAsync*, uint32_t) override {}

    // Starts reading the whole file into the buffer.
    void StartRead();
    // Starts writing the buffer as the file's whole content.
    void StartWrite();
    // Counts one lock (the first takes a reference); with the table lock.
    void CountLock()
    {
        // The table lock keeps the owner's reference in place until this one is taken; otherwise
        // Write could free the buffer in between.
        if (CoreAtomicIncrement(&m_lockCount) == 1)
            AddRef();
    }
    // The content, once the transfer is done.
    const void* Lock(uint32_t* bytes);
    // Ends one lock (the last releases the reference).
    void Unlock();
    bool IsDone() const { return m_state == STATE_DONE; }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }

private:
    CFileBuffer(CFileSync* owner, IFileAsync* file, uint32_t bytes) : m_owner(owner), m_file(file), m_bytes(bytes)
    {
        Bytes()[bytes] = 0;
        Bytes()[bytes + 1] = 0;
    }
    ~CFileBuffer() override = default;
    void Finish();

    volatile int32_t m_refCount = 1;   // the owner's (as its current content)
    // Counted only while a transfer runs. Afterwards a locked buffer can outlive its file, so this
    // pointer must not be used once the state is STATE_DONE.
    CFileSync* m_owner;
    volatile uint32_t m_state = STATE_INIT;
    IFileAsync* m_file;
    // Filled in by the read or the size change, and used by Lock to wait for it.
    uint32_t m_opId = 0;
    volatile int32_t m_lockCount = 0;
    uint32_t m_bytes;
};

// One node stands for one full path, compared without regard to case, and is shared by everyone
// who opens that path. The table holds no reference of its own: the last Release closes the file
// and takes the node out.
class CFileSync final : public IFile, public THashKeyStrCmpI<char16_t> {
public:
    // The new file has a count of 0; the caller must add it to the table and take the first
    // reference under the same table lock.
    static CFileSync* Create(const char16_t* path, IFileAsync* file, uint32_t openError, uint64_t size)
    {
        return new (MEM_BASIC_ALLOC(sizeof(CFileSync), true)) CFileSync(path, file, openError, size);
    }

    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(m_refCount); }

    uint64_t GetLastWriteTime() override { return m_file->GetLastWriteTime(); }
    bool IsLoaded() override;
    const void* Lock(uint32_t* bytes) override;
    void Unlock(const void* content) override;
    void Write(uint32_t bytes, const void* data) override;

    uint32_t GetOpenError() const { return m_openError; }
    // With the table lock: starts reading the content unless a buffer exists.
    void StartReadLocked();

    char16_t m_path[kFullPathChars];
    CHashLink m_link;   // in the file table

private:
    CFileSync(const char16_t* path, IFileAsync* file, uint32_t openError, uint64_t size);
    ~CFileSync() override;

    int32_t m_refCount = 0;   // under the table lock
    IFileAsync* m_file;
    uint32_t m_openError;     // of the read-write open, 0 when that worked
    uint32_t m_sizeLow;
    uint32_t m_sizeHigh;
    // Null until the first read or write. Holds one reference and changes only under the table
    // lock.
    CFileBuffer* m_buffer = nullptr;
};

} // namespace Platform

using Platform::CFileBuffer;
using Platform::CFileSync;

namespace {

typedef THash<CFileSync, THashKeyStrCmpI<char16_t>> FileTable;

// Guards the table, the files' reference counts and their m_buffer pointers. It must allow the
// same thread to enter again: CoreFileOpen holds it while calling AddRef, and Write holds it while
// StartWrite adds a reference to the file.
CORE_INIT_PRIORITY(CORE_INIT_THREAD) CSyncLockStatic s_fileTableLock;
CORE_INIT_PRIORITY(CORE_INIT_THREAD) FileTable s_fileTable(CalcLinkOffset(&CFileSync::m_link));

} // namespace

namespace Platform {

// ---- CFileBuffer ----------------------------------------------------------------------------

uint32_t CFileBuffer::Release()
{
    CORE_ASSERT_MSG(m_refCount != 0, "m_refCount.count");
    const int32_t count = CoreAtomicDecrement(&m_refCount);
    if (count == 0) {
        // The object was built by placement new in a raw block, so it is destroyed and freed in
        // two steps.
        this->~CFileBuffer();
        MemBasicFree(this);
    }
    return static_cast<uint32_t>(count);
}

void CFileBuffer::StartRead()
{
    CORE_ASSERT_MSG(m_state == STATE_INIT, "m_state == STATE_INIT");
    // Both references are taken before the read is issued, because the completion may run, and
    // release them, before ReadAsync returns.
    AddRef();
    m_owner->AddRef();
    // Also set before the call; set afterwards, it could overwrite the STATE_DONE of a completion
    // that was faster.
    m_state = STATE_READING;
    m_file->ReadAsync(0, 0, m_bytes, Bytes(), this, &m_opId);
}

void CFileBuffer::StartWrite()
{
    CORE_ASSERT_MSG(m_state == STATE_INIT, "m_state == STATE_INIT");
    AddRef();
    m_owner->AddRef();
    m_state = STATE_WRITING;
    // An empty content needs no write, only the size change.
    if (m_bytes != 0)
        m_file->WriteAsync(0, 0, m_bytes, Bytes(), nullptr, nullptr);
    // Cuts off what is left of a longer old file: writing 40 bytes over 100 leaves 40. This
    // request alone reports back, so its completion ends the whole transfer.
    m_file->SetSize(m_bytes, 0, this, &m_opId);
}

void CFileBuffer::Finish()
{
    // The file's reference goes first, so that whoever sees the buffer done
    // sees the file's count without it.
    m_owner->Release();
    // Releasing the file may have destroyed it and dropped its reference to this buffer. The
    // transfer's own reference still keeps the buffer valid here, and it goes last because that
    // may free the object.
    m_state = STATE_DONE;
    Release();
}

void CFileBuffer::OnRead(IFileAsync*, uint32_t, uint32_t, uint32_t, uint32_t, void*)
{
    Finish();
}

void CFileBuffer::OnSetSize(IFileAsync*, uint32_t, uint32_t, uint32_t)
{
    Finish();
}

const void* CFileBuffer::Lock(uint32_t* bytes)
{
    // The caller has counted its lock already, so the buffer stays alive during the wait even if
    // Write replaces it meanwhile.
    if (m_state != STATE_DONE)
        m_file->WaitIo(m_opId, THREAD_WAIT_INFINITE);
    *bytes = m_bytes;
    return Bytes();
}

void CFileBuffer::Unlock()
{
    CORE_ASSERT_MSG(m_lockCount != 0, "m_lockCount");
    // The last unlock may free the buffer, so the content pointer is dead afterwards.
    if (CoreAtomicDecrement(&m_lockCount) == 0)
        Release();
}

// ---- CFileSync ------------------------------------------------------------------------------

CFileSync::CFileSync(const char16_t* path, IFileAsync* file, uint32_t openError, uint64_t size)
    : m_file(file), m_openError(openError), m_sizeLow(static_cast<uint32_t>(size)),
      m_sizeHigh(static_cast<uint32_t>(size >> 32))
{
    StrCopyW(m_path, path, kFullPathChars);
    // The key is set from the member copy, since path is a local array of CoreFileOpen.
    SetString(m_path);
}

CFileSync::~CFileSync()
{
    CORE_ASSERT_MSG(!m_link.IsLinked(), "!m_link.IsLinked()");
    // Gives up only the file's reference; content that is still locked stays until its last
    // Unlock.
    if (m_buffer != nullptr)
        m_buffer->Release();
}

uint32_t CFileSync::AddRef()
{
    CSyncLockScope scope(s_fileTableLock.Get());
    return static_cast<uint32_t>(++m_refCount);
}

uint32_t CFileSync::Release()
{
    // The lock covers both the count and the removal, so CoreFileOpen cannot find a file whose
    // count has reached 0. A running transfer holds a reference, so none is pending when the file
    // is closed.
    CSyncLockScope scope(s_fileTableLock.Get());
    CORE_ASSERT_MSG(m_refCount != 0, "m_refCount.count");
    if (--m_refCount != 0)
        return static_cast<uint32_t>(m_refCount);
    m_file->Close();
    // Has to precede the destructor, which asserts that the link is free.
    s_fileTable.Remove(this);
    this->~CFileSync();
    MemBasicFree(this);
    return 0;
}

bool CFileSync::IsLoaded()
{
    CSyncLockScope scope(s_fileTableLock.Get());
    return m_buffer != nullptr && m_buffer->IsDone();
}

void CFileSync::StartReadLocked()
{
    // A buffer still loading, or one set by Write, already is the current content and is not read
    // again.
    if (m_buffer != nullptr)
        return;
    const uint64_t size = uint64_t(m_sizeHigh) << 32 | m_sizeLow;
    // Past this check m_sizeLow is taken as the whole size, so the limit must stay below 4 GB. A
    // refused file has no buffer: CoreFileOpen still succeeds, but Lock returns null.
    if (size > kMaxContentBytes) {
        CoreLogPrint(2, "CoreFileOpen: file '%S' is too large to load", m_path);
        return;
    }
    m_buffer = CFileBuffer::Create(this, m_file, m_sizeLow);
    m_buffer->StartRead();
}

const void* CFileSync::Lock(uint32_t* bytes)
{
    CORE_ASSERT(bytes);
    CFileBuffer* buffer;
    {
        CSyncLockScope scope(s_fileTableLock.Get());
        buffer = m_buffer;
        // Null means that no content was requested or written. An empty file is different: it
        // gives a valid pointer and 0 bytes.
        if (buffer == nullptr) {
            *bytes = 0;
            return nullptr;
        }
        buffer->CountLock();
    }
    // The wait must happen outside the table lock. Finish needs that lock to release the file, so
    // waiting inside would hold up the very completion waited for.
    return buffer->Lock(bytes);
}

void CFileSync::Unlock(const void* content)
{
    CORE_ASSERT(content);
    // The buffer is found from the pointer and not from m_buffer, which may be a newer one by now.
    CFileBuffer::FromContent(content)->Unlock();
}

void CFileSync::Write(uint32_t bytes, const void* data)
{
    CORE_ASSERT(data != nullptr || bytes == 0);
    CSyncLockScope scope(s_fileTableLock.Get());
    if (m_openError != 0) {
        CoreLogPrint(2, "CoreFile: '%S' is not open for writing (%u)", m_path, m_openError);
        return;
    }
    // Locks and a running transfer keep the old buffer alive; only the file's own reference ends
    // here.
    if (m_buffer != nullptr)
        m_buffer->Release();
    m_buffer = CFileBuffer::Create(this, m_file, bytes);
    // The data is copied before the transfer starts, so the caller may reuse its memory as soon as
    // Write returns.
    CoreMemCopy(m_buffer->Bytes(), data, bytes);
    m_sizeLow = bytes;
    m_sizeHigh = 0;
    m_buffer->StartWrite();
}

} // namespace Platform

bool CoreFileOpen(const char16_t* path, uint32_t flags, uint32_t openMode, IFile** file, uint32_t* error)
{
    CORE_ASSERT(path);
    CORE_ASSERT_MSG(file != nullptr, "fileDest");
    CORE_ASSERT_MSG(openMode < FILE_OPEN_MODES, "openMode < FILE_OPEN_MODES");
    CORE_ASSERT_MSG((flags & WRITE_SHARED_FLAGS) != WRITE_SHARED_FLAGS,
                    "(flags & WRITE_SHARED_FLAGS) != WRITE_SHARED_FLAGS");
    uint32_t internalError = 0;
    if (error == nullptr)
        error = &internalError;
    *file = nullptr;

    char16_t fullPath[kFullPathChars];
    if (!CorePathGetFull(path, kFullPathChars, fullPath)) {
        *error = FILE_ERROR_NOT_FOUND;
        return false;
    }

    // Held from the lookup to the insertion, so two threads opening the same path cannot both
    // create a node for it.
    CSyncLockScope scope(s_fileTableLock.Get());
    CFileSync* found = s_fileTable.Find(THashKeyStrCmpI<char16_t>(fullPath));
    if (found != nullptr) {
        // A file already open is shared as it is, and openMode has no effect on it. A request to
        // write fails with the error that its read-write open met.
        if ((flags & CORE_FILE_WRITE) && found->GetOpenError() != 0) {
            *error = found->GetOpenError();
            return false;
        }
        found->AddRef();
        *error = FILE_ERROR_SUCCESS;
    } else {
        // Stays in force when CORE_FILE_READ_ONLY skips the read-write attempt, so Write and later
        // opens for writing are refused on this node.
        uint32_t readWriteError = FILE_ERROR_SHARING;
        uint64_t size = 0;
        IFileAsync* opened = nullptr;
        const uint32_t privateFlag = (flags & CORE_FILE_PRIVATE) != 0 ? uint32_t{FILE_ASYNC_PRIVATE} : 0u;
        // Read-write access is tried even when the caller did not ask to write, so a later opener
        // that does can share the node.
        if (!(flags & CORE_FILE_READ_ONLY))
            opened = FileOpenAsync(fullPath, FILE_ASYNC_READ | FILE_ASYNC_READ_WRITE | privateFlag, openMode,
                                   &readWriteError, &size);
        if (opened == nullptr) {
            // A caller that must write gets no read-only fallback.
            if (flags & CORE_FILE_WRITE) {
                *error = readWriteError;
                return false;
            }
            opened = FileOpenAsync(fullPath, FILE_ASYNC_READ | FILE_ASYNC_SHARE_READ | privateFlag, openMode, error,
                                   &size);
            if (opened == nullptr)
                return false;
        }
        found = CFileSync::Create(fullPath, opened, readWriteError, size);
        s_fileTable.Add(found);
        found->AddRef();
        *error = FILE_ERROR_SUCCESS;
    }
    // The read is only started here. The caller can poll IsLoaded or let Lock wait for the
    // content.
    if (flags & CORE_FILE_READ_ALL)
        found->StartReadLocked();
    *file = found;
    return true;
}
