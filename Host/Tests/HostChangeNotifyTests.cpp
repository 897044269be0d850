// Change handles become signalled by the changes their filter names, stay
// signalled until re-armed, and stop when closed.
#include "Host/HostChangeNotify.h"
#include "Host/HostFs.h"
#include "Host/Tests/HostTestSupport.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

class HostChangeNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("kv-hostchange-" + std::to_string(random()));
        fs::create_directories(m_dir);
        const std::string narrow = m_dir.string();
        m_wide = std::u16string(narrow.begin(), narrow.end());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static bool Signalled(HHostObject h, uint32_t ms) { return HostWaitForSingle(h, ms) == HOST_WAIT_OBJECT_0; }
    // Re-arms until the events of the last change have all arrived (one
    // change may come as several events: create, modify, close).
    static void Settle(HHostObject h)
    {
        do
            ASSERT_TRUE(HostChangeNotifyNext(h));
        while (Signalled(h, 100));
    }

    fs::path m_dir;
    std::u16string m_wide;
};

} // namespace

TEST_F(HostChangeNotifyTest, ChangesSignalUntilRearmed)
{
    HHostObject h = HostChangeNotifyOpen(m_wide.c_str(), false,
                                         HOST_FILE_NOTIFY_CHANGE_FILE_NAME | HOST_FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(Signalled(h, 0));
    std::ofstream(m_dir / "a.txt") << "1";
    EXPECT_TRUE(Signalled(h, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Signalled(h, 0));   // stays signalled
    Settle(h);
    EXPECT_FALSE(Signalled(h, 0));
    std::ofstream(m_dir / "a.txt", std::ios::app) << "2";
    EXPECT_TRUE(Signalled(h, 5000));
    EXPECT_TRUE(HostChangeNotifyClose(h));
}

TEST_F(HostChangeNotifyTest, FilterSelectsTheChangesAndHandlesShareAFolder)
{
    HHostObject folders = HostChangeNotifyOpen(m_wide.c_str(), false, HOST_FILE_NOTIFY_CHANGE_DIR_NAME);
    HHostObject files = HostChangeNotifyOpen(m_wide.c_str(), false, HOST_FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(folders, nullptr);
    ASSERT_NE(files, nullptr);
    std::ofstream(m_dir / "f.txt") << "x";
    EXPECT_TRUE(Signalled(files, 5000));
    fs::create_directory(m_dir / "sub");
    EXPECT_TRUE(Signalled(folders, 5000));
    Settle(files);
    Settle(folders);
    // A file write is neither a name nor a folder change; the new folder's
    // creation above is already consumed.
    std::ofstream(m_dir / "f.txt", std::ios::app) << "y";
    fs::remove(m_dir / "f.txt");
    EXPECT_TRUE(Signalled(files, 5000));
    EXPECT_FALSE(Signalled(folders, 50));
    // Closing one handle leaves the other watching the folder.
    EXPECT_TRUE(HostChangeNotifyClose(files));
    fs::remove(m_dir / "sub");
    EXPECT_TRUE(Signalled(folders, 5000));
    EXPECT_TRUE(HostChangeNotifyClose(folders));
}

TEST_F(HostChangeNotifyTest, OpenErrors)
{
    EXPECT_EQ(HostChangeNotifyOpen((m_wide + u"/missing").c_str(), false, HOST_FILE_NOTIFY_CHANGE_FILE_NAME), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_FILE_NOT_FOUND);
    std::ofstream(m_dir / "plain") << "x";
    EXPECT_EQ(HostChangeNotifyOpen((m_wide + u"/plain").c_str(), false, HOST_FILE_NOTIFY_CHANGE_FILE_NAME), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_DIRECTORY);
    EXPECT_EQ(HostChangeNotifyOpen(m_wide.c_str(), true, HOST_FILE_NOTIFY_CHANGE_FILE_NAME), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HostChangeNotifyOpen(m_wide.c_str(), false, 0), nullptr);
    HHostObject event = HostEventCreate(true, false);
    EXPECT_FALSE(HostChangeNotifyNext(event));
    EXPECT_FALSE(HostChangeNotifyClose(event));
    HostHandleClose(event);
}
