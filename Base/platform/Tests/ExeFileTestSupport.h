// Helpers of the file object tests: a fresh folder per test, a recording
// executive behind the module's seam (every request as issued and as
// completed, with the file's size on disk at that moment), a counter of
// decompressions, and small readers of the files on disk.
#pragma once

#include "Base/compress/CmpApi.h"
#include "Base/platform/ExeArchive.h"
#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeFileInternal.h"
#include "Base/platform/ExeIoFile.h"
#include "Base/platform/Tests/ExeTestSupport.h"
#include "Base/rtl/Log.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// One request the module made of the executive.
struct ExeFileIoEvent {
    bool completed;       // false: as issued; true: as completed
    uint32_t kind;        // EXE_IO_*
    uint64_t offset;      // read, write: offset; flush: the length set (EXE_IO_NO_TRUNCATE: none)
    uint32_t size;
    bool now;             // run at once on the caller's thread
    uint64_t diskSize;    // completed: the file's size on disk then
    std::string path;     // the file's path (UTF-8)
};

// The recording executive: records, then passes every call on to the real one.
class ExeFileRecorder {
public:
    static ExeFileRecorder& Get()
    {
        static ExeFileRecorder recorder;
        return recorder;
    }

    void Install()
    {
        Clear();
        decompressions = 0;
        holdReads = false;
        holdWrites = false;
        failReads = false;
        static const ExeFileHooks hooks = {Open, Close, Read, Write, Flush, Fence, Wait, Decompress};
        ExeFileSetHooks(&hooks);
    }
    void Uninstall() { ExeFileSetHooks(nullptr); }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    std::vector<ExeFileIoEvent> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // The completed requests of the file at path (reads, writes, flushes, fences).
    std::vector<ExeFileIoEvent> Completed(const std::string& path)
    {
        std::vector<ExeFileIoEvent> out;
        for (const ExeFileIoEvent& e : Events())
            if (e.completed && e.path == path)
                out.push_back(e);
        return out;
    }
    // The requests issued for the file at path, kinds filtered.
    size_t CountIssued(const std::string& path, uint32_t kind)
    {
        size_t n = 0;
        for (const ExeFileIoEvent& e : Events())
            n += (!e.completed && e.path == path && e.kind == kind) ? 1 : 0;
        return n;
    }

    std::atomic<uint32_t> decompressions {0};
    // While set, completed reads wait on their worker before they are reported.
    std::atomic<bool> holdReads {false};
    // While set, completed writes wait on their worker likewise.
    std::atomic<bool> holdWrites {false};
    // While set, every queued read is reported as failed (bad path or
    // network, nothing transferred), as a lost network drive would.
    std::atomic<bool> failReads {false};

private:
    std::string PathOf(ExeIoFile* file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = paths_.find(file);
        return found != paths_.end() ? found->second : std::string();
    }
    void Add(ExeFileIoEvent e)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
    }
    static uint64_t DiskSize(const std::string& path)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        return error ? 0 : size;
    }

    static void Completion(ExeIoFile* file, uint32_t kind, const ExeIoRequest* r, uintptr_t* user)
    {
        ExeFileRecorder& self = Get();
        if (kind == EXE_IO_READ)
            WaitUntil([&] { return !self.holdReads.load(); });
        if (kind == EXE_IO_WRITE)
            WaitUntil([&] { return !self.holdWrites.load(); });
        const std::string path = self.PathOf(file);
        const uint64_t offset = kind == EXE_IO_FLUSH ? uint64_t(~0ull) : r->offset;
        self.Add({true, kind, offset, r->size, false, DiskSize(path), path});
        if (kind == EXE_IO_READ && self.failReads) {
            ExeIoRequest failed = *r;
            failed.error = 3;
            failed.done = 0;
            memset(failed.buffer, 0, failed.size);
            ExeFileOnComplete(file, kind, &failed, user);
            return;
        }
        ExeFileOnComplete(file, kind, r, user);
    }
    static ExeIoFile* Open(const char16_t* path, ExeIoFileProc, uint32_t* error, uint32_t flags, uintptr_t user,
                           uint64_t* size, uint64_t* time)
    {
        ExeIoFile* const file = ExeIoFileOpen(path, Completion, error, flags, user, size, time);
        if (file != nullptr) {
            std::lock_guard<std::mutex> lock(Get().mutex_);
            Get().paths_[file] = std::filesystem::path(std::u16string(path)).string();
        }
        return file;
    }
    static void Close(ExeIoFile* file, uint64_t truncateAt)
    {
        ExeIoFileClose(file, truncateAt);
    }
    static uint32_t Read(ExeIoFile* file, void* buffer, uint64_t offset, uint32_t size, uint32_t flags,
                         uintptr_t user)
    {
        Get().Add({false, EXE_IO_READ, offset, size, (flags & EXE_IO_NOW) != 0, 0, Get().PathOf(file)});
        return ExeIoFileRead(file, buffer, offset, size, flags, user);
    }
    static uint32_t Write(ExeIoFile* file, const void* data, uint64_t offset, uint32_t size, uint32_t flags,
                          uintptr_t user)
    {
        Get().Add({false, EXE_IO_WRITE, offset, size, (flags & EXE_IO_NOW) != 0, 0, Get().PathOf(file)});
        return ExeIoFileWrite(file, data, offset, size, flags, user);
    }
    static uint32_t Flush(ExeIoFile* file, uint32_t notify, uint64_t truncateAt, uintptr_t user)
    {
        Get().Add({false, EXE_IO_FLUSH, truncateAt, 0, false, 0, Get().PathOf(file)});
        return ExeIoFileFlush(file, notify, truncateAt, user);
    }
    static uint32_t Fence(ExeIoFile* file, uint32_t notify, uintptr_t user)
    {
        Get().Add({false, EXE_IO_FENCE, 0, 0, false, 0, Get().PathOf(file)});
        return ExeIoFileFence(file, notify, user);
    }
    static uint32_t Wait(ExeIoFile* file, uint32_t key, uint32_t ms)
    {
        return ExeIoFileWait(file, key, ms);
    }
    static bool Decompress(void* output, uint32_t n, const void* input, uint32_t m, const void* dict,
                           uint32_t dictLength)
    {
        ++Get().decompressions;
        return CmpDecompress(output, n, input, m, dict, dictLength);
    }

    std::mutex mutex_;
    std::vector<ExeFileIoEvent> events_;
    std::map<ExeIoFile*, std::string> paths_;
};

// A fresh folder per test and the recording executive installed.
class ExeFileTest : public ::testing::Test {
public:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("kv-exefile-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        std::filesystem::create_directories(dir_);
        ExeFileRecorder::Get().Install();
        // A failed check shows its report in the test's output.
        EdSetCrashDialogHook(KvReportOnStderr);
    }
    void TearDown() override
    {
        EXPECT_TRUE(AllClosed());
        EdSetCrashDialogHook(nullptr);
        ExeFileRecorder::Get().Uninstall();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

public:
    // Closed objects go once the requests they issued have completed (an
    // archive's commit, a plain file's queued writes): true when no object
    // is left within the time limit.
    static bool AllClosed()
    {
        return WaitUntil([] {
            ExeFileGuard guard;
            return ExeFileTableEmpty();
        });
    }

    // A full path in the test's folder (UTF-16) and the same as UTF-8.
    std::u16string Path(const std::string& name) const { return (dir_ / name).u16string(); }
    std::string Narrow(const std::string& name) const { return (dir_ / name).string(); }

    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteAll(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string Random(size_t n, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::string s(n, '\0');
        for (char& c : s)
            c = char(random());
        return s;
    }
    // Text-like bytes that compress well.
    static std::string Compressible(size_t n, uint32_t seed)
    {
        std::mt19937 random(seed);
        static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon "};
        std::string s;
        while (s.size() < n)
            s += words[random() % 5];
        s.resize(n);
        return s;
    }

protected:
    std::filesystem::path dir_;
};

// Writes a whole stream and closes its token.
inline void PutStream(ExeFileArchive* archive, uint32_t id, uint8_t stream, const std::string& data,
                      uint32_t flags = 0)
{
    uint32_t token = 0;
    ExeFileWriteStream(archive, id, stream, data.data(), uint32_t(data.size()), flags, &token);
    ExeFileCloseStream(archive, id, stream, &token);
}

// Loads a whole stream: its data, or nullopt-like {false} when absent or corrupt.
inline bool GetStream(ExeFileArchive* archive, uint32_t id, uint8_t stream, std::string* data)
{
    uint32_t token = 0;
    if (!ExeFileOpenStream(archive, id, stream, EXE_FILE_STREAM_LOAD, &token))
        return false;
    uint32_t size = 0;
    const void* bytes = ExeFileGetStreamData(archive, id, stream, &size);
    if (bytes != nullptr)
        data->assign(static_cast<const char*>(bytes), size);
    ExeFileUnpin(bytes);
    ExeFileCloseStream(archive, id, stream, &token);
    return bytes != nullptr;
}

// The archive's stream records (sorted as the store lists them).
inline std::vector<ExeArchiveListRecord> ListOf(ExeFileArchive* archive)
{
    TArray<ExeArchiveListRecord> list;
    ExeFileListArchive(archive, &list);
    std::vector<ExeArchiveListRecord> out(list.begin(), list.end());
    list.Free();
    return out;
}
