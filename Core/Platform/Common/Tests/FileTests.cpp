// Shared files: one object per full path (letter case and slash direction
// do not matter), whole-content reads and writes, the saved read-write
// error, and the argument checks.
#include "Core/Platform/Common/File.h"

#include "Core/Platform/Windows/Exe/ExeFile.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Widens one char to one char16_t without decoding UTF-8, so it gives the right path only for
// ASCII text. The temp folder's own path passes through here too.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Gives each test a folder of its own with a random suffix, so files from an earlier or parallel
// run do not collide with the fixed names used below.
class CoreFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformInit();
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("kv-corefile-" + std::to_string(random()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Narrow(const std::string& name) const { return (m_dir / name).string(); }
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the
    // bytes are in the file before the test opens it through CoreFileOpen.
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    // Reads the disk directly, past IFile, to check what really arrived there. A file that cannot
    // be opened also gives "", so an empty result alone does not prove that the file exists.
    std::string Get(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string Content(IFile* file)
    {
        uint32_t bytes = 99;
        const void* content = file->Lock(&bytes);
        if (content == nullptr)
            return "<none>";
        // The copy uses the reported length, so zero bytes inside the content would survive, and
        // it is made before Unlock because the pointer is only used while the lock is held.
        std::string text(static_cast<const char*>(content), bytes);
        // The content is followed by a 16-bit zero.
        EXPECT_EQ(static_cast<const char*>(content)[bytes], 0);
        EXPECT_EQ(static_cast<const char*>(content)[bytes + 1], 0);
        file->Unlock(content);
        return text;
    }

    fs::path m_dir;
};

TEST_F(CoreFileTest, PathsDifferingInCaseOrSlashesShareOneFile)
{
    Put("Config.ini", "[s]\nk=v\n");
    IFile* first = nullptr;
    uint32_t error = 99;
    ASSERT_TRUE(CoreFileOpen(Wide(Narrow("Config.ini")).c_str(), CORE_FILE_READ_ALL, FILE_OPEN_EXISTING, &first,
                             &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Content(first), "[s]\nk=v\n");   // waits for the read, which holds the file meanwhile
    // Only the file name changes case, while the slashes change along the whole path. The equal
    // pointer below shows that both spellings lead to the same object.
    std::string other = Narrow("CONFIG.INI");
    std::replace(other.begin(), other.end(), '/', '\\');
    IFile* second = nullptr;
    ASSERT_TRUE(CoreFileOpen(Wide(other).c_str(), 0, FILE_OPEN_EXISTING, &second, &error));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2u);
    // The second open did not ask for the content, yet sees it: the content belongs to the shared
    // object, not to the open call that requested it.
    EXPECT_EQ(Content(second), "[s]\nk=v\n");
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_NE(first->GetLastWriteTime(), 0u);
    // Each successful open adds one reference that its caller must release. Here the count goes
    // from 2 to 1, and the object stays usable through the first pointer.
    second->Release();
    EXPECT_EQ(first->GetRefCount(), 1u);
    first->Release();

    // Closed with the last reference: an exclusive open succeeds again.
    IFileAsync* exclusive =
        FileOpenAsync(Wide(Narrow("Config.ini")).c_str(), FILE_ASYNC_READ_WRITE, FILE_OPEN_EXISTING, &error);
    ASSERT_NE(exclusive, nullptr);
    exclusive->Close();
}

TEST_F(CoreFileTest, WriteReplacesTheWholeContent)
{
    Put("data.bin", "a long original content");
    IFile* file = nullptr;
    uint32_t error = 99;
    ASSERT_TRUE(CoreFileOpen(Wide(Narrow("data.bin")).c_str(), CORE_FILE_WRITE | CORE_FILE_READ_ALL,
                             FILE_OPEN_EXISTING, &file, &error));
    EXPECT_EQ(Content(file), "a long original content");
    // The size comes first, in bytes. The old content has 23 bytes, so overwriting only the start
    // would leave "shortg original content"; the checks demand exactly "short", in memory and on
    // disk.
    file->Write(5, "short");
    EXPECT_EQ(Content(file), "short");   // waits for the write
    // Must follow the Content call, which waits for the write; reading the disk first could still
    // find the old bytes.
    EXPECT_EQ(Get("data.bin"), "short");
    file->Write(0, nullptr);
    EXPECT_EQ(Content(file), "");
    EXPECT_EQ(Get("data.bin"), "");
    file->Release();

    // A new file, created by the open mode, without content read.
    ASSERT_TRUE(CoreFileOpen(Wide(Narrow("new.bin")).c_str(), CORE_FILE_WRITE, FILE_OPEN_ALWAYS, &file, &error));
    EXPECT_FALSE(file->IsLoaded());
    EXPECT_EQ(Content(file), "<none>");
    // A write supplies the content by itself: the file was opened without CORE_FILE_READ_ALL and
    // held nothing until now.
    file->Write(3, "abc");
    EXPECT_EQ(Content(file), "abc");
    file->Release();
    EXPECT_EQ(Get("new.bin"), "abc");
}

TEST_F(CoreFileTest, PrivateFilesAreCreatedForTheOwnerOnly)
{
    // An open umask, so only the flag can take group and others out.
    const mode_t savedMask = umask(0);
    // With the umask at 0 the requested mode reaches the file unchanged, so 0644 is what the open
    // itself asks for. The last case has no write flag and shows that the private mode is applied
    // at creation and does not depend on write access.
    const struct {
        const char* name;
        uint32_t flags;
        mode_t expected;
    } cases[] = {
        {"plain.log", CORE_FILE_WRITE, 0644},
        {"private.log", CORE_FILE_WRITE | CORE_FILE_PRIVATE, 0600},
        {"private-read.log", CORE_FILE_PRIVATE, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IFile* file = nullptr;
        uint32_t error = 99;
        ASSERT_TRUE(CoreFileOpen(Wide(Narrow(c.name)).c_str(), c.flags, FILE_OPEN_CREATE_NEW, &file, &error));
        if ((c.flags & CORE_FILE_WRITE) != 0) {
            file->Write(6, "secret");
            EXPECT_EQ(Content(file), "secret");   // waits for the write
        }
        file->Release();
        struct stat info {};
        ASSERT_EQ(stat(Narrow(c.name).c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries: a regular file with mode
        // 0600 reads as 0100600.
        EXPECT_EQ(info.st_mode & 0777, c.expected) << std::oct << info.st_mode;
    }
    // The umask belongs to the whole process, so the old value is put back for the tests that
    // follow.
    umask(savedMask);
}

TEST_F(CoreFileTest, ReadOnlyOpenKeepsTheReadWriteErrorForLaterWriters)
{
    Put("ro.bin", "ro");
    IFile* reader = nullptr;
    uint32_t error = 99;
    ASSERT_TRUE(CoreFileOpen(Wide(Narrow("ro.bin")).c_str(), CORE_FILE_READ_ONLY | CORE_FILE_READ_ALL,
                             FILE_OPEN_EXISTING, &reader, &error));
    // A non-null start value, so the check for null proves that a failed open clears the output
    // instead of leaving it untouched.
    IFile* writer = reinterpret_cast<IFile*>(1);
    EXPECT_FALSE(CoreFileOpen(Wide(Narrow("ro.bin")).c_str(), CORE_FILE_WRITE, FILE_OPEN_EXISTING, &writer, &error));
    EXPECT_EQ(writer, nullptr);
    // The error comes from the object that the read-only open created: as long as the reader holds
    // it, a request for write access gets the saved error.
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    // Without the write flag the same file is shared.
    IFile* again = nullptr;
    ASSERT_TRUE(CoreFileOpen(Wide(Narrow("ro.bin")).c_str(), 0, FILE_OPEN_EXISTING, &again, &error));
    EXPECT_EQ(again, reader);
    again->Release();
    // Writing a file without write access is refused, not a disk failure.
    coretest::LogCapture capture;
    // The capture has to exist before this call, since the refusal shows only as a log line of
    // severity 2. Content and disk both keep "ro".
    reader->Write(1, "x");
    EXPECT_TRUE(capture.Has(2, "CoreFile: '" + Narrow("ro.bin") + "' is not open for writing (5)"));
    EXPECT_EQ(Content(reader), "ro");
    reader->Release();
    EXPECT_EQ(Get("ro.bin"), "ro");
}

TEST_F(CoreFileTest, OpenFailures)
{
    IFile* file = nullptr;
    uint32_t error = 99;
    EXPECT_FALSE(CoreFileOpen(Wide(Narrow("missing.bin")).c_str(), 0, FILE_OPEN_EXISTING, &file, &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_NOT_FOUND));
    // A full path beyond 259 characters.
    EXPECT_FALSE(CoreFileOpen(Wide(Narrow(std::string(250, 'x'))).c_str(), 0, FILE_OPEN_ALWAYS, &file, &error));
    // The name alone has 250 characters and the test folder's name at least 12 more, so the limit
    // is passed wherever the temp folder lies. FILE_OPEN_ALWAYS rules out that the error merely
    // means an absent file.
    EXPECT_EQ(error, uint32_t(FILE_ERROR_NOT_FOUND));
    // A folder is no file; the error out may be left out.
    EXPECT_FALSE(CoreFileOpen(Wide(m_dir.string()).c_str(), 0, FILE_OPEN_EXISTING, &file, nullptr));
    EXPECT_EQ(file, nullptr);
}

// EXPECT_EXIT runs its statement in a child process, which ends with code 1 when a check fails.
// The parent then reads the failed condition from the report, as the empty pattern accepts any
// stderr text.
TEST(CoreFileDeathTest, ArgumentsAreChecked)
{
    coretest::ScopedReportFolder reports;
    IFile* file = nullptr;
    EXPECT_EXIT(CoreFileOpen(u"x", CORE_FILE_WRITE | CORE_FILE_READ_ONLY, FILE_OPEN_EXISTING, &file, nullptr),
                ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): (flags & WRITE_SHARED_FLAGS) != WRITE_SHARED_FLAGS\r\n"),
              std::string::npos)
        << reports.Report();
    // FILE_OPEN_MODES is one past the last valid mode, the smallest value that the check refuses.
    EXPECT_EXIT(CoreFileOpen(u"x", 0, FILE_OPEN_MODES, &file, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): openMode < FILE_OPEN_MODES\r\n"), std::string::npos);
    EXPECT_EXIT(CoreFileOpen(u"x", 0, FILE_OPEN_EXISTING, nullptr, nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(reports.Report().find("Fatal error (0): fileDest\r\n"), std::string::npos);
}

} // namespace
