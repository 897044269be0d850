// SndFormat: the PCM format record the sound modules pass around (the
// Windows PCM format record's layout, 18 bytes, little-endian).
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct SndWaveFormat {
    uint16_t formatTag;        // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;        // bytes of format data after the record (0 for PCM)
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18, "the PCM format record is 18 bytes");
