// The registry. Stands for advapi32's RegCreateKeyEx, RegOpenKeyEx,
// RegCloseKey, RegDeleteKey, RegQueryValueEx, RegSetValueEx and
// RegDeleteValue, each with its wide (W) and narrow (A, ANSI code page) form.
//
// Two scopes, HOST_HKEY_LOCAL_MACHINE and HOST_HKEY_CURRENT_USER, each kept
// in a text file of the user's config folder ("Kv/machine.reg" and
// "Kv/user.reg", private to the user). Every call reads the file afresh and
// every change rewrites it whole (a new file renamed over the old one, under
// a lock file), so other processes see each change at once. A switch makes
// the machine scope refuse writes, as it does to a user who is not an
// administrator: opening or creating a machine key with write access,
// creating a missing machine key, and deleting one fail with
// HOST_ERROR_ACCESS_DENIED.
//
// The calls return the Windows error code: 0 success, 2 missing key or
// value, 5 access denied (also writing through a key opened without
// HOST_KEY_SET_VALUE), 6 invalid handle, 87 bad argument, 234 more data,
// 1018 the key was deleted; under the 9x version word the W calls return 120.
//
// Differences from Windows: key and value names compare equal when they
// differ only in the case of ASCII letters; empty components of a subkey
// path ("a\\\\b", a leading or trailing '\\') are skipped; a key with
// subkeys cannot be deleted (as on NT); no security, no notifications, no
// volatile keys; lines of the files that cannot be read are skipped.
#pragma once

#include "Host/HostFs.h"     // the file error codes the calls return
#include "Host/HostText.h"   // HOST_ERROR_CALL_NOT_IMPLEMENTED
#include "Host/HostTypes.h"

struct HostRegKey;
typedef HostRegKey* HHostRegKey;

// The two predefined root keys (never closed).
extern HHostRegKey const HOST_HKEY_LOCAL_MACHINE;
extern HHostRegKey const HOST_HKEY_CURRENT_USER;

// Access rights, with the Windows values.
enum : uint32_t {
    HOST_KEY_QUERY_VALUE = 0x0001,
    HOST_KEY_SET_VALUE = 0x0002,
    HOST_KEY_CREATE_SUB_KEY = 0x0004,
    HOST_KEY_ENUMERATE_SUB_KEYS = 0x0008,
    HOST_KEY_READ = 0x20019,
    HOST_KEY_WRITE = 0x20006,
    HOST_KEY_ALL_ACCESS = 0xF003F,
};

// Value types, with the Windows values.
enum : uint32_t {
    HOST_REG_NONE = 0,
    HOST_REG_SZ = 1,
    HOST_REG_EXPAND_SZ = 2,
    HOST_REG_BINARY = 3,
    HOST_REG_DWORD = 4,
};

// RegCreateKeyEx dispositions.
enum : uint32_t {
    HOST_REG_CREATED_NEW_KEY = 1,
    HOST_REG_OPENED_EXISTING_KEY = 2,
};

// Registry error codes beyond HostTypes.h.
enum : uint32_t {
    HOST_ERROR_MORE_DATA = 234,
    HOST_ERROR_KEY_DELETED = 1018,
};

// RegCreateKeyEx (non-volatile, no class): creates the key and its missing
// parents under root, or opens it; *key receives the new handle (null on
// failure) and *disposition (may be null) how it was found.
uint32_t HostRegCreateKeyExW(HHostRegKey root, const char16_t* subkey, uint32_t access, HHostRegKey* key,
                             uint32_t* disposition);
uint32_t HostRegCreateKeyExA(HHostRegKey root, const char* subkey, uint32_t access, HHostRegKey* key,
                             uint32_t* disposition);
// RegOpenKeyEx: opens an existing key (a null or empty subkey: root itself).
uint32_t HostRegOpenKeyExW(HHostRegKey root, const char16_t* subkey, uint32_t access, HHostRegKey* key);
uint32_t HostRegOpenKeyExA(HHostRegKey root, const char* subkey, uint32_t access, HHostRegKey* key);
// RegCloseKey: a root key is accepted and stays; a closed handle must not be used again.
uint32_t HostRegCloseKey(HHostRegKey key);
// RegDeleteKey: deletes a key without subkeys, with its values.
uint32_t HostRegDeleteKeyW(HHostRegKey root, const char16_t* subkey);
uint32_t HostRegDeleteKeyA(HHostRegKey root, const char* subkey);
// RegQueryValueEx: a value (a null or empty name: the key's default value).
// *type (may be null) gets its type; size must be given when data is. With
// data null only *size is set; when *size is too small, *size gets the size
// needed and HOST_ERROR_MORE_DATA is returned with data untouched. The A form
// gives string values in the ANSI code page, sized in bytes of that text.
uint32_t HostRegQueryValueExW(HHostRegKey key, const char16_t* name, uint32_t* type, void* data, uint32_t* size);
uint32_t HostRegQueryValueExA(HHostRegKey key, const char* name, uint32_t* type, void* data, uint32_t* size);
// RegSetValueEx: stores size bytes of data with the type. The A form takes
// string values in the ANSI code page.
uint32_t HostRegSetValueExW(HHostRegKey key, const char16_t* name, uint32_t type, const void* data, uint32_t size);
uint32_t HostRegSetValueExA(HHostRegKey key, const char* name, uint32_t type, const void* data, uint32_t size);
// RegDeleteValue.
uint32_t HostRegDeleteValueW(HHostRegKey key, const char16_t* name);
uint32_t HostRegDeleteValueA(HHostRegKey key, const char* name);

// Whether the machine scope takes writes (true unless switched off).
bool HostRegIsMachineWritable();
// Switches the machine scope between an administrator's (true) and another
// user's (false) rights.
void HostRegSetMachineWritable(bool writable);
