// HostAudioVoice: sample data and the voices that play it, on OpenAL Soft.
//
// Data: one mono OpenAL buffer per channel, with storage mapped for the
// Host for the buffer's whole life (AL_SOFTX_map_buffer, persistent), so an
// unlock writes straight into what the mixer reads, also while it plays.
// The platforms keep stereo interleaved; locks hand out an interleaved copy
// and unlocks split it again.
//
// Voices: a 2-D voice is two sources, listener-relative at (-1, 0, 0) and
// (1, 0, 0) without distance attenuation: OpenAL's stereo panning gives each
// one side only, exactly, so each source's gain is one side's gain and any
// pan law can be made. Mono data feed both sources, stereo data one channel
// each. A 3-D voice is one source per channel, all at the voice's place.
// The sources of a voice start with one alSourcePlayv (the same mixing
// frame) and change their properties in one deferred batch, so they stay
// sample-locked.
#include "Host/Audio/HostAudioInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns calls on sample data and voices into OpenAL buffers and sources, and keeps beside them a
// record from which those objects can be made again. Samples go in through a lock's copy or a
// direct write, pass through WriteRange into the mapped planes, and are read there by the mixer. A
// voice call first takes the output's lock, updates the record, and then passes the change to the
// sources while the voice is alive. Deferred 3-D values stop at the pending record until a commit
// moves them on. Voices hold a reference on their data, so sources are gone before the buffers
// they play.
constexpr uint32_t kMaxBytes = 0x7FFFFFF0u;   // OpenAL sizes are signed 32-bit
// Bounds the rate of new data, and SetRate clamps a voice's rate to the same value.
constexpr uint32_t kMaxRate = 1000000;

// Puts an item at the front, so a walk meets the newest first. The lists have no guard of their
// own: the caller holds g_hostAudio.lock.
template <typename T>
void Link(T** head, T* item)
{
    item->prev = nullptr;
    item->next = *head;
    if (*head != nullptr)
        (*head)->prev = item;
    *head = item;
}

// Removes an item in constant time. It must be on this very list: an item without a prev is taken
// for the head, so unlinking one that was never linked would overwrite *head and lose the rest.
template <typename T>
void Unlink(T** head, T* item)
{
    if (item->prev != nullptr)
        item->prev->next = item->next;
    else
        *head = item->next;
    if (item->next != nullptr)
        item->next->prev = item->prev;
    item->prev = item->next = nullptr;
}

// Byte b of the interleaved view of stereo data lives in plane (b / 2) % 2,
// at byte (b / 4) * 2 + b % 2.
uint8_t* StereoByte(HostAudioData* data, uint32_t b)
{
    // For b = 6 the plane is (6 >> 1) & 1 = 1 and the byte (6 >> 2) * 2 + 0 = 2: the low byte of
    // the second channel's sample in frame 1.
    return reinterpret_cast<uint8_t*>(data->planes[(b >> 1) & 1]) + (b >> 2) * 2 + (b & 1);
}

// Copies `count` bytes of the interleaved view from `offset` out to `to`
// (bytes past the last whole frame read as 0).
void ReadRange(HostAudioData* data, uint32_t offset, uint8_t* to, uint32_t count)
{
    const uint32_t frameBytes = data->channels * 2;
    // Less than data->bytes when the size ends in a partial frame: 10 bytes of stereo make 2
    // frames, so 8 bytes are backed by the planes and the last 2 have no storage.
    const uint32_t valid = data->frames * frameBytes;
    // The sum cannot wrap: callers keep the range within the data, whose size is at most
    // kMaxBytes.
    const uint32_t end = std::min(offset + count, valid);
    uint32_t b = offset;
    if (data->channels == 1) {
        if (b < end)
            std::memcpy(to, reinterpret_cast<uint8_t*>(data->planes[0]) + b, end - b);
        // Moves b past what was copied, so that the zero fill at the end starts at the right byte.
        b = std::max(b, end);
    } else {
        // A range may start inside a frame. Single bytes go first until b is a multiple of 4, then
        // whole frames, then the rest: offset 6 with 7 bytes copies bytes 6 and 7, the frame at 8
        // to 11, and byte 12.
        for (; b < end && (b & 3) != 0; ++b)
            to[b - offset] = *StereoByte(data, b);
        for (; b + 4 <= end; b += 4) {
            const uint32_t f = b >> 2;
            std::memcpy(to + (b - offset), &data->planes[0][f], 2);
            std::memcpy(to + (b - offset) + 2, &data->planes[1][f], 2);
        }
        for (; b < end; ++b)
            to[b - offset] = *StereoByte(data, b);
    }
    // Fills the partial last frame. The copy comes from new[] without initial values, so without
    // this the caller would see stray memory there.
    if (b < offset + count)
        std::memset(to + (b - offset), 0, offset + count - b);
}

// Copies `count` bytes into the interleaved view at `offset` (bytes past the
// last whole frame are dropped).
void WriteRange(HostAudioData* data, uint32_t offset, const uint8_t* from, uint32_t count)
{
    // The planes end here. A write past it would leave the mapped storage, so the partial last
    // frame is cut off.
    const uint32_t valid = data->frames * data->channels * 2;
    const uint32_t end = std::min(offset + count, valid);
    uint32_t b = offset;
    if (data->channels == 1) {
        if (b < end)
            std::memcpy(reinterpret_cast<uint8_t*>(data->planes[0]) + b, from, end - b);
        return;
    }
    // The same three steps as in ReadRange, in the other direction: bytes up to a frame boundary,
    // whole frames, remaining bytes. Bytes of a frame outside the range keep their value.
    for (; b < end && (b & 3) != 0; ++b)
        *StereoByte(data, b) = from[b - offset];
    for (; b + 4 <= end; b += 4) {
        const uint32_t f = b >> 2;
        std::memcpy(&data->planes[0][f], from + (b - offset), 2);
        std::memcpy(&data->planes[1][f], from + (b - offset) + 2, 2);
    }
    for (; b < end; ++b)
        *StereoByte(data, b) = from[b - offset];
}

float Distance(const float* a, const float* b)
{
    // The squares are summed in double: a difference of 1e20 squared would be past float's range.
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Works from committed values only, so a deferred move does not mute or unmute before its commit.
// At exactly the maximum distance the voice is still heard.
bool Muted(const HostAudioVoice* v)
{
    return v->spatial && v->muteAtMax &&
           Distance(v->current.position, g_hostAudio.listener.position) > v->current.maxDistance;
}

// Brings the sources in line with the recorded gains. On a dead voice it does nothing, and the
// record keeps the gains for sources made later.
void ApplyGainsLocked(HostAudioVoice* v)
{
    if (!v->alive)
        return;
    if (!v->spatial) {
        alSourcef(v->sources[0], AL_GAIN, v->gains[0]);
        alSourcef(v->sources[1], AL_GAIN, v->gains[1]);
        return;
    }
    // Muting replaces only the gain sent to OpenAL. gains[0] stays as set, so the voice comes back
    // at its old level once it is in range again.
    const float gain = Muted(v) ? 0.0f : v->gains[0];
    for (uint32_t i = 0; i < v->sourceCount; ++i)
        alSourcef(v->sources[i], AL_GAIN, gain);
}

// Asks the first source only, which speaks for the voice because its sources are started and
// paused together. The voice must be alive. If the query fails, the preset AL_STOPPED is returned.
ALint SourceState(const HostAudioVoice* v)
{
    ALint state = AL_STOPPED;
    alGetSourcei(v->sources[0], AL_SOURCE_STATE, &state);
    return state;
}

// Copies only the fields named by the bits, which lets a commit or an immediate set leave the
// others as they are.
void Merge3d(HostAudio3dVoice* to, const HostAudio3dVoice& from, uint32_t fields)
{
    if (fields & HOST_AUDIO_3D_POSITION) {
        to->position[0] = from.position[0];
        to->position[1] = from.position[1];
        to->position[2] = from.position[2];
    }
    if (fields & HOST_AUDIO_3D_MIN_DISTANCE)
        to->minDistance = from.minDistance;
    if (fields & HOST_AUDIO_3D_MAX_DISTANCE)
        to->maxDistance = from.maxDistance;
}

}  // namespace

// ---- OpenAL objects -----------------------------------------------------------------------

bool HostAudioDataMakeAl(HostAudioData* data)
{
    HostAudioState& s = g_hostAudio;
    // Clears any older error, so that the checks below report on these calls alone.
    alGetError();
    ALuint buffers[2] {};
    alGenBuffers(static_cast<ALsizei>(data->channels), buffers);
    if (alGetError() != AL_NO_ERROR)
        return false;
    // Bytes of one channel's plane, two per sample. With data->bytes limited to kMaxBytes this
    // fits OpenAL's signed size.
    const ALsizei size = static_cast<ALsizei>(data->frames * 2);
    // The storage has to be created with the access it will later be mapped with, so both calls
    // get the same flags. Persistent is what allows playing while mapped.
    const HostAlBitfield access = HOST_AL_MAP_READ_BIT | HOST_AL_MAP_WRITE_BIT | HOST_AL_MAP_PERSISTENT_BIT;
    int16_t* planes[2] {};
    bool ok = true;
    for (uint32_t c = 0; ok && c < data->channels; ++c) {
        s.bufferStorage(buffers[c], AL_FORMAT_MONO16, nullptr, size, static_cast<ALsizei>(data->rate), access);
        if (alGetError() == AL_NO_ERROR)
            planes[c] = static_cast<int16_t*>(s.mapBuffer(buffers[c], 0, size, access));
        ok = planes[c] != nullptr && alGetError() == AL_NO_ERROR;
    }
    // Undoes a partial success, for example a first channel mapped and a second refused. `data`
    // has not been touched yet, so the caller can simply delete it.
    if (!ok) {
        for (uint32_t c = 0; c < data->channels; ++c) {
            if (planes[c] != nullptr)
                s.unmapBuffer(buffers[c]);
        }
        alDeleteBuffers(static_cast<ALsizei>(data->channels), buffers);
        alGetError();
        return false;
    }
    for (uint32_t c = 0; c < data->channels; ++c) {
        // The storage was created without initial data, so silence has to be written here.
        std::memset(planes[c], 0, static_cast<size_t>(size));
        data->buffers[c] = buffers[c];
        data->planes[c] = planes[c];
    }
    data->alive = true;
    return true;
}

// Sources that use these buffers must be deleted first, because OpenAL refuses to delete a buffer
// still attached to a source. The planes are set to null as the mapping ends with the unmap.
void HostAudioDataDropAl(HostAudioData* data)
{
    for (uint32_t c = 0; c < data->channels; ++c) {
        if (data->planes[c] != nullptr)
            g_hostAudio.unmapBuffer(data->buffers[c]);
        data->planes[c] = nullptr;
    }
    alDeleteBuffers(static_cast<ALsizei>(data->channels), data->buffers);
    data->buffers[0] = data->buffers[1] = 0;
    data->alive = false;
    alGetError();
}

// Builds the sources from the record alone, so data, spatial, sourceCount, rate and looping must
// be set before the call. It neither starts the sources nor sets a cursor.
bool HostAudioVoiceMakeAl(HostAudioVoice* v)
{
    alGetError();
    ALuint sources[2] {};
    alGenSources(static_cast<ALsizei>(v->sourceCount), sources);
    if (alGetError() != AL_NO_ERROR)
        return false;
    std::memcpy(v->sources, sources, sizeof sources);
    const HostAudioData* data = v->data;
    for (uint32_t i = 0; i < v->sourceCount; ++i) {
        const ALuint src = v->sources[i];
        // Stereo data gives source i its own channel. Mono data gives buffer 0 to each source, so
        // both sides of a 2-D voice play the same samples.
        const ALuint buffer = data->buffers[data->channels == 2 ? i : 0];
        alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
        // Negative means no linear resampler was found at the open, and the source keeps OpenAL's
        // default.
        if (g_hostAudio.linearResampler >= 0)
            alSourcei(src, AL_SOURCE_RESAMPLER_SOFT, g_hostAudio.linearResampler);
        // Pitch scales the buffer's own rate: a voice at 22,050 on data of 44,100 gets 0.5 and
        // plays at half speed.
        alSourcef(src, AL_PITCH, static_cast<float>(static_cast<double>(v->rate) / data->rate));
        alSourcei(src, AL_LOOPING, v->looping ? AL_TRUE : AL_FALSE);
        alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        if (!v->spatial) {
            alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(src, AL_POSITION, i == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
            alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
        } else {
            alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
        }
    }
    // Set before the two calls below, since both return at once for a voice that is not alive.
    v->alive = true;
    if (v->spatial)
        HostAudioVoiceApply3dLocked(v);
    ApplyGainsLocked(v);
    // OpenAL keeps the first error until it is read, so this one check covers every property set
    // above.
    if (alGetError() != AL_NO_ERROR) {
        HostAudioVoiceDropAl(v);
        return false;
    }
    return true;
}

// Deleting the sources also detaches their buffers, which is what lets the data's buffers be
// deleted afterwards. Call it only on a voice that has sources.
void HostAudioVoiceDropAl(HostAudioVoice* v)
{
    alSourceStopv(static_cast<ALsizei>(v->sourceCount), v->sources);
    alDeleteSources(static_cast<ALsizei>(v->sourceCount), v->sources);
    v->sources[0] = v->sources[1] = 0;
    v->alive = false;
    alGetError();
}

void HostAudioVoiceApply3dLocked(HostAudioVoice* v)
{
    if (!v->alive || !v->spatial)
        return;
    const HostAudio3dVoice& c = v->current;
    // Keeps the divisor of the distance law above zero. The record itself is not changed.
    const float minDistance = std::max(c.minDistance, 1e-6f);
    // Keeps the range in order: a minimum of 5 with a maximum of 2 is sent as 5 and 5, which means
    // full gain at any distance.
    const float maxDistance = std::max(c.maxDistance, minDistance);
    for (uint32_t i = 0; i < v->sourceCount; ++i) {
        const ALuint src = v->sources[i];
        // The game's z points down (left-handed); OpenAL's is right-handed.
        alSource3f(src, AL_POSITION, c.position[0], c.position[1], -c.position[2]);
        alSourcef(src, AL_REFERENCE_DISTANCE, minDistance);
        alSourcef(src, AL_MAX_DISTANCE, maxDistance);
        // OpenAL holds the rolloff per source, not per listener. A changed listener rolloff is
        // therefore heard on a voice only after this function has run for it again.
        alSourcef(src, AL_ROLLOFF_FACTOR, std::max(0.0f, g_hostAudio.listener.rolloff));
    }
    // The move may have crossed the mute distance, so the gain is worked out again.
    ApplyGainsLocked(v);
}

// Other voices need nothing here: OpenAL follows the listener for distance and panning, while the
// mute is the Host's own and must be recomputed.
void HostAudioApplyVoiceGainsLocked()
{
    for (HostAudioVoice* v = g_hostAudio.voices; v != nullptr; v = v->next) {
        if (v->spatial && v->muteAtMax)
            ApplyGainsLocked(v);
    }
}

// Changes the record only. The caller must follow with HostAudioVoiceApply3dLocked, or the sources
// keep the old values.
bool HostAudioVoiceTakePendingLocked(HostAudioVoice* v)
{
    if (v->pendingFields == 0)
        return false;
    Merge3d(&v->current, v->pending, v->pendingFields);
    v->pendingFields = 0;
    return true;
}

// `sources` needs room for two names. For a dead voice it is left unwritten and the count is 0.
uint32_t HostAudioVoiceSources(const HostAudioVoice* voice, ALuint* sources)
{
    if (!voice->alive)
        return 0;
    std::memcpy(sources, voice->sources, sizeof(ALuint) * voice->sourceCount);
    return voice->sourceCount;
}

// ---- Sample data --------------------------------------------------------------------------

HostAudioData* HostAudioDataCreate(uint32_t channels, uint32_t rate, uint32_t bytes)
{
    // The minimum of one whole frame also matters later: SetPosition clips to frames - 1, which
    // would wrap for data without frames.
    if ((channels != 1 && channels != 2) || rate == 0 || rate > kMaxRate || bytes < channels * 2 || bytes > kMaxBytes) {
        HostAudioLog("sample data refused: %u channels, %u Hz, %u bytes", channels, rate, bytes);
        return nullptr;
    }
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    if (g_hostAudio.device == nullptr) {
        HostAudioLog("sample data made while the output is closed");
        return nullptr;
    }
    HostAudioData* data = new HostAudioData;
    data->channels = channels;
    data->rate = rate;
    data->bytes = bytes;
    data->frames = bytes / (channels * 2);
    if (!HostAudioDataMakeAl(data)) {
        HostAudioLog("OpenAL refused sample data of %u bytes", bytes);
        delete data;
        return nullptr;
    }
    // Linked only after its buffers exist, so a failed creation leaves nothing on the list.
    Link(&g_hostAudio.datas, data);
    return data;
}

uint32_t HostAudioDataAddRef(HostAudioData* data)
{
    return data->references.fetch_add(1) + 1;
}

uint32_t HostAudioDataRelease(HostAudioData* data)
{
    // fetch_sub returns the count before the drop, so exactly one thread sees 0 and does the
    // cleanup.
    const uint32_t left = data->references.fetch_sub(1) - 1;
    if (left != 0)
        return left;
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    Unlink(&g_hostAudio.datas, data);
    // After the output has closed the buffers are already gone and only the record and the lock
    // copies are left to free.
    if (data->alive)
        HostAudioDataDropAl(data);
    for (const HostAudioData::Lock& lock : data->locks)
        delete[] lock.memory;
    // Off the list and without references, the data can be freed outside the lock.
    guard.unlock();
    delete data;
    return 0;
}

uint32_t HostAudioDataBytes(const HostAudioData* data)
{
    return data->bytes;
}

uint32_t HostAudioDataChannels(const HostAudioData* data)
{
    return data->channels;
}

uint32_t HostAudioDataRate(const HostAudioData* data)
{
    return data->rate;
}

bool HostAudioDataLock(HostAudioData* data, uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                       void** second, uint32_t* secondBytes)
{
    if (offset >= data->bytes || bytes == 0 || bytes > data->bytes)
        return false;
    // Splits a wrapping range: 300 bytes from offset 900 of 1,000 give 100 in region 1 and 200
    // from the start in region 2. The refusals leave the caller's pointers unwritten.
    const uint32_t n1 = std::min(bytes, data->bytes - offset);
    const uint32_t n2 = bytes - n1;
    if (n2 > 0 && (second == nullptr || secondBytes == nullptr))
        return false;
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    if (!data->alive)
        return false;
    // One block holds both regions back to back. Its address is region 1 and also the key by which
    // the unlock finds this lock.
    uint8_t* memory = new uint8_t[bytes];
    ReadRange(data, offset, memory, n1);
    if (n2 > 0)
        ReadRange(data, 0, memory + n1, n2);
    data->locks.push_back({memory, offset, n1, n2});
    *first = memory;
    *firstBytes = n1;
    if (second != nullptr)
        *second = n2 > 0 ? memory + n1 : nullptr;
    if (secondBytes != nullptr)
        *secondBytes = n2;
    return true;
}

bool HostAudioDataUnlock(HostAudioData* data, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    // The pointer is only compared, not read, so an unknown one is turned away without touching
    // its memory.
    auto it = std::find_if(data->locks.begin(), data->locks.end(),
                           [first](const HostAudioData::Lock& lock) { return lock.memory == first; });
    if (it == data->locks.end())
        return false;
    const HostAudioData::Lock lock = *it;
    data->locks.erase(it);
    if (data->alive) {
        // Writes back the copy, not a list of changes: where two locks overlap, the later unlock
        // decides the bytes it covers. The min keeps a too large count from passing the locked
        // region.
        WriteRange(data, lock.offset, lock.memory, std::min(firstBytes, lock.firstBytes));
        // Region 2 counts only if the pointer is the one handed out. Null or any other value skips
        // it, and region 1 is still written.
        if (second != nullptr && second == lock.memory + lock.firstBytes)
            WriteRange(data, 0, lock.memory + lock.firstBytes, std::min(secondBytes, lock.secondBytes));
    }
    delete[] lock.memory;
    // The lock has ended and its copy is freed either way; false here says that the data was inert
    // and nothing was written.
    return data->alive;
}

bool HostAudioDataWrite(HostAudioData* data, uint32_t offset, const void* source, uint32_t bytes)
{
    if (offset >= data->bytes)
        return false;
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    if (!data->alive)
        return false;
    // The subtraction cannot wrap because offset < data->bytes was checked above. A clipped write
    // still returns true.
    WriteRange(data, offset, static_cast<const uint8_t*>(source), std::min(bytes, data->bytes - offset));
    return true;
}

// ---- Voices -------------------------------------------------------------------------------

HostAudioVoice* HostAudioVoiceCreate(HostAudioData* data, bool spatial)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    if (g_hostAudio.device == nullptr || !data->alive) {
        HostAudioLog("voice made while the output is closed");
        return nullptr;
    }
    HostAudioVoice* v = new HostAudioVoice;
    v->data = data;
    v->spatial = spatial;
    // A 2-D voice needs one source per output side even for mono data, a 3-D voice one per
    // channel.
    v->sourceCount = spatial ? data->channels : 2;
    v->rate = data->rate;
    v->current.minDistance = 1.0f;
    v->current.maxDistance = 1e9f;
    v->pending = v->current;
    // Holds back property changes until alProcessUpdatesSOFT, so the mixer takes them together.
    // Each defer needs its process call, on failure too, or later changes would stay held back.
    alDeferUpdatesSOFT();
    const bool made = HostAudioVoiceMakeAl(v);
    alProcessUpdatesSOFT();
    if (!made) {
        HostAudioLog("OpenAL has no sources left for a voice");
        delete v;
        return nullptr;
    }
    // Taken only on success, so the failure path has no reference to give back.
    data->references.fetch_add(1);
    Link(&g_hostAudio.voices, v);
    return v;
}

uint32_t HostAudioVoiceAddRef(HostAudioVoice* voice)
{
    return voice->references.fetch_add(1) + 1;
}

uint32_t HostAudioVoiceRelease(HostAudioVoice* voice)
{
    const uint32_t left = voice->references.fetch_sub(1) - 1;
    if (left != 0)
        return left;
    {
        // The block ends the lock before HostAudioDataRelease, which takes the same non-recursive
        // mutex when the last reference goes and would otherwise deadlock.
        std::unique_lock<std::mutex> guard = HostAudioEnter();
        Unlink(&g_hostAudio.voices, voice);
        if (voice->alive)
            HostAudioVoiceDropAl(voice);
    }
    HostAudioDataRelease(voice->data);
    delete voice;
    return 0;
}

HostAudioData* HostAudioVoiceData(const HostAudioVoice* voice)
{
    return voice->data;
}

bool HostAudioVoiceIsSpatial(const HostAudioVoice* voice)
{
    return voice->spatial;
}

void HostAudioVoicePlay(HostAudioVoice* voice, bool looping)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    voice->looping = looping;
    voice->started = true;
    if (!voice->alive)
        return;
    const ALint value = looping ? AL_TRUE : AL_FALSE;
    // alSourcePlayv on a playing source would restart it from the beginning, so here only the
    // looping is changed.
    if (SourceState(voice) == AL_PLAYING) {
        alDeferUpdatesSOFT();
        for (uint32_t i = 0; i < voice->sourceCount; ++i)
            alSourcei(voice->sources[i], AL_LOOPING, value);
        alProcessUpdatesSOFT();
        return;
    }
    for (uint32_t i = 0; i < voice->sourceCount; ++i)
        alSourcei(voice->sources[i], AL_LOOPING, value);
    // From now on the source itself reports the cursor. A paused source resumes where it was, and
    // an offset set while stopped is used by this start.
    voice->positionParked = false;
    alSourcePlayv(static_cast<ALsizei>(voice->sourceCount), voice->sources);
}

void HostAudioVoiceStop(HostAudioVoice* voice)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    voice->started = false;
    // Pauses instead of stopping, because a stopped OpenAL source loses its offset. A voice that
    // already ended is left alone.
    if (voice->alive && SourceState(voice) == AL_PLAYING)
        alSourcePausev(static_cast<ALsizei>(voice->sourceCount), voice->sources);
}

bool HostAudioVoiceIsPlaying(HostAudioVoice* voice)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    return voice->alive && SourceState(voice) == AL_PLAYING;
}

uint32_t HostAudioVoiceGetPosition(HostAudioVoice* voice)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    if (!voice->alive)
        return 0;
    const ALint state = SourceState(voice);
    // A source that has ended or was never played reports no useful offset, so a cursor set in
    // that state is answered from the record.
    if (state != AL_PLAYING && state != AL_PAUSED)
        return voice->positionParked ? voice->parkedBytes : 0;
    ALint offset = 0;
    alGetSourcei(voice->sources[0], AL_BYTE_OFFSET, &offset);
    // A stereo voice's sources each play one channel: their offset counts
    // one channel's bytes.
    return static_cast<uint32_t>(std::max(offset, 0)) * voice->data->channels;
}

void HostAudioVoiceSetPosition(HostAudioVoice* voice, uint32_t bytes)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    const HostAudioData* data = voice->data;
    // Division rounds down to a frame: byte 10 of stereo data is frame 2, which is byte 8.
    const uint32_t frame = std::min(bytes / (data->channels * 2), data->frames - 1);
    if (!voice->alive)
        return;
    // One batch moves all sources on the same mixing step; moved one by one, the two sides could
    // drift apart.
    alDeferUpdatesSOFT();
    for (uint32_t i = 0; i < voice->sourceCount; ++i)
        alSourcei(voice->sources[i], AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
    alProcessUpdatesSOFT();
    const ALint state = SourceState(voice);
    // OpenAL keeps an offset set on a stopped source for its next start but does not report it, so
    // the record remembers it for GetPosition.
    voice->positionParked = state != AL_PLAYING && state != AL_PAUSED;
    voice->parkedBytes = frame * data->channels * 2;
}

void HostAudioVoiceSetRate(HostAudioVoice* voice, uint32_t rate)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    // Recorded even when the voice is inert. A rate of 0 becomes 1.
    voice->rate = std::clamp<uint32_t>(rate, 1, kMaxRate);
    if (!voice->alive)
        return;
    const float pitch = static_cast<float>(static_cast<double>(voice->rate) / voice->data->rate);
    alDeferUpdatesSOFT();
    for (uint32_t i = 0; i < voice->sourceCount; ++i)
        alSourcef(voice->sources[i], AL_PITCH, pitch);
    alProcessUpdatesSOFT();
}

uint32_t HostAudioVoiceGetRate(const HostAudioVoice* voice)
{
    // The plain lock is enough: the rate comes from the record, which rendering does not change.
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    return voice->rate;
}

void HostAudioVoiceSetGains(HostAudioVoice* voice, float left, float right)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    voice->gains[0] = HostAudioClamp01(left);
    voice->gains[1] = HostAudioClamp01(right);
    alDeferUpdatesSOFT();
    ApplyGainsLocked(voice);
    alProcessUpdatesSOFT();
}

float HostAudioVoiceLevel(HostAudioVoice* voice)
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    if (!voice->spatial)
        return std::max(voice->gains[0], voice->gains[1]);
    // Computed from the record without asking OpenAL. With gain 0.5, distances 10 and 100, rolloff
    // 1 and the listener 40 away, the law gives 10 / (10 + 30) = 0.25 and the level is 0.125.
    if (Muted(voice))
        return 0.0f;
    const HostAudio3dVoice& c = voice->current;
    const float d = Distance(c.position, g_hostAudio.listener.position);
    return voice->gains[0] * HostAudioDistanceGain(d, c.minDistance, c.maxDistance, g_hostAudio.listener.rolloff);
}

void HostAudioVoiceSet3d(HostAudioVoice* voice, const HostAudio3dVoice* values, uint32_t fields, bool deferred)
{
    if (!voice->spatial)
        return;
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    fields &= HOST_AUDIO_3D_ALL;
    if (deferred) {
        // Later deferred sets of the same field overwrite earlier ones, so a commit applies only
        // the last value.
        Merge3d(&voice->pending, *values, fields);
        voice->pendingFields |= fields;
        return;
    }
    Merge3d(&voice->current, *values, fields);
    // Drops the pending bits just overruled. With position and minimum pending (0x3), an immediate
    // minimum (0x2) leaves 0x1, so the position still waits and an old minimum cannot return at
    // the commit.
    voice->pendingFields &= ~fields;
    alDeferUpdatesSOFT();
    HostAudioVoiceApply3dLocked(voice);
    alProcessUpdatesSOFT();
}

void HostAudioVoiceGet3d(HostAudioVoice* voice, HostAudio3dVoice* values)
{
    std::lock_guard<std::mutex> guard(g_hostAudio.lock);
    *values = voice->current;
    // Lays the pending fields over the committed ones, so callers read back what they set even
    // before a commit.
    Merge3d(values, voice->pending, voice->pendingFields);
}

void HostAudioVoiceSetMuteAtMax(HostAudioVoice* voice, bool mute)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    voice->muteAtMax = mute;
    alDeferUpdatesSOFT();
    // Takes effect at once for a voice already out of range. On a 2-D voice the flag is stored,
    // but Muted ignores it.
    ApplyGainsLocked(voice);
    alProcessUpdatesSOFT();
}

void HostAudioVoiceCommit(HostAudioVoice* voice)
{
    std::unique_lock<std::mutex> guard = HostAudioEnter();
    // With nothing pending no OpenAL work is done. The listener's pending values are not touched
    // here.
    if (!HostAudioVoiceTakePendingLocked(voice))
        return;
    alDeferUpdatesSOFT();
    HostAudioVoiceApply3dLocked(voice);
    alProcessUpdatesSOFT();
}
