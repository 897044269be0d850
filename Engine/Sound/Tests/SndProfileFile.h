// Writes a profile (category or reverb file) for the sound tests: the text
// as a UTF-16 little-endian file with its byte-order mark, in the tests'
// file folder. Returns the path.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Engine/Sound/Tests/Mp3Fixture.h"

inline std::u16string SndTestWriteProfile(const std::string& name, const std::string& text)
{
    const std::string path = mp3test::Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    const unsigned char bom[2] = {0xFF, 0xFE};
    std::fwrite(bom, 1, 2, f);
    for (char c : text) {
        const unsigned char unit[2] = {static_cast<unsigned char>(c), 0};
        std::fwrite(unit, 1, 2, f);
    }
    std::fclose(f);
    return std::u16string(path.begin(), path.end());
}
