// Helpers of the tests of the file, text and registry services: a python3
// oracle, scoped environment variables and Host settings, and a fresh
// temporary folder per test.
#pragma once

#include "Host/HostText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

// Runs a python3 script with input on standard input; its standard output,
// or "" when python3 could not be run.
inline std::string HostRunPython(const std::string& script, const std::string& input = "")
{
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-host-oracle-" + std::to_string(random()));
    fs::create_directories(dir);
    std::ofstream(dir / "oracle.py") << script;
    std::ofstream(dir / "input.txt", std::ios::binary) << input;
    const std::string command = "python3 '" + (dir / "oracle.py").string() + "' < '" + (dir / "input.txt").string() +
                                "' > '" + (dir / "output.txt").string() + "'";
    std::string output;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir / "output.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        output = text.str();
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return output;
}

// Sets (or with null, removes) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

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
