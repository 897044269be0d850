// Open files: creation and its permissions, the Windows error codes,
// positioned reads and writes, sharing, size and time.
#include "Host/HostFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exercises the open-file service on real files and checks the results through stat,
// std::filesystem and the last-error code. SetUp makes a randomly named folder, Path turns a bare
// name into a full path inside it, and TearDown deletes the folder with whatever the test left
// there. The umask and the injected failures belong to the whole process, so a test that changes
// them puts them back itself. A test opens a file, acts on it, reads HostGetLastError right after
// an expected failure and closes the handle, because an open handle keeps others from opening the
// file exclusively.
class HostFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::random_device random;
        dir = fs::temp_directory_path() / ("kv-hostfile-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error_code argument remove_all reports trouble instead of throwing, so a failed
        // cleanup does not turn a passing test into a failing one.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The string is returned by value, so its c_str() holds only within the same full expression
    // unless the caller keeps the string in a variable.
    std::string Path(const char* name) const { return (dir / name).string(); }
};

TEST_F(HostFileTest, CreatedFilesAreNeverWritableByOthers) {
    // Mask 0 is the telling case: nothing is trimmed by the system, so the 0644 must come from the
    // mode the service asks for. Mask 022 leaves 0644 as it is, and 077 cuts it to 0600.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        // The umask is process-wide. It is put back right after the open, before an ASSERT can
        // leave the test early.
        const mode_t old = umask(mask);
        // A name per mask makes each open a real creation, since the mode counts only when the
        // file is made. to_string prints decimal, so the names are created0, created18 and
        // created63.
        const std::string path = Path(("created" + std::to_string(mask)).c_str());
        HHostFile file = HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_CREATE);
        umask(old);
        ASSERT_NE(file, nullptr);
        HostFileClose(file);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask) << "umask " << mask;
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u);
    }
}

TEST_F(HostFileTest, PrivateFilesAndFoldersAdmitTheUserOnly) {
    // With an empty umask the modes checked below are exactly those the service requested; an
    // ordinary umask could hide a request that is too wide.
    const mode_t old = umask(0);
    const std::string folder = Path("private");
    // Widens byte by byte, which gives the right UTF-16 only for an ASCII path.
    const std::u16string wide(folder.begin(), folder.end());
    EXPECT_TRUE(HostFsCreatePrivateDirectoryW(wide.c_str()));
    // The second call finds the folder made by the first: a name already taken is a failure, even
    // when it holds a private folder.
    EXPECT_FALSE(HostFsCreatePrivateDirectoryW(wide.c_str()));
    EXPECT_EQ(HostGetLastError(), uint32_t(HOST_ERROR_ALREADY_EXISTS));
    const std::string path = folder + "/file";
    HHostFile file = HostFileOpen(path.c_str(), HOST_FILE_WRITE | HOST_FILE_CREATE_NEW | HOST_FILE_PRIVATE);
    umask(old);
    ASSERT_NE(file, nullptr);
    HostFileClose(file);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Created exclusively: an existing name, a link included, is refused.
    EXPECT_EQ(HostFileOpen(path.c_str(), HOST_FILE_WRITE | HOST_FILE_CREATE_NEW | HOST_FILE_PRIVATE), nullptr);
    // 80 is ERROR_FILE_EXISTS. Files report it for a taken name, while the folder call above
    // reports HOST_ERROR_ALREADY_EXISTS.
    EXPECT_EQ(HostGetLastError(), 80u);
    // The link dangles on purpose. An open that followed it would create "elsewhere", which the
    // last check would then find.
    fs::create_symlink(dir / "elsewhere", folder + "/link");
    EXPECT_EQ(HostFileOpen((folder + "/link").c_str(), HOST_FILE_WRITE | HOST_FILE_CREATE_NEW | HOST_FILE_NO_LINK |
                                                           HOST_FILE_PRIVATE),
              nullptr);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST_F(HostFileTest, FailuresCarryTheWindowsCodes) {
    struct Case {
        // Held as a std::string, so that the paths built in the table outlive it and stay valid
        // through the loop.
        std::string path;
        uint32_t flags;
        uint32_t error;
    };
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the first open.
    std::ofstream(Path("present")) << "x";
    // A missing last component gives "file not found", while a parent that is missing, or is
    // itself a plain file, gives "path not found". The last two rows name a file that exists, so
    // their error comes from the flags alone: creation without write access, and no access at all.
    const Case cases[] = {
        {Path("missing"), HOST_FILE_READ, HOST_ERROR_FILE_NOT_FOUND},
        {Path("no-folder/file"), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_CREATE, HOST_ERROR_PATH_NOT_FOUND},
        {Path("present") + "/below", HOST_FILE_READ, HOST_ERROR_PATH_NOT_FOUND},
        {dir.string(), HOST_FILE_READ, HOST_ERROR_ACCESS_DENIED},
        {"", HOST_FILE_READ, HOST_ERROR_PATH_NOT_FOUND},
        {Path("present"), HOST_FILE_READ | HOST_FILE_CREATE, HOST_ERROR_INVALID_PARAMETER},
        {Path("present"), 0, HOST_ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Neighbouring rows expect the same code, so without this reset a code left by the row
        // before could pass for a new one.
        HostSetLastError(0);
        EXPECT_EQ(HostFileOpen(c.path.c_str(), c.flags), nullptr) << c.path;
        EXPECT_EQ(HostGetLastError(), c.error) << c.path;
    }
    // Backslashes separate components too.
    const std::string windowsStyle = dir.string() + "\\present";
    HHostFile file = HostFileOpen(windowsStyle.c_str(), HOST_FILE_READ);
    EXPECT_NE(file, nullptr);
    HostFileClose(file);
}

// One handle takes the file through the sizes 15, 20480, 3 and 8, and the later checks rely on the
// bytes the earlier steps left. Moving a step changes what the following ones should expect.
TEST_F(HostFileTest, PositionedReadsAndWrites) {
    const std::string path = Path("data");
    HHostFile file = HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_CREATE);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(HostFileWrite(file, "world", 10, 5));   // past the end: the gap reads as zeros
    ASSERT_TRUE(HostFileWrite(file, "hello", 0, 5));
    uint64_t size = 0;
    ASSERT_TRUE(HostFileGetSize(file, &size));
    // Offset 10 plus 5 bytes; the second write lies inside that range and adds nothing to the
    // size.
    EXPECT_EQ(size, 15u);
    char buffer[32] = {};
    uint32_t done = 0;
    ASSERT_TRUE(HostFileRead(file, buffer, 0, sizeof buffer, &done));
    EXPECT_EQ(done, 15u);   // short at the end of the file
    // The explicit length is needed on both sides, because a string built from the literal alone
    // would stop at the first zero byte, after "hello".
    EXPECT_EQ(std::string(buffer, 15), std::string("hello\0\0\0\0\0world", 15));
    // Reading past the end succeeds with a count of 0, so a caller has to look at the count to
    // notice the end.
    ASSERT_TRUE(HostFileRead(file, buffer, 100, 4, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(HostFileFlush(file));

    // Transfers from several threads at their own offsets do not disturb each other.
    std::vector<std::thread> threads;
    // Thread t owns the bytes from 4096 * (t + 1): thread 0 has 4096 to 8191, thread 3 has 16384
    // to 20479. The blocks do not overlap, so a wrong byte would mean that one transfer used
    // another's position. The first 4096 bytes are left out to keep "hello" for the resizing
    // below.
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([file, t] {
            std::vector<uint8_t> block(4096, uint8_t('a' + t));
            for (int i = 0; i < 50; ++i)
                HostFileWrite(file, block.data(), 4096 * (t + 1), 4096);
        });
    // The threads use the handle and must be finished before the blocks are compared or the file
    // is closed.
    for (std::thread& t : threads)
        t.join();
    for (uint32_t t = 0; t < 4; ++t) {
        std::vector<uint8_t> block(4096);
        ASSERT_TRUE(HostFileRead(file, block.data(), 4096 * (t + 1), 4096, &done));
        EXPECT_EQ(block, std::vector<uint8_t>(4096, uint8_t('a' + t)));
    }

    // Cuts the file to "hel"; the second size check asks the file system rather than the service.
    ASSERT_TRUE(HostFileSetSize(file, 3));
    ASSERT_TRUE(HostFileGetSize(file, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(fs::file_size(path), 3u);
    // Growing again must not bring back the old "lo": bytes 3 to 7 have to read as zeros.
    ASSERT_TRUE(HostFileSetSize(file, 8));   // extended with zeros
    ASSERT_TRUE(HostFileRead(file, buffer, 0, 8, &done));
    EXPECT_EQ(std::string(buffer, 8), std::string("hel\0\0\0\0\0", 8));
    HostFileClose(file);

    HHostFile readOnly = HostFileOpen(path.c_str(), HOST_FILE_READ);
    ASSERT_NE(readOnly, nullptr);
    // Cleared so that the check for a non-zero code speaks of this write; which code it is stays
    // open.
    HostSetLastError(0);
    EXPECT_FALSE(HostFileWrite(readOnly, "x", 0, 1));
    EXPECT_NE(HostGetLastError(), 0u);
    HostFileClose(readOnly);
}

// The rule is tried in both directions: an exclusive open fails while readers hold the file, and a
// reader fails while an exclusive handle does. Closing a handle gives up its share.
TEST_F(HostFileTest, ExclusiveOpensShareWithNoOne) {
    const std::string path = Path("shared");
    std::ofstream(path) << "x";
    const uint32_t rw = HOST_FILE_READ | HOST_FILE_WRITE;
    HHostFile first = HostFileOpen(path.c_str(), HOST_FILE_READ);
    HHostFile second = HostFileOpen(path.c_str(), HOST_FILE_READ);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);   // shared opens live side by side
    EXPECT_EQ(HostFileOpen(path.c_str(), rw | HOST_FILE_EXCLUSIVE), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_SHARING_VIOLATION);
    // Both readers have to go before the exclusive open below can succeed.
    HostFileClose(first);
    HostFileClose(second);

    HHostFile exclusive = HostFileOpen(path.c_str(), rw | HOST_FILE_EXCLUSIVE);
    ASSERT_NE(exclusive, nullptr);
    EXPECT_EQ(HostFileOpen(path.c_str(), HOST_FILE_READ), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_SHARING_VIOLATION);
    HostFileClose(exclusive);
    // Succeeds only because closing the exclusive handle released the file.
    HHostFile again = HostFileOpen(path.c_str(), HOST_FILE_READ);
    EXPECT_NE(again, nullptr);
    HostFileClose(again);
}

TEST_F(HostFileTest, DiskKindAndWriteTime) {
    const std::string path = Path("timed");
    std::ofstream(path) << "x";
    // A time well away from now tells the stored write time from the moment the file was created.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(path, when);
    HHostFile file = HostFileOpen(path.c_str(), HOST_FILE_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(HostFileIsDisk(file));
    uint64_t fileTime = 0;
    ASSERT_TRUE(HostFileGetWriteTime(file, &fileTime));
    // File times count 100 ns from 1601-01-01; the system clock from 1970.
    const auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(when).time_since_epoch());
    // 11644473600 seconds lie between the two epochs, times 10,000,000 steps per second gives
    // 116444736000000000. The nanoseconds are divided by 100 and lose their last two digits, so
    // 1234 ns count as 12 steps.
    EXPECT_EQ(fileTime, 11644473600ull * 10000000 + uint64_t(sinceUnix.count()) / 100);
    HostFileClose(file);

    // A character device opens without HOST_FILE_ANY_KIND, unlike a folder, but does not count as
    // a disk file.
    HHostFile device = HostFileOpen("/dev/null", HOST_FILE_READ);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(HostFileIsDisk(device));
    HostFileClose(device);
}

TEST_F(HostFileTest, CreationDispositions) {
    const std::string path = Path("disposed");
    const uint32_t rw = HOST_FILE_READ | HOST_FILE_WRITE;
    HHostFile file = HostFileOpen(path.c_str(), rw | HOST_FILE_CREATE_NEW);
    ASSERT_NE(file, nullptr);   // created
    ASSERT_TRUE(HostFileWrite(file, "abcdef", 0, 6));
    HostFileClose(file);
    EXPECT_EQ(HostFileOpen(path.c_str(), rw | HOST_FILE_CREATE_NEW), nullptr);
    EXPECT_EQ(HostGetLastError(), 80u);   // ERROR_FILE_EXISTS
    // Still six bytes: the refused creation did not empty the file.
    EXPECT_EQ(fs::file_size(path), 6u);
    EXPECT_EQ(HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_TRUNCATE), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);   // truncation needs write access

    // A truncating open that the sharing lock refuses leaves the holder's data alone.
    HHostFile holder = HostFileOpen(path.c_str(), rw | HOST_FILE_EXCLUSIVE);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(HostFileOpen(path.c_str(), rw | HOST_FILE_TRUNCATE), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(fs::file_size(path), 6u);
    HostFileClose(holder);
    file = HostFileOpen(path.c_str(), rw | HOST_FILE_TRUNCATE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fs::file_size(path), 0u);
    HostFileClose(file);
}

TEST_F(HostFileTest, FoldersAndPipesOpenOnlyAsNonDiskHandles) {
    EXPECT_EQ(HostFileOpen(dir.string().c_str(), HOST_FILE_READ), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_ACCESS_DENIED);
    HHostFile folder = HostFileOpen(dir.string().c_str(), HOST_FILE_READ | HOST_FILE_ANY_KIND);
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(HostFileIsDisk(folder));
    HostFileClose(folder);
    // HOST_FILE_ANY_KIND admits a folder for reading; asking for write access as well is still
    // refused.
    EXPECT_EQ(HostFileOpen(dir.string().c_str(), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_ANY_KIND), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_ACCESS_DENIED);

    // A named pipe nobody writes to: the open returns at once.
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain read-only open of a FIFO waits for a writer, so a mistake here would show as a
    // hanging test rather than a failed check.
    HHostFile pipe = HostFileOpen(fifo.c_str(), HOST_FILE_READ);
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(HostFileIsDisk(pipe));
    HostFileClose(pipe);
}

TEST_F(HostFileTest, FullDisksAndInjectedFailures) {
    // /dev/full answers every write with ENOSPC, as a full file system does.
    HHostFile full = HostFileOpen("/dev/full", HOST_FILE_WRITE);
    ASSERT_NE(full, nullptr);
    HostSetLastError(0);
    EXPECT_FALSE(HostFileWrite(full, "x", 0, 1));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_DISK_FULL);
    HostFileClose(full);

    // The injected failure stands for it on a real file, and writes nothing.
    const std::string path = Path("injected");
    HHostFile file = HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_CREATE);
    ASSERT_NE(file, nullptr);
    // The call names no handle: the failure stays in force until it is set to 0. The checks in
    // between are EXPECTs, because an ASSERT could return early and leave it on for later tests.
    HostFileSetWriteFailure(HOST_ERROR_DISK_FULL);
    EXPECT_FALSE(HostFileWrite(file, "abc", 0, 3));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_DISK_FULL);
    HostFileSetWriteFailure(0);
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_TRUE(HostFileWrite(file, "abc", 0, 3));
    char back[3] = {};
    // Starts at 9 so that the 0 found after the failed read must have been stored by the call.
    uint32_t done = 9;
    HostFileSetReadFailure(HOST_ERROR_GEN_FAILURE);
    EXPECT_FALSE(HostFileRead(file, back, 0, 3, &done));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_GEN_FAILURE);
    EXPECT_EQ(done, 0u);
    HostFileSetReadFailure(0);
    EXPECT_TRUE(HostFileRead(file, back, 0, 3, &done));
    EXPECT_EQ(std::string(back, 3), "abc");
    HostFileClose(file);
}

TEST_F(HostFileTest, SetWriteTimeRoundTrips) {
    const std::string path = Path("stamped");
    std::ofstream(path) << "x";
    HHostFile file = HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_WRITE);
    ASSERT_NE(file, nullptr);
    // 2001-02-03 04:05:06.7 UTC and 1960-01-01 00:00:00.5 UTC (before the Unix epoch).
    const uint64_t unixEpoch = 11644473600ull * 10000000;
    // Each row gives one moment in both counts. The second is signed because 1960 lies before its
    // epoch: -315619200 s plus half a second. Cutting -315619199.5 s toward zero would give a
    // fraction of -500000000 ns, which a timespec does not allow; it has to be rounded down to
    // -315619200 s and +500000000 ns.
    const struct {
        uint64_t fileTime;
        int64_t unixTenthsOfUs;   // 100 ns steps since 1970
    } cases[] = {
        {unixEpoch + 981173106ull * 10000000 + 7000000, 981173106ll * 10000000 + 7000000},
        {unixEpoch - 315619200ull * 10000000 + 5000000, -315619200ll * 10000000 + 5000000},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(HostFileSetWriteTime(file, c.fileTime));
        uint64_t back = 0;
        ASSERT_TRUE(HostFileGetWriteTime(file, &back));
        EXPECT_EQ(back, c.fileTime);
        // The file system's own view of the time, through the standard library.
        const auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch());
        // Both times are whole multiples of 100 ns, so the division is exact for the negative one
        // too.
        EXPECT_EQ(sinceUnix.count() / 100, c.unixTenthsOfUs);
    }
    HostFileClose(file);
}

// Another process's flock against ours: python3 takes or tries the lock.
TEST_F(HostFileTest, SharingHoldsAcrossProcesses) {
    const std::string path = Path("across");
    std::ofstream(path) << "x";
    const std::string flag = Path("holding");
    // Must exist before the child starts, since its loop ends, and its lock goes, as soon as the
    // flag is missing.
    std::ofstream(flag) << "";
    // python3 holds the file open with a shared lock (a reader) until the flag file goes.
    const std::string holder =
        "python3 -c \"import fcntl,os,sys,time\nf=open('" + path + "','rb')\nfcntl.flock(f,fcntl.LOCK_SH)\n"
        "print('locked',flush=True)\nwhile os.path.exists('" + flag + "'): time.sleep(0.01)\"";
    // popen hands the command to a shell with the script in double quotes, so the Python text uses
    // single quotes only.
    FILE* child = popen(holder.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[16] = {};
    // This read is the synchronisation: the child prints after it has the lock, and flushes
    // because output to a pipe is buffered. Without the wait, the open below could come before the
    // lock.
    ASSERT_NE(fgets(line, sizeof line, child), nullptr);
    EXPECT_STREQ(line, "locked\n");
    EXPECT_EQ(HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_EXCLUSIVE), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_SHARING_VIOLATION);
    HHostFile reader = HostFileOpen(path.c_str(), HOST_FILE_READ);
    EXPECT_NE(reader, nullptr);   // readers share
    HostFileClose(reader);
    // Removing the flag lets the child finish, and pclose waits for its exit, after which its lock
    // is certainly gone. In the opposite order pclose would wait forever.
    fs::remove(flag);
    EXPECT_EQ(pclose(child), 0);

    // Our exclusive open keeps the other process's open out.
    HHostFile exclusive = HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_EXCLUSIVE);
    ASSERT_NE(exclusive, nullptr);
    // LOCK_NB makes the child report the refusal at once. A waiting lock would deadlock: the child
    // would wait for our handle to close while we wait for its line.
    const std::string tryer = "python3 -c \"import fcntl\nf=open('" + path +
                              "','rb')\ntry:\n  fcntl.flock(f,fcntl.LOCK_SH|fcntl.LOCK_NB)\n  print('got')\n"
                              "except BlockingIOError:\n  print('refused')\"";
    FILE* second = popen(tryer.c_str(), "r");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(fgets(line, sizeof line, second), nullptr);
    EXPECT_STREQ(line, "refused\n");
    pclose(second);
    HostFileClose(exclusive);
}

}  // namespace
