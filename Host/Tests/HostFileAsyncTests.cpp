// Overlapped files: creation dispositions, Windows sharing, reads and writes
// completed through a port, and the test switches (injected errors,
// completions held back and released out of order).
#include "Host/HostFileAsync.h"
#include "Host/HostFs.h"
#include "Host/Tests/HostTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Widens character by character without decoding, which is right for ASCII alone.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());   // ASCII test paths
}

// Gives a test its own folder and completion port, and puts the process-wide test switches back
// afterwards.
class HostFileAsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // The random number keeps test runs going on at the same time out of each other's folders.
        m_dir = fs::temp_directory_path() / ("kv-hostfileasync-" + std::to_string(random()));
        fs::create_directories(m_dir);
        m_port = HostIocpCreate(0);
    }
    void TearDown() override
    {
        // The switches outlive a test, so they are reset even when it failed halfway. Holding is
        // turned off before the held completions are released, so none is caught again, and the
        // port is closed after that.
        HostFileAsyncInjectError(0, 0, 0);
        HostFileAsyncHoldCompletions(false);
        HostFileAsyncReleaseHeld(false);
        HostHandleClose(m_port);
        fs::remove_all(m_dir);
    }

    std::u16string Path(const std::string& name) const { return Wide((m_dir / name).string()); }
    void Put(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the next open.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    // Reads through an ordinary stream, which makes it a check on the file that does not depend on
    // the functions under test.
    std::string Get(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits for the next packet on the port (real-time limit).
    HostCompletionEntry Next()
    {
        HostCompletionEntry entry{};
        uint32_t removed = 0;
        // A timeout is recorded as a failure but does not stop the test; the zeroed entry is
        // returned and the caller's own checks run on it.
        EXPECT_TRUE(HostIocpGetEx(m_port, &entry, 1, &removed, 5000));
        return entry;
    }

    fs::path m_dir;
    HHostObject m_port = nullptr;
};

// Splits the offset into two 32-bit halves: 0x100000004 becomes offset 4 and offsetHigh 1. The
// other members start at zero, so there is no event unless the test sets one.
HostOverlapped At(uint64_t offset)
{
    HostOverlapped ov{};
    ov.offset = uint32_t(offset);
    ov.offsetHigh = uint32_t(offset >> 32);
    return ov;
}

} // namespace

TEST_F(HostFileAsyncTest, DispositionsCreateOpenAndTruncateAsWindowsDoes)
{
    const std::u16string path = Path("a.bin");
    // Missing file: OPEN_EXISTING fails, a missing folder is "path not found".
    EXPECT_EQ(HostFileAsyncOpen(path.c_str(), HOST_GENERIC_READ, 0, HOST_OPEN_EXISTING), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    // The folder is missing here as well as the file, and that must give a different error.
    EXPECT_EQ(HostFileAsyncOpen(Path("no/a.bin").c_str(), HOST_GENERIC_READ, 0, HOST_OPEN_EXISTING), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_PATH_NOT_FOUND);

    HHostIo file = HostFileAsyncOpen(path.c_str(), HOST_GENERIC_READ | HOST_GENERIC_WRITE, 0, HOST_CREATE_NEW);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(HostFileAsyncIsDisk(file));
    HostFileAsyncClose(file);
    // The first handle is closed by now, so the refusal comes from the file being there and not
    // from sharing.
    EXPECT_EQ(HostFileAsyncOpen(path.c_str(), HOST_GENERIC_READ, 0, HOST_CREATE_NEW), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_EXISTS);

    // Ten bytes make the next two opens distinguishable: OPEN_ALWAYS must keep them and
    // CREATE_ALWAYS must drop them.
    Put("a.bin", "0123456789");
    file = HostFileAsyncOpen(path.c_str(), HOST_GENERIC_READ, 0, HOST_OPEN_ALWAYS);
    uint64_t size = 0;
    ASSERT_TRUE(HostFileAsyncGetSize(file, &size));
    EXPECT_EQ(size, 10u);
    HostFileAsyncClose(file);
    file = HostFileAsyncOpen(path.c_str(), HOST_GENERIC_WRITE, 0, HOST_CREATE_ALWAYS);
    ASSERT_TRUE(HostFileAsyncGetSize(file, &size));
    EXPECT_EQ(size, 0u);
    HostFileAsyncClose(file);
    // OPEN_ALWAYS creates a missing file even when just reading is asked for.
    file = HostFileAsyncOpen(Path("new.bin").c_str(), HOST_GENERIC_READ, 0, HOST_OPEN_ALWAYS);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(fs::exists(m_dir / "new.bin"));
    HostFileAsyncClose(file);
}

TEST_F(HostFileAsyncTest, PrivateCreationGrantsTheOwnerAloneAndLeavesExistingFilesAsTheyAre)
{
    // Under an open umask the plain creation shows the usual 0644; the
    // private option takes group and others out whatever the umask is.
    const mode_t savedMask = umask(0);
    struct Case {
        const char* name;
        uint32_t disposition;
        uint32_t options;
        bool existing;   // the file is there (mode 0664) before the open
        mode_t expected;
    };
    // With the umask at 0 nothing is masked out, so the expected modes are those the open itself
    // asks for. The last two rows show that the private option does not touch a file that already
    // exists, even one that is truncated.
    const Case cases[] = {
        {"plain-new", HOST_CREATE_NEW, 0, false, 0644},
        {"private-new", HOST_CREATE_NEW, HOST_FILE_CREATE_PRIVATE, false, 0600},
        {"private-always", HOST_CREATE_ALWAYS, HOST_FILE_CREATE_PRIVATE, false, 0600},
        {"private-open-always", HOST_OPEN_ALWAYS, HOST_FILE_CREATE_PRIVATE, false, 0600},
        {"private-existing", HOST_OPEN_ALWAYS, HOST_FILE_CREATE_PRIVATE, true, 0664},
        {"private-truncated", HOST_CREATE_ALWAYS, HOST_FILE_CREATE_PRIVATE, true, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path where = m_dir / c.name;
        if (c.existing) {
            Put(c.name, "x");
            // 0664 differs from both 0644 and 0600, so a change made by the open would show.
            ASSERT_EQ(chmod(where.c_str(), 0664), 0);
        }
        HHostIo file =
            HostFileAsyncOpen(Path(c.name).c_str(), HOST_GENERIC_READ | HOST_GENERIC_WRITE, 0, c.disposition, c.options);
        ASSERT_NE(file, nullptr);
        HostFileAsyncClose(file);
        struct stat info {};
        ASSERT_EQ(stat(where.c_str(), &info), 0);
        // The mask drops the file type bits and keeps the permissions.
        EXPECT_EQ(info.st_mode & 0777, c.expected) << std::oct << info.st_mode;
    }
    umask(savedMask);
}

TEST_F(HostFileAsyncTest, FoldersPipesAndDevicesAreNotDiskFiles)
{
    // The system's own open refuses a folder for writing, so a handle here shows that folders are
    // handled apart from files.
    HHostIo folder = HostFileAsyncOpen(Wide(m_dir.string()).c_str(), HOST_GENERIC_READ | HOST_GENERIC_WRITE, 0,
                                       HOST_OPEN_EXISTING);
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(HostFileAsyncIsDisk(folder));
    HostFileAsyncClose(folder);
    HHostIo device = HostFileAsyncOpen(u"/dev/null", HOST_GENERIC_READ, 3, HOST_OPEN_EXISTING);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(HostFileAsyncIsDisk(device));
    HostFileAsyncClose(device);
    // Opening a pipe with no writer must not block.
    ASSERT_EQ(mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // A plain open for reading waits until a writer appears; this call has to return without one.
    HHostIo pipe = HostFileAsyncOpen(Path("fifo").c_str(), HOST_GENERIC_READ, 0, HOST_OPEN_EXISTING);
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(HostFileAsyncIsDisk(pipe));
    HostFileAsyncClose(pipe);
}

TEST_F(HostFileAsyncTest, SharingFollowsTheWindowsRuleForEveryPairOfOpens)
{
    constexpr uint32_t R = HOST_GENERIC_READ, W = HOST_GENERIC_WRITE;
    constexpr uint32_t SR = HOST_FILE_SHARE_READ, SW = HOST_FILE_SHARE_WRITE;
    // Sharing is checked both ways: the second open's access against what the first shares, and
    // the first's access against what the second shares. For W with SR | SW, then R with SR, the
    // reading is shared, but the second does not share the first's writing, so it is refused.
    struct Case {
        uint32_t firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    } cases[] = {
        {R, SR, R, SR, true},             // readers sharing reading
        {R, 0, R, SR, false},             // the first shares nothing
        {R, SR, R | W, SR, false},        // the first does not share writing
        {R, SR | SW, R | W, SR, true},    // nobody writes but the second, whose writing the first shares
        {R, SR | SW, R | W, SR | SW, true},
        {R | W, SR, R, SR, false},        // the second does not share the first's writing
        {R | W, SR | SW, R, SR | SW, true},
        {W, SW, W, SW, true},
        {W, SR | SW, R, SR, false},
        {0, 0, R, SR, true},              // an open without access takes no part in sharing
        {R, 0, 0, 0, true},
    };
    Put("s.bin", "x");
    for (const Case& c : cases) {
        // The first open stands alone, so it must succeed whatever it shares; the rule is tested
        // on the second.
        HHostIo first = HostFileAsyncOpen(Path("s.bin").c_str(), c.firstAccess, c.firstShare, HOST_OPEN_EXISTING);
        ASSERT_NE(first, nullptr);
        HHostIo second = HostFileAsyncOpen(Path("s.bin").c_str(), c.secondAccess, c.secondShare, HOST_OPEN_EXISTING);
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        if (c.allowed) {
            EXPECT_NE(second, nullptr);
        } else {
            EXPECT_EQ(second, nullptr);
            EXPECT_EQ(HostGetLastError(), HOST_ERROR_SHARING_VIOLATION);
        }
        // After a refusal second is null, so this close gets null too. Both handles must go before
        // the next row, or they would count against it.
        HostFileAsyncClose(second);
        HostFileAsyncClose(first);
    }
    // A closed open no longer counts, and CREATE_ALWAYS checks before it truncates.
    HHostIo exclusive = HostFileAsyncOpen(Path("s.bin").c_str(), R, 0, HOST_OPEN_EXISTING);
    EXPECT_EQ(HostFileAsyncOpen(Path("s.bin").c_str(), W, SR | SW, HOST_CREATE_ALWAYS), nullptr);
    // The byte is still there, so the refused open did not truncate. Get can read the file despite
    // the exclusive open because an ordinary stream takes no part in this sharing.
    EXPECT_EQ(Get("s.bin"), "x");
    HostFileAsyncClose(exclusive);
    HHostIo again = HostFileAsyncOpen(Path("s.bin").c_str(), R, 0, HOST_OPEN_EXISTING);
    EXPECT_NE(again, nullptr);
    HostFileAsyncClose(again);
}

TEST_F(HostFileAsyncTest, ReadsAndWritesCompleteThroughThePortAndTheEvent)
{
    HHostIo file = HostFileAsyncOpen(Path("rw.bin").c_str(), HOST_GENERIC_READ | HOST_GENERIC_WRITE, 0,
                                     HOST_CREATE_ALWAYS);
    ASSERT_NE(file, nullptr);
    // The key comes back in each packet of this file and tells its packets from those of other
    // files on the same port.
    ASSERT_TRUE(HostIocpAssociate(m_port, file, 0xF11E));

    HostOverlapped write = At(4);
    write.event = HostEventCreate(true, false);
    // False with IO_PENDING means the write was accepted. The overlapped structure has to stay in
    // place until its packet arrives, since the packet carries its address.
    EXPECT_FALSE(HostFileAsyncWrite(file, "hello", 5, &write));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_PENDING);
    HostCompletionEntry entry = Next();
    EXPECT_EQ(entry.key, 0xF11Eu);
    EXPECT_EQ(entry.overlapped, &write);
    EXPECT_EQ(entry.bytes, 5u);
    EXPECT_EQ(entry.internal, 0u);
    // A timeout of 0 just polls, so the event must already be set once the packet has been taken.
    EXPECT_EQ(HostWaitForSingle(write.event, 0), HOST_WAIT_OBJECT_0);
    HostHandleClose(write.event);
    // Writing 5 bytes at offset 4 of an empty file leaves a gap of 4 zeros, 9 bytes in all. The
    // length is given because the zeros would otherwise end the string.
    EXPECT_EQ(Get("rw.bin"), std::string("\0\0\0\0hello", 9));

    char buffer[16] = {};
    // Offset 6 in a file of 9 bytes leaves 3 to read out of the 16 asked for.
    HostOverlapped read = At(6);
    EXPECT_FALSE(HostFileAsyncRead(file, buffer, 16, &read));
    entry = Next();
    EXPECT_EQ(entry.bytes, 3u);   // stops at the end of the file
    EXPECT_EQ(std::string(buffer, 3), "llo");
    // Offset 9 is exactly the end. The call is still accepted, and the end of the file is reported
    // in the packet.
    HostOverlapped eof = At(9);
    EXPECT_FALSE(HostFileAsyncRead(file, buffer, 16, &eof));
    entry = Next();
    EXPECT_EQ(entry.internal, HOST_ERROR_HANDLE_EOF);
    EXPECT_EQ(entry.bytes, 0u);

    ASSERT_TRUE(HostFileAsyncSetEnd(file, 2));
    uint64_t size = 0;
    ASSERT_TRUE(HostFileAsyncGetSize(file, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_TRUE(HostFileAsyncFlush(file));
    HostFileAsyncClose(file);

    // Without write access a write fails at once.
    HHostIo reader = HostFileAsyncOpen(Path("rw.bin").c_str(), HOST_GENERIC_READ, HOST_FILE_SHARE_READ,
                                       HOST_OPEN_EXISTING);
    HostOverlapped denied = At(0);
    // Refused by the call itself instead of through a packet; this handle was not even attached to
    // the port.
    EXPECT_FALSE(HostFileAsyncWrite(reader, "x", 1, &denied));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_ACCESS_DENIED);
    EXPECT_FALSE(HostFileAsyncSetEnd(reader, 0));
    HostFileAsyncClose(reader);
}

TEST_F(HostFileAsyncTest, WriteTimeRoundTripsAsPythonSeesIt)
{
    Put("t.bin", "x");
    HHostIo file = HostFileAsyncOpen(Path("t.bin").c_str(), HOST_GENERIC_WRITE, 0, HOST_OPEN_EXISTING);
    // 2020-02-02 02:02:02.5 UTC as a file time.
    const uint64_t fileTime = 132250825225000000ull;
    ASSERT_TRUE(HostFileAsyncSetWriteTime(file, fileTime));
    uint64_t read = 0;
    ASSERT_TRUE(HostFileAsyncGetWriteTime(file, &read));
    EXPECT_EQ(read, fileTime);
    HostFileAsyncClose(file);
    // Reading the time back through the same library would miss an error made in both directions,
    // so another program looks at the file. Seconds and nanoseconds are split as integers, which
    // keeps rounding out of it.
    const std::string command = "python3 -c \"import os,datetime;t=os.stat('" + (m_dir / "t.bin").string() +
                                "').st_mtime_ns;print(datetime.datetime.fromtimestamp(t//10**9,"
                                "datetime.timezone.utc).isoformat(), t%10**9)\"";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    pclose(pipe);
    // fgets keeps the newline, so it is part of the expected text. The half second shows as
    // 500000000 ns.
    EXPECT_STREQ(line, "2020-02-02T02:02:02+00:00 500000000\n");
}

TEST_F(HostFileAsyncTest, InjectedErrorsFailLargeTransfersAtOnce)
{
    Put("big.bin", std::string(64, 'b'));
    HHostIo file = HostFileAsyncOpen(Path("big.bin").c_str(), HOST_GENERIC_READ, 0, HOST_OPEN_EXISTING);
    ASSERT_TRUE(HostIocpAssociate(m_port, file, 1));
    char buffer[64];
    // The next two transfers of at least 33 bytes fail with this error. The 32-byte read stays
    // below that and does not use up either of them.
    HostFileAsyncInjectError(HOST_ERROR_NO_SYSTEM_RESOURCES, 33, 2);
    HostOverlapped a = At(0), b = At(0), c = At(0), d = At(0);
    EXPECT_FALSE(HostFileAsyncRead(file, buffer, 32, &a));   // below the size: runs
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_PENDING);
    EXPECT_FALSE(HostFileAsyncRead(file, buffer, 64, &b));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_FALSE(HostFileAsyncRead(file, buffer, 64, &c));
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_FALSE(HostFileAsyncRead(file, buffer, 64, &d));   // the two are used up
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_IO_PENDING);
    // The two failed reads queued no packet, so the one after a is d.
    EXPECT_EQ(Next().overlapped, &a);
    EXPECT_EQ(Next().overlapped, &d);
    HostFileAsyncClose(file);
}

TEST_F(HostFileAsyncTest, HeldCompletionsAreReleasedNewestFirstEvenAfterClose)
{
    Put("h.bin", "abcdef");
    HHostIo file = HostFileAsyncOpen(Path("h.bin").c_str(), HOST_GENERIC_READ, 0, HOST_OPEN_EXISTING);
    ASSERT_TRUE(HostIocpAssociate(m_port, file, 5));
    HostFileAsyncHoldCompletions(true);
    // There is no room for a terminator, so the checks below give the length 3.
    char first[3], second[3];
    HostOverlapped a = At(0), b = At(3);
    HostFileAsyncRead(file, first, 3, &a);
    HostFileAsyncRead(file, second, 3, &b);
    // The reads finish in their own time, so the test waits until both completions are held before
    // looking at the state.
    ASSERT_TRUE(WaitUntil([] { return HostFileAsyncHeldCount() == 2; }));
    // While its completion is held back, the operation still looks pending to its caller, and the
    // port stays empty.
    EXPECT_EQ(a.internal, HOST_STATUS_PENDING);
    EXPECT_EQ(HostIocpQueuedCount(m_port), 0u);
    HostFileAsyncClose(file);   // the queued operations still complete
    // Turning the switch off does not send what is already held; the release below does and
    // returns how many there were. Its argument asks for the newest first, so b arrives before a.
    HostFileAsyncHoldCompletions(false);
    EXPECT_EQ(HostFileAsyncReleaseHeld(true), 2u);
    EXPECT_EQ(Next().overlapped, &b);
    EXPECT_EQ(Next().overlapped, &a);
    // The reads were issued in the order a, b, so each buffer must hold its own part of the file
    // even though the packets came back reversed.
    EXPECT_EQ(std::string(first, 3), "abc");
    EXPECT_EQ(std::string(second, 3), "def");
}
