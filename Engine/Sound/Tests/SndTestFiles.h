// What the sound tests share to make their inputs: archive names of file
// ids, profiles as the data archive holds them, files stored under an id in
// the default archive, and the 16-bit PCM format record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Sound/SndFormat.h"

namespace sndfiles {

inline std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdName(id, name);
    return name;
}

// A profile as the data archive holds it: UTF-16 with its byte-order mark.
inline std::vector<uint8_t> Profile(const std::string& text)
{
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (char c : text) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    return out;
}

// Writes the bytes as file `id` of the default archive.
inline void StoreId(uint32_t id, const std::vector<uint8_t>& bytes)
{
    uint32_t error = 0;
    HFile file = FileOpenId(id, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

inline SndWaveFormat PcmFormat(uint16_t channels, uint32_t rate)
{
    SndWaveFormat f {};
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.blockAlign = uint16_t(channels * 2);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = 16;
    return f;
}

} // namespace sndfiles
