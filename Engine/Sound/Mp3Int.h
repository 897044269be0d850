// Mp3Int: tables shared by the MP3 decoder's modules.
#pragma once

#include <cstdint>

// Layer III Huffman tables by number: 0-31 big values, 32 and 33 count-1.
constexpr uint32_t MP3_HUFF_TABLES = 34;

// One code table as the standard lists it: dim x dim entries, x-major (the
// count-1 tables: 16 entries by value vwxy), each a code word of length bits.
struct Mp3HuffSource {
    uint8_t dim;               // 0: the table has no codes (every pair is 0, 0)
    uint8_t linbits;           // extra bits of a 15 (tables 16-31)
    const uint16_t* codes;
    const uint8_t* lengths;
};

extern const Mp3HuffSource g_mp3HuffSources[MP3_HUFF_TABLES];
