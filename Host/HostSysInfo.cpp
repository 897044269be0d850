// System facts (see HostSysInfo.h).
//
// The processor is queried with the compiler's cpuid and rdtsc intrinsics.
// The user name comes from the password database (getpwuid_r of the
// effective user), else $USER / $LOGNAME, converted from UTF-8 to the ANSI
// code page setting. The connection state reads /proc/net/route; optical
// drives come from /proc/sys/dev/cdrom/info ("drive name:" and "Can read
// DVD:" rows). The graphics components exist only as test settings, kept
// under one mutex with the other overrides.
#include "Host/HostSysInfo.h"

#include "Host/HostFs.h"
#include "Host/HostRandom.h"
#include "Host/HostText.h"

#include <cpuid.h>
#include <pwd.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both tables are fixed arrays inside Overrides. With the component table full, a new name is
// ignored; drives past the sixteenth are dropped by the setter.
constexpr uint32_t kMaxComponents = 8;
constexpr uint32_t kMaxDrives = 16;

// One slot of the component table. An empty name marks the slot as free, and a slot in use has a
// nonzero resourceSize, because the setter treats size 0 as removal.
struct Component {
    char name[32];
    uint32_t resourceSize;
    uint16_t version[4];
    uint16_t language;      // the translation table's one entry (0, 0: none)
    uint16_t codePage;
    char company[64];       // CompanyName of that translation ("" : none)
};

// Each group of values has a "set" flag beside it. While the flag is false the query uses its real
// source or the graphics provider; once true, the stored values decide, including a stored "not
// present". Take the lock before touching a field.
struct Overrides {
    std::mutex lock;
    Component components[kMaxComponents] = {};
    bool adapterSet = false;   // a test spoke: `adapter` holds over the provider
    bool adapter = false;
    uint32_t vendorId = 0, deviceId = 0;
    uint64_t driverVersion = 0;
    bool videoSet = false;
    bool videoMemory = false;
    uint64_t videoBytes = 0;
    // Callbacks asked for the adapter and the video memory while no override of that kind is set.
    HostSysInfoGraphics graphics = {};
    bool connectionSet = false;
    HostQueryResult connection = HOST_QUERY_FALSE;
    uint32_t connectionFlags = 0;
    bool drivesSet = false;
    // False makes the drive query itself fail, which differs from a listed but empty table.
    bool drivesListed = false;
    HostOpticalDrive drives[kMaxDrives] = {};
    uint32_t driveCount = 0;
};

// Built on the first call, which C++ makes safe against two threads arriving together. The
// reference comes back unlocked, so callers take its lock themselves.
Overrides& State()
{
    static Overrides* const state = new Overrides();   // never destroyed: used up to exit
    return *state;
}

// Folds A to Z only, so the result does not depend on the locale.
bool SameNameNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
    }
    // The loop stops at the end of the shorter string, so both must end here to be equal: "abc"
    // against "ABCD" stops at the terminator and 'D' and gives false.
    return *a == *b;
}

// Under the lock: the component entry of that name, or null.
Component* FindComponent(Overrides& s, const char* file)
{
    // Skipping free slots keeps an empty file name from matching one.
    for (Component& c : s.components) {
        if (c.name[0] != 0 && SameNameNoCase(c.name, file))
            return &c;
    }
    return nullptr;
}

// The login name of the effective user in UTF-8; empty when unknown.
std::string LoginName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes are used then. The strings in
    // entry point into scratch, so the name must be copied into the returned string before scratch
    // goes away.
    std::vector<char> scratch(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and reports that by a null found, so
    // both are tested.
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != 0)
        return found->pw_name;
    for (const char* variable : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return {};
}

// The interface of the default route in /proc/net/route, or empty.
std::string DefaultRouteInterface()
{
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);   // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination;
        if (fields >> name >> destination && destination == "00000000")
            return name;
    }
    return {};
}

// Reads the kernel's optical drive table; false when it cannot be read.
bool ReadCdromInfo(std::vector<std::string>* names, std::vector<bool>* dvd)
{
    std::ifstream in("/proc/sys/dev/cdrom/info");
    if (!in) {
        // No CD-ROM driver: an empty list, as Windows gives on a machine without drives.
        return true;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        std::istringstream values(line.substr(colon + 1));
        std::string value;
        // The table has one row per property and one column per drive, so the nth value of this
        // row and the nth of the DVD row describe the same drive. Both vectors keep that column
        // order.
        if (key == "drive name") {
            while (values >> value)
                names->push_back(value);
        } else if (key == "Can read DVD") {
            while (values >> value)
                dvd->push_back(value == "1");
        }
    }
    return true;
}

} // namespace

bool HostCpuIdAvailable()
{
    // x86-64 always has the instruction; __get_cpuid_max does the ID-flag
    // toggle test where the architecture needs it.
    return __get_cpuid_max(0, nullptr) != 0;
}

// Asks for subleaf 0 and stores the registers in the order EAX, EBX, ECX, EDX.
void HostCpuId(uint32_t leaf, uint32_t regs[4])
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, 0, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
}

// The value is in counter ticks, not a unit of time, and rdtsc does not serialise, so the
// processor may run it out of order with nearby instructions.
uint64_t HostReadTimeStampCounter()
{
    return __rdtsc();
}

// On entry *size is the buffer's capacity; on success and on a short or null buffer it becomes the
// size needed, terminator included. A caller can therefore pass null first to learn the size.
bool HostGetUserName(char* buffer, uint32_t* size)
{
    if (size == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::string utf8 = LoginName();
    if (utf8.empty()) {
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return false;
    }
    char16_t wide[257];
    HostTextToWide(wide, int32_t(sizeof wide / sizeof wide[0]), utf8.c_str(), HOST_CP_UTF8);
    // This first conversion only measures. The +1 is for the terminator, so a four-letter ASCII
    // name needs 5.
    const int32_t needed = HostTextToNarrow(nullptr, 0, wide, HOST_CP_ACP) + 1;
    if (buffer == nullptr || uint32_t(needed) > *size) {
        *size = uint32_t(needed);
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    HostTextToNarrow(buffer, int32_t(*size), wide, HOST_CP_ACP);
    *size = uint32_t(needed);
    return true;
}

// Works on a local copy, so out stays untouched when the random source fails.
bool HostCreateGuid(uint8_t out[16])
{
    uint8_t bytes[16];
    if (out == nullptr || !HostRandomBytes(bytes, sizeof bytes))
        return false;
    bytes[7] = uint8_t((bytes[7] & 0x0F) | 0x40);   // Data3's high nibble: version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);   // Data4[0]: the RFC 4122 variant
    std::memcpy(out, bytes, sizeof bytes);
    return true;
}

// A result of 0 means failure without ambiguity, since no entry is stored with size 0.
uint32_t HostGetFileVersionInfoSize(const char* file)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Component* c = file != nullptr ? FindComponent(s, file) : nullptr;
    if (c == nullptr) {
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return c->resourceSize;
}

bool HostGetFileVersion(const char* file, uint16_t version[4])
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Component* c = file != nullptr ? FindComponent(s, file) : nullptr;
    if (c == nullptr || version == nullptr) {
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::memcpy(version, c->version, sizeof c->version);
    return true;
}

bool HostGetFileVersionTranslation(const char* file, uint16_t* language, uint16_t* codePage)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Component* c = file != nullptr ? FindComponent(s, file) : nullptr;
    // An entry starts with the pair 0, 0 and keeps it until HostSysInfoSetFileVersionStrings gives
    // it a translation.
    if (c == nullptr || language == nullptr || codePage == nullptr || (c->language == 0 && c->codePage == 0)) {
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return false;
    }
    *language = c->language;
    *codePage = c->codePage;
    return true;
}

bool HostGetFileVersionCompany(const char* file, uint16_t language, uint16_t codePage, char* company, uint32_t size)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    const Component* c = file != nullptr ? FindComponent(s, file) : nullptr;
    // The language and code page must both equal the stored pair; there is no fallback to another
    // translation.
    if (c == nullptr || company == nullptr || size == 0 || c->company[0] == 0 || c->language != language ||
        c->codePage != codePage) {
        HostSetLastError(HOST_ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Cuts a long name to size - 1 characters and still returns true.
    std::snprintf(company, size, "%s", c->company);
    return true;
}

bool HostGetAdapterIdentifier(uint32_t* vendorId, uint32_t* deviceId, uint64_t* driverVersion)
{
    Overrides& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.adapterSet) {
        // The callback is copied under the lock and called after unlocking, because std::mutex is
        // not recursive and a provider that called back into these functions would deadlock. A
        // call may thus still run just after the provider was replaced.
        const auto provider = s.graphics.adapter;
        hold.unlock();
        return provider != nullptr && provider(vendorId, deviceId, driverVersion);
    }
    if (!s.adapter)
        return false;
    if (vendorId)
        *vendorId = s.vendorId;
    if (deviceId)
        *deviceId = s.deviceId;
    if (driverVersion)
        *driverVersion = s.driverVersion;
    return true;
}

// Follows the same order as HostGetAdapterIdentifier: override first, else the provider, called
// outside the lock.
bool HostGetLocalVideoMemory(uint64_t* bytes)
{
    Overrides& s = State();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.videoSet) {
        const auto provider = s.graphics.videoMemory;
        hold.unlock();
        return provider != nullptr && provider(bytes);
    }
    if (!s.videoMemory)
        return false;
    if (bytes)
        *bytes = s.videoBytes;
    return true;
}

// The inner block releases the lock before the route table is read, so file access does not hold
// up other queries.
HostQueryResult HostInternetGetConnectedState(uint32_t* flags)
{
    {
        Overrides& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.connectionSet) {
            if (flags)
                *flags = s.connectionFlags;
            return s.connection;
        }
    }
    const std::string route = DefaultRouteInterface();
    uint32_t state = 0;
    // An interface such as "ppp0" counts as a modem, and another name such as "eth0" as a LAN.
    // Without a default route the flags stay 0.
    if (!route.empty())
        state = route.compare(0, 3, "ppp") == 0 ? HOST_INTERNET_CONNECTION_MODEM : HOST_INTERNET_CONNECTION_LAN;
    if (flags)
        *flags = state;
    return route.empty() ? HOST_QUERY_FALSE : HOST_QUERY_TRUE;
}

// *count receives the number of drives found, not the number copied: with three drives and max 2,
// two entries are filled and *count is 3. Null drives with max 0 just asks for the count.
bool HostListOpticalDrives(HostOpticalDrive* drives, uint32_t max, uint32_t* count)
{
    if (count == nullptr || (drives == nullptr && max != 0))
        return false;
    {
        Overrides& s = State();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.drivesSet) {
            if (!s.drivesListed)
                return false;
            for (uint32_t i = 0; i < s.driveCount && i < max; ++i)
                drives[i] = s.drives[i];
            *count = s.driveCount;
            return true;
        }
    }
    std::vector<std::string> names;
    std::vector<bool> dvd;
    if (!ReadCdromInfo(&names, &dvd))
        return false;
    for (size_t i = 0; i < names.size() && i < max; ++i) {
        HostOpticalDrive& d = drives[i];
        std::memset(&d, 0, sizeof d);
        std::snprintf(d.devicePath, sizeof d.devicePath, "/dev/%s", names[i].c_str());
        // The DVD row can be shorter than the name row; such a drive keeps the zero that memset
        // left in mediaDevice.
        if (i < dvd.size())
            d.mediaDevice = dvd[i] ? HOST_MEDIA_DEVICE_DVD : HOST_MEDIA_DEVICE_CD_ROM;
    }
    *count = uint32_t(names.size());
    return true;
}

void HostSysInfoSetFileVersion(const char* file, uint32_t resourceSize, const uint16_t version[4])
{
    // A name may have at most 31 characters, which leaves room for the terminator in the strcpy
    // below.
    if (file == nullptr || std::strlen(file) >= sizeof(Component::name))
        return;
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Component* c = FindComponent(s, file);
    if (resourceSize == 0) {
        if (c != nullptr)
            std::memset(c, 0, sizeof *c);
        return;
    }
    // Reached with c set when the name is already listed, so that slot is reused and names stay
    // unique. Otherwise the first free slot is taken.
    for (uint32_t i = 0; c == nullptr && i < kMaxComponents; ++i) {
        if (s.components[i].name[0] == 0)
            c = &s.components[i];
    }
    if (c == nullptr)
        return;
    std::strcpy(c->name, file);
    c->resourceSize = resourceSize;
    for (int i = 0; i < 4; ++i)
        c->version[i] = version != nullptr ? version[i] : 0;
    // Registering a name again drops its translation and company, so
    // HostSysInfoSetFileVersionStrings has to be called after this function.
    c->language = c->codePage = 0;
    c->company[0] = 0;
}

// Passing present as false makes the query fail; it does not hand the query back to the provider,
// which takes HostSysInfoReset.
void HostSysInfoSetAdapter(bool present, uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.adapterSet = true;
    s.adapter = present;
    s.vendorId = vendorId;
    s.deviceId = deviceId;
    s.driverVersion = driverVersion;
}

void HostSysInfoSetVideoMemory(bool present, uint64_t bytes)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.videoSet = true;
    s.videoMemory = present;
    s.videoBytes = bytes;
}

// Copies the struct, so the caller's may go away, but the functions it points to must stay
// callable. Null removes both callbacks.
void HostSysInfoSetGraphicsProvider(const HostSysInfoGraphics* provider)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.graphics = provider != nullptr ? *provider : HostSysInfoGraphics {};
}

void HostSysInfoSetConnection(HostQueryResult result, uint32_t flags)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.connectionSet = true;
    s.connection = result;
    s.connectionFlags = flags;
}

void HostSysInfoSetOpticalDrives(bool listed, const HostOpticalDrive* drives, uint32_t count)
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.drivesSet = true;
    s.drivesListed = listed;
    s.driveCount = 0;
    // When listed is false nothing is copied and driveCount stays 0.
    for (uint32_t i = 0; listed && drives != nullptr && i < count && i < kMaxDrives; ++i) {
        HostOpticalDrive& d = s.drives[s.driveCount++];
        d = drives[i];
        // Ends the path even if the caller filled the whole array.
        d.devicePath[sizeof d.devicePath - 1] = 0;
    }
}

// Clearing the "set" flags is enough to bring the real sources back, as the values behind them are
// not read while a flag is false. The graphics provider stays registered.
void HostSysInfoReset()
{
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    for (Component& c : s.components)
        std::memset(&c, 0, sizeof c);
    s.adapterSet = false;
    s.adapter = false;
    s.videoSet = false;
    s.videoMemory = false;
    s.connectionSet = false;
    s.drivesSet = false;
    s.driveCount = 0;
}

// Adds to an entry made earlier by HostSysInfoSetFileVersion and does nothing for an unknown name.
// A null company is stored as an empty one, which the company query reports as not found.
void HostSysInfoSetFileVersionStrings(const char* file, uint16_t language, uint16_t codePage, const char* company)
{
    if (file == nullptr)
        return;
    Overrides& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    Component* c = FindComponent(s, file);
    if (c == nullptr)
        return;
    c->language = language;
    c->codePage = codePage;
    std::snprintf(c->company, sizeof c->company, "%s", company != nullptr ? company : "");
}
