// Base64 (see Base64.h).
#include "Services/Base64/Base64.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the 0 to 63 range of real digits, so one comparison tells a digit from anything
// else.
constexpr uint8_t kInvalid = 127;

struct DecodeTable {
    uint8_t values[256];
};

// Inverts kAlphabet at compile time. Every slot starts as kInvalid, so '=' stays invalid, and
// Base64Decode relies on that to notice padding.
constexpr DecodeTable MakeDecodeTable()
{
    DecodeTable table{};
    for (uint8_t& value : table.values)
        value = kInvalid;
    for (uint8_t i = 0; i < 64; ++i)
        table.values[static_cast<unsigned char>(kAlphabet[i])] = i;
    // '-' decodes to the same value as '/', though Base64Encode only emits '/'.
    table.values[static_cast<unsigned char>('-')] = 63;
    return table;
}

constexpr DecodeTable kDecode = MakeDecodeTable();

} // namespace

// Packs three bytes into 24 bits and emits them as four 6-bit digits. The returned count includes
// the terminator: the single byte 0x4D becomes "TQ==" and returns 5.
size_t Base64Encode(const void* source, size_t count, char* dest, size_t destChars)
{
    CORE_ASSERT(source != nullptr || count == 0);
    CORE_ASSERT(dest != nullptr);
    CORE_ASSERT(destChars >= Base64EncodeSize(count));
    const auto* bytes = static_cast<const uint8_t*>(source);
    size_t out = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        dest[out++] = kAlphabet[group >> 18];
        dest[out++] = kAlphabet[(group >> 12) & 63];
        dest[out++] = kAlphabet[(group >> 6) & 63];
        dest[out++] = kAlphabet[group & 63];
    }
    // One or two bytes are left over; the absent ones count as zero bits and '=' fills their digit
    // places.
    if (i < count) {
        const bool two = count - i == 2;
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
        dest[out++] = kAlphabet[group >> 18];
        dest[out++] = kAlphabet[(group >> 12) & 63];
        dest[out++] = two ? kAlphabet[(group >> 6) & 63] : '=';
        dest[out++] = '=';
    }
    dest[out] = '\0';
    return out + 1;
}

// Returns the number of bytes written and adds no terminator. One to three characters after the
// last full group of four are ignored, which is why dest may be null when length is below 4.
size_t Base64Decode(const char* source, size_t length, void* dest, size_t destBytes)
{
    CORE_ASSERT(source != nullptr || length == 0);
    CORE_ASSERT(dest != nullptr || length < 4);
    CORE_ASSERT(destBytes >= Base64DecodeSize(length));
    const auto* text = reinterpret_cast<const unsigned char*>(source);
    auto* out = static_cast<uint8_t*>(dest);
    size_t written = 0;
    for (size_t i = 0; i + 4 <= length; i += 4) {
        const uint32_t v0 = kDecode.values[text[i]];
        const uint32_t v1 = kDecode.values[text[i + 1]];
        const uint32_t v2 = kDecode.values[text[i + 2]];
        const uint32_t v3 = kDecode.values[text[i + 3]];
        out[written++] = static_cast<uint8_t>((v0 << 2) | ((v1 >> 4) & 3));
        // Padding ends the data: "TQ==" has digits 19 and 16, giving 77 from the first byte, then
        // stops here.
        if (v2 == kInvalid)
            break;
        out[written++] = static_cast<uint8_t>((v1 << 4) | ((v2 >> 2) & 15));
        if (v3 == kInvalid)
            break;
        out[written++] = static_cast<uint8_t>((v2 << 6) + v3);
    }
    return written;
}

void Base64DecodeToArray(const char* text, size_t length, TFArray<uint8_t>* array)
{
    CORE_ASSERT(text != nullptr && array != nullptr);
    if (length == STR_NO_LIMIT)
        length = StrLen(text);
    const size_t room = Base64DecodeSize(length);
    CORE_ASSERT(room < MAX_ALLOC);
    // Storage must exist before Ptr() is handed to the decoder; the second SetCount then trims the
    // array to the bytes really written.
    array->SetCount(static_cast<uint32_t>(room));
    array->SetCount(static_cast<uint32_t>(Base64Decode(text, length, array->Ptr(), room)));
}
