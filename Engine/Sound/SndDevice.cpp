// The devices that make no sound. MuteDevice keeps its voices in a doubly
// linked list in creation order; a voice dies with its last reference. Its
// scratch block is what every LockSound hands out: the written bytes are
// dropped, since nothing plays them.
#include "Engine/Sound/SndDevice.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Sound/SndInt.h"

// Both objects here stand in for real output, but only MuteDevice does any work. Callers create a
// voice, fill it through LockSound and UnlockSound, start it with PlaySound and poll IsPlaying,
// while UpdateListener alone moves the cursors and ends the voices. The voice list, the scratch
// block and the lock flag are shared by all voices, so each public operation takes m_lock first. A
// LockSound has to be closed by UnlockSound before the next one, whichever voice it is for.
NullSndDevice g_nullSndDevice;
MuteDevice g_muteDevice;

MuteDevice::~MuteDevice()
{
    // Voices still listed go whatever their reference count, so no handle may be used after this.
    // The next pointer is read before the delete that would destroy it.
    while (m_head) {
        Voice* next = m_head->next;
        delete m_head;
        m_head = next;
    }
    MemFree(m_scratch);
}

MuteDevice::Voice* MuteDevice::AsVoice(SndVoice voice)
{
    ED_ASSERT(voice);
    return static_cast<Voice*>(voice);
}

uintptr_t MuteDevice::AddRefSound(SndVoice voice)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    ++AsVoice(voice)->refCount;
    return reinterpret_cast<uintptr_t>(voice);
}

SndVoice MuteDevice::CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t size, const void*)
{
    ED_ASSERT(format);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Voice* voice = new Voice{};
    voice->refCount = 1;
    voice->format = *format;
    voice->flags = flags;
    voice->looping = (flags & SND_FLAGS_LOOPING) != 0;
    voice->size = size;
    voice->prev = m_tail;
    if (m_tail)
        m_tail->next = voice;
    else
        m_head = voice;
    m_tail = voice;
    return voice;
}

void MuteDevice::Shutdown()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    MemFree(m_scratch);
    // Pointer and size are cleared together: a later LockSound or Init sees size 0 and allocates
    // anew. Voices stay listed and keep their references.
    m_scratch = nullptr;
    m_scratchSize = 0;
}

SndVoice MuteDevice::DuplicateSound(SndVoice voice)
{
    AddRefSound(voice);
    return voice;
}

bool MuteDevice::GetPlayPosition(SndVoice voice, uint32_t* position)
{
    ED_ASSERT(position);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    *position = AsVoice(voice)->position;
    return true;
}

bool MuteDevice::Init()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A repeated Init changes nothing, and a block that LockSound has grown further is not shrunk.
    if (m_scratchSize < MUTE_SCRATCH_BYTES) {
        m_scratch = static_cast<uint8_t*>(MemRealloc(m_scratch, MUTE_SCRATCH_BYTES, 0, __FILE__, __LINE__));
        m_scratchSize = MUTE_SCRATCH_BYTES;
    }
    return true;
}

bool MuteDevice::LockSound(SndVoice, uint32_t, uint32_t count, void** region1, uint32_t* count1, void** region2,
                           uint32_t* count2)
{
    ED_ASSERT(region1 && count1);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    ED_ASSERT_MSG(!m_locked, "MuteDevice: a second LockSound before UnlockSound");
    if (count > m_scratchSize) {
        // The sum is made in 64 bits because a count near the 32-bit limit would wrap to a tiny
        // block. A count of 5000000 exceeds the initial 4410000 and grows the block to 5004096.
        const uint64_t grown = uint64_t(count) + MUTE_SCRATCH_MARGIN;
        ED_ASSERT(grown <= MEM_MAX_ALLOC);
        m_scratch = static_cast<uint8_t*>(MemRealloc(m_scratch, size_t(grown), 0, __FILE__, __LINE__));
        m_scratchSize = uint32_t(grown);
    }
    m_locked = true;
    *region1 = m_scratch;
    *count1 = count;
    if (region2)
        *region2 = nullptr;
    if (count2)
        *count2 = 0;
    return true;
}

void MuteDevice::PlaySound(const SndPlayParams*, const SndWaveFormat*, SndVoice voice)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Voice* v = AsVoice(voice);
    v->position = 0;
    v->playing = true;
}

bool MuteDevice::IsPlaying(SndVoice voice)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return AsVoice(voice)->playing;
}

void MuteDevice::ReleaseSound(SndVoice voice)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Voice* v = AsVoice(voice);
    ED_ASSERT_MSG(v->refCount > 0, "MuteDevice: ReleaseSound of a dead voice");
    // The last reference unlinks the voice; at either end of the list m_head or m_tail takes the
    // neighbour's place.
    if (--v->refCount != 0)
        return;
    (v->prev ? v->prev->next : m_head) = v->next;
    (v->next ? v->next->prev : m_tail) = v->prev;
    delete v;
}

void MuteDevice::PlayOnce(SndVoice voice)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    AsVoice(voice)->looping = false;
}

void MuteDevice::UpdateListener(const Vec3*, const Vec3*)
{
    const uint64_t deltaMs = g_sndFrameDeltaMs.load();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (Voice* v = m_head; v; v = v->next) {
        if (!v->playing)
            continue;
        // The product needs 64 bits. At 176400 bytes per second, 16 ms add 2822 bytes, the
        // fraction being dropped.
        const uint64_t position = v->position + uint64_t(v->format.avgBytesPerSec) * deltaMs / 1000;
        if (position < v->size) {
            v->position = uint32_t(position);
        } else if (v->looping && v->size) {
            // The overshoot carries into the next round: 11822 in a buffer of 10000 becomes 1822.
            v->position = uint32_t(position % v->size);
        } else {
            // A finished voice rests on its last byte, so the reported cursor stays inside the
            // buffer; an empty voice ends at 0.
            v->position = v->size ? v->size - 1 : 0;
            v->playing = false;
        }
    }
}

void MuteDevice::UnlockSound(SndVoice, void*, uint32_t, void*, uint32_t)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    ED_ASSERT_MSG(m_locked, "MuteDevice: UnlockSound without LockSound");
    m_locked = false;
}

uint32_t MuteDevice::ScratchSize()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_scratchSize;
}

uint32_t MuteDevice::VoiceCount()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    uint32_t n = 0;
    for (Voice* v = m_head; v; v = v->next)
        ++n;
    return n;
}
