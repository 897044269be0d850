// Helpers shared by the tests of every folder (header only).
//
// KV_EXPECT_ASSERTS(fileRe, check, statements...): expects the statements to
//   fail an assertion whose text matches the regular expression `check`, in a
//   source file matching `fileRe` (both escaped for the expression). The
//   child prints its crash report to stderr through the crash-dialog hook, so
//   a sanitizer report (also exit code 1) cannot pass by accident.
// KvRunPython(script, input): runs a python3 script as an independent oracle
//   with `input` on its standard input and returns its standard output
//   (empty when python3 could not be run).
// KvHex(data, size): the bytes as lower-case hexadecimal digits.
// KvScopedEnv(name, value): sets (or with null, removes) an environment
//   variable for the scope.
#pragma once

#include "Base/rtl/Ed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

inline std::string KvHex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Crash-dialog hook of death tests: shows the report on stderr.
inline void KvReportOnStderr(const char*, const char*, const char*, int, uint32_t, char* report)
{
    std::fputs(report, stderr);
}

#define KV_EXPECT_ASSERTS(fileRe, check, ...)                                                  \
    EXPECT_EXIT(                                                                               \
        {                                                                                      \
            EdSetCrashDialogHook(KvReportOnStderr);                                            \
            __VA_ARGS__;                                                                       \
        },                                                                                     \
        ::testing::ExitedWithCode(1), "Assertion: " check "\r\n" fileRe "\\([0-9]+\\)")

inline std::string KvRunPython(const std::string& script, const std::string& input = "")
{
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("kv-oracle-" + std::to_string(random()));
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

class KvScopedEnv {
public:
    KvScopedEnv(const char* name, const char* value) : name_(name)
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
    ~KvScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    KvScopedEnv(const KvScopedEnv&) = delete;
    KvScopedEnv& operator=(const KvScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};
