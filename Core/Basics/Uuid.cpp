// UUID text (see Uuid.h).
#include "Core/Basics/Uuid.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"

namespace {

// Prints a UUID's fields as numbers, and parses text by reading its digits as bytes in written
// order, then swapping the three leading fields into memory order.
constexpr char kFormat[] = "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";
constexpr char16_t kFormatW[] = u"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";

// Taking the print function as a pointer lets one argument list serve both character widths; its
// eleven values must stay in the order of both formats.
template <class C>
size_t ToText(C* buffer, size_t n, const C* format, const Uuid& u,
              size_t (*print)(C*, size_t, const C*, ...))
{
    return print(buffer, n, format, u.data1, u.data2, u.data3, u.data4[0], u.data4[1], u.data4[2], u.data4[3],
                 u.data4[4], u.data4[5], u.data4[6], u.data4[7]);
}

} // namespace

size_t UuidToText(char* buffer, size_t n, const Uuid& uuid)
{
    return ToText<char>(buffer, n, kFormat, uuid, StrPrintf);
}

size_t UuidToTextW(char16_t* buffer, size_t n, const Uuid& uuid)
{
    return ToText<char16_t>(buffer, n, kFormatW, uuid, StrPrintfW);
}

bool UuidFromText(const char* text, Uuid* uuid)
{
    CORE_ASSERT(text != nullptr && uuid != nullptr);
    uint8_t bytes[sizeof(Uuid)];
    const char* cursor = text;
    if (!StrHexToBytes(&cursor, sizeof(bytes), bytes, "-")) {
        CoreMemZero(uuid, sizeof(*uuid));
        return false;
    }
    CoreMemCopy(uuid, bytes, sizeof(bytes));
    // Text bytes 00 11 22 33 load as 0x33221100 on a little-endian machine; the swap makes data1
    // 0x00112233.
    UuidSwap(uuid);
    return true;
}

void UuidSwap(Uuid* uuid)
{
    CORE_ASSERT(uuid != nullptr);
    uuid->data1 = __builtin_bswap32(uuid->data1);
    uuid->data2 = __builtin_bswap16(uuid->data2);
    uuid->data3 = __builtin_bswap16(uuid->data3);
}
