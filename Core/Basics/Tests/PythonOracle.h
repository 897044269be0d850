// Runs a python3 script as an independent oracle for the library's tests:
// the script gets the input on standard input, its standard output is the
// result. A failure to run it fails the calling test.
#pragma once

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
    namespace fs = std::filesystem;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("lanthorn-oracle-" + std::to_string(random()));
    fs::create_directories(dir);
    std::ofstream(dir / "oracle.py") << script;
    std::ofstream(dir / "input.bin", std::ios::binary) << input;
    const std::string command = "python3 '" + (dir / "oracle.py").string() + "' < '" + (dir / "input.bin").string() +
                                "' > '" + (dir / "output.bin").string() + "'";
    const int status = std::system(command.c_str());
    std::string output;
    {
        std::ifstream in(dir / "output.bin", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        output = text.str();
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    EXPECT_EQ(status, 0) << "python3 failed on:\n" << script;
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
