// SndDsound: the output device on HostDsound (see SndDsound.h).
#include "Engine/Sound/SndDsound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/SndInt.h"
#include "Host/HostFault.h"
#include "Host/HostSysInfo.h"

// Drives DirectSound through the Host's interfaces: voices are its secondary buffers, handed out
// as opaque pointers whose COM reference count is the voice's own. Init loads the library, sets up
// the primary buffer and 3-D listener, counts hardware channels and probes for EAX; whatever it
// could not get stays null, and the later calls test for that. New voices are software buffers
// except for some streams, and DuplicateSound moves them into hardware while the budget lasts. 3-D
// settings are mostly deferred and take effect together when UpdateListener commits them. A
// missing driver or repeated listener faults set m_lost.
DsDevice g_dsDevice;

namespace {

// The device enumeration runs once per process.
std::atomic<bool> g_enumerated{false};

// The 3-D algorithm a hardware stream and a software 3-D voice at the top
// quality levels ask for.
const HostDsGuid kStreamAlgorithm {0, 0, 0, {0, 0xC0, 0, 0, 0, 0, 0, 0}};

// Ends the probing loop even when a driver never refuses another buffer.
constexpr uint32_t kHardwareProbeLimit = 256;

// Copies a name into a 48-character field, cut and terminated.
void CopyName(char (&to)[48], const char* from)
{
    // At most 47 characters are copied, which leaves room for the terminator.
    size_t n = 0;
    for (; n + 1 < sizeof to && from[n] != 0; ++n) to[n] = from[n];
    to[n] = 0;
}

IHostDsBuffer* AsBuffer(SndVoice voice) { return static_cast<IHostDsBuffer*>(voice); }

HostDsWaveFormat ToDs(const SndWaveFormat* f)
{
    return {f->formatTag, f->channels, f->samplesPerSec, f->avgBytesPerSec, f->blockAlign, f->bitsPerSample,
            f->extraSize};
}

// Mono 16-bit PCM: 2 bytes a frame at 44100 frames give the 88200 bytes per second.
constexpr HostDsWaveFormat kProbeFormat {1, 1, 44100, 88200, 2, 16, 0};

uint32_t LayoutFromSpeakers(uint32_t config)
{
    // Only the low byte names the layout; the bits above it carry the speaker geometry and would
    // defeat the comparison. The results are the codes of GetSpeakerLayout, with 0 for everything
    // not listed, such as stereo or headphones.
    switch (config & 0xFF) {
    case HOST_DSSPEAKER_QUAD: return 1;
    case HOST_DSSPEAKER_SURROUND: return 2;
    case HOST_DSSPEAKER_5POINT1: return 3;
    case HOST_DSSPEAKER_7POINT1: return 4;
    default: return 0;
    }
}

// Words of the reverb record (the preset file's fields in order).
enum ReverbWord : uint32_t {
    // The values index the record's words directly, so their order is fixed. Each pan is a vector
    // of three words, which is why kEchoTime jumps to 12 after kReflectionsPan at 9, and
    // kDiffusion to 21 after kReverbPan at 18.
    kRoom, kRoomHF, kRoomLF, kRoomRolloff, kDecayTime, kDecayHF, kDecayLF, kReflections, kReflectionsDelay,
    kReflectionsPan, kEchoTime = 12, kEchoDepth, kModTime, kModDepth, kReverb, kReverbDelay, kReverbPan,
    kDiffusion = 21, kAirAbsorption,
};
// Words of the per-voice record.
enum VoiceWord : uint32_t {
    // Word 6 is not read here, hence the jump from kObstruction at 5 to kObstructionLF at 7.
    kDirect, kDirectHF, kVoiceRoom, kVoiceRoomHF, kVoiceRoomRolloff, kObstruction, kObstructionLF = 7, kOcclusion,
    kOcclusionLF, kExclusion, kExclusionLF,
};

// EAX listener flags: decay HF limit; buffer flags: the three auto settings.
constexpr uint32_t kListenerFlags = 0x20;
constexpr uint32_t kBufferFlags = 7;

} // namespace

int32_t DsDevice::CreateBuffer(HostDsBufferDesc* desc, IHostDsBuffer** buffer)
{
    // The size field tells DirectSound which form of the description it gets. The full form is
    // tried first, then the 20-byte one, which ends before the 3-D algorithm.
    desc->size = m_descSize;
    int32_t r = m_ds->CreateSoundBuffer(desc, buffer, nullptr);
    if (r == HOST_DS_OK) return r;
    desc->size = 20;
    const int32_t retry = m_ds->CreateSoundBuffer(desc, buffer, nullptr);
    // When both forms fail, the first error is reported, as it belongs to the full request.
    if (retry != HOST_DS_OK) return r;
    // The short form is remembered, so later buffers start with it until the next Init sets 36
    // again.
    m_descSize = 20;
    return retry;
}

int32_t DsDevice::CreateBuffer8(HostDsBufferDesc* desc, IHostDsBuffer** buffer)
{
    IHostDsBuffer* first = nullptr;
    const int32_t r = CreateBuffer(desc, &first);
    if (r != HOST_DS_OK) return r;
    // The query takes its own reference, so the plain interface can be released at once. If the
    // query fails, that release destroys the buffer and nothing leaks.
    const int32_t q = first->QueryInterface(HOST_DS_IID_BUFFER8, reinterpret_cast<void**>(buffer));
    first->Release();
    return q;
}

bool DsDevice::Init()
{
    // Counters start afresh for each Init, including the listener faults that would otherwise add
    // up across restarts.
    m_deviceCount = 0;
    m_hardwareInUse = 0;
    m_listenerFaults = 0;
    if (SndWindow() == nullptr) return false;
    try {
        if (InitGuarded()) return true;
        // InitGuarded returns early without cleaning up; Shutdown releases whatever it had
        // obtained by then.
        Shutdown();
        return false;
    } catch (const HostFault&) {
        LogMsg(LOG_LEVEL_ERROR, "DirectSound initialization exception caught");
        // After a fault the pointers cannot be relied on, so Forget takes the place of Shutdown,
        // whose Release calls could fault again.
        Forget();
        return false;
    }
}

bool DsDevice::InitGuarded()
{
    HostDsoundEnsureModule();
    m_module = HostLibraryLoad("dsound.dll");
    if (m_module == nullptr) return false;
    auto create = reinterpret_cast<HostDirectSoundCreate8Fn>(HostLibraryGetSymbol(m_module, "DirectSoundCreate8"));
    if (create == nullptr || create(nullptr, &m_ds, nullptr) != HOST_DS_OK || m_ds == nullptr) return false;

    // Must precede the first CreateBuffer, which copies it into the description.
    m_descSize = 36;
    HostDsCaps caps{};
    caps.size = sizeof caps;
    m_ds->GetCaps(&caps);
    uint32_t speakers = 0;
    // The layout is read before stereo may be forced, so m_speakerLayout reports the configuration
    // found, not the one set here.
    m_speakerLayout = m_ds->GetSpeakerConfig(&speakers) == HOST_DS_OK ? LayoutFromSpeakers(speakers) : 0;
    if (m_stereoSpeakers) m_ds->SetSpeakerConfig(HOST_DSSPEAKER_STEREO);

    const bool priority = m_ds->SetCooperativeLevel(SndWindow(), HOST_DSSCL_PRIORITY) == HOST_DS_OK;
    if (!priority) m_ds->SetCooperativeLevel(SndWindow(), HOST_DSSCL_NORMAL);

    HostDsBufferDesc desc{};
    desc.flags = HOST_DSBCAPS_PRIMARYBUFFER | HOST_DSBCAPS_CTRL3D;
    // A primary buffer without 3-D control is still good enough for plain sound, so only the
    // second refusal fails Init.
    bool primary3d = CreateBuffer(&desc, &m_primary) == HOST_DS_OK;
    if (!primary3d) {
        desc.flags = HOST_DSBCAPS_PRIMARYBUFFER;
        if (CreateBuffer(&desc, &m_primary) != HOST_DS_OK) return false;
    }
    if (primary3d &&
        m_primary->QueryInterface(HOST_DS_IID_3DLISTENER, reinterpret_cast<void**>(&m_listener)) == HOST_DS_OK &&
        m_listener != nullptr) {
        // The factor is metres per unit, so one unit of distance is an inch. Both settings wait
        // for the first commit in UpdateListener.
        m_listener->SetDistanceFactor(0.0254f, HOST_DS3D_DEFERRED);
        m_listener->SetRolloffFactor(m_rolloff, HOST_DS3D_DEFERRED);
    } else {
        // A null listener is the mark for no 3-D: CreateSound, PlaySound and the position calls
        // all test it.
        m_listener = nullptr;
    }
    // DirectSound lets the primary format be changed only at priority level or above; at normal
    // level its default format stays.
    if (priority) {
        const HostDsWaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
        m_primary->SetFormat(&format);
    }
    m_primary->Play(0, 0, HOST_DSBPLAY_LOOPING);

    const uint32_t common = HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRLVOLUME | HOST_DSBCAPS_CTRLFREQUENCY |
                            HOST_DSBCAPS_GETCURRENTPOSITION2;
    // Counting comes before DetectEax, whose probe buffer stays allocated in hardware and would
    // take a channel from the result. 3-D and pan control are asked for separately since
    // DirectSound does not allow both on one buffer.
    m_channels3d = CountHardware(common | HOST_DSBCAPS_CTRL3D);
    m_channels2d = CountHardware(common | HOST_DSBCAPS_CTRLPAN);

    DetectEax();
    // Runs last of the probes because its report prints the channel counts and the EAX level. The
    // exchange lets only the first caller through, even with two at once.
    if (!g_enumerated.exchange(true)) Enumerate();
    // SetEnvironment and SetSoundEax write only the records of levels 2 and 3, so a card detected
    // at level 5 is driven at 3. The inner max turns a negative m_maxEax into 0 before the
    // unsigned conversion, which would make it huge.
    m_effectiveEax = std::min<uint32_t>({m_detectedEax, uint32_t(std::max(m_maxEax, 0)), 3u});
    return true;
}

uint32_t DsDevice::CountHardware(uint32_t flags)
{
    // Buffers are created until the driver refuses one, and all are held meanwhile: releasing each
    // at once would hand out the same channel again and again. The number held at the refusal is
    // the number of channels.
    std::vector<IHostDsBuffer*> made;
    while (made.size() < kHardwareProbeLimit) {
        HostDsBufferDesc desc{};
        desc.flags = flags;
        desc.bufferBytes = 16;
        desc.format = &kProbeFormat;
        IHostDsBuffer* b = nullptr;
        if (CreateBuffer(&desc, &b) != HOST_DS_OK || b == nullptr) break;
        made.push_back(b);
    }
    for (IHostDsBuffer* b : made) b->Release();
    return uint32_t(made.size());
}

void DsDevice::DetectEax()
{
    m_detectedEax = 0;
    // The property sets are reached through a buffer, so a small hardware 3-D buffer is made for
    // the query. On success m_probe and m_props stay alive until Shutdown, because SetEnvironment
    // sends the listener's reverb through them.
    HostDsBufferDesc desc{};
    desc.flags = HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRL3D;
    desc.bufferBytes = 16;
    desc.format = &kProbeFormat;
    if (CreateBuffer(&desc, &m_probe) != HOST_DS_OK || m_probe == nullptr) {
        // A failure leaves both pointers null and the level 0, so SetEnvironment and SetSoundEax
        // return without doing anything.
        m_probe = nullptr;
        return;
    }
    if (m_probe->QueryInterface(HOST_DS_IID_PROPERTYSET, reinterpret_cast<void**>(&m_props)) != HOST_DS_OK ||
        m_props == nullptr) {
        m_props = nullptr;
        m_probe->Release();
        m_probe = nullptr;
        return;
    }
    struct Query {
        const HostDsGuid* set;
        uint32_t id;
    };
    const Query level5[] = {{&HOST_DSPROPSET_EAX50_CONTEXT, 1}, {&HOST_DSPROPSET_EAX50_FXSLOT0, 0x10001},
                            {&HOST_DSPROPSET_EAX50_SOURCE, 1}};
    const Query level4[] = {{&HOST_DSPROPSET_EAX40_CONTEXT, 1}, {&HOST_DSPROPSET_EAX40_FXSLOT0, 0x10001},
                            {&HOST_DSPROPSET_EAX40_SOURCE, 1}};
    const Query level3[] = {{&HOST_DSPROPSET_EAX30_LISTENER, 1}, {&HOST_DSPROPSET_EAX30_BUFFER, 1}};
    const Query level2[] = {{&HOST_DSPROPSET_EAX20_LISTENER, 1}, {&HOST_DSPROPSET_EAX20_BUFFER, 1}};
    struct Level {
        uint32_t n;
        const Query* queries;
        // Highest level first, so the first full match is the best one.
        size_t count;
    } levels[] = {{5, level5, 3}, {4, level4, 3}, {3, level3, 2}, {2, level2, 2}};
    const uint32_t both = HOST_KSPROPERTY_SUPPORT_GET | HOST_KSPROPERTY_SUPPORT_SET;
    for (const Level& level : levels) {
        // Levels above the configured maximum are not even asked for: with m_maxEax 3, the sets of
        // levels 5 and 4 are skipped.
        if (m_maxEax < int32_t(level.n)) continue;
        bool all = true;
        for (size_t i = 0; i < level.count && all; ++i) {
            uint32_t support = 0;
            // One missing set, or one that can be read but not written, rules out the whole level.
            all = m_props->QuerySupport(*level.queries[i].set, level.queries[i].id, &support) == HOST_DS_OK &&
                  (support & both) == both;
        }
        if (all) {
            m_detectedEax = level.n;
            return;
        }
    }
}

int32_t DsDevice::EnumerateOne(HostDsGuid* guid, const char* description, const char* module, void* context)
{
    auto* self = static_cast<DsDevice*>(context);
    // Each entry counts, but only the default playback device is described below. An entry without
    // a GUID, as DirectSound gives for its primary driver, is counted and passed over.
    ++self->m_deviceCount;
    auto getId = reinterpret_cast<HostGetDeviceIdFn>(HostLibraryGetSymbol(self->m_module, "GetDeviceID"));
    HostDsGuid playback{};
    // Returning 1 tells DirectSound to go on with the next device.
    if (getId == nullptr || guid == nullptr || getId(nullptr, &playback) != HOST_DS_OK || *guid != playback) return 1;
    // The Host's version service names components by their file name.
    const uint32_t size = HostGetFileVersionInfoSize(module);
    uint16_t v[4]{};
    // Without usable version data the device keeps the default names that Enumerate has set.
    if (size == 0 || size > 8192 || !HostGetFileVersion(module, v)) return 1;
    char line[512];
    std::snprintf(line, sizeof line,
                  "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
                  description, module, (uint32_t(v[0]) << 16) | v[1], (uint32_t(v[2]) << 16) | v[3]);
    *self->m_report += line;
    // The name is taken only once the version was read, so the report and the name describe the
    // same device.
    CopyName(self->m_deviceName, description);
    uint16_t language = 0, codePage = 0;
    char company[128];
    // Language 1033 is US English and code page 1200 is Unicode; with any other translation the
    // vendor stays "Unknown Vendor".
    if (HostGetFileVersionTranslation(module, &language, &codePage) && language == 1033 && codePage == 1200 &&
        HostGetFileVersionCompany(module, language, codePage, company, sizeof company)) {
        std::snprintf(line, sizeof line, "Company      = %s\r\n", company);
        *self->m_report += line;
        CopyName(self->m_vendorName, company);
    }
    return 1;
}

void DsDevice::Enumerate()
{
    auto enumerate =
        reinterpret_cast<HostDirectSoundEnumerateAFn>(HostLibraryGetSymbol(m_module, "DirectSoundEnumerateA"));
    if (enumerate == nullptr) return;
    // The defaults are set before the callback runs, which overwrites them only for the device it
    // recognises.
    CopyName(m_deviceName, "Unknown Device");
    CopyName(m_vendorName, "Unknown Vendor");
    std::string report;
    // The callback appends to this local string through m_report, so the pointer is valid only
    // during the call and is cleared right after it.
    m_report = &report;
    const int32_t r = enumerate(EnumerateOne, this);
    m_report = nullptr;
    if (r != HOST_DS_OK) return;
    static const char* const kEax[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    char tail[256];
    std::snprintf(tail, sizeof tail, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                  int(m_channels3d), int(m_channels2d), kEax[std::min<uint32_t>(m_detectedEax, 5)], int(m_deviceCount));
    report += tail;
    EdReportSection(DSOUND_REPORT_SECTION, report.c_str());
}

void DsDevice::Forget()
{
    // After a fault the objects may be in any state: they are dropped, not released.
    m_primary = nullptr;
    // The null pointers also switch the device off: CreateSound and DuplicateSound then return
    // null, and the listener calls return early.
    m_listener = nullptr;
    m_props = nullptr;
    m_probe = nullptr;
    m_ds = nullptr;
    // The library is not freed, since the objects dropped without a release still have their code
    // in it.
    m_module = nullptr;
    m_effectiveEax = 0;
}

void DsDevice::Shutdown()
{
    // The order matters: the interfaces go before the device that made them, and the library goes
    // last because each Release runs code in it. The null checks let this follow a half-finished
    // Init or another Shutdown. Voices are not tracked here, so their owners have to release them,
    // and do so before the library goes.
    if (m_probe) m_probe->Release();
    if (m_props) m_props->Release();
    if (m_listener) m_listener->Release();
    if (m_primary) m_primary->Release();
    if (m_ds) m_ds->Release();
    if (m_module) HostLibraryFree(m_module);
    m_probe = nullptr;
    m_props = nullptr;
    m_listener = nullptr;
    m_primary = nullptr;
    m_ds = nullptr;
    m_module = nullptr;
    m_effectiveEax = 0;
}

uintptr_t DsDevice::AddRefSound(SndVoice voice)
{
    ED_ASSERT(voice != nullptr);
    return AsBuffer(voice)->AddRef();
}

SndVoice DsDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void* data)
{
    if (m_ds == nullptr) return nullptr;
    const HostDsWaveFormat wave = ToDs(format);
    HostDsBufferDesc desc{};
    // Global focus keeps the voice audible while another window is active.
    desc.flags = HOST_DSBCAPS_CTRLVOLUME | HOST_DSBCAPS_GLOBALFOCUS;
    desc.bufferBytes = size;
    desc.format = &wave;
    if (flags & SND_FLAG_STREAM) {
        desc.flags |= HOST_DSBCAPS_GETCURRENTPOSITION2;
        // In mode 0 a stream goes straight into hardware. Other sounds start in software in every
        // mode, and get a hardware copy only through DuplicateSound.
        if (SndMode3d() == 0) {
            desc.flags |= HOST_DSBCAPS_LOCHARDWARE;
            desc.algorithm3d = kStreamAlgorithm;
        } else {
            desc.flags |= HOST_DSBCAPS_LOCSOFTWARE;
        }
    } else {
        desc.flags |= HOST_DSBCAPS_LOCSOFTWARE;
    }
    // Control bits are fixed at creation, so SetFrequency works later only on a voice made with
    // the pitch flag, and SetPan only on one made with pan control.
    if (flags & SND_FLAG_PITCH) desc.flags |= HOST_DSBCAPS_CTRLFREQUENCY;
    // 3-D wins over pan, as a buffer cannot have both. Without a listener a 3-D voice is made
    // flat, and takes pan control if its flags ask for it.
    if ((flags & SND_FLAG_3D) && m_listener != nullptr) {
        desc.flags |= HOST_DSBCAPS_CTRL3D | HOST_DSBCAPS_MUTE3DATMAXDISTANCE;
        // The algorithm applies to software 3-D mixing: quality 2 and below takes the cheap one
        // without virtualization.
        if (desc.flags & HOST_DSBCAPS_LOCSOFTWARE)
            desc.algorithm3d = SndQuality() <= 2 ? HOST_DS3DALG_NO_VIRTUALIZATION : kStreamAlgorithm;
    } else if (flags & SND_FLAG_PAN) {
        desc.flags |= HOST_DSBCAPS_CTRLPAN;
    }
    IHostDsBuffer* buffer = nullptr;
    const int32_t r = CreateBuffer8(&desc, &buffer);
    if (r != HOST_DS_OK || buffer == nullptr) {
        // Only a missing driver means that the output is gone; other errors, such as lack of
        // memory, fail just this one voice.
        if (r == HOST_DSERR_NODRIVER) m_lost = true;
        LogMsg(LOG_LEVEL_ERROR, "DsDevice::CreateSound() failed %#x", uint32_t(r));
        return nullptr;
    }
    if (data != nullptr) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        const int32_t l = buffer->Lock(0, size, &p1, &n1, &p2, &n2, 0);
        if (l != HOST_DS_OK) {
            LogMsg(LOG_LEVEL_ERROR, "DsDev::CreateSound() lock failed %#x", uint32_t(l));
            buffer->Release();
            return nullptr;
        }
        std::memcpy(p1, data, n1);
        // The second region continues where the first stopped, hence the offset n1 into the data.
        if (p2 != nullptr) std::memcpy(p2, static_cast<const uint8_t*>(data) + n1, n2);
        const int32_t u = buffer->Unlock(p1, n1, p2, n2);
        if (u != HOST_DS_OK) LogMsg(LOG_LEVEL_INFO, "DsDev::CreateSound() unlock failed %#x", uint32_t(u));
    }
    // Counted only after every step that can fail, so the error returns above leave the count
    // alone.
    if (desc.flags & HOST_DSBCAPS_LOCHARDWARE) ++m_hardwareInUse;
    return buffer;
}

SndVoice DsDevice::DuplicateSound(SndVoice voice)
{
    ED_ASSERT(voice != nullptr);
    if (m_ds == nullptr) return nullptr;
    IHostDsBuffer* source = AsBuffer(voice);
    // The first field is the structure's size, which GetCaps needs filled in.
    HostDsBufferCaps caps{sizeof caps, 0, 0, 0, 0};
    source->GetCaps(&caps);
    const uint32_t mode = SndMode3d();
    // Mode 2 never uses hardware, mode 0 tries it for every voice, and any other mode only for 3-D
    // voices. The count is compared as signed, so a negative maximum means no hardware voices.
    // With a maximum of 32 and 31 in use, one more copy fits and the next voice takes the path
    // below.
    if (mode != 2 && (mode == 0 || (caps.flags & HOST_DSBCAPS_CTRL3D)) &&
        int32_t(m_hardwareInUse.load()) < m_maxHardware.load()) {
        HostDsWaveFormat format{};
        source->GetFormat(&format);
        HostDsBufferDesc desc{};
        // DirectSound's own duplicate would stay where its source lives. To move the sound into
        // hardware, a new buffer is made with the source's flags, only the location exchanged, and
        // the bytes are copied over.
        desc.flags = (caps.flags & ~HOST_DSBCAPS_LOCSOFTWARE) | HOST_DSBCAPS_LOCHARDWARE;
        desc.bufferBytes = caps.bufferBytes;
        desc.format = &format;
        IHostDsBuffer* copy = nullptr;
        if (CreateBuffer8(&desc, &copy) == HOST_DS_OK && copy != nullptr) {
            void *to = nullptr, *from = nullptr;
            uint32_t toBytes = 0, fromBytes = 0;
            // A lock of the whole buffer from offset 0 cannot wrap, so no second region is asked
            // for.
            int32_t l = copy->Lock(0, caps.bufferBytes, &to, &toBytes, nullptr, nullptr, 0);
            if (l == HOST_DS_OK) {
                l = source->Lock(0, caps.bufferBytes, &from, &fromBytes, nullptr, nullptr, 0);
                if (l != HOST_DS_OK) {
                    // The copy is already locked when the source's lock fails, so it is unlocked
                    // here, with 0 bytes written, before being released below.
                    const int32_t u = copy->Unlock(to, 0, nullptr, 0);
                    if (u != HOST_DS_OK) LogMsg(LOG_LEVEL_INFO, "DsUnlock failed %#x", uint32_t(u));
                }
            }
            if (l != HOST_DS_OK) {
                LogMsg(LOG_LEVEL_INFO, "DsDev::DsLock() failed %#x", uint32_t(l));
                copy->Release();
            } else {
                std::memcpy(to, from, std::min(toBytes, fromBytes));
                int32_t u = copy->Unlock(to, toBytes, nullptr, 0);
                if (u != HOST_DS_OK) LogMsg(LOG_LEVEL_INFO, "DsUnlock failed %#x", uint32_t(u));
                // The source was only read, so 0 bytes are given as written.
                u = source->Unlock(from, 0, nullptr, 0);
                if (u != HOST_DS_OK) LogMsg(LOG_LEVEL_INFO, "DsUnlock failed %#x", uint32_t(u));
                ++m_hardwareInUse;
                return copy;
            }
        }
    }
    // Mode 0 has no software fallback: a voice that got no hardware buffer is not duplicated at
    // all.
    if (mode == 0) return nullptr;
    IHostDsBuffer* duplicate = nullptr;
    // This duplicate shares the source's sample memory but has its own cursor and settings, so
    // nothing is copied.
    const int32_t r = m_ds->DuplicateSoundBuffer(source, &duplicate);
    if (r != HOST_DS_OK || duplicate == nullptr) {
        if (r == HOST_DSERR_NODRIVER) m_lost = true;
        return nullptr;
    }
    IHostDsBuffer* eight = nullptr;
    // The duplicate comes back as the plain interface and is exchanged for the version 8 one that
    // CreateSound's voices have. If that fails, the release below frees it and null is returned.
    if (duplicate->QueryInterface(HOST_DS_IID_BUFFER8, reinterpret_cast<void**>(&eight)) != HOST_DS_OK) eight = nullptr;
    duplicate->Release();
    return eight;
}

bool DsDevice::GetPlayPosition(SndVoice voice, uint32_t* position)
{
    // Null is answered with false here, where most voice calls assert. On every failure the
    // caller's position stays untouched.
    if (voice == nullptr) return false;
    uint32_t play = 0;
    if (AsBuffer(voice)->GetCurrentPosition(&play, nullptr) != HOST_DS_OK) return false;
    *position = play;
    return true;
}

bool DsDevice::LockSound(SndVoice voice, uint32_t offset, uint32_t count, void** region1, uint32_t* count1,
                         void** region2, uint32_t* count2)
{
    ED_ASSERT(voice != nullptr);
    IHostDsBuffer* b = AsBuffer(voice);
    int32_t r = b->Lock(offset, count, region1, count1, region2, count2, 0);
    // A lost buffer has lost its memory. Restore gets the memory back but not the samples, and the
    // lock is tried just once more. On false the regions must not be written or unlocked.
    if (r == HOST_DSERR_BUFFERLOST) {
        b->Restore();
        r = b->Lock(offset, count, region1, count1, region2, count2, 0);
    }
    return r == HOST_DS_OK;
}

void DsDevice::UnlockSound(SndVoice voice, void* region1, uint32_t count1, void* region2, uint32_t count2)
{
    ED_ASSERT(voice != nullptr);
    AsBuffer(voice)->Unlock(region1, count1, region2, count2);
}

void DsDevice::PlaySound(const SndPlayParams* params, const SndWaveFormat* format, SndVoice voice)
{
    ED_ASSERT(voice != nullptr);
    IHostDsBuffer* b = AsBuffer(voice);
    SetSoundVolume(voice, params->effectiveVolume);
    // DirectSound takes pan in hundredths of a decibel, up to 10000 to either side, so 0.5 becomes
    // 5000 and pan has to lie within -1 to 1.
    if (params->flags & SND_FLAG_PAN) b->SetPan(int32_t(params->pan * 10000.0f));
    // Pitch scales the format's own rate: 1.5 on 44100 gives 66150.
    if (params->flags & SND_FLAG_PITCH) b->SetFrequency(uint32_t(float(format->samplesPerSec) * params->pitch));
    IHostDs3dBuffer* b3 = nullptr;
    if (!m_lost && (params->flags & SND_FLAG_3D) && m_listener != nullptr &&
        b->QueryInterface(HOST_DS_IID_3DBUFFER, reinterpret_cast<void**>(&b3)) == HOST_DS_OK && b3 != nullptr) {
        // A voice with its own range uses that in place of the global distance scale; the minimum
        // and maximum factors multiply either one.
        const float scale = (params->flags & SND_FLAG_RANGE) ? params->range : m_distanceScale;
        b3->SetMinDistance(m_minFactor * scale, HOST_DS3D_DEFERRED);
        b3->SetMaxDistance(m_maxFactor * scale, HOST_DS3D_DEFERRED);
        b3->SetPosition(params->position.x, params->position.y, params->position.z, HOST_DS3D_DEFERRED);
        // The settings belong to the buffer and outlive this interface. Being deferred, they take
        // effect at the next commit in UpdateListener.
        b3->Release();
    }
    const int32_t r = b->Play(0, 0, (params->flags & SND_FLAGS_LOOPING) ? HOST_DSBPLAY_LOOPING : 0);
    if (r == HOST_DSERR_NODRIVER) m_lost = true;
}

bool DsDevice::IsPlaying(SndVoice voice)
{
    ED_ASSERT(voice != nullptr);
    uint32_t status = 0;
    const int32_t r = AsBuffer(voice)->GetStatus(&status);
    // Polling is also how a vanished driver is noticed while nothing new is started. Any other
    // error simply reads as not playing.
    if (r == HOST_DSERR_NODRIVER) {
        m_lost = true;
        return false;
    }
    return r == HOST_DS_OK && (status & HOST_DSBSTATUS_PLAYING) != 0;
}

void DsDevice::ReleaseSound(SndVoice voice)
{
    ED_ASSERT(voice != nullptr);
    IHostDsBuffer* b = AsBuffer(voice);
    // The location must be read before the release, which may destroy the buffer. Only the last
    // reference gives the hardware channel back.
    HostDsBufferCaps caps{sizeof caps, 0, 0, 0, 0};
    b->GetCaps(&caps);
    if (b->Release() == 0 && (caps.flags & HOST_DSBCAPS_LOCHARDWARE)) --m_hardwareInUse;
}

void DsDevice::Set3dParams(float rolloff, float minFactor, float maxFactor, float distanceScale)
{
    // The values are kept because the next Init applies the rolloff again and PlaySound reads the
    // other three. Voices already playing keep their distances; only the rolloff changes for them,
    // and at once.
    m_rolloff = rolloff;
    m_minFactor = minFactor;
    m_maxFactor = maxFactor;
    m_distanceScale = distanceScale;
    if (m_listener != nullptr) m_listener->SetRolloffFactor(rolloff, HOST_DS3D_IMMEDIATE);
}

void DsDevice::PlayOnce(SndVoice voice)
{
    ED_ASSERT(voice != nullptr);
    // Play without the looping flag on a playing buffer only clears its looping, and the cursor
    // runs on to the end. On a stopped voice this would start it.
    AsBuffer(voice)->Play(0, 0, 0);
}

void DsDevice::SetFrequency(SndVoice voice, uint32_t samplesPerSec)
{
    ED_ASSERT(voice != nullptr);
    AsBuffer(voice)->SetFrequency(samplesPerSec);
}

void DsDevice::SetPan(SndVoice voice, float pan)
{
    ED_ASSERT(voice != nullptr);
    AsBuffer(voice)->SetPan(int32_t(pan * 10000.0f));
}

void DsDevice::SetSoundVolume(SndVoice voice, int32_t volume)
{
    ED_ASSERT(voice != nullptr);
    ED_ASSERT(volume <= 0);
    // DirectSound accepts nothing below -10000, so -12000 is raised to that floor, which is
    // already silence.
    AsBuffer(voice)->SetVolume(std::max(volume, -10000));
}

void DsDevice::SetSoundPosition(SndVoice voice, const Vec3* position)
{
    ED_ASSERT(voice != nullptr);
    if (m_listener == nullptr) return;
    IHostDs3dBuffer* b3 = nullptr;
    // A voice created without 3-D control has no such interface and is left as it is.
    if (AsBuffer(voice)->QueryInterface(HOST_DS_IID_3DBUFFER, reinterpret_cast<void**>(&b3)) != HOST_DS_OK || !b3)
        return;
    b3->SetPosition(position->x, position->y, position->z, HOST_DS3D_DEFERRED);
    b3->Release();
}

void DsDevice::UpdateListener(const Vec3* position, const Vec3* facing)
{
    if (m_listener == nullptr) return;
    m_listener->SetPosition(position->x, position->y, position->z, HOST_DS3D_DEFERRED);
    // The top vector is fixed along negative z; only the front vector follows the facing.
    m_listener->SetOrientation(facing->x, facing->y, facing->z, 0.0f, 0.0f, -1.0f, HOST_DS3D_DEFERRED);
    try {
        // Applies everything deferred since the last commit: the listener and the positions and
        // distances of all voices. Without this call per update, moved sounds would stay where
        // they were.
        m_listener->CommitDeferredSettings();
    } catch (const HostFault&) {
        LogMsg(LOG_LEVEL_ERROR, "DirectSound initialization exception caught");
        // The first fault since Init is only logged; the second, even much later, gives the device
        // up.
        if (++m_listenerFaults >= 2) {
            m_lost = true;
            LogMsg(LOG_LEVEL_ERROR, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
        }
    }
}

void DsDevice::SetEnvironment(const SndReverbEnv* environment)
{
    // Level 1 and level 0 have no record here, so the call does nothing for them.
    if (m_listener == nullptr || m_props == nullptr || (m_effectiveEax != 2 && m_effectiveEax != 3)) return;
    const SndReverbWord* w = environment->words;
    int32_t r = HOST_DS_OK;
    if (m_effectiveEax == 2) {
        // Each word is read as integer or float to match the field it fills, so the order here
        // must follow the structure. Room LF, decay LF, the pans, echo and modulation have no
        // place in this record and reach only level 3.
        const HostEax2Listener e{w[kRoom].i,         w[kRoomHF].i,    w[kRoomRolloff].f,
                             w[kDecayTime].f,    w[kDecayHF].f,   w[kReflections].i,
                             w[kReflectionsDelay].f, w[kReverb].i, w[kReverbDelay].f,
                             0,                  7.5f,            w[kDiffusion].f,
                             w[kAirAbsorption].f, kListenerFlags};
        r = m_props->Set(HOST_DSPROPSET_EAX20_LISTENER, 1, nullptr, 0, &e, sizeof e);
    } else {
        const HostEax3Listener e{0,
                             7.5f,
                             w[kDiffusion].f,
                             w[kRoom].i,
                             w[kRoomHF].i,
                             w[kRoomLF].i,
                             w[kDecayTime].f,
                             w[kDecayHF].f,
                             w[kDecayLF].f,
                             w[kReflections].i,
                             w[kReflectionsDelay].f,
                             {w[kReflectionsPan].f, w[kReflectionsPan + 1].f, w[kReflectionsPan + 2].f},
                             w[kReverb].i,
                             w[kReverbDelay].f,
                             {w[kReverbPan].f, w[kReverbPan + 1].f, w[kReverbPan + 2].f},
                             w[kEchoTime].f,
                             w[kEchoDepth].f,
                             w[kModTime].f,
                             w[kModDepth].f,
                             w[kAirAbsorption].f,
                             5000.0f,
                             250.0f,
                             w[kRoomRolloff].f,
                             kListenerFlags};
        r = m_props->Set(HOST_DSPROPSET_EAX30_LISTENER, 1, nullptr, 0, &e, sizeof e);
    }
    if (r != HOST_DS_OK) {
        // The card refused the reverb: EAX stays off until the next Init.
        m_props->Release();
        // Cleared so that Shutdown does not release it a second time. The zero level below also
        // stops SetSoundEax for every voice.
        m_props = nullptr;
        m_probe->Release();
        m_probe = nullptr;
        m_effectiveEax = 0;
    }
}

void DsDevice::SetSoundEax(SndVoice voice, const SndVoiceEnv* environment)
{
    if (voice == nullptr || (m_effectiveEax != 2 && m_effectiveEax != 3)) return;
    IHostDsBuffer* b = AsBuffer(voice);
    HostDsBufferCaps caps{sizeof caps, 0, 0, 0, 0};
    if (b->GetCaps(&caps) != HOST_DS_OK) return;
    const uint32_t need = HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRL3D;
    // Both bits are needed: a software voice or a flat one has no EAX properties to set, so it is
    // skipped without an error.
    if ((caps.flags & need) != need) return;
    IHostDsPropertySet* props = nullptr;
    if (b->QueryInterface(HOST_DS_IID_PROPERTYSET, reinterpret_cast<void**>(&props)) != HOST_DS_OK || !props) return;
    const SndReverbWord* w = environment->words;
    if (m_effectiveEax == 2) {
        const HostEax2Buffer e{w[kDirect].i,      w[kDirectHF].i,    w[kVoiceRoom].i, w[kVoiceRoomHF].i,
                           w[kVoiceRoomRolloff].f, w[kObstruction].i, w[kObstructionLF].f, w[kOcclusion].i,
                           w[kOcclusionLF].f, 0.5f,              0,               0.0f,
                           kBufferFlags};
        // The result is ignored: a refusal here affects one voice, whereas a refusal in
        // SetEnvironment turns EAX off.
        props->Set(HOST_DSPROPSET_EAX20_BUFFER, 1, nullptr, 0, &e, sizeof e);
    } else {
        // This record takes the exclusion words, which level 2 lacks, but not the voice's room
        // rolloff, which only level 2 receives.
        const HostEax3Buffer e{w[kDirect].i,      w[kDirectHF].i,    w[kVoiceRoom].i,  w[kVoiceRoomHF].i,
                           w[kObstruction].i, w[kObstructionLF].f, w[kOcclusion].i, w[kOcclusionLF].f,
                           1.5f,              1.0f,              w[kExclusion].i,  w[kExclusionLF].f,
                           0,                 0.0f,              0.0f,             0.0f,
                           1.0f,              kBufferFlags};
        props->Set(HOST_DSPROPSET_EAX30_BUFFER, 1, nullptr, 0, &e, sizeof e);
    }
    props->Release();
}

