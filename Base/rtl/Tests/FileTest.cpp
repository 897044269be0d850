// File: encoded archive names, and the front end over real disk files and a
// real archive in a temporary folder: opening by path, by encoded name and by
// id, loading (also as text), writing, existence, the default archive, the
// archive queries, and the argument and state checks.

#include "Base/rtl/File.h"
#include "Base/rtl/FileIdCheck.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/platform/ExeFile.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Profile.h"

namespace {

// The check argument is matched as a regular expression, which is why callers escape the
// parentheses and the file pattern escapes its dot. The scenario is variadic, so a block with a
// comma outside parentheses still arrives whole.
#define EXPECT_FILE_ASSERTS(check, ...) KV_EXPECT_ASSERTS("File\\.cpp", check, __VA_ARGS__)

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Returning the buffer as a string reads it up to its terminating zero, so the encoder has to
// terminate its output. The string's length then shows whether a stream character was written.
std::u16string Name(uint32_t id, uint32_t stream)
{
    char16_t out[FILE_ID_NAME_CHARS];
    FileIdEncode(id, stream, out);
    return out;
}

TEST(FileIdTest, EncodingOfIdsAndStreams)
{
    struct Case {
        uint32_t id;
        uint32_t stream;
        std::u16string name;
    };
    // With n = id - 1, the first character is 256 + n % 65280 and the second 256 + n / 65280. So
    // 65280 gives 256 + 65279 = 65535 and 256, while 65281 wraps to 256 and 257. A nonzero stream
    // adds a third character, 256 + stream: stream 3 gives 259. The largest id is 65280 * 65280 =
    // 4261478400, where both characters reach 65535.
    const Case cases[] = {
        {1, 0, {256, 256}},
        {65280, 0, {65535, 256}},
        {65281, 0, {256, 257}},
        {5, 3, {260, 256, 259}},
        {4261478400u, 255, {65535, 65535, 511}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Name(c.id, c.stream), c.name) << c.id;
        // 99 is the stream of no case here, so a decode that left the variable alone would fail,
        // also for the names without a stream character.
        uint32_t stream = 99;
        EXPECT_EQ(FileIdDecode(c.name.c_str(), &stream), c.id);
        EXPECT_EQ(stream, c.stream);
    }
    char16_t out[FILE_ID_NAME_CHARS];
    FileIdName(7, out);
    EXPECT_EQ(std::u16string(out), Name(7, 0));
    FileIdStreamName(7, 2, out);
    EXPECT_EQ(std::u16string(out), Name(7, 2));
}

TEST(FileIdTest, LargestIdRoundTripsWithItsStream)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamName(4261478400u, 7, name);
    uint32_t stream = 0;
    EXPECT_EQ(FileIdDecode(name, &stream), 4261478400u);
    EXPECT_EQ(stream, 7u);
    // FileNameToId gives the bare id although the name carries a third character for stream 7.
    EXPECT_EQ(FileNameToId(name), 4261478400u);
}

TEST(FileIdTest, RandomIdsRoundTrip)
{
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        // The remainder runs from 0 to 4261478399, so adding 1 covers the whole encodable range,
        // both ends included, and leaves out the invalid id 0.
        const uint32_t id = 1 + random() % 4261478400u;
        const uint32_t stream = random() % 256;
        const std::u16string name = Name(id, stream);
        // Stream 0 is written as no character at all. Two characters therefore mean stream 0 and
        // three mean a stream from 1 to 255.
        ASSERT_EQ(name.size(), stream == 0 ? 2u : 3u);
        uint32_t decoded = 1000;
        ASSERT_EQ(FileIdDecode(name.c_str(), &decoded), id);
        ASSERT_EQ(decoded, stream);
    }
}

TEST(FileIdTest, OrdinaryPathsDecodeToZero)
{
    // Each entry breaks a rule of encoded names: a character below 256, or a length other than two
    // or three. The braces matter: {300, 'a'} is a string of two characters, while parentheses
    // would make 300 copies of 'a'.
    const std::u16string paths[] = {
        u"C:\\Kv\\Kv.dat", u"/tmp/x", u"", u"a", std::u16string {300}, std::u16string {300, 'a'},
        std::u16string {'a', 300}, std::u16string {300, 300, 5},        // a third character below 256
        std::u16string {300, 300, 300, 300},                           // four characters
        std::u16string {300, 300, 300, 'x'},
    };
    for (const std::u16string& path : paths) {
        uint32_t stream = 42;
        EXPECT_EQ(FileIdDecode(path.c_str(), &stream), 0u);
        EXPECT_EQ(stream, 42u);   // untouched
    }
}

// The ids the encoder takes are exactly the ones FileIdIsNameable accepts.
TEST(FileId, NameableIdsAreTheEncodersRange)
{
    // Zero, the first value past 65280 * 65280, and the largest 32-bit value: the two edges just
    // outside the range and its far end.
    for (uint32_t id : {0u, 4261478401u, 0xFFFFFFFFu})
        EXPECT_FALSE(FileIdIsNameable(id)) << id;
    char16_t out[FILE_ID_NAME_CHARS];
    // The two ends of the range, and the pair 65280 and 65281 between which the first character
    // wraps and the second one steps up.
    for (uint32_t id : {1u, 65280u, 65281u, 4261478400u}) {
        EXPECT_TRUE(FileIdIsNameable(id)) << id;
        FileIdName(id, out);
        // The stream pointer may be null when the caller wants the id alone; the name may not, as
        // the death test below checks.
        EXPECT_EQ(FileIdDecode(out, nullptr), id);
    }
}

TEST(FileIdDeathTest, BadIdsAssert)
{
    // Other tests may have started the executive's threads: each child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char16_t out[FILE_ID_NAME_CHARS];
    // The encoder treats an id outside 1 to 4261478400 as a caller's error and stops the process.
    // The decoder differs: for text that is no encoded name it returns 0.
    EXPECT_FILE_ASSERTS("id != 0", FileIdEncode(0, 0, out));
    EXPECT_FILE_ASSERTS("id <= kLargestNamedId", FileIdEncode(4261478401u, 0, out));
    EXPECT_FILE_ASSERTS("name != nullptr", FileIdDecode(nullptr, nullptr));
}

// ---- Real files --------------------------------------------------------------------------------------

// A fresh temporary folder per test.
class FileTest : public ::testing::Test {
protected:
    static constexpr const char* kDirVariable = "KV_FILE_TEST_DIR";

    // Child processes of a test (its isolated scenarios and death tests run
    // the test's start again) find the test's folder in the environment and
    // share it, so the parent's tear-down removes everything.
    void SetUp() override
    {
        // Set means this is a child started by a test whose parent has already made the folder.
        // Making another one here would hide the parent's files from the child and leave a folder
        // that no tear-down removes.
        if (const char* shared = std::getenv(kDirVariable)) {
            m_dir = shared;
            return;
        }
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("kv-file-" + std::to_string(random()));
        fs::create_directories(m_dir);
        // This has to come before the test body, because a child gets its copy of the environment
        // when it is started.
        setenv(kDirVariable, m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        // The default archive is state of the whole process, so it is reset here for the next
        // test. A scenario's child ends in std::_Exit and does not get here, which leaves the
        // shared folder to the parent.
        ArchiveSetDefault(nullptr);
        // If the variable stayed set, the next test's SetUp would take itself for a child and use
        // the folder removed just below.
        unsetenv(kDirVariable);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::u16string Path(const char* name) const { return (m_dir / name).u16string(); }
    void WriteDisk(const char* name, const Bytes& bytes) const
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // bytes can be read back as soon as the method returns. Opening it this way also empties
        // an existing file first.
        std::ofstream(m_dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             std::streamsize(bytes.size()));
    }
    Bytes ReadDisk(const char* name) const
    {
        // A file that is missing or cannot be opened reads as empty, so callers that poll can ask
        // before the file exists.
        std::ifstream in(m_dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The disk content once it equals expected: writes run on the
    // executive's workers after the handle has closed. Gives up after ten
    // seconds and returns what the disk holds then.
    Bytes DiskOnceWritten(const char* name, const Bytes& expected) const
    {
        // A file caught halfway through a write differs from the expected bytes and is simply read
        // again. An empty expectation is met at once by a missing file, so this wait suits content
        // of at least one byte.
        Bytes bytes = ReadDisk(name);
        for (int i = 0; i < 10000 && bytes != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bytes = ReadDisk(name);
        }
        return bytes;
    }
    // Runs a scenario in a child process of its own (the test's start is
    // run again there): the executive's worker threads that file I/O starts
    // end with the child, so the fork-style death tests elsewhere in this
    // executable never fork a process that has them.
    template <typename Scenario>
    static void Isolated(Scenario scenario)
    {
        // In this style the child starts the test program anew and runs this test up to the death
        // test, instead of continuing from a fork of the parent.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A failed ASSERT returns from the scenario's lambda alone, so control still reaches the
        // exit, where HasFailure turns any failure into code 1 and the parent's test fails.
        // std::_Exit flushes no streams, hence the explicit flush that keeps the child's failure
        // messages. The empty pattern accepts any error output.
        EXPECT_EXIT(
            {
                scenario();
                std::fflush(stdout);
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // Waits until the process has let the file go: its object leaves the
    // open-file table only after its last I/O (closing handles queues it).
    // A hard link keeps the content while the path itself is deleted as the
    // probe; the content then comes back as a new file, free of any
    // descriptor the closing object may still hold on the old one.
    void WaitUntilClosed(const char* name) const
    {
        const fs::path path = m_dir / name;
        const fs::path keep = m_dir / "closing.keep";
        // The link has to exist before the first delete attempt, or a successful probe would lose
        // the content. Creating it throws if the name is taken, so it is removed again below and
        // the method can be called twice in a test.
        fs::create_hard_link(path, keep);
        // The delete is refused while the process still has the file open, so its first success
        // marks the moment the file was let go.
        for (int i = 0; i < 10000 && !ExeFileDelete(path.u16string().c_str(), nullptr); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Bytes content = ReadDisk("closing.keep");
        fs::remove(keep);
        WriteDisk(name, content);
    }
    // The whole content through the front end.
    static Bytes Load(HFile file)
    {
        // FileLoad returns null for a file without content as well as for a failed load, so this
        // helper suits files known to hold at least one byte.
        uint32_t size = 0;
        const void* data = FileLoad(file, &size);
        EXPECT_NE(data, nullptr);
        if (data == nullptr)
            return {};
        // The bytes are copied before the unload, because the loaded block may not be used after
        // it. The unload itself is required: closing a file that still has a load outstanding
        // asserts.
        Bytes bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        FileUnload(file, data);
        return bytes;
    }
    // With the default flags the archive is created if the test's folder has none yet. Opening for
    // reading alone is used on an archive that an earlier step has written.
    HArchive OpenArchive(uint32_t flags = FILE_OPEN_READ | FILE_OPEN_WRITE)
    {
        uint32_t error = 99;
        const HArchive archive = ArchiveOpen(Path("Kv.dat").c_str(), flags, &error, nullptr);
        EXPECT_NE(archive, nullptr);
        EXPECT_EQ(error, 0u);
        return archive;
    }

    fs::path m_dir;
};

TEST_F(FileTest, DiskFileWrittenAndLoaded)
{
    Isolated([&] {
        uint32_t error = 99;
        HFile file = FileOpen(Path("a.bin").c_str(), FILE_OPEN_WRITE | FILE_OPEN_FIT, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, 0u);
        // The zero in the middle shows that the length decides how much is written, not a
        // terminator.
        const Bytes content = {1, 2, 3, 0, 255, 7};
        FileWrite(file, content.data(), uint32_t(content.size()));
        HandleClose(file);
        // The write has to be on disk before the file is opened again below, otherwise the check
        // of the reading side could depend on timing.
        EXPECT_EQ(DiskOnceWritten("a.bin", content), content);

        file = FileOpen(Path("a.bin").c_str(), FILE_OPEN_READ, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Load(file), content);
        EXPECT_TRUE(FileIsAvailable(file));
        HandleClose(file);
    });
}

TEST_F(FileTest, RewritingShorterWithFitLeavesNoOldTail)
{
    Isolated([&] {
        // 60 bytes over 100: without the fitting flag's cut the file could keep 40 old 'x' bytes
        // behind the new text.
        WriteDisk("p.ini", Bytes(100, 'x'));
        const HFile file = FileOpen(Path("p.ini").c_str(), FILE_OPEN_WRITE | FILE_OPEN_FIT, nullptr);
        ASSERT_NE(file, nullptr);
        const Bytes shorter(60, 'y');
        FileWrite(file, shorter.data(), uint32_t(shorter.size()));
        HandleClose(file);
        EXPECT_EQ(DiskOnceWritten("p.ini", shorter), shorter);
    });
}

TEST_F(FileTest, MissingFilesAndBadPathsAreErrors)
{
    Isolated([&] {
        // Starting from 99 proves that the call sets the error. A missing file gives 2 and an
        // empty path gives 3, and a successful call sets it to 0 instead of leaving the last error
        // in place.
        uint32_t error = 99;
        EXPECT_EQ(FileOpen(Path("missing.bin").c_str(), FILE_OPEN_READ, &error), nullptr);
        EXPECT_EQ(error, 2u);
        EXPECT_FALSE(FileExists(Path("missing.bin").c_str(), &error));
        EXPECT_EQ(error, 2u);
        WriteDisk("here.bin", {1});
        EXPECT_TRUE(FileExists(Path("here.bin").c_str(), &error));
        EXPECT_EQ(error, 0u);
        EXPECT_FALSE(FileExists(m_dir.u16string().c_str(), nullptr));   // a folder is no file
        EXPECT_EQ(FileOpen(u"", FILE_OPEN_READ, &error), nullptr);
        EXPECT_EQ(error, 3u);
        EXPECT_FALSE(FileExists(u"", &error));
        EXPECT_EQ(error, 3u);
    });
}

TEST_F(FileTest, TextLoadAddsOrKeepsTheByteOrderMark)
{
    Isolated([&] {
        struct Case {
            const char* name;
            Bytes stored;
            std::u16string text;
        };
        // The result is UTF-16 in the machine's own order and starts with one mark. A mark already
        // stored is kept, with the bytes swapped for big-endian text. Bytes without a mark are
        // converted and gain one: the single byte 0x80 becomes the euro sign 0x20AC. An empty file
        // still gives a text of length 1, the mark alone.
        const Case cases[] = {
            {"le.txt", {0xFF, 0xFE, 'h', 0, 'i', 0}, {0xFEFF, 'h', 'i'}},
            {"be.txt", {0xFE, 0xFF, 0, 'h', 0, 'i'}, {0xFEFF, 'h', 'i'}},
            {"ansi.txt", {'a', 'b', 'c'}, {0xFEFF, 'a', 'b', 'c'}},
            {"euro.txt", {0x80, 'x'}, {0xFEFF, 0x20AC, 'x'}},
            {"empty.txt", {}, {0xFEFF}},
        };
        for (const Case& c : cases) {
            WriteDisk(c.name, c.stored);
            const HFile file = FileOpen(Path(c.name).c_str(), FILE_OPEN_READ, nullptr);
            ASSERT_NE(file, nullptr);
            uint32_t length = 0;
            const char16_t* text = FileLoadText(file, &length);
            ASSERT_NE(text, nullptr);
            // The length counts the mark but not the terminator: the three bytes of ansi.txt give
            // length 4, and the zero checked below stands at index 4.
            EXPECT_EQ(std::u16string(text, length), c.text) << c.name;
            EXPECT_EQ(text[length], 0) << c.name;
            FileUnload(file, text);
            HandleClose(file);
        }
    });
}

TEST_F(FileTest, ArchiveFilesByIdByNameAndInStreams)
{
    Isolated([&] {
        const HArchive archive = OpenArchive();
        // Opening by id, by encoded name, or with a null archive goes to the default archive, so
        // it has to be set before these calls.
        ArchiveSetDefault(archive);
        EXPECT_EQ(ArchiveGetDefaultNative(), ArchiveGetFile(archive));
        EXPECT_EQ(FileGetNative(archive), ArchiveGetFile(archive));

        const Bytes first(3000, 'k');   // compresses well
        const Bytes second = {9, 8, 7};
        uint32_t error = 99;
        HFile file = FileOpenId(100, FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(FileGetNative(file), ArchiveGetFile(archive));
        FileWrite(file, first.data(), uint32_t(first.size()));
        HandleClose(file);
        // Stream 3 belongs to the same id 100 but has content of its own; the loads below show
        // that neither write touched the other.
        file = FileOpenInArchive(archive, 100, 3, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, second.data(), uint32_t(second.size()));
        HandleClose(file);

        EXPECT_TRUE(FileExists(Name(100, 0).c_str(), &error));
        EXPECT_EQ(error, 0u);
        EXPECT_TRUE(FileExists(Name(100, 3).c_str(), nullptr));
        // Existence is decided per stream: id 100 is there, yet its stream 4 is reported missing
        // with error 2.
        EXPECT_FALSE(FileExists(Name(100, 4).c_str(), &error));
        EXPECT_EQ(error, 2u);
        EXPECT_TRUE(ArchiveStreamExists(nullptr, 100, 3));
        EXPECT_TRUE(ArchiveStreamExistsByName(archive, Name(100, 3).c_str()));
        // An ordinary path is no encoded name, and the query answers false for it instead of
        // asserting.
        EXPECT_FALSE(ArchiveStreamExistsByName(archive, u"/not/a/name"));

        file = FileOpen(Name(100, 0).c_str(), FILE_OPEN_READ, &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Load(file), first);
        HandleClose(file);
        file = FileOpenInArchive(nullptr, 100, 3, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Load(file), second);
        HandleClose(file);

        // Opened for reading and writing before it exists: no content until written.
    file = FileOpenId(77, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(FileIsAvailable(file));
    uint32_t size = 5;
    // Null with size 0 is no load: nothing has to be unloaded, and the file can be closed later
    // without the check for outstanding loads failing.
    EXPECT_EQ(FileLoad(file, &size), nullptr);
    EXPECT_EQ(size, 0u);
    FileWrite(file, second.data(), uint32_t(second.size()));
    // The handle that wrote the content can load it at once; no close and reopen is needed.
    EXPECT_EQ(Load(file), second);
    HandleClose(file);

    // Opened for reading alone, an unknown id is an error, whereas id 77 above could be opened
    // because writing was asked for too.
    EXPECT_EQ(FileOpenId(101, FILE_OPEN_READ, &error), nullptr);
        EXPECT_EQ(error, 2u);
        EXPECT_EQ(FileOpen(Name(100, 9).c_str(), FILE_OPEN_READ, &error), nullptr);
        EXPECT_EQ(error, 2u);

        // Both start at 1, which is neither expected answer, so the test sees that they are
        // written on success (100 and 100) and on failure (0 and 0).
        uint32_t lowest = 1;
        uint32_t highest = 1;
        EXPECT_TRUE(ArchiveFileGroup(nullptr, 100, &lowest, &highest));
        EXPECT_EQ(lowest, 100u);
        EXPECT_EQ(highest, 100u);
        EXPECT_FALSE(ArchiveFileGroup(archive, 555, &lowest, &highest));
        EXPECT_EQ(lowest, 0u);
        EXPECT_EQ(highest, 0u);

        // The result tells whether there was something to delete: 1 the first time, 0 the second.
        // Deleting the id removes its streams as well, as the check of stream 3 shows.
        EXPECT_EQ(ArchiveFileDelete(nullptr, 100), 1u);
        EXPECT_EQ(ArchiveFileDelete(archive, 100), 0u);
        EXPECT_FALSE(ArchiveStreamExists(archive, 100, 3));
        HandleClose(archive);
        EXPECT_EQ(ArchiveGetDefaultNative(), nullptr);   // closing the default clears it
    });
}

TEST_F(FileTest, ThreadsReadTheDefaultArchiveTogether)
{
    Isolated([&] {
        const HArchive archive = OpenArchive();
        ArchiveSetDefault(archive);
        for (uint32_t id = 1; id <= 8; ++id) {
            // Size and bytes both follow from the id (id 3 is 300 bytes of value 3), so a reader
            // can check what it got without sharing the written buffers.
            const Bytes content(100 * id, uint8_t(id));
            const HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(file, nullptr);
            FileWrite(file, content.data(), uint32_t(content.size()));
            HandleClose(file);
        }
        std::vector<std::thread> threads;
        std::atomic<int> mismatches {0};
        for (uint32_t t = 0; t < 4; ++t) {
            threads.emplace_back([t, &mismatches] {
                for (uint32_t i = 0; i < 50; ++i) {
                    // Each thread starts one id further on and goes round all eight: thread 3 at
                    // step 6 reads 1 + 9 % 8 = 2. The threads thus often have the same files open
                    // at the same time.
                    const uint32_t id = 1 + (t + i) % 8;
                    const HFile file = FileOpenId(id, FILE_OPEN_READ, nullptr);
                    uint32_t size = 0;
                    const auto* data = static_cast<const uint8_t*>(FileLoad(file, &size));
                    // The order of the tests matters: the last byte is looked at only once the
                    // pointer is known to be valid and the size is the expected one, which is at
                    // least 100.
                    if (data == nullptr || size != 100 * id || data[size - 1] != id)
                        ++mismatches;
                    if (data != nullptr)
                        FileUnload(file, data);
                    HandleClose(file);
                }
            });
        }
        // All threads are joined before the counter is read and the archive closed, since they use
        // both until they end.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(mismatches.load(), 0);
        HandleClose(archive);
    });
}

TEST_F(FileTest, ArchiveContentSurvivesReopening)
{
    Isolated([&] {
        HArchive archive = OpenArchive();
        const Bytes content = {'s', 'a', 'v', 'e', 'd'};
        HFile file = FileOpenInArchive(archive, 3, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, content.data(), uint32_t(content.size()));
        HandleClose(file);
        HandleClose(archive);

        archive = OpenArchive(FILE_OPEN_READ);
        file = FileOpenInArchive(archive, 3, 0, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        // Polls until the content has been read in. Load does not need this, as the other tests
        // call it right after opening; here the query itself has to turn true for a file that
        // nobody has loaded yet.
        while (!FileIsAvailable(file)) {
        }
        EXPECT_EQ(Load(file), content);
        HandleClose(file);
        HandleClose(archive);
    });
}

TEST_F(FileTest, CorruptStreamIsAnErrorAndRepairIsRequested)
{
    Isolated([&] {
        // Random bytes do not compress: they are stored as given, so they can be
        // found in the archive file and damaged there.
        std::mt19937 random(5);
        Bytes content(4096);
        for (uint8_t& byte : content)
            byte = uint8_t(random());
        HArchive archive = OpenArchive();
        HFile file = FileOpenInArchive(archive, 3, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, content.data(), uint32_t(content.size()));
        HandleClose(file);
        HandleClose(archive);

        // From here on the test reads and rewrites the archive file behind the library's back, so
        // the closing archive must have finished its own writes first.
        WaitUntilClosed("Kv.dat");
        Bytes stored = ReadDisk("Kv.dat");
        // Looks for the content as it was written, which works only because it was stored
        // uncompressed. If it is not found, the test stops before anything is damaged.
        const auto at = std::search(stored.begin(), stored.end(), content.begin(), content.end());
        ASSERT_NE(at, stored.end());
        // An exclusive or with a nonzero value always changes the byte. The size and everything
        // outside the content stay as they were, so the archive still opens and the damage shows
        // up in the stream alone.
        at[100] ^= 0x55;
        WriteDisk("Kv.dat", stored);

        archive = OpenArchive();
        ArchiveSetDefault(archive);
        file = FileOpenId(3, FILE_OPEN_READ, nullptr);
        // Opening succeeds on a damaged stream; the corruption comes to light when the content is
        // loaded, as binary or as text.
        ASSERT_NE(file, nullptr);
        uint32_t size = 77;
        EXPECT_EQ(FileLoad(file, &size), nullptr);
        EXPECT_EQ(size, 0u);
        uint32_t length = 77;
        EXPECT_EQ(FileLoadText(file, &length), nullptr);
        EXPECT_EQ(length, 0u);
        HandleClose(file);   // nothing is left loaded
        // A profile kept there stays empty.
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(3, name);
        const HProfile profile = ProfileCreate();
        // The profile load reports 1 although the content is unusable. The lookup that follows
        // finds no value and returns its default, -1.
        EXPECT_EQ(ProfileLoad(profile, name), 1u);
        EXPECT_EQ(ProfileGetInt(profile, u"", u"a", -1, 0), -1);
        HandleClose(profile);
        // The corrupt stream marked the archive; an explicit request does the same.
        ArchiveRequestRepair(nullptr, 1);
        HandleClose(archive);
        // The repair happens when the archive is next opened, so the present one must be fully
        // closed first.
        WaitUntilClosed("Kv.dat");

        // The reader is opened before the archive, so that the message logged during the opening
        // is among the lines it returns.
        LogReader* reader = LogReaderOpen(0);
        archive = OpenArchive();
        bool repaired = false;
        // Reads the log until no line is left. Other messages may surround the one looked for, so
        // a single exact match is enough and later lines do not undo it.
        while (const char16_t* line = LogReaderNext(reader, nullptr))
            repaired = repaired || std::u16string(line) == u"Repairing corrupt archive";
        LogReaderClose(reader);
        EXPECT_TRUE(repaired);
        HandleClose(archive);
    });
}

TEST_F(FileTest, ArchiveFileOutlivesItsArchiveHandle)
{
    Isolated([&] {
        // A file opened only for writing holds no stream token until it writes:
        // it keeps the archive open by its own reference.
        const HArchive archive = OpenArchive();
        const HFile file = FileOpenInArchive(archive, 8, 0, FILE_OPEN_WRITE | FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        HandleClose(archive);
        const Bytes content = {4, 5, 6};
        FileWrite(file, content.data(), uint32_t(content.size()));
        HandleClose(file);

        const HArchive again = OpenArchive(FILE_OPEN_READ);
        // The write was made after the archive's own handle had closed, so finding the stream
        // through a new handle shows that it still reached the archive.
        EXPECT_TRUE(ArchiveStreamExists(again, 8, 0));
        HandleClose(again);
    });
}

// An open file whose id is deleted and then written through the open
// handle, closed at once while the write runs on a worker: the handle reads
// back what it wrote, and the close and the write's completion each let go
// of their own references, in whichever order they come. Every other round
// another id takes the entry the deletion freed before the write.
TEST_F(FileTest, WriteAfterDeleteThroughAnOpenHandle)
{
    Isolated([&] {
        const HArchive archive = OpenArchive();
        std::mt19937 random(5);
        Bytes last;
        for (uint32_t round = 0; round < 200; ++round) {
            // Sizes from 100 to 3099 bytes make the content change its length between rounds, and
            // random bytes make an old or mixed content show up in the comparison.
            Bytes content(100 + random() % 3000);
            for (uint8_t& byte : content)
                byte = uint8_t(random());
            HFile file = FileOpenInArchive(archive, 5, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(file, nullptr);
            // In the first round id 5 does not exist yet and a load would return null, which Load
            // counts as a failure.
            if (!last.empty()) {
                ASSERT_EQ(Load(file), last);
            }
            // Nothing is there to delete in round 0; later the previous round's write has to be
            // found, so the result is 1.
            ASSERT_EQ(ArchiveFileDelete(archive, 5), last.empty() ? 0u : 1u);
            // Odd rounds give ids 1001, 1003 and so on up to 1199. Each holds its round number as
            // content, so the check after reopening can tell them apart.
            if (round % 2 == 1) {
                const HFile other = FileOpenInArchive(archive, 1000 + round, 0, FILE_OPEN_WRITE, nullptr);
                ASSERT_NE(other, nullptr);
                FileWrite(other, &round, sizeof(round));
                HandleClose(other);
            }
            FileWrite(file, content.data(), uint32_t(content.size()));
            // Loaded while the write may still be running, and unloaded inside Load, so the close
            // on the next line finds no load outstanding.
            ASSERT_EQ(Load(file), content);
            HandleClose(file);
            last = content;
        }
        HandleClose(archive);

        const HArchive again = OpenArchive(FILE_OPEN_READ);
        const HFile file = FileOpenInArchive(again, 5, 0, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Load(file), last);
        HandleClose(file);
        // The 100 other ids are checked too: a write through the stale handle that landed in a
        // reused entry would have replaced one of their four-byte contents.
        for (uint32_t round = 1; round < 200; round += 2) {
            const HFile other = FileOpenInArchive(again, 1000 + round, 0, FILE_OPEN_READ, nullptr);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(Load(other), Bytes(reinterpret_cast<const uint8_t*>(&round),
                                         reinterpret_cast<const uint8_t*>(&round) + sizeof(round)));
            HandleClose(other);
        }
        HandleClose(again);
    });
}

TEST_F(FileTest, ArchiveAndPlainOpensOfOnePathExcludeEachOther)
{
    Isolated([&] {
        const HArchive archive = OpenArchive();
        uint32_t error = 0;
        // A path open as an archive is refused to a plain open with error 5, even for reading. The
        // second half of the test shows the same with the two kinds swapped.
        EXPECT_EQ(FileOpen(Path("Kv.dat").c_str(), FILE_OPEN_READ, &error), nullptr);
        EXPECT_EQ(error, 5u);
        HandleClose(archive);

        WriteDisk("plain.bin", {1, 2});
        const HFile plain = FileOpen(Path("plain.bin").c_str(), FILE_OPEN_READ, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(ArchiveOpen(Path("plain.bin").c_str(), FILE_OPEN_READ, &error, nullptr), nullptr);
        EXPECT_EQ(error, 5u);
        HandleClose(plain);
    });
}

TEST_F(FileTest, ProfilesSavedAndLoadedKeepTheirOrder)
{
    Isolated([&] {
        HProfile profile = ProfileCreate();
        ProfileSetString(profile, u"Zeta", u"b", u"2", 0);
        ProfileSetString(profile, u"Zeta", u"a", u"1", 0);
        // Value 2 is set although value 1 never was. The gap is saved as an empty value, which
        // gives the line a=1,,x, and value 2 is found under the same index after loading.
        ProfileSetString(profile, u"Zeta", u"a", u"x", 2);
        ProfileSetString(profile, u"Alpha", u"list", u"p,q", 0);
        ASSERT_EQ(ProfileSave(profile, Path("s.ini").c_str()), 1u);
        HandleClose(profile);

        // Sections and keys are saved in the order they were first set, not sorted: Zeta before
        // Alpha and b before a. The text is UTF-16 with a mark, and a blank line ends each
        // section.
        const std::u16string expected =
            u"\xFEFF[Zeta]\r\nb=2\r\na=1,,x\r\n\r\n[Alpha]\r\nlist=p,q\r\n\r\n";
        const Bytes expectedBytes(reinterpret_cast<const uint8_t*>(expected.data()),
                                  reinterpret_cast<const uint8_t*>(expected.data() + expected.size()));
        // The save returns before its bytes are sure to be on disk, so the comparison waits for
        // them.
        const Bytes saved = DiskOnceWritten("s.ini", expectedBytes);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(saved.data()), saved.size() / 2), expected);

        profile = ProfileCreate();
        ASSERT_EQ(ProfileLoad(profile, Path("s.ini").c_str()), 1u);
        const HProfSectionEnum sections = ProfileSectionEnumOpen(profile);
        EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"Zeta");
        EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"Alpha");
        HandleClose(sections);
        // The lower-case name finds the section Zeta: section names are looked up without regard
        // to case.
        const HProfKeyEnum keys = ProfileKeyEnumOpen(profile, u"zeta");
        EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"b");
        EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"a");
        HandleClose(keys);
        EXPECT_EQ(std::u16string(ProfileGetString(profile, u"Zeta", u"a", nullptr, 2)), u"x");
        // A value holding a comma comes back as two values.
        EXPECT_EQ(std::u16string(ProfileGetString(profile, u"Alpha", u"list", nullptr, 1)), u"q");
        EXPECT_EQ(ProfileLoad(profile, Path("missing.ini").c_str()), 0u);
        HandleClose(profile);
    });
}

TEST_F(FileTest, ProfileFilesAreReadLazilyInLoadOrder)
{
    Isolated([&] {
        const std::u16string first = u"\xFEFF[s]\r\nk=1,2\r\n";
        const std::u16string second = u"\xFEFF[s]\r\nk=9\r\n";
        WriteDisk("1.ini", Bytes(reinterpret_cast<const uint8_t*>(first.data()),
                                 reinterpret_cast<const uint8_t*>(first.data() + first.size())));
        WriteDisk("2.ini", Bytes(reinterpret_cast<const uint8_t*>(second.data()),
                                 reinterpret_cast<const uint8_t*>(second.data() + second.size())));
        WriteDisk("ansi.ini", {'[', 's', ']', '\n', 'k', '=', '5'});
        const HProfile profile = ProfileCreate();
        ASSERT_EQ(ProfileLoad(profile, Path("1.ini").c_str()), 1u);
        ASSERT_EQ(ProfileLoad(profile, Path("2.ini").c_str()), 1u);
        // Both files are loaded before the first lookup. The later one wins value by value, not
        // key by key: k=9 replaces value 0 of k=1,2, while value 1 is still the 2 from the first
        // file.
        EXPECT_EQ(ProfileGetInt(profile, u"s", u"k", 0, 0), 9);
        EXPECT_EQ(ProfileGetInt(profile, u"s", u"k", 0, 1), 2);
        // An ANSI file gains its mark from the text load, so it is taken.
        ASSERT_EQ(ProfileLoad(profile, Path("ansi.ini").c_str()), 1u);
        // A file loaded after values have already been read still takes effect and overrides them.
        EXPECT_EQ(ProfileGetInt(profile, u"s", u"k", 0, 0), 5);
        HandleClose(profile);
    });
}

TEST_F(FileTest, ProfileInTheArchiveByEncodedName)
{
    Isolated([&] {
        const HArchive archive = OpenArchive();
        ArchiveSetDefault(archive);
        char16_t name[FILE_ID_NAME_CHARS];
        // The encoded name goes to the profile functions in place of a path; it leads to the
        // archive because a default archive is set above.
        FileIdName(3, name);
        HProfile profile = ProfileCreate();
        ProfileSetString(profile, u"prefs", u"volume", u"80", 0);
        ASSERT_EQ(ProfileSave(profile, name), 1u);
        HandleClose(profile);
        profile = ProfileCreate();
        // Loaded straight after the save, without waiting for the disk: the archive serves what
        // has just been written to it.
        ASSERT_EQ(ProfileLoad(profile, name), 1u);
        EXPECT_EQ(ProfileGetUInt(profile, u"prefs", u"volume", 0, 0), 80u);
        HandleClose(profile);
        HandleClose(archive);
    });
}

TEST_F(FileTest, MisuseAsserts)
{
    // The executive's workers run by now: each child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each child runs this start again and writes the same bytes into the folder it shares with
    // the parent, so the file is there for every check below.
    WriteDisk("w.bin", {1, 2, 3});
    const std::u16string path = Path("w.bin");
    // No default archive is set in this test, so opening by id and asking for an encoded name both
    // have nothing to go to.
    EXPECT_FILE_ASSERTS("archive != nullptr", FileOpenId(1, FILE_OPEN_READ, nullptr));
    EXPECT_FILE_ASSERTS("archive != nullptr", FileExists(Name(1, 0).c_str(), nullptr));
    EXPECT_FILE_ASSERTS("name != nullptr", FileOpen(nullptr, FILE_OPEN_READ, nullptr));
    // The access given at opening is a contract: loading needs the read flag and writing, checked
    // next, the write flag, whatever the file on disk would allow.
    EXPECT_FILE_ASSERTS("object->Flags\\(\\) & FILE_OPEN_READ", {
        const HFile file = FileOpen(path.c_str(), FILE_OPEN_WRITE, nullptr);
        uint32_t size = 0;
        FileLoad(file, &size);
    });
    EXPECT_FILE_ASSERTS("object->Flags\\(\\) & FILE_OPEN_WRITE", {
        const HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        FileWrite(file, "x", 1);
    });
    // Loaded data has to be given back with FileUnload before the file is closed.
    EXPECT_FILE_ASSERTS("m_loads == 0", {
        const HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        uint32_t size = 0;
        FileLoad(file, &size);
        HandleClose(file);
    });
    // An archive is itself a disk file, so an encoded name, which stands for a file inside an
    // archive, is refused as its path.
    EXPECT_FILE_ASSERTS("FileNameToId\\(path\\) == 0", ArchiveOpen(Name(1, 0).c_str(), FILE_OPEN_READ, nullptr, nullptr));
    // A file may not ask for more access than its archive was opened with: write wanted from a
    // read-only archive leaves the write bit standing in the mask. The archive is first created
    // with write access and closed, so that the read-only opening finds it.
    EXPECT_FILE_ASSERTS("\\(flags & kAccessFlags & ~archive->Flags\\(\\)\\) == 0", {
        const HArchive archive = ArchiveOpen(Path("r.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        HandleClose(archive);
        const HArchive readOnly = ArchiveOpen(Path("r.dat").c_str(), FILE_OPEN_READ, nullptr, nullptr);
        FileOpenInArchive(readOnly, 1, 0, FILE_OPEN_WRITE, nullptr);
    });
    // The default archive may be changed only while no property context is set; here one is set
    // just before the call.
    EXPECT_FILE_ASSERTS("PropGetContext\\(\\) == nullptr", {
        const HArchive archive = ArchiveOpen(Path("d.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        PropSetContext(PropCreate(PROP_FLAG_BARE));
        ArchiveSetDefault(archive);
    });
}

} // namespace
