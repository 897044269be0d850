// Base64 text of binary values (RFC 4648 alphabet, "=" padding).
//
// Decoding also reads "-" as 63 ("/"). Every character outside the alphabet
// (bytes of 0x80 and above included) has the value 127: in the third place
// of a group it ends decoding after the group's first byte, in the fourth
// after its second; in the first two places it enters the arithmetic as is.
// Only whole groups of four characters are decoded.
#pragma once

#include <cstddef>
#include <cstdint>

template <class T>
class TFArray;

// Characters Base64Encode needs for count bytes, terminator included.
constexpr size_t Base64EncodeSize(size_t count)
{
    return ((count + 2) / 3) * 4 + 1;
}
// Bytes Base64Decode needs for length characters.
constexpr size_t Base64DecodeSize(size_t length)
{
    return (length / 4) * 3;
}

// Encodes count bytes into dest (destChars characters, at least
// Base64EncodeSize(count), else an assertion) and terminates it. Returns the
// characters written plus one for the terminator.
size_t Base64Encode(const void* source, size_t count, char* dest, size_t destChars);
// Decodes the whole groups of length characters into dest (destBytes, at
// least Base64DecodeSize(length), else an assertion). Returns the bytes written.
size_t Base64Decode(const char* source, size_t length, void* dest, size_t destBytes);
// Decodes text (length characters; STR_NO_LIMIT: up to its terminator) into
// array, whose count becomes the bytes produced.
void Base64DecodeToArray(const char* text, size_t length, TFArray<uint8_t>* array);
