// Network address records: parsing, text, ports and comparison (see
// ExeAddr.h). The lookups are in ExeAddrLookup.cpp.
//
// The record's port and address are kept in network byte order; they are
// read and written here byte by byte, so nothing depends on the machine's
// own byte order.
#include "Base/platform/ExeAddr.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

bool IsSpace(char16_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

// The value of a digit in base 8, 10 or 16, or -1.
int32_t DigitValue(char16_t c, uint32_t base)
{
    int32_t v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v >= 0 && uint32_t(v) < base ? v : -1;
}

// Reads an unsigned number in C notation starting at a digit; the value is
// held just above limit so long digit strings cannot wrap. Returns the
// position after it (the text itself when it does not start with a digit).
const char16_t* ReadNumber(const char16_t* text, uint32_t limit, uint32_t* value)
{
    *value = 0;
    if (!IsDigit(*text))
        return text;
    uint32_t base = 10;
    const char16_t* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint32_t v = 0;
    for (int32_t d; (d = DigitValue(*p, base)) >= 0; ++p)
        v = v > limit ? v : v * base + uint32_t(d);
    *value = v;
    return p;
}

uint32_t Fail(NetAddr* out)
{
    MemZero(out, sizeof *out);
    return 0;
}

void StoreU16(void* at, uint32_t value)
{
    uint8_t* b = static_cast<uint8_t*>(at);
    b[0] = uint8_t(value >> 8);
    b[1] = uint8_t(value);
}

} // namespace

uint32_t AddrFromString(NetAddr* out, const char16_t* text, uint32_t defaultPort)
{
    ED_ASSERT(out != nullptr);
    if (text == nullptr)
        return Fail(out);
    const char16_t* p = text;
    while (IsSpace(*p))
        ++p;
    uint8_t parts[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.')
                return Fail(out);
            ++p;
        }
        uint32_t value = 0;
        const char16_t* end = ReadNumber(p, 0xFF, &value);
        if (end == p || value > 0xFF)
            return Fail(out);
        parts[i] = uint8_t(value);
        p = end;
    }
    uint32_t port = defaultPort;
    if (*p == ':') {
        ++p;
        const char16_t* end = ReadNumber(p, 0xFFFF, &port);
        if (end == p)
            return Fail(out);
        p = end;
    }
    if (*p != 0 && !IsSpace(*p))
        return Fail(out);
    const bool anyAddress = parts[0] == 0 && parts[1] == 0 && parts[2] == 0 && parts[3] == 0;
    if (anyAddress || port == 0 || port > 0xFFFF)
        return Fail(out);
    MemZero(out, sizeof *out);
    out->family = ADDR_FAMILY_INET;
    AddrSetPort(port, out);
    MemCopy(&out->address, parts, 4);
    return 1;
}

uint32_t AddrToString(const NetAddr* address, char16_t* text, uint32_t n, uint32_t form)
{
    ED_ASSERT(address != nullptr);
    ED_ASSERT(text != nullptr);
    ED_ASSERT(form <= ADDR_FORM_WITH_PORT);
    uint8_t b[4];
    MemCopy(b, &address->address, 4);
    if (form == ADDR_FORM_ADDRESS)
        return StrPrintfW(text, n, u"%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return StrPrintfW(text, n, u"%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], AddrGetPort(address));
}

void AddrSetPort(uint32_t port, NetAddr* address)
{
    ED_ASSERT(address != nullptr);
    StoreU16(&address->port, port);
}

uint32_t AddrGetPort(const NetAddr* address)
{
    ED_ASSERT(address != nullptr);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address->port);
    return uint32_t(b[0]) << 8 | b[1];
}

int32_t AddrCompare(const NetAddr* a, const NetAddr* b)
{
    ED_ASSERT(a != nullptr && b != nullptr);
    // The stored words are compared as values (not subtracted, which would
    // wrap and give an order that is not transitive).
    if (a->address != b->address)
        return a->address < b->address ? -1 : 1;
    return int32_t(a->port) - int32_t(b->port);
}

bool AddrEqual(const NetAddr* a, const NetAddr* b)
{
    ED_ASSERT(a != nullptr && b != nullptr);
    return a->address == b->address;
}
