// The music plug-in binding. The module handle, the eight entry points, the
// current stream number and the state are process-wide; the entry points are
// set only by ArtistryLoad and cleared only by ArtistryUnload, both on the
// main thread while the decode thread is not running.
#include "Engine/Sound/Artistry.h"

#include <atomic>

#include "Base/platform/OsReg.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Host/Audio/HostAudioPlugin.h"
#include "Host/HostFs.h"
#include "Host/HostLibrary.h"

namespace {

struct Entries {
    ArtistryInitializeFn initialize;
    ArtistryDestroyFn destroy;
    ArtistrySetLoggingFn setLogging;
    ArtistryStartFn start;
    ArtistryStopFn stop;
    ArtistryGetFormatFn getFormat;
    ArtistryGetDataFn getData;
    ArtistryGetVolumeFn getVolume;
};

// The exports, bound in this order.
const char* const kExportNames[] = {
    "ArtistryInitialize", "ArtistryDestroy", "ArtistrySetLogging", "ArtistryStart",
    "ArtistryStop", "ArtistryGetFormat", "ArtistryGetData", "ArtistryGetVolume",
};
static_assert(sizeof(kExportNames) / sizeof(kExportNames[0]) * sizeof(void*) == sizeof(Entries));

HHostLibrary g_module = nullptr;
Entries g_entries{};
bool g_initialized = false;              // ArtistryInitialize succeeded
std::atomic<uint32_t> g_stream{0};       // current stream number, 0 none
uint32_t g_lastStream = 0;               // last number handed out
std::atomic<uint32_t> g_state{0};

// An absolute folder with no ".." component (either separator).
bool FolderIsPlain(const char16_t* folder)
{
    if (folder[0] != u'/')
        return false;
    for (const char16_t* p = folder; *p; ++p) {
        const bool starts = p == folder || p[-1] == u'/' || p[-1] == u'\\';
        if (starts && p[0] == u'.' && p[1] == u'.' && (p[2] == 0 || p[2] == u'/' || p[2] == u'\\'))
            return false;
    }
    return true;
}

bool Bind()
{
    void** slots = reinterpret_cast<void**>(&g_entries);
    for (size_t i = 0; i < sizeof(kExportNames) / sizeof(kExportNames[0]); ++i) {
        slots[i] = HostLibraryGetSymbol(g_module, kExportNames[i]);
        if (!slots[i])
            return false;
    }
    return true;
}

} // namespace

bool ArtistryLoad()
{
    g_state = 0;
    char16_t path[ARTISTRY_PATH_CHARS] = {};
    OsRegReadSoftwareString(ARTISTRY_REG_PRODUCT, ARTISTRY_REG_VALUE, path, ARTISTRY_PATH_CHARS);
    if (!path[0])
        return false;
    g_state = 1;

    if (!FolderIsPlain(path)) {
        LogMsg(LOG_LEVEL_WARNING, "Music plug-in: the folder in the registry is not an absolute path; not loaded");
        return false;
    }
    uint32_t length = StrLenW(path);
    const bool separated = path[length - 1] == u'/' || path[length - 1] == u'\\';
    const uint32_t nameLength = StrLenW(ARTISTRY_FILE_NAME);
    if (length + (separated ? 0 : 1) + nameLength >= ARTISTRY_PATH_CHARS) {
        LogMsg(LOG_LEVEL_WARNING, "Music plug-in: the path in the registry is too long; not loaded");
        return false;
    }
    if (!separated)
        path[length++] = u'/';
    StrCopyW(path + length, ARTISTRY_FILE_NAME, ARTISTRY_PATH_CHARS - length);

    char narrow[ARTISTRY_PATH_CHARS * 3];
    if (OsStrToAnsi(narrow, path, int32_t(sizeof(narrow))) <= 0)
        return false;
    // A library that is not there leaves music to the files, without a word.
    if (HostFsGetFileAttributesA(narrow) == HOST_INVALID_FILE_ATTRIBUTES)
        return false;
    if (!HostAudioPluginFileIsProtected(narrow)) {
        LogMsg(LOG_LEVEL_WARNING, "Music plug-in: %s or its folder can be changed by other users; not loaded", narrow);
        return false;
    }
    g_module = HostLibraryLoad(narrow);
    if (!g_module)
        return false;
    if (!Bind() || !g_entries.initialize()) {
        ArtistryUnload();
        return false;
    }
    g_initialized = true;
    g_state = 2;
    return true;
}

void ArtistryUnload()
{
    // Destroy only a plug-in that started: a failed binding or initialisation
    // has nothing to tear down.
    if (g_initialized && g_entries.destroy)
        g_entries.destroy();
    g_initialized = false;
    g_entries = Entries{};
    g_stream = 0;
    if (g_module) {
        HostLibraryFree(g_module);
        g_module = nullptr;
    }
    if (g_state != 1)
        g_state = 0;
}

uint32_t ArtistryStartStream(const uint32_t context[6])
{
    if (!g_entries.start || !g_entries.start(context))
        return 0;
    const uint32_t stream = ++g_lastStream ? g_lastStream : ++g_lastStream;
    g_stream = stream;
    g_state = 3;
    return stream;
}

void ArtistryStopStream(uint32_t stream)
{
    if (stream == 0 || stream != g_stream)
        return;
    ED_ASSERT(g_entries.stop);
    g_entries.stop();
    g_stream = 0;
    g_state = 2;
}

bool ArtistryGetStreamFormat(uint32_t stream, SndWaveFormat* format)
{
    if (stream == 0 || stream != g_stream)
        return false;
    ED_ASSERT(g_entries.getFormat && format);
    return g_entries.getFormat(format) != 0;
}

uint32_t ArtistryReadStream(uint32_t stream, void* buffer, uint32_t bytes)
{
    if (stream == 0 || stream != g_stream)
        return 0;
    ED_ASSERT(g_entries.getData && buffer);
    uint32_t total = 0;
    while (total < bytes) {
        const uint32_t ask = bytes - total > 0x7FFFFFFFu ? 0x7FFFFFFFu : bytes - total;
        const int got = g_entries.getData(static_cast<uint8_t*>(buffer) + total, int(ask));
        // The plug-in is outside code: a negative or oversized answer counts
        // as nothing delivered.
        if (got <= 0 || uint32_t(got) > ask)
            break;
        total += uint32_t(got);
    }
    return total;
}

int32_t ArtistryGetStreamVolume(uint32_t stream)
{
    if (stream == 0 || stream != g_stream)
        return 0;
    ED_ASSERT(g_entries.getVolume);
    return g_entries.getVolume();
}

uint32_t ArtistryGetState()
{
    return g_state;
}
