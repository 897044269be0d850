// FntRle: the decoder of the glyph run-length code, the only format of font
// range data.
//
// A glyph is a sequence of 4-bit units, low nibble of each byte first:
// top, width - 1 and height - 1 as small numbers (one nibble below 8, else
// two nibbles (n & 7) | (m << 3)), a mode nibble, then runs that cover
// exactly width x height 8-bit coverage pixels row by row. Mode 0 and 15
// alternate runs of 0 and 255 (starting with 0 or 255); mode 1 codes a level
// nibble per run, levels 0 and 15 followed by a run length, the others one
// pixel long. A run length is a nibble n giving n + 1, and while the nibble
// added is 15 one more nibble is added. The glyph ends with the nibble that
// completes its last run; a range's glyphs follow each other byte-aligned.
//
// Range data comes from the archive, so a decoder opened with the range's
// end never reads at or past it: a glyph that is cut short, has another
// mode, or codes a run longer than the pixels left makes the decoder fail
// (FntRleFailed) and behave as if its pixels were used up. A decoder opened
// without an end trusts its data; only glyphs that measured cleanly
// (FntGlyphMeasure) may be decoded that way.
#pragma once

#include <cstdint>

// Coverage values of the 16 levels of mode 1.
extern const uint8_t FNT_RLE_LEVELS[16];

// Decoder state: a value on the caller's stack, opened per glyph; it owns nothing.
struct FntRle {
    const uint8_t* cursor;   // current byte
    uint32_t phase;          // 1 when the low nibble of the current byte was read
    uint32_t width;
    uint32_t height;
    uint32_t top;            // first bitmap row, counted from the cell's top
    uint32_t pixelsLeft;
    uint32_t runLeft;        // pixels left in the current run
    uint8_t value;           // value of the current run
    uint8_t mode;            // 0, 1 or 15
    uint8_t failed;          // 1 once the data was found malformed
    const uint8_t* end;      // end of the range's data, or null for trusted data
};

// Opens the glyph at address: reads the header and the first run. end is
// the end of the range's data (reads stop there), or null for a glyph that
// measured cleanly. Returns 1, or 0 for a malformed glyph (the decoder then
// has no pixels left and FntRleFailed is 1).
int FntRleOpen(FntRle* decoder, const uint8_t* address, const uint8_t* end);
// The next nibble (low nibble of a byte first); 0 with the decoder failed
// when the data ends.
uint32_t FntRleReadNibble(FntRle* decoder);
// Reads one pixel into *value: 0 when no pixels are left, else 1.
int FntRleReadPixel(FntRle* decoder, uint8_t* value);
// Reads the rest of the current run: its value and length. 0 when no pixels
// are left, else 1.
int FntRleReadRun(FntRle* decoder, uint8_t* value, uint32_t* length);
// Passes n pixels: 1 when all n were passed (at once for 0), 0 when the
// pixels ran out first; n = 0xFFFFFFFF passes the whole rest and returns 0.
int FntRleSkip(FntRle* decoder, uint32_t n);
// The address just past the data read so far (past a half-read byte).
const uint8_t* FntRleEnd(const FntRle* decoder);
// 1 when the decoder found the glyph malformed, else 0.
int FntRleFailed(const FntRle* decoder);
