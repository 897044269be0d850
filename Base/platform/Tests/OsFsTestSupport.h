// Helpers of the OS layer's file, registry and clipboard tests: a fresh
// folder per test, scoped environment variables, the Windows 9x mode and a
// reader of the log lines a call writes.
#pragma once

#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsReg.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Log.h"
#include "Host/HostText.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// Sets (or with null, removes) an environment variable for the scope.
using OsScopedEnv = KvScopedEnv;

// Puts the OS layer and the registry module in narrow mode (the Windows 98
// version word) with an ANSI code page, for the scope.
class OsNarrowMode {
public:
    explicit OsNarrowMode(uint32_t codePage = OS_CP_1252)
    {
        HostSetAcp(codePage);
        HostSetVersion(HOST_VERSION_WIN98);
        OsAnsiInit();
        OsRegInit();
    }
    ~OsNarrowMode()
    {
        HostSetVersion(HOST_VERSION_DEFAULT);
        HostSetAcp(OS_CP_1252);
        OsAnsiInit();
        OsRegInit();
    }
    OsNarrowMode(const OsNarrowMode&) = delete;
    OsNarrowMode& operator=(const OsNarrowMode&) = delete;
};

// The lines logged while it is open.
class OsLogCapture {
public:
    OsLogCapture() : reader_(LogReaderOpen(0)) {}
    ~OsLogCapture() { LogReaderClose(reader_); }
    OsLogCapture(const OsLogCapture&) = delete;
    OsLogCapture& operator=(const OsLogCapture&) = delete;

    std::vector<std::u16string> Lines()
    {
        std::vector<std::u16string> lines;
        int32_t level = 0;
        while (const char16_t* line = LogReaderNext(reader_, &level))
            lines.emplace_back(line);
        return lines;
    }

private:
    LogReader* reader_;
};

// A fresh folder per test (removed afterwards), the current folder restored.
class OsFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = std::filesystem::current_path();
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("kv-osfs-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(saved_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    std::u16string WPath(const std::string& name) const { return (root_ / name).u16string(); }

    std::filesystem::path root_;
    std::filesystem::path saved_;
};

// Wide text as UTF-8.
inline std::string OsUtf8(const char16_t* wide)
{
    char text[8192];
    OsStrToNarrow(text, wide, int32_t(sizeof text), OS_CP_UTF8);
    return text;
}
