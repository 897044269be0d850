// Runs a python3 script as an independent oracle for the library's tests:
// the script gets the input on standard input, its standard output is the
// result. A failure to run it fails the calling test.
#pragma once

#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace coretest {

inline std::string RunPython(const std::string& script, const std::string& input = "")
{
    const std::string output = KvRunPython(script, input);
    EXPECT_FALSE(output.empty()) << "python3 failed on:\n" << script;
    return output;
}

// Hexadecimal text of bytes (lower case, no separators), as Python's bytes.hex().
inline std::string Hex(const void* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace coretest
