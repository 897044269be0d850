/*
 * Puts a DirectSound-style interface on top of HostAudio's voices and OpenAL's EFX effects.
 * HostDirectSoundCreate8 opens a device, the device makes buffers, and a secondary buffer passes
 * its calls to one voice that plays one block of data. 3-D, listener and property-set objects are
 * facets inside a buffer and share its lifetime. EAX records enter through the property set and
 * become either the device's single reverb or filters on one buffer's sources. The hardware slot
 * count, the EAX 4.0/5.0 switch and the last listener record are shared by the whole process.
 */
#include "Host/Audio/HostDsound.h"

#include "Host/Audio/HostAudio.h"
#include "Host/Audio/HostAudioInt.h"
#include "Host/HostLibrary.h"
#include "Host/HostSysInfo.h"

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

// Compares raw bytes, which holds as long as the struct has no padding between its members.
bool operator==(const HostDsGuid& x, const HostDsGuid& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

const HostDsGuid HOST_DS3DALG_DEFAULT {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const HostDsGuid HOST_DS3DALG_NO_VIRTUALIZATION {0xC241333Fu, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
// Our own ids for the property sets and the output device ("KvDs" + a number).
#define KV_DS_ID(n) HostDsGuid {0x4B764473u, 0x0001, n, {0x90, 0, 0, 0, 0, 0, 0, 0}}
// The ids below differ in their third field, so that number alone tells one set from another.
const HostDsGuid HOST_DSPROPSET_EAX20_LISTENER = KV_DS_ID(0x20);
const HostDsGuid HOST_DSPROPSET_EAX20_BUFFER = KV_DS_ID(0x21);
const HostDsGuid HOST_DSPROPSET_EAX30_LISTENER = KV_DS_ID(0x30);
const HostDsGuid HOST_DSPROPSET_EAX30_BUFFER = KV_DS_ID(0x31);
const HostDsGuid HOST_DSPROPSET_EAX40_CONTEXT = KV_DS_ID(0x40);
const HostDsGuid HOST_DSPROPSET_EAX40_FXSLOT0 = KV_DS_ID(0x41);
const HostDsGuid HOST_DSPROPSET_EAX40_SOURCE = KV_DS_ID(0x42);
const HostDsGuid HOST_DSPROPSET_EAX50_CONTEXT = KV_DS_ID(0x50);
const HostDsGuid HOST_DSPROPSET_EAX50_FXSLOT0 = KV_DS_ID(0x51);
const HostDsGuid HOST_DSPROPSET_EAX50_SOURCE = KV_DS_ID(0x52);
const HostDsGuid HOST_DS_OUTPUT_ID = KV_DS_ID(0x01);
#undef KV_DS_ID

namespace {

// The limit can change while buffers exist, so g_slotsInUse may be above it for a while. Code that
// subtracts the two has to allow for that.
std::atomic<uint32_t> g_slots {64};
std::atomic<uint32_t> g_slotsInUse {0};
std::atomic<bool> g_eax45 {false};

// Reserves one hardware slot without a lock. A failed exchange reloads the count, so the limit is
// tested again on each turn: with a limit of 64 and 63 in use, two racing threads both read 63,
// one moves it to 64, and the other then sees 64 and returns false.
bool TakeSlot()
{
    uint32_t used = g_slotsInUse.load();
    do {
        if (used >= g_slots.load()) return false;
    } while (!g_slotsInUse.compare_exchange_weak(used, used + 1));
    return true;
}
// Must match one successful TakeSlot. The counter is unsigned, so an extra call at 0 would wrap to
// 4294967295 and make later TakeSlot calls fail.
void GiveSlot() { g_slotsInUse.fetch_sub(1); }

bool FormatValid(const HostDsWaveFormat* f)
{
    // Accepts plain PCM (tag 1), mono or stereo, 8 or 16 bits, 100 to 100000 Hz. The pointer is
    // not tested here, so callers rule out null first.
    return f->formatTag == 1 && (f->bitsPerSample == 8 || f->bitsPerSample == 16) && f->channels >= 1 &&
           f->channels <= 2 && f->samplesPerSec >= 100 && f->samplesPerSec <= 100000;
}

class Device;
class Buffer;

// ---- EAX through OpenAL's effects ---------------------------------------------------------
//
// One EAX-reverb effect in one auxiliary slot per device; the slot holds no
// effect (nothing wet) until the first listener record. Hardware 3-D buffers
// send to the slot; a buffer record sets the source's direct and send
// band-pass filters. Under HostAudio's lock.

float MbGain(float mb) { return mb <= -10000.0f ? 0.0f : std::pow(10.0f, mb / 2000.0f); }

// A value clamped to EFX's range; the first clamp of a process is logged.
float EfxClamp(float value, float lo, float hi, const char* what)
{
    // One flag serves all parameters, so after the first message a different parameter out of
    // range is clamped without a log line.
    static std::atomic<bool> logged {false};
    // NaN fails both comparisons and so falls through to the clamp below.
    if (value >= lo && value <= hi) return value;
    if (!logged.exchange(true)) HostAudioLog("EAX %s %g is outside the effect's range, clamped", what, double(value));
    // std::clamp would hand NaN back unchanged, so NaN is replaced by the low end of the range.
    return std::isnan(value) ? lo : std::clamp(value, lo, hi);
}

// The listener record in EFX's terms (both EAX versions).
struct ReverbValues {
    // The FromEax functions fill this by position, so the order of the members must stay in step
    // with their initialisers. Room, reflections, reverb and air absorption levels are still in
    // hundredths of a decibel here; ApplyReverbLocked converts them.
    float size, diffusion, room, roomHF, roomLF, decay, decayHF, decayLF, reflections, reflectionsDelay;
    float reflectionsPan[3];
    float reverb, reverbDelay;
    float reverbPan[3];
    float echoTime, echoDepth, modTime, modDepth, airAbsorptionHF, hfReference, lfReference, roomRolloff;
    uint32_t flags;
};

// Writes the complete record into the effect and then loads the effect into the slot. The caller
// must already hold HostAudio's lock, as SetListenerRecord does.
void ApplyReverbLocked(ALuint effect, ALuint slot, const ReverbValues& v)
{
    // Density grows with the cube of the size: size 1 gives 0.0625, size 2 gives 0.5, and from
    // about 2.52 on it stays at 1. Capping here keeps a large room from being logged as out of
    // range by EfxClamp.
    const float density = std::min(v.size * v.size * v.size / 16.0f, 1.0f);
    alEffectf(effect, AL_EAXREVERB_DENSITY, EfxClamp(density, 0.0f, 1.0f, "density"));
    alEffectf(effect, AL_EAXREVERB_DIFFUSION, EfxClamp(v.diffusion, 0.0f, 1.0f, "diffusion"));
    alEffectf(effect, AL_EAXREVERB_GAIN, EfxClamp(MbGain(v.room), 0.0f, 1.0f, "room"));
    alEffectf(effect, AL_EAXREVERB_GAINHF, EfxClamp(MbGain(v.roomHF), 0.0f, 1.0f, "room HF"));
    alEffectf(effect, AL_EAXREVERB_GAINLF, EfxClamp(MbGain(v.roomLF), 0.0f, 1.0f, "room LF"));
    alEffectf(effect, AL_EAXREVERB_DECAY_TIME, EfxClamp(v.decay, 0.1f, 20.0f, "decay time"));
    alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, EfxClamp(v.decayHF, 0.1f, 2.0f, "decay HF ratio"));
    alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, EfxClamp(v.decayLF, 0.1f, 2.0f, "decay LF ratio"));
    // A level of 1000 converts to about 3.162, just over the effect's limit, so it ends up as
    // 3.16.
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, EfxClamp(MbGain(v.reflections), 0.0f, 3.16f, "reflections"));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, EfxClamp(v.reflectionsDelay, 0.0f, 0.3f, "reflections delay"));
    float pan[3];
    for (int i = 0; i < 3; ++i) pan[i] = EfxClamp(v.reflectionsPan[i], -1.0f, 1.0f, "reflections pan");
    alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, pan);
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, EfxClamp(MbGain(v.reverb), 0.0f, 10.0f, "reverb"));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, EfxClamp(v.reverbDelay, 0.0f, 0.1f, "reverb delay"));
    for (int i = 0; i < 3; ++i) pan[i] = EfxClamp(v.reverbPan[i], -1.0f, 1.0f, "reverb pan");
    alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, pan);
    alEffectf(effect, AL_EAXREVERB_ECHO_TIME, EfxClamp(v.echoTime, 0.075f, 0.25f, "echo time"));
    alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, EfxClamp(v.echoDepth, 0.0f, 1.0f, "echo depth"));
    alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, EfxClamp(v.modTime, 0.04f, 4.0f, "modulation time"));
    alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, EfxClamp(v.modDepth, 0.0f, 1.0f, "modulation depth"));
    // The low limit of 0.892 is close to a level of -100, while a level of -5 gives about 0.994.
    alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF,
              EfxClamp(MbGain(v.airAbsorptionHF), 0.892f, 1.0f, "air absorption HF"));
    alEffectf(effect, AL_EAXREVERB_HFREFERENCE, EfxClamp(v.hfReference, 1000.0f, 20000.0f, "HF reference"));
    alEffectf(effect, AL_EAXREVERB_LFREFERENCE, EfxClamp(v.lfReference, 20.0f, 1000.0f, "LF reference"));
    alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, EfxClamp(v.roomRolloff, 0.0f, 10.0f, "room rolloff"));
    // Bit 0x20 is the one flag the reverb takes from the record; the others have no effect on it.
    alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, (v.flags & 0x20) ? AL_TRUE : AL_FALSE);
    // The slot takes a copy of the effect: attach it again after every change.
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
}

// Copies field by field in the order of ReverbValues. The levels are cast because brace
// initialisation refuses an implicit narrowing to float.
ReverbValues FromEax3(const HostEax3Listener& e)
{
    return {e.environmentSize, e.environmentDiffusion, float(e.room), float(e.roomHF), float(e.roomLF),
            e.decayTime, e.decayHFRatio, e.decayLFRatio, float(e.reflections), e.reflectionsDelay,
            {e.reflectionsPan[0], e.reflectionsPan[1], e.reflectionsPan[2]}, float(e.reverb), e.reverbDelay,
            {e.reverbPan[0], e.reverbPan[1], e.reverbPan[2]}, e.echoTime, e.echoDepth, e.modulationTime,
            e.modulationDepth, e.airAbsorptionHF, e.hfReference, e.lfReference, e.roomRolloffFactor, e.flags};
}

// Values without a source in this record get fixed ones: a low-frequency level of 0 (gain 1), a
// low-frequency decay ratio of 1, and centred pans. Echo and modulation are off through their zero
// depths, and their times of 0.25 lie inside the effect's ranges, so they don't trigger the clamp.
ReverbValues FromEax2(const HostEax2Listener& e)
{
    return {e.environmentSize, e.environmentDiffusion, float(e.room), float(e.roomHF), 0.0f, e.decayTime,
            e.decayHFRatio, 1.0f, float(e.reflections), e.reflectionsDelay, {0, 0, 0}, float(e.reverb),
            e.reverbDelay, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f, 5000.0f, 250.0f, e.roomRolloffFactor,
            e.flags};
}

// A buffer record as the band-pass gains of the direct path and the send
// (low and high band, linear) and the source's flags.
struct BufferValues {
    // The four gains are already linear, but they may exceed 1 and the rolloff is unchecked;
    // ApplyBufferRecord limits both.
    float directLF, directHF, sendLF, sendHF, roomRolloff;
    uint32_t flags;
};

// Adds up the levels in hundredths of a decibel, where adding means multiplying gains, and
// converts each sum once. Obstruction touches the direct path only and exclusion the send only,
// while occlusion reaches both through its own ratio for each path.
BufferValues FromEax3(const HostEax3Buffer& e)
{
    const float occ = float(e.occlusion), obs = float(e.obstruction), exc = float(e.exclusion);
    // The high band takes the full loss and the low band the loss times its LF ratio. With
    // occlusion -2000, LF ratio 0.25, direct ratio 1 and all else 0, the low band is at -500 (gain
    // 0.56) and the high band at -2000 (gain 0.1).
    return {MbGain(float(e.direct) + obs * e.obstructionLFRatio + occ * e.occlusionLFRatio * e.occlusionDirectRatio),
            MbGain(float(e.direct + e.directHF) + obs + occ * e.occlusionDirectRatio),
            MbGain(float(e.room) + exc * e.exclusionLFRatio + occ * e.occlusionLFRatio * e.occlusionRoomRatio),
            MbGain(float(e.room + e.roomHF) + exc + occ * e.occlusionRoomRatio), e.roomRolloffFactor, e.flags};
}

// Differs from the EAX 3.0 form in having no exclusion and no direct ratio, so occlusion hits the
// direct path in full. Occlusion -1000 with LF and room ratios of 0.5 gives direct levels of -500
// and -1000, and send levels of -250 and -500.
BufferValues FromEax2(const HostEax2Buffer& e)
{
    const float occ = float(e.occlusion), obs = float(e.obstruction);
    return {MbGain(float(e.direct) + obs * e.obstructionLFRatio + occ * e.occlusionLFRatio),
            MbGain(float(e.direct + e.directHF) + obs + occ),
            MbGain(float(e.room) + occ * e.occlusionLFRatio * e.occlusionRoomRatio),
            MbGain(float(e.room + e.roomHF) + occ * e.occlusionRoomRatio), e.roomRolloffFactor, e.flags};
}

// A facet shares its owner's reference count.
class Buffer3d final : public IHostDs3dBuffer {
public:
    // The owner pointer is not counted: the facet is a member of the buffer, and a counted
    // reference to it would keep the buffer alive forever.
    explicit Buffer3d(Buffer* owner) : m_owner(owner) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t SetPosition(float x, float y, float z, uint32_t apply) override;
    int32_t SetMinDistance(float distance, uint32_t apply) override;
    int32_t SetMaxDistance(float distance, uint32_t apply) override;
    int32_t GetPosition(float* xyz) override;

private:
    // Common end of the three setters: it checks the apply mode and passes on the fields named in
    // the mask.
    int32_t Set(const HostAudio3dVoice& v, uint32_t fields, uint32_t apply);
    Buffer* m_owner;
};

class PropertySet final : public IHostDsPropertySet {
public:
    explicit PropertySet(Buffer* owner) : m_owner(owner) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t Get(const HostDsGuid& set, uint32_t id, void*, uint32_t, void* data, uint32_t dataBytes,
                uint32_t* returned) override;
    int32_t Set(const HostDsGuid& set, uint32_t id, void*, uint32_t, const void* data, uint32_t dataBytes) override;
    // Get and Set both call this first, so a set or id refused here can be neither read nor
    // written.
    int32_t QuerySupport(const HostDsGuid& set, uint32_t id, uint32_t* support) override;

private:
    Buffer* m_owner;
};

// Handed out by the primary buffer. Position, orientation and rolloff go to the HostAudio
// listener; each call fills one part of the struct and names that part in the mask.
class Listener final : public IHostDs3dListener {
public:
    explicit Listener(Buffer* owner) : m_owner(owner) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t SetPosition(float x, float y, float z, uint32_t apply) override
    {
        HostAudioListener l {};
        l.position[0] = x, l.position[1] = y, l.position[2] = z;
        HostAudioListenerSet(&l, HOST_AUDIO_LISTENER_POSITION, apply == HOST_DS3D_DEFERRED);
        return HOST_DS_OK;
    }
    int32_t SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) override
    {
        HostAudioListener l {};
        l.front[0] = fx, l.front[1] = fy, l.front[2] = fz;
        l.top[0] = tx, l.top[1] = ty, l.top[2] = tz;
        // Front and top must not be parallel or zero.
        const float cx = fy * tz - fz * ty, cy = fz * tx - fx * tz, cz = fx * ty - fy * tx;
        // The cross product is zero when the vectors are parallel or one of them is zero. Front
        // (0,0,1) with top (0,1,0) gives (-1,0,0) and passes; top (0,0,2) gives zero and is
        // refused before the listener is touched.
        if (cx * cx + cy * cy + cz * cz == 0.0f) return HOST_DSERR_INVALIDPARAM;
        HostAudioListenerSet(&l, HOST_AUDIO_LISTENER_ORIENTATION, apply == HOST_DS3D_DEFERRED);
        return HOST_DS_OK;
    }
    int32_t SetDistanceFactor(float factor, uint32_t) override
    {
        // Metres per unit: only Doppler would use it, which the output has not.
        if (!(factor > 0.0f)) return HOST_DSERR_INVALIDPARAM;
        m_distanceFactor = factor;
        return HOST_DS_OK;
    }
    int32_t SetRolloffFactor(float factor, uint32_t apply) override
    {
        // The negated form also refuses NaN, which fails both comparisons.
        if (!(factor >= 0.0f && factor <= 10.0f)) return HOST_DSERR_INVALIDPARAM;
        HostAudioListener l {};
        l.rolloff = factor;
        HostAudioListenerSet(&l, HOST_AUDIO_LISTENER_ROLLOFF, apply == HOST_DS3D_DEFERRED);
        return HOST_DS_OK;
    }
    int32_t CommitDeferredSettings() override
    {
        // The call names no listener or buffer, so the commit is not tied to settings made through
        // this facet.
        HostAudioCommit();
        return HOST_DS_OK;
    }

private:
    Buffer* m_owner;
    float m_distanceFactor = 1.0f;
};

class Buffer final : public IHostDsBuffer {
public:
    Buffer(Device* device, uint32_t flags, const HostDsWaveFormat* format, uint32_t bytes);
    ~Buffer();
    // Second half of construction, kept apart so that it can report failure. After false, whatever
    // was created stays in the members and the destructor frees it.
    bool Make(HostAudioData* shared);

    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        // The count is kept in a local because the object, and m_refs with it, is gone after the
        // delete.
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // Hands out a facet according to the buffer's kind and creation flags. The pointer is
    // converted to the requested interface before it is stored as void*, because the caller will
    // read it back as exactly that type. On refusal the caller's pointer is left null.
    int32_t QueryInterface(HostDsInterface iid, void** object) override
    {
        if (!object) return HOST_DSERR_INVALIDPARAM;
        *object = nullptr;
        switch (iid) {
        case HOST_DS_IID_BUFFER8: *object = static_cast<IHostDsBuffer*>(this); break;
        case HOST_DS_IID_3DBUFFER:
            // Secondary 3-D buffers alone have this facet, which also guarantees it a voice to
            // work on.
            if (Primary() || !(m_flags & HOST_DSBCAPS_CTRL3D)) return HOST_DSERR_NOINTERFACE;
            *object = static_cast<IHostDs3dBuffer*>(&m_3d);
            break;
        case HOST_DS_IID_3DLISTENER:
            // The listener is the mirror case: it belongs to a primary buffer made with 3-D
            // control.
            if (!Primary() || !(m_flags & HOST_DSBCAPS_CTRL3D)) return HOST_DSERR_NOINTERFACE;
            *object = static_cast<IHostDs3dListener*>(&m_listener);
            break;
        case HOST_DS_IID_PROPERTYSET:
            // A hardware buffer without 3-D control still gets the property set, but QuerySupport
            // then refuses every id.
            if (Primary() || !(m_flags & HOST_DSBCAPS_LOCHARDWARE)) return HOST_DSERR_NOINTERFACE;
            *object = static_cast<IHostDsPropertySet*>(&m_props);
            break;
        default: return HOST_DSERR_NOINTERFACE;
        }
        // Reached on success only, as refusals return above. The reference goes to the count
        // shared by the buffer and its facets, so it can be released through either.
        AddRef();
        return HOST_DS_OK;
    }
    int32_t GetCaps(HostDsBufferCaps* caps) override
    {
        // The caller must fill in the size before the call, and it has to match exactly.
        if (!caps || caps->size != sizeof(HostDsBufferCaps)) return HOST_DSERR_INVALIDPARAM;
        caps->flags = m_flags;
        caps->bufferBytes = m_bytes;
        caps->unlockTransferRate = 0;
        caps->playCpuOverhead = 0;
        return HOST_DS_OK;
    }
    int32_t GetFormat(HostDsWaveFormat* format) override
    {
        if (!format) return HOST_DSERR_INVALIDPARAM;
        *format = m_format;
        return HOST_DS_OK;
    }
    int32_t GetStatus(uint32_t* status) override
    {
        if (!status) return HOST_DSERR_INVALIDPARAM;
        // Tested before the result is cleared, so the caller's value is unchanged when the output
        // is lost.
        if (HostAudioOutputLost()) return HOST_DSERR_NODRIVER;
        *status = 0;
        // m_looping holds the mode of the last Play and is reported only while the voice is
        // playing. The primary has no voice and uses its own flag. The location bit is added for
        // stopped buffers as well.
        if (m_voice && HostAudioVoiceIsPlaying(m_voice))
            *status = HOST_DSBSTATUS_PLAYING | (m_looping ? uint32_t(HOST_DSBSTATUS_LOOPING) : 0u);
        else if (Primary() && m_primaryPlaying)
            *status = HOST_DSBSTATUS_PLAYING | HOST_DSBSTATUS_LOOPING;
        *status |= (m_flags & HOST_DSBCAPS_LOCHARDWARE) ? HOST_DSBSTATUS_LOCHARDWARE : HOST_DSBSTATUS_LOCSOFTWARE;
        return HOST_DS_OK;
    }
    int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override
    {
        // The primary has no voice and therefore no position.
        if (!m_voice) return HOST_DSERR_INVALIDCALL;
        const uint32_t at = HostAudioVoiceGetPosition(m_voice);
        // The step ahead is rounded down to whole sample blocks and wraps at the buffer's end.
        // With 44100 bytes per second, 2-byte blocks and a 4410-byte buffer, 441 becomes 440, and
        // a play cursor of 4200 gives (4200 + 440) % 4410 = 230.
        if (play) *play = at;
        // The write cursor is one output block (10 ms) ahead, as a mixer's is.
        if (write) *write = (at + (m_format.avgBytesPerSec / 100) / m_format.blockAlign * m_format.blockAlign) % m_bytes;
        return HOST_DS_OK;
    }
    int32_t SetCurrentPosition(uint32_t position) override
    {
        if (!m_voice) return HOST_DSERR_INVALIDCALL;
        // Positions are byte offsets, so the last valid one is m_bytes - 1.
        if (position >= m_bytes) return HOST_DSERR_INVALIDPARAM;
        HostAudioVoiceSetPosition(m_voice, position);
        return HOST_DS_OK;
    }
    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes, uint32_t) override
    {
        // The primary has no data to lock. The first pointer and size are required; the second
        // pair is for a range that wraps past the buffer's end. Duplicates share m_data, so
        // samples written here belong to them too.
        if (!m_data || !first || !firstBytes) return HOST_DSERR_INVALIDPARAM;
        return HostAudioDataLock(m_data, offset, bytes, first, firstBytes, second, secondBytes)
                   ? HOST_DS_OK
                   : HOST_DSERR_INVALIDPARAM;
    }
    int32_t Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override
    {
        if (!m_data) return HOST_DSERR_INVALIDPARAM;
        return HostAudioDataUnlock(m_data, first, firstBytes, second, secondBytes) ? HOST_DS_OK
                                                                                      : HOST_DSERR_INVALIDPARAM;
    }
    int32_t Play(uint32_t reserved, uint32_t, uint32_t flags) override
    {
        if (reserved != 0) return HOST_DSERR_INVALIDPARAM;
        if (HostAudioOutputLost()) return HOST_DSERR_NODRIVER;
        if (Primary()) {
            // The primary can be played in looping mode only, and GetStatus reports it that way.
            if (!(flags & HOST_DSBPLAY_LOOPING)) return HOST_DSERR_INVALIDPARAM;
            // No voice starts here; the flag exists for GetStatus and is cleared by Stop.
            m_primaryPlaying = true;
            return HOST_DS_OK;
        }
        // Remembered because GetStatus has to report the mode later.
        m_looping = (flags & HOST_DSBPLAY_LOOPING) != 0;
        HostAudioVoicePlay(m_voice, m_looping);
        return HOST_DS_OK;
    }
    int32_t Stop() override
    {
        if (Primary()) m_primaryPlaying = false;
        else HostAudioVoiceStop(m_voice);
        return HOST_DS_OK;
    }
    int32_t Restore() override { return HOST_DS_OK; }
    int32_t SetFormat(const HostDsWaveFormat* format) override;
    int32_t SetVolume(int32_t volume) override
    {
        // The control flag chosen at creation is tested before the value, so a buffer without
        // volume control gives the same error for every volume.
        if (!(m_flags & HOST_DSBCAPS_CTRLVOLUME)) return HOST_DSERR_CONTROLUNAVAIL;
        if (volume < -10000 || volume > 0) return HOST_DSERR_INVALIDPARAM;
        m_volume = volume;
        // Gains are worked out from volume and pan together, so changing one keeps the effect of
        // the other.
        ApplyGains();
        return HOST_DS_OK;
    }
    int32_t SetPan(int32_t pan) override
    {
        if (!(m_flags & HOST_DSBCAPS_CTRLPAN)) return HOST_DSERR_CONTROLUNAVAIL;
        if (pan < -10000 || pan > 10000) return HOST_DSERR_INVALIDPARAM;
        m_pan = pan;
        ApplyGains();
        return HOST_DS_OK;
    }
    int32_t SetFrequency(uint32_t frequency) override
    {
        if (!(m_flags & HOST_DSBCAPS_CTRLFREQUENCY)) return HOST_DSERR_CONTROLUNAVAIL;
        if (frequency == 0) frequency = m_format.samplesPerSec;   // the format's own rate
        // Tested after zero was replaced; the format's own rate passed the same limits in
        // FormatValid, so zero is accepted.
        if (frequency < 100 || frequency > 100000) return HOST_DSERR_INVALIDPARAM;
        HostAudioVoiceSetRate(m_voice, frequency);
        return HOST_DS_OK;
    }

    bool Primary() const { return (m_flags & HOST_DSBCAPS_PRIMARYBUFFER) != 0; }
    uint32_t Flags() const { return m_flags; }
    uint32_t Bytes() const { return m_bytes; }
    const HostDsWaveFormat& Format() const { return m_format; }
    HostAudioVoice* Voice() const { return m_voice; }
    // A borrowed pointer: whoever keeps it must take a reference of its own, as Make does for a
    // duplicate.
    HostAudioData* Data() const { return m_data; }
    // Valid for as long as the buffer lives, since the buffer holds a reference to its device.
    Device* Owner() const { return m_device; }

    // The last EAX records set on this buffer (kept for Get).
    uint8_t eaxBuffer[72] {};
    // Written together with the record under g_eaxLock: 52 after an EAX 2.0 record, 72 after an
    // EAX 3.0 one, which is the size the array is made for.
    uint32_t eaxBufferBytes = 0;
    // Sets the source's direct and send filters from a buffer record.
    void ApplyBufferRecord(const BufferValues& values);

private:
    void ApplyGains()
    {
        // The primary has no voice to set gains on.
        if (!m_voice) return;
        if (m_flags & HOST_DSBCAPS_CTRL3D) {
            // A 3-D buffer is mono and cannot have pan control, which CreateSoundBuffer refuses,
            // so a single gain from the volume is enough.
            HostAudioVoiceSetGains(m_voice, HostAudioDsVolumeGain(m_volume), 0.0f);
        } else {
            float left = 0, right = 0;
            HostAudioDsGains(m_volume, m_pan, &left, &right);
            HostAudioVoiceSetGains(m_voice, left, right);
        }
    }

    // Starts at 1, the reference that belongs to whoever asked for the buffer.
    std::atomic<uint32_t> m_refs {1};
    // Counted: taken in the constructor and given back as the destructor's last step.
    Device* m_device;
    uint32_t m_flags;
    HostDsWaveFormat m_format {};
    uint32_t m_bytes;
    HostAudioData* m_data = nullptr;
    HostAudioVoice* m_voice = nullptr;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    bool m_looping = false;
    bool m_primaryPlaying = false;
    // True while this buffer holds a hardware slot that its destructor must give back; it is not
    // an OpenAL slot name like the device's m_slot.
    bool m_slot = false;
    // Both filters are made by the first buffer record; 0 means none yet.
    ALuint m_directFilter = 0;
    ALuint m_sendFilter = 0;
    Buffer3d m_3d {this};
    PropertySet m_props {this};
    Listener m_listener {this};
};

class Device final : public IHostDs {
public:
    Device()
    {
        m_open = HostAudioOpen();
        // A constructor cannot return an error, so the creator has to ask Open() afterwards.
        if (!m_open) return;
        auto hold = HostAudioEnter();
        // Without EFX the device still plays sound; m_efx stays false, which turns off the EAX
        // parts.
        if (g_hostAudio.device == nullptr || !alcIsExtensionPresent(g_hostAudio.device, "ALC_EXT_EFX")) return;
        // Clears any older error, so that the test below speaks for these calls alone.
        alGetError();
        alGenAuxiliaryEffectSlots(1, &m_slot);
        alGenEffects(1, &m_effect);
        alEffecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        // One failed call among them is enough to leave EAX off. Names already generated are still
        // freed by the destructor, which tests the names and not m_efx.
        m_efx = alGetError() == AL_NO_ERROR;
        if (!m_efx) HostAudioLog("OpenAL's EAX reverb is not available: no EAX");
    }
    ~Device()
    {
        if (!m_open) return;
        {
            // The lock lives in its own scope so that it is let go before HostAudioClose.
            auto hold = HostAudioEnter();
            // Each buffer holds a device reference and releases its voice before dropping it, so
            // no buffer's voice is left when the slot goes. The slot is deleted before the effect
            // loaded into it.
            if (m_slot) alDeleteAuxiliaryEffectSlots(1, &m_slot);
            if (m_effect) alDeleteEffects(1, &m_effect);
        }
        HostAudioClose();
    }
    // Whether OpenAL's effects carry EAX for this device.
    bool Efx() const { return m_efx; }
    void SetListenerRecord(const ReverbValues& values)
    {
        if (!m_efx) return;
        auto hold = HostAudioEnter();
        ApplyReverbLocked(m_effect, m_slot, values);
    }
    // A hardware 3-D voice sends to the reverb (unfiltered until its record).
    void AttachSend(HostAudioVoice* voice, ALuint sendFilter)
    {
        // Takes the lock itself, so callers let go of theirs first. A filter of 0 means the send
        // is unfiltered.
        if (!m_efx) return;
        auto hold = HostAudioEnter();
        ALuint sources[2];
        // A voice can have up to two sources, and each one needs the send.
        const uint32_t n = HostAudioVoiceSources(voice, sources);
        for (uint32_t i = 0; i < n; ++i)
            alSource3i(sources[i], AL_AUXILIARY_SEND_FILTER, ALint(m_slot), 0, ALint(sendFilter));
    }
    bool Open() const { return m_open; }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    int32_t CreateSoundBuffer(const HostDsBufferDesc* desc, IHostDsBuffer** buffer, void* outer) override
    {
        if (!desc || !buffer || outer) return HOST_DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // The two accepted sizes are the description with the 3-D algorithm at its end and the
        // shorter one without it.
        if (desc->size != 36 && desc->size != 20) return HOST_DSERR_INVALIDPARAM;
        const uint32_t flags = desc->flags;
        // The algorithm field may be read from the long form only; the short one ends before it
        // and counts as the default.
        const HostDsGuid algorithm = desc->size == 36 ? desc->algorithm3d : HOST_DS3DALG_DEFAULT;
        if ((flags & HOST_DSBCAPS_LOCHARDWARE) && (flags & HOST_DSBCAPS_LOCSOFTWARE)) return HOST_DSERR_INVALIDPARAM;
        if ((flags & HOST_DSBCAPS_CTRL3D) && (flags & HOST_DSBCAPS_CTRLPAN)) return HOST_DSERR_INVALIDPARAM;
        if (!(flags & HOST_DSBCAPS_CTRL3D) && algorithm != HOST_DS3DALG_DEFAULT) return HOST_DSERR_INVALIDPARAM;
        if (flags & HOST_DSBCAPS_PRIMARYBUFFER) {
            // The primary takes neither a size nor a format here; its format comes from the
            // constructor and later from SetFormat.
            if (desc->bufferBytes != 0 || desc->format) return HOST_DSERR_INVALIDPARAM;
        } else {
            if (desc->bufferBytes < 4 || desc->bufferBytes > 0x0FFFFFFF || !desc->format) return HOST_DSERR_INVALIDPARAM;
            if (!FormatValid(desc->format)) return HOST_DSERR_INVALIDPARAM;
            if ((flags & HOST_DSBCAPS_CTRL3D) && desc->format->channels != 1) return HOST_DSERR_INVALIDPARAM;
            // The output keeps 16-bit data only; 8-bit buffers are not offered.
            if (desc->format->bitsPerSample != 16) return HOST_DSERR_UNSUPPORTED;
        }
        if (HostAudioOutputLost()) return HOST_DSERR_NODRIVER;
        return Make(flags, desc->format, desc->bufferBytes, nullptr, buffer);
    }
    int32_t DuplicateSoundBuffer(IHostDsBuffer* original, IHostDsBuffer** duplicate) override
    {
        if (!original || !duplicate) return HOST_DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        // The cast is unchecked, so the original must be a buffer made by this implementation.
        auto* source = static_cast<Buffer*>(original);
        // The primary has no sample data that a duplicate could share.
        if (source->Primary()) return HOST_DSERR_INVALIDCALL;
        if (HostAudioOutputLost()) return HOST_DSERR_NODRIVER;
        const HostDsWaveFormat format = source->Format();
        // The samples are shared, not copied. The flags carry over, so a duplicate of a hardware
        // buffer needs a hardware slot of its own and fails when none is left.
        return Make(source->Flags(), &format, source->Bytes(), source->Data(), duplicate);
    }
    int32_t GetCaps(HostDsCaps* caps) override
    {
        if (!caps || caps->size != sizeof(HostDsCaps)) return HOST_DSERR_INVALIDPARAM;
        // Leaves the first four bytes alone, which hold the size set by the caller.
        std::memset(reinterpret_cast<uint8_t*>(caps) + 4, 0, sizeof *caps - 4);
        // The limit may have been lowered below the number in use: with 16 slots and 20 taken, 16
        // - min(16, 20) gives 0 free instead of wrapping around.
        const uint32_t slots = g_slots.load(), free = slots - std::min(slots, g_slotsInUse.load());
        caps->flags = 0x1 | 0x2 | 0x4 | 0x400 | 0x800 | 0x100 | 0x200;   // primary/secondary mono, stereo, 16-bit, continuous rate
        caps->minSecondarySampleRate = 100;
        caps->maxSecondarySampleRate = 100000;
        caps->primaryBuffers = 1;
        // One pool serves plain and 3-D, static and streaming buffers, so the counts are the same
        // slots seen several times and must not be added up.
        caps->maxHwMixingAllBuffers = caps->maxHwMixingStaticBuffers = caps->maxHwMixingStreamingBuffers = slots;
        caps->freeHwMixingAllBuffers = caps->freeHwMixingStaticBuffers = caps->freeHwMixingStreamingBuffers = free;
        caps->maxHw3dAllBuffers = caps->maxHw3dStaticBuffers = caps->maxHw3dStreamingBuffers = slots;
        caps->freeHw3dAllBuffers = caps->freeHw3dStaticBuffers = caps->freeHw3dStreamingBuffers = free;
        return HOST_DS_OK;
    }
    int32_t SetCooperativeLevel(void* window, uint32_t level) override
    {
        if (!window || (level != HOST_DSSCL_NORMAL && level != HOST_DSSCL_PRIORITY && level != 3))
            return HOST_DSERR_INVALIDPARAM;
        // Kept for Buffer::SetFormat, which asks for at least the priority level.
        m_level = level;
        return HOST_DS_OK;
    }
    int32_t GetSpeakerConfig(uint32_t* config) override
    {
        if (!config) return HOST_DSERR_INVALIDPARAM;
        *config = m_speakers;
        return HOST_DS_OK;
    }
    int32_t SetSpeakerConfig(uint32_t config) override
    {
        // The low byte alone is checked and must be 1 to 8; the upper bits are stored as given.
        // 0x00140004 passes with 4, and 0x00140000 is refused.
        if ((config & 0xFF) < 1 || (config & 0xFF) > 8) return HOST_DSERR_INVALIDPARAM;
        m_speakers = config;
        return HOST_DS_OK;
    }
    uint32_t Level() const { return m_level; }

private:
    int32_t Make(uint32_t flags, const HostDsWaveFormat* format, uint32_t bytes, HostAudioData* shared,
                 IHostDsBuffer** out)
    {
        // Reserved before the buffer exists, so a full pool fails without anything to undo. A
        // secondary buffer notes the slot in its constructor and gives it back in its destructor.
        if ((flags & HOST_DSBCAPS_LOCHARDWARE) && !TakeSlot()) return HOST_DSERR_ALLOCATED;
        auto* buffer = new Buffer(this, flags, format, bytes);
        if (!buffer->Make(shared)) {
            // Drops the one reference, so the destructor runs and frees whatever Make had created.
            buffer->Release();
            return HOST_DSERR_OUTOFMEMORY;
        }
        *out = buffer;
        return HOST_DS_OK;
    }

    std::atomic<uint32_t> m_refs {1};
    bool m_open = false;
    bool m_efx = false;
    ALuint m_slot = 0;
    ALuint m_effect = 0;
    uint32_t m_level = 0;
    uint32_t m_speakers = HOST_DSSPEAKER_STEREO;
};

Buffer::Buffer(Device* device, uint32_t flags, const HostDsWaveFormat* format, uint32_t bytes)
    : m_device(device), m_flags(flags), m_bytes(bytes)
{
    // Keeps the device, and with it the open audio output, alive until the last buffer is gone,
    // even if the caller releases the device first.
    m_device->AddRef();
    if (!(m_flags & HOST_DSBCAPS_PRIMARYBUFFER)) {
        m_format = *format;
        // With neither location asked for, the buffer becomes a software one and uses no slot.
        // Adding the flag makes GetCaps and later duplicates say so.
        if (!(m_flags & HOST_DSBCAPS_LOCHARDWARE)) m_flags |= HOST_DSBCAPS_LOCSOFTWARE;
        m_slot = (m_flags & HOST_DSBCAPS_LOCHARDWARE) != 0;
    } else {
        // Stereo at 16 bits makes 4-byte blocks, and 22050 of them a second are 88200 bytes.
        m_format = {1, 2, 22050, 88200, 4, 16, 0};   // the primary's format until SetFormat
    }
}

Buffer::~Buffer()
{
    if (m_directFilter || m_sendFilter) {
        auto hold = HostAudioEnter();
        if (m_directFilter) alDeleteFilters(1, &m_directFilter);
        if (m_sendFilter) alDeleteFilters(1, &m_sendFilter);
    }
    // The voice goes before the data it was created from.
    if (m_voice) HostAudioVoiceRelease(m_voice);
    if (m_data) HostAudioDataRelease(m_data);
    if (m_slot) GiveSlot();
    // Comes last: it may delete the device, whose destructor closes the audio output that the
    // steps above still use.
    m_device->Release();
}

bool Buffer::Make(HostAudioData* shared)
{
    // The primary stands for the output itself and needs neither data nor a voice.
    if (Primary()) return true;
    if (shared) {
        // Both branches leave the buffer with one reference of its own, so the destructor can
        // release the data in the same way for originals and duplicates.
        HostAudioDataAddRef(shared);
        m_data = shared;
    } else {
        m_data = HostAudioDataCreate(m_format.channels, m_format.samplesPerSec, m_bytes);
        if (!m_data) return false;
    }
    m_voice = HostAudioVoiceCreate(m_data, (m_flags & HOST_DSBCAPS_CTRL3D) != 0);
    if (!m_voice) return false;
    if (m_flags & HOST_DSBCAPS_MUTE3DATMAXDISTANCE) HostAudioVoiceSetMuteAtMax(m_voice, true);
    const uint32_t hardware3d = HOST_DSBCAPS_LOCHARDWARE | HOST_DSBCAPS_CTRL3D;
    // Both flags are needed: software buffers and plain hardware buffers stay out of the reverb.
    if ((m_flags & hardware3d) == hardware3d) m_device->AttachSend(m_voice, 0);
    return true;
}

// Loads the record's gains into the buffer's two filters, creating them on first use, and attaches
// them to the voice's sources. Without EFX or a voice it does nothing.
void Buffer::ApplyBufferRecord(const BufferValues& v)
{
    if (!m_device->Efx() || !m_voice) return;
    {
        auto hold = HostAudioEnter();
        if (!m_directFilter) alGenFilters(1, &m_directFilter);
        if (!m_sendFilter) alGenFilters(1, &m_sendFilter);
        // EAX's levels are a low band and a high band: the band-pass keeps the
        // low band's level as its gain and the high band's relative to it.
        const auto setBands = [](ALuint f, float lf, float hf) {
            // Both bands are limited to 0..1, so a positive level in a record cannot amplify.
            lf = HostAudioClamp01(lf);
            hf = HostAudioClamp01(hf);
            alFilteri(f, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
            // With a low band of 0.5 and a high band of 0.125 the ratio is 0.25 and its root 0.5
            // is passed; applied twice it gives 0.25, and 0.5 * 0.25 is the wanted 0.125. A high
            // band above the low one is capped at the low band's level, and a low band of 0 skips
            // the division and mutes both.
            alFilterf(f, AL_BANDPASS_GAIN, lf);
            alFilterf(f, AL_BANDPASS_GAINLF, 1.0f);
            // OpenAL Soft 1.19's direct and send paths apply the high shelf
            // twice (measured: a GAINHF of g gives g squared well above the
            // reference), so the relative high band is passed as its root.
            alFilterf(f, AL_BANDPASS_GAINHF, lf > 0.0f ? std::sqrt(std::min(hf / lf, 1.0f)) : 0.0f);
        };
        setBands(m_directFilter, v.directLF, v.directHF);
        setBands(m_sendFilter, v.sendLF, v.sendHF);
        ALuint sources[2];
        const uint32_t n = HostAudioVoiceSources(m_voice, sources);
        for (uint32_t i = 0; i < n; ++i) {
            // A source takes over the filter's values when it is attached, so this has to be
            // repeated after each change to the filter.
            alSourcei(sources[i], AL_DIRECT_FILTER, ALint(m_directFilter));
            alSourcef(sources[i], AL_ROOM_ROLLOFF_FACTOR, EfxClamp(v.roomRolloff, 0.0f, 10.0f, "room rolloff"));
            // The record's flag bits 1, 2 and 4 each switch one of OpenAL's automatic adjustments
            // for the source.
            alSourcei(sources[i], AL_DIRECT_FILTER_GAINHF_AUTO, (v.flags & 1) ? AL_TRUE : AL_FALSE);
            alSourcei(sources[i], AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, (v.flags & 2) ? AL_TRUE : AL_FALSE);
            alSourcei(sources[i], AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO, (v.flags & 4) ? AL_TRUE : AL_FALSE);
        }
    }
    // Called after the block above has let go of the lock, because AttachSend enters it again.
    m_device->AttachSend(m_voice, m_sendFilter);
}

int32_t Buffer::SetFormat(const HostDsWaveFormat* format)
{
    if (!Primary()) return HOST_DSERR_INVALIDCALL;
    if (!format || !FormatValid(format)) return HOST_DSERR_INVALIDPARAM;
    // The level starts at 0, so SetCooperativeLevel has to be called on the device before this can
    // succeed.
    if (m_device->Level() < HOST_DSSCL_PRIORITY) return HOST_DSERR_PRIOLEVELNEEDED;
    m_format = *format;
    return HOST_DS_OK;
}

uint32_t Buffer3d::AddRef() { return m_owner->AddRef(); }
uint32_t Buffer3d::Release() { return m_owner->Release(); }
int32_t Buffer3d::Set(const HostAudio3dVoice& v, uint32_t fields, uint32_t apply)
{
    if (apply != HOST_DS3D_IMMEDIATE && apply != HOST_DS3D_DEFERRED) return HOST_DSERR_INVALIDPARAM;
    // The voice exists here: this facet is given out for secondary buffers, and those reach the
    // caller only after Make has created one.
    HostAudioVoiceSet3d(m_owner->Voice(), &v, fields, apply == HOST_DS3D_DEFERRED);
    return HOST_DS_OK;
}
int32_t Buffer3d::SetPosition(float x, float y, float z, uint32_t apply)
{
    HostAudio3dVoice v {};
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
    return Set(v, HOST_AUDIO_3D_POSITION, apply);
}
int32_t Buffer3d::SetMinDistance(float distance, uint32_t apply)
{
    // Written this way round so that NaN is refused along with zero and negative distances.
    if (!(distance > 0.0f)) return HOST_DSERR_INVALIDPARAM;
    HostAudio3dVoice v {};
    v.minDistance = distance;
    return Set(v, HOST_AUDIO_3D_MIN_DISTANCE, apply);
}
int32_t Buffer3d::SetMaxDistance(float distance, uint32_t apply)
{
    if (!(distance > 0.0f)) return HOST_DSERR_INVALIDPARAM;
    HostAudio3dVoice v {};
    v.maxDistance = distance;
    return Set(v, HOST_AUDIO_3D_MAX_DISTANCE, apply);
}
int32_t Buffer3d::GetPosition(float* xyz)
{
    HostAudio3dVoice v {};
    HostAudioVoiceGet3d(m_owner->Voice(), &v);
    // The caller's array must have room for the whole position, x, y and z.
    std::memcpy(xyz, v.position, sizeof v.position);
    return HOST_DS_OK;
}

uint32_t Listener::AddRef() { return m_owner->AddRef(); }
uint32_t Listener::Release() { return m_owner->Release(); }

uint32_t PropertySet::AddRef() { return m_owner->AddRef(); }
uint32_t PropertySet::Release() { return m_owner->Release(); }

// The EAX sets a hardware 3-D buffer answers: record size per set (0: none).
uint32_t EaxRecordBytes(const HostDsGuid& set, uint32_t id)
{
    // These sizes have to agree with the HostEax structs, since Set checks the caller's size
    // against them and then copies a whole struct. The largest ones, 112 and 72, also fix the
    // sizes of g_eaxListener and eaxBuffer.
    if (id != 1) return 0;
    if (set == HOST_DSPROPSET_EAX20_LISTENER) return 56;
    if (set == HOST_DSPROPSET_EAX20_BUFFER) return 52;
    if (set == HOST_DSPROPSET_EAX30_LISTENER) return 112;
    if (set == HOST_DSPROPSET_EAX30_BUFFER) return 72;
    return 0;
}

int32_t PropertySet::QuerySupport(const HostDsGuid& set, uint32_t id, uint32_t* support)
{
    if (!support) return HOST_DSERR_INVALIDPARAM;
    *support = 0;
    // EAX needs a 3-D buffer, a slot limit above 0 and a device with EFX. The limit is read on
    // each call, so setting it to 0 also withdraws EAX from existing buffers.
    if (!(m_owner->Flags() & HOST_DSBCAPS_CTRL3D) || g_slots.load() == 0 || !m_owner->Owner()->Efx())
        return HOST_DSERR_UNSUPPORTED;
    bool known = EaxRecordBytes(set, id) != 0;
    // With the switch on, the 4.0 and 5.0 sets are reported as supported too: the effect slot sets
    // under id 0x10001, the others under id 1.
    if (g_eax45.load()) {
        known = known || ((set == HOST_DSPROPSET_EAX40_CONTEXT || set == HOST_DSPROPSET_EAX40_SOURCE ||
                           set == HOST_DSPROPSET_EAX50_CONTEXT || set == HOST_DSPROPSET_EAX50_SOURCE) &&
                          id == 1) ||
                ((set == HOST_DSPROPSET_EAX40_FXSLOT0 || set == HOST_DSPROPSET_EAX50_FXSLOT0) && id == 0x10001);
    }
    if (!known) return HOST_DSERR_UNSUPPORTED;
    *support = HOST_KSPROPERTY_SUPPORT_GET | HOST_KSPROPERTY_SUPPORT_SET;
    return HOST_DS_OK;
}

// The listener record last set (shared by every buffer: one reverb).
std::mutex g_eaxLock;
// Sized for the largest listener record. g_eaxLock guards it and also each buffer's own eaxBuffer.
uint8_t g_eaxListener[112] {};
uint32_t g_eaxListenerBytes = 0;

int32_t PropertySet::Set(const HostDsGuid& set, uint32_t id, void*, uint32_t, const void* data, uint32_t dataBytes)
{
    uint32_t support = 0;
    if (QuerySupport(set, id, &support) != HOST_DS_OK) return HOST_DSERR_UNSUPPORTED;
    const uint32_t need = EaxRecordBytes(set, id);
    if (need == 0) return HOST_DS_OK;   // the 4.0/5.0 sets: accepted, not heard
    if (!data || dataBytes < need) return HOST_DSERR_INVALIDPARAM;
    const bool listener = set == HOST_DSPROPSET_EAX20_LISTENER || set == HOST_DSPROPSET_EAX30_LISTENER;
    {
        // Held for the copy alone, so this lock is not held while the audio lock is taken below.
        // The raw record is stored, so Get returns the values as they were set, not as they were
        // clamped.
        std::lock_guard<std::mutex> hold(g_eaxLock);
        if (listener) {
            std::memcpy(g_eaxListener, data, need);
            g_eaxListenerBytes = need;
        } else {
            std::memcpy(m_owner->eaxBuffer, data, need);
            m_owner->eaxBufferBytes = need;
        }
    }
    const bool three = set == HOST_DSPROPSET_EAX30_LISTENER || set == HOST_DSPROPSET_EAX30_BUFFER;
    if (listener && three) {
        HostEax3Listener e;
        // Copied into a local struct because the caller's pointer need not be aligned for it.
        std::memcpy(&e, data, sizeof e);
        // Goes to the device, not the buffer: a listener record set through one buffer changes the
        // reverb that all of that device's hardware 3-D buffers send to.
        m_owner->Owner()->SetListenerRecord(FromEax3(e));
    } else if (listener) {
        HostEax2Listener e;
        std::memcpy(&e, data, sizeof e);
        m_owner->Owner()->SetListenerRecord(FromEax2(e));
    } else if (three) {
        HostEax3Buffer e;
        std::memcpy(&e, data, sizeof e);
        m_owner->ApplyBufferRecord(FromEax3(e));
    } else {
        HostEax2Buffer e;
        std::memcpy(&e, data, sizeof e);
        m_owner->ApplyBufferRecord(FromEax2(e));
    }
    return HOST_DS_OK;
}

int32_t PropertySet::Get(const HostDsGuid& set, uint32_t id, void*, uint32_t, void* data, uint32_t dataBytes,
                         uint32_t* returned)
{
    uint32_t support = 0;
    if (QuerySupport(set, id, &support) != HOST_DS_OK) return HOST_DSERR_UNSUPPORTED;
    const uint32_t need = EaxRecordBytes(set, id);
    // For the 4.0 and 5.0 sets the needed size is 0, so the call succeeds, copies nothing and
    // returns a size of 0; the data pointer must still not be null.
    if (!data || dataBytes < need) return HOST_DSERR_INVALIDPARAM;
    const bool listener = set == HOST_DSPROPSET_EAX20_LISTENER || set == HOST_DSPROPSET_EAX30_LISTENER;
    std::lock_guard<std::mutex> hold(g_eaxLock);
    // Before a first Set the stored bytes are zeros, and those are what the caller gets.
    const uint8_t* from = listener ? g_eaxListener : m_owner->eaxBuffer;
    std::memcpy(data, from, need);
    if (returned) *returned = need;
    return HOST_DS_OK;
}

// Null until the module has been registered, which is what HostDsoundEnsureModule tests.
const HostLibraryExport* g_exports = nullptr;
// Static because the library is given a pointer to it, which has to stay valid after the
// registering call returns.
HostLibraryExport g_table[3];
std::mutex g_registerLock;


} // namespace

int32_t HostDirectSoundCreate8(const HostDsGuid* device, IHostDs** ds, void* outer)
{
    if (!ds || outer) return HOST_DSERR_INVALIDPARAM;
    *ds = nullptr;
    // Null asks for the default output; besides that, the one known id is accepted.
    if (device && *device != HOST_DS_OUTPUT_ID) return HOST_DSERR_NODRIVER;
    auto* d = new Device();
    if (!d->Open()) {
        // Deletes the device again; as it never opened, its destructor skips the close.
        d->Release();
        return HOST_DSERR_NODRIVER;
    }
    *ds = d;
    return HOST_DS_OK;
}

namespace {

// The file-version service's answers for the output's module: OpenAL Soft's
// own version ("ALSOFT 1.19.1" gives 1.19.1.0), US English, Unicode.
void DescribeOutputModule()
{
    // Used as it stands when no context is open or the version text has another form.
    uint16_t version[4] = {1, 19, 1, 0};
    {
        auto hold = HostAudioEnter();
        const char* text = g_hostAudio.context ? alGetString(AL_VERSION) : nullptr;
        const char* soft = text ? std::strstr(text, "ALSOFT ") : nullptr;
        unsigned a = 0, b = 0, c = 0;
        if (soft && std::sscanf(soft + 7, "%u.%u.%u", &a, &b, &c) >= 2)
            version[0] = uint16_t(a), version[1] = uint16_t(b), version[2] = uint16_t(c);
    }
    HostSysInfoSetFileVersion(HOST_DS_OUTPUT_MODULE, 2048, version);
    HostSysInfoSetFileVersionStrings(HOST_DS_OUTPUT_MODULE, 1033, 1200, "OpenAL Soft");
}

} // namespace

int32_t HostDirectSoundEnumerateA(HostDsEnumCallback callback, void* context)
{
    if (!callback) return HOST_DSERR_INVALIDPARAM;
    // Done before the first callback, so the version data is in place when a callback receives the
    // module's name.
    DescribeOutputModule();
    // A callback that returns false ends the enumeration early, which still counts as success.
    if (!callback(nullptr, "Primary Sound Driver", "", context)) return HOST_DS_OK;
    char name[128];
    HostAudioDefaultOutputName(name, sizeof name);
    // A local copy, so the callback is not handed the address of the constant.
    HostDsGuid id = HOST_DS_OUTPUT_ID;
    callback(&id, name, HOST_DS_OUTPUT_MODULE, context);
    return HOST_DS_OK;
}

int32_t HostGetDeviceId(const HostDsGuid* source, HostDsGuid* dest)
{
    if (!dest) return HOST_DSERR_INVALIDPARAM;
    // Null and the output's own id both name the one playback device.
    if (source && *source != HOST_DS_OUTPUT_ID) return HOST_DSERR_INVALIDPARAM;
    *dest = HOST_DS_OUTPUT_ID;
    return HOST_DS_OK;
}

// Fills the export table from the given functions, or from the ones above when the argument is
// null, and registers it. Calling it again overwrites the same table.
void HostDsoundRegisterModule(const HostDsExports* exports)
{
    std::lock_guard<std::mutex> hold(g_registerLock);
    const HostDsExports own {HostDirectSoundCreate8, HostDirectSoundEnumerateA, HostGetDeviceId};
    const HostDsExports& e = exports ? *exports : own;
    g_table[0] = {"DirectSoundCreate8", reinterpret_cast<void*>(e.create)};
    g_table[1] = {"DirectSoundEnumerateA", reinterpret_cast<void*>(e.enumerate)};
    g_table[2] = {"GetDeviceID", reinterpret_cast<void*>(e.getDeviceId)};
    g_exports = g_table;
    // The count has to match the entries filled in above.
    HostLibraryRegisterBuiltin("dsound.dll", g_exports, 3);
}

void HostDsoundEnsureModule()
{
    {
        // The scope ends before the call below, because HostDsoundRegisterModule takes the same
        // mutex and std::mutex cannot be locked twice by one thread. A table registered earlier is
        // left as it is.
        std::lock_guard<std::mutex> hold(g_registerLock);
        if (g_exports) return;
    }
    HostDsoundRegisterModule(nullptr);
}

// Affects later requests; buffers that already hold a slot keep it, even when the new limit is
// lower.
void HostDsoundSetHardwareSlots(uint32_t slots) { g_slots.store(slots); }
uint32_t HostDsoundHardwareSlots() { return g_slots.load(); }
uint32_t HostDsoundHardwareSlotsInUse() { return g_slotsInUse.load(); }
void HostDsoundSetEax45(bool on) { g_eax45.store(on); }

