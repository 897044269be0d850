// Files private to the user: made 0600 in a 0700 folder under the config
// folder, replaced whole, never through a link, read only when small enough
// and the user's own regular file; names with separators are refused.
#include "Host/HostPrivateFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

class HostPrivateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("kv-private-" + std::to_string(random()));
        fs::create_directories(root_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }
    fs::path root_;
    std::string old_;
    bool hadOld_ = false;
};

uint32_t Mode(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST_F(HostPrivateFileTest, WritesPrivatelyReplacesWholeAndReadsBack)
{
    ASSERT_TRUE(HostPrivateFileWrite("record", "first", 5));
    const fs::path path = root_ / "Kv" / "record";
    EXPECT_EQ(Mode(root_ / "Kv"), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    ASSERT_TRUE(HostPrivateFileWrite("record", "second!", 7));
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_FALSE(fs::exists(root_ / "Kv" / "record.new"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(HostPrivateFileRead("record", 7, &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second!");
    // Larger than the caller takes: refused.
    EXPECT_FALSE(HostPrivateFileRead("record", 6, &bytes));
    HostPrivateFileDelete("record");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(HostPrivateFileRead("record", 100, &bytes));
}

TEST_F(HostPrivateFileTest, LinksAndNamesWithSeparatorsAreRefused)
{
    ASSERT_TRUE(HostPrivateFileWrite("record", "x", 1));
    const fs::path target = root_ / "elsewhere";
    std::ofstream(target) << "secret of another file";
    const fs::path link = root_ / "Kv" / "linked";
    fs::create_symlink(target, link);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(HostPrivateFileRead("linked", 100, &bytes));
    // A link planted as the temporary name is not written through: the
    // record replaces it and the target keeps its content.
    fs::create_symlink(target, root_ / "Kv" / "other.new");
    ASSERT_TRUE(HostPrivateFileWrite("other", "new", 3));
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "secret of another file");
    EXPECT_EQ(Mode(root_ / "Kv" / "other"), 0600u);
    for (const char* name : {"../escape", "a/b", "", ".", ".."})
        EXPECT_FALSE(HostPrivateFileWrite(name, "x", 1)) << name;
    EXPECT_FALSE(fs::exists(root_ / "escape"));
}

} // namespace
