// The compressed data format: entry points of the compressor and the
// decompressor.
//
// The compressed form of n bytes is either the n bytes themselves (stored; a
// compressed length equal to n always means this) or a coded bit stream of
// whole 32-bit words, at least 4 bytes shorter than n. A coded stream is plain
// or made against a dictionary: an earlier version of the same data, which
// the decompressor must be given again.
#pragma once

#include <cstdint>

// Decompresses m bytes of input into exactly n bytes of output, reading the
// dictionary (null with length 0 for none) if the stream uses one. True on
// success; false on corrupt data, after logging "CmpDecompress(): corrupt
// data" (the output is then undefined). Asserts m <= n and that the output
// overlaps neither the input nor the dictionary. Thread-safe.
bool CmpDecompress(void* output, uint32_t n, const void* input, uint32_t m, const void* dict, uint32_t dictLength);

// Compresses n bytes of input into output (room for at least n bytes) and
// sets *outLength: a coded stream (a multiple of 4, at most n - 4 bytes), or
// exactly n when the input was stored instead. The dictionary (null with
// length 0 for none) is used when its length is within half to twice n.
// flags must be 0; n and the dictionary length are below 2^31; the output
// overlaps neither the input nor the dictionary. Never fails on data.
// Thread-safe.
void CmpCompress(void* output, uint32_t* outLength, const void* input, uint32_t n, const void* dict,
                 uint32_t dictLength, uint32_t flags);
