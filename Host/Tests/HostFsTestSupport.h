// Helpers of the tests of the file, text and registry services: a python3
// oracle, scoped environment variables and Host settings, and a fresh
// temporary folder per test.
#pragma once

#include "Host/HostText.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// Runs a python3 oracle (see KvRunPython).
inline std::string HostRunPython(const std::string& script, const std::string& input = "")
{
    return KvRunPython(script, input);
}

// Sets (or with null, removes) an environment variable for the scope.
using ScopedEnv = KvScopedEnv;

// A fresh folder under the system's temporary folder, removed with the
// fixture; the Host's text settings are restored after each test.
class HostFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("kv-hostfs-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
    }
    void TearDown() override
    {
        HostSetVersion(HOST_VERSION_DEFAULT);
        HostSetAcp(HOST_CP_1252);
        HostSetUserLocale(HOST_LANG_DEFAULT, 1);
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    // A path under the folder, as UTF-8 and as UTF-16.
    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    std::u16string WPath(const std::string& name) const { return (root_ / name).u16string(); }

    std::filesystem::path root_;
};
