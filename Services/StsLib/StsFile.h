// Whole text files of the service layer: reading a configuration file's
// bytes and decoding them into UTF-16 (or UTF-8) text.
//
// The encoding comes from the first bytes: FF FE is UTF-16 little-endian
// (copied as it is, the mark staying the first character), FE FF UTF-16
// big-endian (each unit byte-swapped), EF BB BF UTF-8 (decoded, the mark
// becoming U+FEFF); anything else is taken as ASCII: U+FEFF followed by the
// bytes below 0x80 (others are dropped), a zero byte ending the text. A
// non-empty file therefore always gives a text that begins with U+FEFF; an
// empty file gives an empty text.
#pragma once

#include <cstdint>

template <class T>
class TFArray;

// Reads the whole file at path (at most maxBytes bytes) into out as wide
// text: out's Count() is the text's length and a NUL follows it (Ptr() is
// never null afterwards). On failure out holds an empty text and the
// result is false: an open failure logs "StsFileText: read error, <system
// error>, {<path>}", a file larger than maxBytes (or of 4 GiB or more)
// "StsFileText: file too large, {<path>}". Any thread.
bool StsFileText(const char16_t* path, TFArray<char16_t>* out, uint32_t maxBytes);
// StsFileText, then the text without its leading U+FEFF converted to UTF-8
// into out (Count() without the NUL that follows). On failure out holds an
// empty text and the result is false. Any thread.
bool StsFileUtf8(const char16_t* path, TFArray<char>* out, uint32_t maxBytes);
