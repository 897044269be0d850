// Registry wrappers over the Host's registry (see OsReg.h).
#include "Base/platform/OsReg.h"

#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostText.h"

#include <atomic>

namespace {

// Gives callers one wide-text registry interface and picks the wide or narrow Host call by a
// single process-wide flag. OsRegInit sets that flag, Query and Set hide the choice for reading
// and writing values, and the key functions and OsRegDeleteValue branch on it themselves. String
// reads go through a temporary heap buffer and CopyString, which decodes what the chosen call
// returned. A key obtained from OsRegCreateKey or OsRegOpenKey belongs to the caller, who gives it
// back with OsRegCloseKey.
std::atomic<bool> s_narrow{false};

// Until this constructor has run the flag is false, so a call made from an earlier static
// initialiser takes the wide path.
struct RegInit {
    RegInit() { OsRegInit(); }
} s_regInit;

bool Narrow()
{
    // Relaxed order is enough because the flag publishes no other data.
    return s_narrow.load(std::memory_order_relaxed);
}

// A name in the ANSI code page (null stays null).
struct AnsiName {
    char text[OS_REG_NAME_BYTES];
    // Points into this object's own text, so it is valid only while the object lives, and a copy
    // would still point at the source's buffer.
    const char* name;
    explicit AnsiName(const char16_t* wide) : name(wide != nullptr ? text : nullptr)
    {
        text[0] = 0;
        if (wide != nullptr)
            OsStrToAnsi(text, wide, OS_REG_NAME_BYTES);
    }
};

uint32_t Query(HHostRegKey key, const char16_t* name, uint32_t* type, void* data, uint32_t* size)
{
    if (!Narrow())
        return HostRegQueryValueExW(key, name, type, data, size);
    const AnsiName narrow(name);
    return HostRegQueryValueExA(key, narrow.name, type, data, size);
}

uint32_t Set(HHostRegKey key, const char16_t* name, uint32_t type, const void* data, uint32_t size)
{
    if (!Narrow())
        return HostRegSetValueExW(key, name, type, data, size);
    const AnsiName narrow(name);
    return HostRegSetValueExA(key, narrow.name, type, data, size);
}

// Copies the string data of size bytes (wide, or ANSI in narrow mode) into
// out of n characters, cut and terminated.
uint32_t CopyString(const void* data, uint32_t size, char16_t* out, uint32_t n)
{
    if (Narrow()) {
        // The extra byte holds a terminator of our own, since the stored data may lack one and the
        // conversion reads up to it.
        auto* text = static_cast<char*>(MEM_ALLOC(size + 1, 0));
        MemCopy(text, data, size);
        text[size] = 0;
        const int32_t length = OsStrFromAnsi(out, text, int32_t(n));
        MemFree(text);
        return uint32_t(length);
    }
    // The value need not be terminated, nor hold whole units.
    const auto* units = static_cast<const char16_t*>(data);
    // An odd trailing byte is dropped: 7 bytes give 3 units.
    const uint32_t count = size / sizeof(char16_t);
    uint32_t i = 0;
    // Testing i + 1 < n keeps room for the terminator: with n = 4 and \"ABCDE\" the loop stops at
    // i = 3 and out holds \"ABC\". This relies on n > 0.
    for (; i < count && i + 1 < n && units[i] != 0; ++i)
        out[i] = units[i];
    out[i] = 0;
    return i;
}

} // namespace

void OsRegInit()
{
    s_narrow.store(HostIsWin9x(), std::memory_order_relaxed);
}

HHostRegKey OsRegCreateKey(HHostRegKey root, const char16_t* subkey, uint32_t access)
{
    ED_ASSERT(root != nullptr && subkey != nullptr);
    HHostRegKey key = nullptr;
    uint32_t error;
    if (!Narrow()) {
        error = HostRegCreateKeyExW(root, subkey, access, &key, nullptr);
    } else {
        const AnsiName narrow(subkey);
        error = HostRegCreateKeyExA(root, narrow.name, access, &key, nullptr);
    }
    return error == HOST_ERROR_SUCCESS ? key : nullptr;
}

HHostRegKey OsRegOpenKey(HHostRegKey root, const char16_t* subkey, uint32_t access)
{
    ED_ASSERT(root != nullptr && subkey != nullptr);
    HHostRegKey key = nullptr;
    uint32_t error;
    if (!Narrow()) {
        error = HostRegOpenKeyExW(root, subkey, access, &key);
    } else {
        const AnsiName narrow(subkey);
        error = HostRegOpenKeyExA(root, narrow.name, access, &key);
    }
    return error == HOST_ERROR_SUCCESS ? key : nullptr;
}

void OsRegCloseKey(HHostRegKey key)
{
    if (key != nullptr)
        HostRegCloseKey(key);
}

void OsRegDeleteKey(HHostRegKey root, const char16_t* subkey)
{
    ED_ASSERT(subkey != nullptr);
    if (root == nullptr)
        return;
    if (!Narrow()) {
        HostRegDeleteKeyW(root, subkey);
        return;
    }
    const AnsiName narrow(subkey);
    HostRegDeleteKeyA(root, narrow.name);
}

uint32_t OsRegGetString(HHostRegKey key, const char16_t* name, uint32_t n, char16_t* out)
{
    ED_ASSERT(name != nullptr && out != nullptr);
    ED_ASSERT(n > 0);
    // Cleared first, so each early return and a failed second query leave an empty text.
    out[0] = 0;
    if (key == nullptr)
        return 0;
    // The size first, so that a value longer than the buffer is read whole
    // and then cut (a short read leaves the system's buffer undefined).
    uint32_t type = 0;
    uint32_t size = 0;
    if (Query(key, name, &type, nullptr, &size) != HOST_ERROR_SUCCESS || type != HOST_REG_SZ)
        return 0;
    // One byte more than the value, so the request is not zero for an empty value.
    void* data = MEM_ALLOC(size + 1, 0);
    uint32_t got = size;
    uint32_t length = 0;
    // The type is tested again because the value may have changed between the two queries; got,
    // not size, tells how many bytes this one delivered.
    if (Query(key, name, &type, data, &got) == HOST_ERROR_SUCCESS && type == HOST_REG_SZ)
        length = CopyString(data, got, out, n);
    MemFree(data);
    return length;
}

uint32_t OsRegGetDword(HHostRegKey key, const char16_t* name, uint32_t* out)
{
    ED_ASSERT(name != nullptr && out != nullptr);
    if (key == nullptr)
        return 0;
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    // The size must match too, so a value marked as a number but holding fewer than four bytes is
    // treated as missing.
    if (Query(key, name, &type, &value, &size) == HOST_ERROR_SUCCESS && type == HOST_REG_DWORD &&
        size == sizeof value) {
        *out = value;
        return 1;
    }
    *out = 0;
    return 0;
}

void OsRegSetString(HHostRegKey key, const char16_t* name, const char16_t* text)
{
    ED_ASSERT(name != nullptr && text != nullptr);
    if (key == nullptr)
        return;
    if (!Narrow()) {
        Set(key, name, HOST_REG_SZ, text, StrBytesW(text));
        return;
    }
    // Here the name buffer carries the value's text; Set converts the name separately in its own
    // AnsiName.
    const AnsiName narrow(text);
    Set(key, name, HOST_REG_SZ, narrow.text, StrBytes(narrow.text));
}

void OsRegSetDword(HHostRegKey key, const char16_t* name, uint32_t value)
{
    ED_ASSERT(name != nullptr);
    if (key != nullptr)
        Set(key, name, HOST_REG_DWORD, &value, sizeof value);
}

void OsRegDeleteValue(HHostRegKey key, const char16_t* name)
{
    ED_ASSERT(name != nullptr);
    if (key == nullptr)
        return;
    if (!Narrow()) {
        HostRegDeleteValueW(key, name);
        return;
    }
    const AnsiName narrow(name);
    HostRegDeleteValueA(key, narrow.name);
}

void OsRegReadSoftwareString(const char16_t* product, const char16_t* name, char16_t* out, uint32_t n)
{
    ED_ASSERT(product != nullptr && name != nullptr && out != nullptr);
    ED_ASSERT(n > 0);
    char16_t subkey[OS_REG_NAME_BYTES];
    // The constant counts UTF-16 units here, prefix and terminator included.
    StrCopyW(subkey, u"Software\\", OS_REG_NAME_BYTES);
    StrCatW(subkey, product, OS_REG_NAME_BYTES);
    HHostRegKey key = OsRegOpenKey(HOST_HKEY_LOCAL_MACHINE, subkey, OS_REG_READ_ACCESS);
    if (key == nullptr)
        key = OsRegOpenKey(HOST_HKEY_CURRENT_USER, subkey, OS_REG_READ_ACCESS);
    out[0] = 0;
    if (key == nullptr)
        return;
    // The scope was settled by which key opened: if the machine key exists but lacks this value,
    // the result is empty and the user's key is not tried.
    OsRegGetString(key, name, n, out);
    OsRegCloseKey(key);
}
