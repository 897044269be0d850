// TrnCodecHeight and TrnCodecShadow: the two codecs of the Terrain chunk.
//
// Height stream: one coded chunk after the other in chunk order, each on a
// byte boundary: DC base (16 bits, signed), DC width - 1 (4 bits), escape
// base (16 bits, signed), escape width - 1 (4 bits), padding; a Huffman table
// of symbols 0-1023 with lengths up to 18; then 64 blocks of 4 x 4 samples (8
// block rows of 8 from the chunk's top left), each a DC value (DC width bits
// plus the DC base) and 15 symbols (1023 = escape: escape-width bits plus the
// escape base; otherwise symbol - 512); then padding. A block's 16 values form
// a 4 x 4 matrix (value k in row k/4, column k mod 4) that a two-level
// integer Haar step turns back into heights, columns first, then rows.
//
// Shadow rows: per row of N bits a sequence of bytes, starting with the value
// 0: 255 adds 254 bits of the current value; 0-254 add that many and flip the
// value. A row is complete at exactly N bits; overshooting N, or running out
// of bytes first, fails. Decoded rows are packed most significant bit first.
#pragma once

#include <cstdint>

struct Array;

// Inverse transform of one block in place: m[row * 4 + column].
void TrnHeightInverseBlock(int32_t m[16]);
// Decodes the height stream of a width x height-sample grid (multiples of 32)
// into out (width x height floats, chunk-tiled: 1024 per chunk, rows of 32).
// On success *used is the number of stream bytes the chunks occupied. False,
// with a log line, when the stream runs out before a block or a coefficient,
// or holds a bad table or code.
bool TrnDecodeHeights(uint32_t width, uint32_t height, const uint8_t* stream, const uint8_t* end, float* out,
                      uint32_t* used);

// Appends the coded rows of an image (rows of bitsPerRow bits, byteStride
// bytes apart, most significant bit first) to out; returns the bytes added.
uint32_t TrnShadowEncodeRows(const uint8_t* image, uint32_t bitsPerRow, uint32_t byteStride, uint32_t rowCount,
                             Array* out);
// Decodes rowCount coded rows from [coded, end) into image. False when a row
// overshoots or the bytes run out.
bool TrnShadowDecodeRows(const uint8_t* coded, const uint8_t* end, uint8_t* image, uint32_t bitsPerRow,
                         uint32_t byteStride, uint32_t rowCount);
