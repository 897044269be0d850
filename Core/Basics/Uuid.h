// UUIDs and their text.
//
// In memory a UUID has the operating system's GUID layout: a 32-bit field,
// two 16-bit fields (each stored least significant byte first) and eight
// bytes. In text and on the wire its bytes go in order (network order),
// written "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper-case hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>

struct Uuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Uuid) == 16, "a UUID is 16 bytes");

// Writes the text of the UUID's in-memory fields into buffer (n characters,
// cut and terminated as StrPrintf does; 37 hold it whole). Returns the length.
size_t UuidToText(char* buffer, size_t n, const Uuid& uuid);
size_t UuidToTextW(char16_t* buffer, size_t n, const Uuid& uuid);
// Reads 32 hexadecimal digits (hyphens anywhere are skipped, an optional
// leading "0x" too) into the in-memory layout. On failure (any other
// character, too few digits) the UUID is zeroed and false returned.
bool UuidFromText(const char* text, Uuid* uuid);
// Converts between the byte order of the text and the in-memory layout:
// reverses the bytes of the 32-bit field and of each 16-bit field.
void UuidSwap(Uuid* uuid);
