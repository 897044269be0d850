// Open files: creation and its permissions, the Windows error codes,
// positioned reads and writes, sharing, size and time.
#include "Host/HostFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HostFileTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::random_device random;
        dir = fs::temp_directory_path() / ("kv-hostfile-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
};

TEST_F(HostFileTest, CreatedFilesAreNeverWritableByOthers) {
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        const mode_t old = umask(mask);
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

TEST_F(HostFileTest, FailuresCarryTheWindowsCodes) {
    struct Case {
        std::string path;
        uint32_t flags;
        uint32_t error;
    };
    std::ofstream(Path("present")) << "x";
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

TEST_F(HostFileTest, PositionedReadsAndWrites) {
    const std::string path = Path("data");
    HHostFile file = HostFileOpen(path.c_str(), HOST_FILE_READ | HOST_FILE_WRITE | HOST_FILE_CREATE);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(HostFileWrite(file, "world", 10, 5));   // past the end: the gap reads as zeros
    ASSERT_TRUE(HostFileWrite(file, "hello", 0, 5));
    uint64_t size = 0;
    ASSERT_TRUE(HostFileGetSize(file, &size));
    EXPECT_EQ(size, 15u);
    char buffer[32] = {};
    uint32_t done = 0;
    ASSERT_TRUE(HostFileRead(file, buffer, 0, sizeof buffer, &done));
    EXPECT_EQ(done, 15u);   // short at the end of the file
    EXPECT_EQ(std::string(buffer, 15), std::string("hello\0\0\0\0\0world", 15));
    ASSERT_TRUE(HostFileRead(file, buffer, 100, 4, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(HostFileFlush(file));

    // Transfers from several threads at their own offsets do not disturb each other.
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([file, t] {
            std::vector<uint8_t> block(4096, uint8_t('a' + t));
            for (int i = 0; i < 50; ++i)
                HostFileWrite(file, block.data(), 4096 * (t + 1), 4096);
        });
    for (std::thread& t : threads)
        t.join();
    for (uint32_t t = 0; t < 4; ++t) {
        std::vector<uint8_t> block(4096);
        ASSERT_TRUE(HostFileRead(file, block.data(), 4096 * (t + 1), 4096, &done));
        EXPECT_EQ(block, std::vector<uint8_t>(4096, uint8_t('a' + t)));
    }

    ASSERT_TRUE(HostFileSetSize(file, 3));
    ASSERT_TRUE(HostFileGetSize(file, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(fs::file_size(path), 3u);
    ASSERT_TRUE(HostFileSetSize(file, 8));   // extended with zeros
    ASSERT_TRUE(HostFileRead(file, buffer, 0, 8, &done));
    EXPECT_EQ(std::string(buffer, 8), std::string("hel\0\0\0\0\0", 8));
    HostFileClose(file);

    HHostFile readOnly = HostFileOpen(path.c_str(), HOST_FILE_READ);
    ASSERT_NE(readOnly, nullptr);
    HostSetLastError(0);
    EXPECT_FALSE(HostFileWrite(readOnly, "x", 0, 1));
    EXPECT_NE(HostGetLastError(), 0u);
    HostFileClose(readOnly);
}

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
    HostFileClose(first);
    HostFileClose(second);

    HHostFile exclusive = HostFileOpen(path.c_str(), rw | HOST_FILE_EXCLUSIVE);
    ASSERT_NE(exclusive, nullptr);
    EXPECT_EQ(HostFileOpen(path.c_str(), HOST_FILE_READ), nullptr);
    EXPECT_EQ(HostGetLastError(), HOST_ERROR_SHARING_VIOLATION);
    HostFileClose(exclusive);
    HHostFile again = HostFileOpen(path.c_str(), HOST_FILE_READ);
    EXPECT_NE(again, nullptr);
    HostFileClose(again);
}

TEST_F(HostFileTest, DiskKindAndWriteTime) {
    const std::string path = Path("timed");
    std::ofstream(path) << "x";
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
    EXPECT_EQ(fileTime, 11644473600ull * 10000000 + uint64_t(sinceUnix.count()) / 100);
    HostFileClose(file);

    HHostFile device = HostFileOpen("/dev/null", HOST_FILE_READ);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(HostFileIsDisk(device));
    HostFileClose(device);
}

}  // namespace
