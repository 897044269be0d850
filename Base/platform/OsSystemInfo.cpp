// System information (see OsSystemInfo.h).
//
// Each probe asks the Host for one system fact and turns what it answers into
// the record's fields; a fact the system does not have leaves its fields 0.
// The sound description is process state under its own lock.
#include "Base/platform/OsSystemInfo.h"

#include "Base/platform/ExeTime.h"
#include "Base/platform/OsLock.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostExecThread.h"
#include "Host/HostMemory.h"
#include "Host/HostSysInfo.h"
#include "Host/HostSystem.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

namespace {

// One row of the feature table: the flag, the register of leaf 1 (0 EDX,
// 1 ECX) and the bit that sets it.
struct FeatureRow {
    uint16_t flag;
    uint8_t reg;
    uint8_t bit;
};

constexpr FeatureRow kFeatureRows[] = {
    {OS_CPU_CMOV, 0, 15}, {OS_CPU_EST, 1, 7},   {OS_CPU_HTT, 0, 28},  {OS_CPU_MMX, 0, 23}, {OS_CPU_PSN, 0, 18},
    {OS_CPU_SSE, 0, 25},  {OS_CPU_SSE2, 0, 26}, {OS_CPU_SSE3, 1, 0}, {OS_CPU_TSC, 0, 4},
};

constexpr uint32_t kExtendedLeaf = 0x80000000u;
constexpr uint32_t kMeasureMs = 100;
// A version resource larger than this counts as absent.
constexpr uint32_t kMaxVersionResource = 8192;
constexpr uint32_t kUserNameChars = 256;
constexpr uint32_t kComputerNameChars = 15;

struct SoundInfo {
    OsLock lock;
    char name[24] = {};
    char vendor[16] = {};
    uint32_t caps = 0;

    SoundInfo() { OsLockInit(&lock); }
};

SoundInfo& Sound()
{
    static SoundInfo sound;
    return sound;
}

uint32_t Bit(uint32_t value, uint32_t bit)
{
    return (value >> bit) & 1u;
}

uint32_t Clamp(uint32_t value, uint32_t max)
{
    return value < max ? value : max;
}

// Whether version holds "at least a.b.c.d": the first number must equal a,
// then (b, c, d) compare in order.
bool VersionAtLeast(const uint16_t version[4], uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    if (version[0] != a)
        return false;
    if (version[1] != b)
        return version[1] > b;
    if (version[2] != c)
        return version[2] > c;
    return version[3] >= d;
}

// Whether the component has a version resource of a size that is read.
bool HasVersionResource(const char* file)
{
    const uint32_t size = HostGetFileVersionInfoSize(file);
    return size != 0 && size <= kMaxVersionResource;
}

// The component's file version when it has a usable version resource.
bool ComponentVersion(const char* file, uint16_t version[4])
{
    return HasVersionResource(file) && HostGetFileVersion(file, version);
}

// Raises the calling thread for the clock measurement and gives it back.
class RaisedPriority {
public:
    RaisedPriority()
        : thread_(HostThreadOpenCurrent()), saved_(HostThreadGetPriority(thread_))
    {
        // Linux has no process priority class; the thread's own priority is
        // raised, which an ordinary user may be refused (the measurement
        // then runs at normal priority).
        HostThreadSetPriority(thread_, HOST_THREAD_PRIORITY_HIGHEST);
    }
    ~RaisedPriority()
    {
        HostThreadSetPriority(thread_, saved_);
        HostHandleClose(thread_);
    }
    RaisedPriority(const RaisedPriority&) = delete;
    RaisedPriority& operator=(const RaisedPriority&) = delete;

private:
    HHostObject thread_;
    int32_t saved_;
};

void FillProcessor(OsSystemInfo* info)
{
    HostProcessorInfo processor {};
    HostGetProcessorInfo(&processor);
    info->processors = uint8_t(Clamp(processor.count, 0xFF));
    OsCpuIdFeatures(info->cpuVendor, &info->cpuSignature, &info->cpuFeatures);
    if (info->cpuFeatures & OS_CPU_TSC)
        info->cpuMhz = OsMeasureCpuMhz();
}

void FillAdapter(OsSystemInfo* info)
{
    uint32_t vendor = 0, device = 0;
    uint64_t driver = 0;
    if (!HostGetAdapterIdentifier(&vendor, &device, &driver))
        return;
    info->adapterDeviceId = device;
    info->driverBuild = uint32_t(driver & 0xFFFF);
    info->adapterVendorId = vendor;
}

void FillVideoMemory(OsSystemInfo* info)
{
    uint64_t bytes = 0;
    if (HostGetLocalVideoMemory(&bytes))
        info->videoMiB = OsBytesToMiB(bytes);
}

void FillSound(OsSystemInfo* info)
{
    SoundInfo& s = Sound();
    OsLockEnter(&s.lock);
    MemCopy(info->soundName, s.name, sizeof info->soundName);
    MemCopy(info->soundVendor, s.vendor, sizeof info->soundVendor);
    info->soundCaps = s.caps;
    OsLockLeave(&s.lock);
}

// Copies narrow text into field of size bytes, cut and terminated.
void CopyField(char* field, uint32_t size, const char* text)
{
    MemZero(field, size);
    if (text != nullptr)
        StrCopy(field, text, size);
}

bool IsDvdPath(const char* path)
{
    return StrStrI(path, "dvd") != nullptr;
}

} // namespace

void OsGetSystemInfo(OsSystemInfo* info)
{
    ED_ASSERT(info != nullptr);
    MemZero(info, sizeof *info);
    info->version = OS_SYSTEM_INFO_VERSION;
    info->size = sizeof *info;
    FillProcessor(info);
    const uint32_t versionWord = HostGetVersion();
    info->osMajor = uint8_t(versionWord & 0xFF);
    info->osMinor = uint8_t((versionWord >> 8) & 0xFF);
    HostMemoryStatus memory {};
    HostGetMemoryStatus(&memory);
    info->physicalMiB = OsBytesToMiB(memory.totalPhys);
    info->hardwareFlags = OsDetectModem() | OsDetectDvdDrive();
    FillAdapter(info);
    FillVideoMemory(info);
    info->directXLevel = OsGetDirectXLevel();
    FillSound(info);
}

void OsSetSoundDeviceInfo(const char* name, const char* vendor, uint32_t channels2d, uint32_t channels3d,
                          uint32_t eaxLevel)
{
    SoundInfo& s = Sound();
    OsLockEnter(&s.lock);
    CopyField(s.name, sizeof s.name, name);
    CopyField(s.vendor, sizeof s.vendor, vendor);
    // Each count is held to its field so that one cannot spill into the next.
    s.caps = ((Clamp(channels2d, 0xFFF) | Clamp(channels3d, 0xFFFF) << 12) << 4) | Clamp(eaxLevel, 0xF);
    OsLockLeave(&s.lock);
}

void OsGetCpuIdentity(char vendor[12], uint16_t* signature)
{
    ED_ASSERT(vendor != nullptr && signature != nullptr);
    uint16_t features = 0;
    OsCpuIdFeatures(vendor, signature, &features);
}

uint32_t OsCreateGuid(uint8_t out[16])
{
    ED_ASSERT(out != nullptr);
    return HostCreateGuid(out) ? 1 : 0;
}

void OsGetUserName(uint32_t n, char16_t* out)
{
    ED_ASSERT(out != nullptr && n > 0);
    char name[kUserNameChars + 1];
    uint32_t size = sizeof name;
    if (!HostGetUserName(name, &size)) {
        out[0] = 0;
        return;
    }
    OsStrFromAnsi(out, name, int32_t(n));
}

void OsGetComputerName(uint32_t n, char16_t* out)
{
    ED_ASSERT(out != nullptr && n > 0);
    // The system's host name may be longer than a Windows computer name;
    // it is read whole and cut to the computer name's 15 characters.
    char name[256];
    if (!HostGetComputerName(name, sizeof name)) {
        out[0] = 0;
        return;
    }
    char16_t wide[kComputerNameChars + 1];
    OsStrToWide(wide, name, int32_t(kComputerNameChars + 1), OS_CP_UTF8);
    StrCopyW(out, wide, n);
}

void OsCpuIdFeatures(char vendor[12], uint16_t* signature, uint16_t* features)
{
    ED_ASSERT(vendor != nullptr && signature != nullptr && features != nullptr);
    MemZero(vendor, 12);
    *signature = 0;
    *features = 0;
    if (!HostCpuIdAvailable())
        return;
    uint32_t r[4];
    HostCpuId(0, r);
    MemCopy(vendor + 0, &r[1], 4);   // EBX, EDX, ECX
    MemCopy(vendor + 4, &r[3], 4);
    MemCopy(vendor + 8, &r[2], 4);
    if (r[0] < 1)
        return;
    HostCpuId(1, r);
    *signature = uint16_t(r[0] & 0xFFF);
    const uint32_t edx = r[3], ecx = r[2];
    uint16_t flags = 0;
    for (const FeatureRow& row : kFeatureRows) {
        if (Bit(row.reg == 0 ? edx : ecx, row.bit))
            flags |= row.flag;
    }
    HostCpuId(kExtendedLeaf, r);
    if (r[0] >= kExtendedLeaf + 1 && MemCmp(vendor, "AuthenticAMD", 12) == 0) {
        HostCpuId(kExtendedLeaf + 1, r);
        if (Bit(r[3], 31))
            flags |= OS_CPU_3DNOW;
    }
    *features = flags;
}

uint16_t OsMeasureCpuMhz()
{
    RaisedPriority raised;
    const uint32_t before = ExeTimeGetMs();
    uint32_t start = before;
    while ((start = ExeTimeGetMs()) == before) {
    }
    const uint64_t first = HostReadTimeStampCounter();
    uint32_t now = start;
    while (int32_t((now = ExeTimeGetMs()) - start) < int32_t(kMeasureMs)) {
    }
    const uint64_t cycles = HostReadTimeStampCounter() - first;
    return OsCpuMhzFromCycles(cycles, now - start);
}

uint16_t OsCpuMhzFromCycles(uint64_t cycles, uint32_t ms)
{
    ED_ASSERT(ms > 0);
    const uint64_t mhz = (cycles + 100ull * ms) / (1000ull * ms);
    return uint16_t(mhz < 0xFFFF ? mhz : 0xFFFF);
}

uint16_t OsBytesToMiB(uint64_t bytes)
{
    // Rounded to the nearest MiB; a machine beyond the 16-bit field reports
    // the field's largest value rather than a wrapped one.
    const uint64_t mib = (bytes >> 20) + ((bytes >> 19) & 1);
    return uint16_t(mib < 0xFFFF ? mib : 0xFFFF);
}

uint16_t OsGetDirectXLevel()
{
    uint16_t v[4];
    if (HasVersionResource("d3d9.dll"))
        return OS_DX_D3D9;
    if (ComponentVersion("d3d8.dll", v)) {
        if (VersionAtLeast(v, 4, 8, 1, 901) || VersionAtLeast(v, 5, 1, 2600, 901))
            return OS_DX_D3D8_901;
        if (VersionAtLeast(v, 4, 8, 1, 881) || VersionAtLeast(v, 5, 1, 2600, 881))
            return OS_DX_D3D8_881;
    }
    if (ComponentVersion("ddraw.dll", v)) {
        if (VersionAtLeast(v, 4, 8, 0, 400) || VersionAtLeast(v, 5, 1, 2258, 400))
            return OS_DX_DDRAW_400;
    }
    return OS_DX_NONE;
}

uint32_t OsDetectModem()
{
    uint32_t flags = 0;
    switch (HostInternetGetConnectedState(&flags)) {
    case HOST_QUERY_TRUE:
        return (flags & HOST_INTERNET_CONNECTION_MODEM) ? uint32_t(OS_HW_MODEM) : 0u;
    case HOST_QUERY_FALSE:
        return 0;
    case HOST_QUERY_EXCEPTION:
        LogMsg(LOG_LEVEL_ERROR, "InternetGetConnectedState() has thrown an exception.");
        return OS_HW_MODEM_FAILED;
    case HOST_QUERY_ABSENT:
    default:
        return OS_HW_MODEM_FAILED;
    }
}

uint32_t OsDetectDvdDrive()
{
    constexpr uint32_t kMaxDrives = 16;
    HostOpticalDrive drives[kMaxDrives];
    uint32_t count = 0;
    if (!HostListOpticalDrives(drives, kMaxDrives, &count))
        return OS_HW_DVD_FAILED;
    bool answered = false;
    for (uint32_t i = 0; i < count && i < kMaxDrives; ++i) {
        const HostOpticalDrive& d = drives[i];
        if (IsDvdPath(d.devicePath) || d.mediaDevice == HOST_MEDIA_DEVICE_DVD)
            return OS_HW_DVD;
        if (d.mediaDevice != 0)
            answered = true;
    }
    return answered ? 0u : uint32_t(OS_HW_DVD_FAILED);
}
