// HostFmod: the FMOD-shaped system, sounds and channels on HostAudio.
//
// A sound is one HostAudioData (the sample data); a channel is one
// HostAudioVoice on its sound's data, in a slot of the system's table. A
// slot's generation counts the channels it has held: a handle whose
// generation is not the slot's current one is stale.
//
// Invariants:
// - lock_ guards the slots, the sounds and the settings; HostAudio is only
//   called with it held (never the other way round).
// - A slot is in use while it holds a voice that has not ended: made
//   paused and not started yet, paused, or playing. A slot whose voice
//   ended keeps its generation (its handle answers "not playing") and is
//   free for the next playSound, which stops it for good.
// - The system lives while it is not released or sounds remain: each sound
//   holds a reference on it.
#include "Host/Audio/HostFmod.h"

#include "Host/Audio/HostAudio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Name reported for driver id 0; id 1 gets the host's default output name instead, see
// getDriverInfo.
constexpr char kPrimaryDriver[] = "Primary Sound Driver";
// These two limits are both reported by getDriverCaps and used by channelSetFrequency to clamp, so
// a change here alters what callers are told and what they get together.
constexpr int32_t kMinFrequency = 100;
constexpr int32_t kMaxFrequency = 200000;
// Upper bound for setSoftwareChannels and for the slot table's size in init.
constexpr int32_t kMaxChannels = 4095;
// FMOD's default distances of a 3-D channel.
constexpr float kDefaultMinDistance = 1.0f;
constexpr float kDefaultMaxDistance = 10000.0f;

class CHostFmodSystem;

// A thin object handed to the caller. The system keeps a list of these and may clear data_ under
// them, so lock and unlock check it before use, while release goes back through the system, which
// does the real teardown.
class CHostFmodSound final : public IHostFmodSound {
public:
    CHostFmodSound(CHostFmodSystem* system, HostAudioData* data, uint32_t mode)
        : system_(system), data_(data), mode_(mode)
    {
    }
    HostFmodResult lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                        uint32_t* len2) override;
    HostFmodResult unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override;
    HostFmodResult release() override;

    // Not a counted pointer in itself: createSound adds the reference and release() gives it back,
    // which keeps this pointer valid for the sound's whole life.
    CHostFmodSystem* system_;
    HostAudioData* data_;   // null once the system was released
    // The flags given to createSound. playSound reads the 3-D and loop bits from here for each new
    // channel.
    uint32_t mode_;
};

// One entry of the channel table. Three states matter: free (no voice, not ended), in use (voice
// held), and ended (no voice, ended set), where the handle still answers. Free() leaves the
// settings below as they were; playSound resets them for the next channel.
struct Slot {
    // Grows by one in every Free(), also when the slot is empty. The first playSound on a fresh
    // slot moves it from 0 to 1, so the handles given out start at generation 1.
    uint32_t generation = 0;
    HostAudioVoice* voice = nullptr;   // null: free
    CHostFmodSound* sound = nullptr;
    // Tells a first start, which must go through Start(), from a resume, which only plays the
    // voice again.
    bool started = false;              // unpaused at least once
    bool paused = false;
    bool ended = false;                // its sound played to the end
    // Kept here as well as in the voice, because ApplyGains needs both volume and pan whenever
    // either of them changes, and the getters answer from the slot even after the voice is gone.
    float volume = 1.0f;
    float pan = 0.0f;
    float frequency = 0.0f;
    // 0 plays once and -1 loops without end; channelSetLoopCount refuses other values.
    int32_t loopCount = 0;
    // Breaks ties between equally quiet channels when playSound has to take one over.
    uint64_t order = 0;                // playSound order (older is smaller)
};

// Owns the slot table and the list of live sounds. Its lifetime is a reference count: one for the
// caller's system pointer and one per sound, so it may outlive its own release(). Public methods
// take lock_ where they touch shared state; the private helpers expect it to be held already and
// must not take it, since std::mutex is not recursive.
class CHostFmodSystem final : public IHostFmodSystem {
public:
    HostFmodResult release() override;
    HostFmodResult getNumDrivers(int32_t* count) override;
    HostFmodResult getDriverInfo(int32_t id, char* name, int32_t nameLength) override;
    HostFmodResult getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                                 HostFmodSpeakerMode* speakerMode) override;
    HostFmodResult setSoftwareChannels(int32_t count) override;
    HostFmodResult setSpeakerMode(HostFmodSpeakerMode mode) override;
    HostFmodResult setDSPBufferSize(uint32_t length, int32_t count) override;
    HostFmodResult setOutput(int32_t output) override;
    HostFmodResult init(int32_t maxChannels, uint32_t flags, void* driverData) override;
    HostFmodResult getHardwareChannels(int32_t* num2d, int32_t* num3d, int32_t* total) override;
    HostFmodResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override;
    HostFmodResult update() override;
    HostFmodResult set3DListenerAttributes(int32_t listener, const HostFmodVector* position,
                                           const HostFmodVector* velocity, const HostFmodVector* forward,
                                           const HostFmodVector* up) override;
    HostFmodResult createSound(const void* data, uint32_t mode, const HostFmodCreateSoundExInfo* exinfo,
                               IHostFmodSound** sound) override;
    HostFmodResult playSound(int32_t channelId, IHostFmodSound* sound, bool paused, HostFmodChannel* channel) override;

    HostFmodResult channelGetPosition(const HostFmodChannel& channel, uint32_t* position, uint32_t unit) override;
    HostFmodResult channelIsPlaying(const HostFmodChannel& channel, bool* playing) override;
    HostFmodResult channelStop(const HostFmodChannel& channel) override;
    HostFmodResult channelSetLoopCount(const HostFmodChannel& channel, int32_t count) override;
    HostFmodResult channelSetFrequency(const HostFmodChannel& channel, float frequency) override;
    HostFmodResult channelGetFrequency(const HostFmodChannel& channel, float* frequency) override;
    HostFmodResult channelSetPan(const HostFmodChannel& channel, float pan) override;
    HostFmodResult channelSetVolume(const HostFmodChannel& channel, float volume) override;
    HostFmodResult channelGetVolume(const HostFmodChannel& channel, float* volume) override;
    HostFmodResult channelSetPaused(const HostFmodChannel& channel, bool paused) override;
    HostFmodResult channelGetPaused(const HostFmodChannel& channel, bool* paused) override;
    HostFmodResult channelSet3DAttributes(const HostFmodChannel& channel, const HostFmodVector* position,
                                          const HostFmodVector* velocity) override;
    HostFmodResult channelSet3DMinMaxDistance(const HostFmodChannel& channel, float minDistance,
                                              float maxDistance) override;

    // A sound's release (its own lock-taking part) and the reference it held.
    void ReleaseSound(CHostFmodSound* sound);
    // Call it without lock_ held: the last reference deletes the system, mutex included.
    void DropReference();

private:
    // The slot of a handle that is not stale; null otherwise.
    Slot* Find(const HostFmodChannel& channel);
    // Notices that a started channel's voice ended.
    void Refresh(Slot* slot);
    // Stops and frees a slot's channel; its handle goes stale.
    void Free(Slot* slot);
    // Pushes the slot's volume and pan to its voice; does nothing once the voice is gone.
    void ApplyGains(Slot* slot);
    // First start of a voice; needs a slot whose voice is not null.
    void Start(Slot* slot);

    std::mutex lock_;
    // Atomic because DropReference runs outside lock_. A system with two sounds counts 3:
    // releasing the system leaves 2, and the second sound's release deletes it.
    std::atomic<uint32_t> references_ {1};
    bool released_ = false;
    // True only between a successful init and release(). The recorded settings can be changed only
    // while it is false.
    bool initialized_ = false;
    // Recorded settings.
    int32_t softwareChannels_ = 64;
    HostFmodSpeakerMode speakerMode_ = HOST_FMOD_SPEAKERMODE_STEREO;
    uint32_t dspLength_ = 1024;
    int32_t dspCount_ = 4;
    int32_t output_ = HOST_FMOD_OUTPUTTYPE_AUTODETECT;
    float dopplerScale_ = 1.0f;
    float distanceFactor_ = 1.0f;
    // Sized once, in init, and not resized afterwards, so Slot pointers stay good while lock_ is
    // held and a handle's index keeps its meaning.
    std::vector<Slot> slots_;
    // The sounds not yet released. playSound accepts only pointers found in this list.
    std::vector<CHostFmodSound*> sounds_;
    // Running count of started channels, the source of Slot::order.
    uint64_t plays_ = 0;
};

// When set, HostFmodSystemCreate hands the whole creation over to it.
HostFmodFactory g_factory = nullptr;

// Rejects NaN and infinities; v must not be null, so callers test that first.
bool Finite(const HostFmodVector* v)
{
    return std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
}

// ---- Sounds -------------------------------------------------------------------------------

HostFmodResult CHostFmodSound::lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                                    uint32_t* len2)
{
    // The first part is required; ptr2 and len2 are passed on unchecked by this method.
    if (ptr1 == nullptr || len1 == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    // The system's release() took the sample data away, though the sound object itself lives until
    // its own release.
    if (data_ == nullptr)
        return HOST_FMOD_ERR_UNINITIALIZED;
    return HostAudioDataLock(data_, offset, length, ptr1, len1, ptr2, len2) ? HOST_FMOD_OK
                                                                             : HOST_FMOD_ERR_INVALID_PARAM;
}

HostFmodResult CHostFmodSound::unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2)
{
    if (data_ == nullptr)
        return HOST_FMOD_ERR_UNINITIALIZED;
    // HostAudio takes each pointer next to its length, so the arguments are reordered here: ptr1,
    // len1, ptr2, len2.
    return HostAudioDataUnlock(data_, ptr1, len1, ptr2, len2) ? HOST_FMOD_OK : HOST_FMOD_ERR_INVALID_PARAM;
}

HostFmodResult CHostFmodSound::release()
{
    // Copied to a local because ReleaseSound deletes this object; system_ can't be read
    // afterwards. The reference is dropped last, since that may delete the system whose method was
    // just running.
    CHostFmodSystem* system = system_;
    system->ReleaseSound(this);
    system->DropReference();
    return HOST_FMOD_OK;
}

// ---- The system ---------------------------------------------------------------------------

void CHostFmodSystem::DropReference()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // No member may be touched after the delete.
    if (references_.fetch_sub(1) == 1)
        delete this;
}

void CHostFmodSystem::ReleaseSound(CHostFmodSound* sound)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Channels go before the sample data, because their voices play from it. Freeing them also
    // makes their handles stale.
    for (Slot& slot : slots_) {
        if (slot.voice != nullptr && slot.sound == sound)
            Free(&slot);
    }
    // Once off the list, the pointer is refused by playSound.
    sounds_.erase(std::remove(sounds_.begin(), sounds_.end(), sound), sounds_.end());
    // Null when the system was released first; the data is already gone then and must not be
    // released twice.
    if (sound->data_ != nullptr)
        HostAudioDataRelease(sound->data_);
    delete sound;
}

HostFmodResult CHostFmodSystem::release()
{
    {
        // The guard has its own block so that lock_ is unlocked before DropReference, which may
        // destroy the mutex.
        std::lock_guard<std::mutex> guard(lock_);
        // A second call can get here only while unreleased sounds keep the system alive. Refusing
        // it protects the count from losing a reference that belongs to a sound.
        if (released_)
            return HOST_FMOD_ERR_INVALID_PARAM;
        released_ = true;
        // The order is voices, then sample data, then the output: each step removes the users of
        // what the next one takes down.
        for (Slot& slot : slots_) {
            if (slot.voice != nullptr)
                Free(&slot);
        }
        // Sounds not yet released keep their memory until their release.
        for (CHostFmodSound* sound : sounds_) {
            HostAudioDataRelease(sound->data_);
            // Marks the sound as emptied: its lock and unlock now report uninitialized, and
            // ReleaseSound skips the data.
            sound->data_ = nullptr;
        }
        // Pairs with the HostAudioOpen in init; a system that was never initialized has nothing to
        // close.
        if (initialized_)
            HostAudioClose();
        initialized_ = false;
    }
    DropReference();
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::getNumDrivers(int32_t* count)
{
    // The count of 2 fits the ids 0 and 1 that getDriverInfo and getDriverCaps accept; change them
    // together.
    if (count == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    *count = 2;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::getDriverInfo(int32_t id, char* name, int32_t nameLength)
{
    if (id < 0 || id > 1 || name == nullptr || nameLength <= 0)
        return HOST_FMOD_ERR_INVALID_PARAM;
    char output[128];
    if (id == 0)
        std::snprintf(output, sizeof output, "%s", kPrimaryDriver);
    else
        HostAudioDefaultOutputName(output, sizeof output);
    // snprintf cuts the name to fit and always ends it with a null: with nameLength 8, driver 0
    // yields "Primary", seven characters and the terminator.
    std::snprintf(name, static_cast<size_t>(nameLength), "%s", output);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency,
                                              int32_t* maxFrequency, HostFmodSpeakerMode* speakerMode)
{
    // Both drivers report the same capabilities. Each output pointer is optional and skipped when
    // null.
    if (id < 0 || id > 1)
        return HOST_FMOD_ERR_INVALID_PARAM;
    if (caps != nullptr)
        *caps = HOST_FMOD_CAPS_NONE;
    if (minFrequency != nullptr)
        *minFrequency = kMinFrequency;
    if (maxFrequency != nullptr)
        *maxFrequency = kMaxFrequency;
    if (speakerMode != nullptr)
        *speakerMode = HOST_FMOD_SPEAKERMODE_STEREO;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::setSoftwareChannels(int32_t count)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (initialized_)
        return HOST_FMOD_ERR_INITIALIZED;
    // Zero is allowed here, unlike the channel count given to init.
    if (count < 0 || count > kMaxChannels)
        return HOST_FMOD_ERR_INVALID_PARAM;
    softwareChannels_ = count;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::setSpeakerMode(HostFmodSpeakerMode mode)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (initialized_)
        return HOST_FMOD_ERR_INITIALIZED;
    // The range test relies on the enum's order, with RAW as the lowest accepted mode and 7POINT1
    // as the highest.
    if (mode < HOST_FMOD_SPEAKERMODE_RAW || mode > HOST_FMOD_SPEAKERMODE_7POINT1)
        return HOST_FMOD_ERR_INVALID_PARAM;
    speakerMode_ = mode;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::setDSPBufferSize(uint32_t length, int32_t count)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (initialized_)
        return HOST_FMOD_ERR_INITIALIZED;
    if (length == 0 || count <= 0)
        return HOST_FMOD_ERR_INVALID_PARAM;
    dspLength_ = length;
    dspCount_ = count;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::setOutput(int32_t output)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (initialized_)
        return HOST_FMOD_ERR_INITIALIZED;
    if (output < 0 || output > HOST_FMOD_OUTPUTTYPE_MAX)
        return HOST_FMOD_ERR_INVALID_PARAM;
    output_ = output;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::init(int32_t maxChannels, uint32_t, void*)
{
    std::lock_guard<std::mutex> guard(lock_);
    // A released system kept alive by its sounds can't be started again.
    if (released_)
        return HOST_FMOD_ERR_UNINITIALIZED;
    if (initialized_)
        return HOST_FMOD_ERR_INITIALIZED;
    if (maxChannels <= 0 || maxChannels > kMaxChannels)
        return HOST_FMOD_ERR_INVALID_PARAM;
    // Opened before any state changes, so a failure leaves the system uninitialized and init can
    // be called again.
    if (!HostAudioOpen())
        return HOST_FMOD_ERR_OUTPUT_INIT;
    // Every slot starts free at generation 0. This size is the hard limit on channels at one time;
    // after that playSound takes over a used one.
    slots_.assign(static_cast<size_t>(maxChannels), Slot {});
    initialized_ = true;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::getHardwareChannels(int32_t* num2d, int32_t* num3d, int32_t* total)
{
    // All three counts are zero: no hardware channels are offered. Null outputs are skipped.
    if (num2d != nullptr)
        *num2d = 0;
    if (num3d != nullptr)
        *num3d = 0;
    if (total != nullptr)
        *total = 0;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    // The doppler scale only has to be finite and may be negative or zero; rolloff may be zero,
    // while the distance factor must be above zero.
    if (!std::isfinite(dopplerScale) || !std::isfinite(distanceFactor) || !std::isfinite(rolloffScale) ||
        rolloffScale < 0.0f || distanceFactor <= 0.0f)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    dopplerScale_ = dopplerScale;
    distanceFactor_ = distanceFactor;
    // Only the rolloff is filled in; the field mask keeps the zeroed position and orientation from
    // being applied.
    HostAudioListener listener {};
    listener.rolloff = rolloffScale;
    HostAudioListenerSet(&listener, HOST_AUDIO_LISTENER_ROLLOFF, true);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::update()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!initialized_)
        return HOST_FMOD_ERR_UNINITIALIZED;
    // Puts the listener and 3-D channel changes made since the last update into effect together,
    // which is why those setters pass true as their last argument.
    HostAudioCommit();
    // Gives back the voices of channels that ended, even if nobody asks about their handles again.
    for (Slot& slot : slots_)
        Refresh(&slot);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::set3DListenerAttributes(int32_t listener, const HostFmodVector* position,
                                                        const HostFmodVector*, const HostFmodVector* forward,
                                                        const HostFmodVector* up)
{
    // There is a single listener, index 0.
    if (listener != 0)
        return HOST_FMOD_ERR_INVALID_PARAM;
    // All vectors are checked before anything is changed, so a bad one leaves the listener as it
    // was. A null vector means "keep the present value"; velocity is not used.
    if ((position != nullptr && !Finite(position)) || (forward != nullptr && !Finite(forward)) ||
        (up != nullptr && !Finite(up)))
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    HostAudioListener values {};
    // Front and top share one orientation flag and are set as a pair. Starting from the present
    // values lets a caller pass only one of them without zeroing the other.
    HostAudioListenerGet(&values);
    uint32_t fields = 0;
    if (position != nullptr) {
        values.position[0] = position->x;
        values.position[1] = position->y;
        values.position[2] = position->z;
        fields |= HOST_AUDIO_LISTENER_POSITION;
    }
    if (forward != nullptr || up != nullptr) {
        if (forward != nullptr) {
            values.front[0] = forward->x;
            values.front[1] = forward->y;
            values.front[2] = forward->z;
        }
        if (up != nullptr) {
            values.top[0] = up->x;
            values.top[1] = up->y;
            values.top[2] = up->z;
        }
        fields |= HOST_AUDIO_LISTENER_ORIENTATION;
    }
    HostAudioListenerSet(&values, fields, true);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::createSound(const void* data, uint32_t mode, const HostFmodCreateSoundExInfo* exinfo,
                                            IHostFmodSound** sound)
{
    // The size field must match this build's structure exactly. On this first failure *sound is
    // left untouched; on the later ones it is null.
    if (sound == nullptr || data == nullptr || exinfo == nullptr ||
        exinfo->size != static_cast<int32_t>(sizeof(HostFmodCreateSoundExInfo)))
        return HOST_FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    // Both flags are required: the only source supported is raw samples in memory.
    if ((mode & HOST_FMOD_OPENMEMORY) == 0 || (mode & HOST_FMOD_OPENRAW) == 0)
        return HOST_FMOD_ERR_UNSUPPORTED;
    // Opposite flags are refused; giving neither of a pair is fine and means no loop, or 2-D.
    if (((mode & HOST_FMOD_LOOP_OFF) && (mode & HOST_FMOD_LOOP_NORMAL)) || ((mode & HOST_FMOD_2D) && (mode & HOST_FMOD_3D)))
        return HOST_FMOD_ERR_INVALID_PARAM;
    // Only 16-bit mono or stereo passes, and the data must hold at least one whole frame: 2 bytes
    // for mono, 4 for stereo.
    if (exinfo->format != HOST_FMOD_SOUND_FORMAT_PCM16 || exinfo->channels < 1 || exinfo->channels > 2 ||
        exinfo->defaultFrequency < 1 || exinfo->defaultFrequency > 1000000 ||
        exinfo->length < static_cast<uint32_t>(exinfo->channels) * 2)
        return HOST_FMOD_ERR_FORMAT;
    std::lock_guard<std::mutex> guard(lock_);
    if (!initialized_)
        return HOST_FMOD_ERR_UNINITIALIZED;
    HostAudioData* made = HostAudioDataCreate(static_cast<uint32_t>(exinfo->channels),
                                              static_cast<uint32_t>(exinfo->defaultFrequency), exinfo->length);
    if (made == nullptr)
        return HOST_FMOD_ERR_MEMORY;
    HostAudioDataWrite(made, 0, data, exinfo->length);
    CHostFmodSound* created = new CHostFmodSound(this, made, mode);
    sounds_.push_back(created);
    // The sound's own reference on the system, given back in CHostFmodSound::release.
    references_.fetch_add(1);
    *sound = created;
    return HOST_FMOD_OK;
}

void CHostFmodSystem::Refresh(Slot* slot)
{
    // A paused voice has been stopped and so is not playing either. Without the paused and started
    // tests it would be taken for one that reached its end, and could not be resumed.
    if (slot->voice == nullptr || !slot->started || slot->paused || slot->ended)
        return;
    if (HostAudioVoiceIsPlaying(slot->voice))
        return;
    // Its sound ended: the voice goes, the handle stays valid until reuse.
    slot->ended = true;
    HostAudioVoiceRelease(slot->voice);
    slot->voice = nullptr;
}

void CHostFmodSystem::Free(Slot* slot)
{
    // An ended slot has no voice left but still comes through here, so that its handle goes stale
    // before the slot is reused.
    if (slot->voice != nullptr)
        HostAudioVoiceRelease(slot->voice);
    slot->voice = nullptr;
    slot->sound = nullptr;
    slot->ended = false;
    // This is what makes old handles stale. A handle made at generation 1 no longer matches once
    // the slot is at 2, even if the same sound plays there again.
    ++slot->generation;
}

Slot* CHostFmodSystem::Find(const HostFmodChannel& channel)
{
    // The index is checked before it is used; a handle from another system is refused too.
    if (channel.system != this || channel.slot >= slots_.size())
        return nullptr;
    Slot* slot = &slots_[channel.slot];
    // The second test refuses a slot that is free without having ended, such as one that never
    // held a channel and is still at generation 0.
    if (slot->generation != channel.generation || (slot->voice == nullptr && !slot->ended))
        return nullptr;
    // Runs after the check, so the returned slot is up to date but its voice may just have become
    // null. Callers must test voice before using it.
    Refresh(slot);
    return slot;
}

void CHostFmodSystem::ApplyGains(Slot* slot)
{
    if (slot->voice == nullptr)
        return;
    // A spatial voice gets the plain volume on both sides; pan is stored in the slot but has no
    // effect on it.
    if (HostAudioVoiceIsSpatial(slot->voice)) {
        HostAudioVoiceSetGains(slot->voice, slot->volume, slot->volume);
        return;
    }
    float left = 0.0f;
    float right = 0.0f;
    // The channel count matters to the result, so mono and stereo data may be panned differently
    // for the same pan value.
    HostAudioFmodGains(slot->volume, slot->pan, HostAudioDataChannels(HostAudioVoiceData(slot->voice)), &left, &right);
    HostAudioVoiceSetGains(slot->voice, left, right);
}

void CHostFmodSystem::Start(Slot* slot)
{
    // A channel's first 3-D values count from its start, not the next update.
    HostAudioVoiceCommit(slot->voice);
    HostAudioVoicePlay(slot->voice, slot->loopCount != 0);
    slot->started = true;
}

HostFmodResult CHostFmodSystem::playSound(int32_t channelId, IHostFmodSound* sound, bool paused,
                                          HostFmodChannel* channel)
{
    if (sound == nullptr || channel == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    if (!initialized_)
        return HOST_FMOD_ERR_UNINITIALIZED;
    CHostFmodSound* own = static_cast<CHostFmodSound*>(sound);
    // The pointer is only compared until it is found in the list; own must not be dereferenced
    // before this check passes.
    if (std::find(sounds_.begin(), sounds_.end(), own) == sounds_.end())
        return HOST_FMOD_ERR_INVALID_PARAM;
    Slot* chosen = nullptr;
    if (channelId == HOST_FMOD_CHANNEL_FREE) {
        for (Slot& slot : slots_) {
            // Every slot is refreshed, even after one was chosen, so all ended voices are given
            // back. The free slot with the lowest index wins.
            Refresh(&slot);
            if (chosen == nullptr && (slot.voice == nullptr))
                chosen = &slot;
        }
        if (chosen == nullptr) {
            // Every channel is in use: the quietest goes, the oldest of equals.
            float quietest = 0.0f;
            for (Slot& slot : slots_) {
                // No slot is free here, so each voice is non-null. A channel paused after it
                // started counts as silent; one made paused and not started yet is judged by its
                // voice's level.
                const float level = slot.paused && slot.started ? 0.0f : HostAudioVoiceLevel(slot.voice);
                // With levels 0.5, 0.2 and 0.2 and orders 3, 7 and 5, the second slot replaces the
                // first as quieter, then the third replaces it as the older of equals.
                if (chosen == nullptr || level < quietest || (level == quietest && slot.order < chosen->order)) {
                    chosen = &slot;
                    quietest = level;
                }
            }
        }
    } else {
        if (channelId < 0 || static_cast<size_t>(channelId) >= slots_.size())
            return HOST_FMOD_ERR_INVALID_PARAM;
        // An explicit id takes that slot whatever it is playing; the channel there is cut off.
        chosen = &slots_[static_cast<size_t>(channelId)];
    }
    // Comes before the new voice is made, so if creation fails the slot is left free, the earlier
    // handle is stale, and *channel is not written.
    Free(chosen);
    const bool spatial = (own->mode_ & HOST_FMOD_3D) != 0;
    HostAudioVoice* voice = HostAudioVoiceCreate(own->data_, spatial);
    if (voice == nullptr)
        return HOST_FMOD_ERR_MEMORY;
    Slot& slot = *chosen;
    slot.voice = voice;
    slot.sound = own;
    slot.started = false;
    slot.paused = paused;
    slot.volume = 1.0f;
    slot.pan = 0.0f;
    slot.frequency = static_cast<float>(HostAudioDataRate(own->data_));
    // The sound's loop flag is only the starting value; channelSetLoopCount can change it per
    // channel.
    slot.loopCount = (own->mode_ & HOST_FMOD_LOOP_NORMAL) ? -1 : 0;
    slot.order = ++plays_;
    if (spatial) {
        // Sets every 3-D field, so position starts at the origin. The last argument is false:
        // these defaults don't wait for a commit.
        HostAudio3dVoice values {};
        values.minDistance = kDefaultMinDistance;
        values.maxDistance = kDefaultMaxDistance;
        HostAudioVoiceSet3d(voice, &values, HOST_AUDIO_3D_ALL, false);
    }
    // Gains are in place before the voice starts, so it is not heard at a wrong level.
    ApplyGains(&slot);
    if (!paused)
        Start(&slot);
    channel->system = this;
    // The handle stores an index and a generation rather than a pointer, so a later lookup can
    // tell whether the slot has moved on.
    channel->slot = static_cast<uint32_t>(chosen - slots_.data());
    channel->generation = slot.generation;
    return HOST_FMOD_OK;
}

// ---- Channels -----------------------------------------------------------------------------

HostFmodResult CHostFmodSystem::channelGetPosition(const HostFmodChannel& channel, uint32_t* position, uint32_t unit)
{
    if (position == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    *position = 0;
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    // The unit is checked after the handle, so a stale handle with a bad unit reports the handle.
    if (unit != HOST_FMOD_TIMEUNIT_PCMBYTES && unit != HOST_FMOD_TIMEUNIT_PCM && unit != HOST_FMOD_TIMEUNIT_MS)
        return HOST_FMOD_ERR_INVALID_PARAM;
    // The sound has ended: success, with position 0.
    if (slot->voice == nullptr)
        return HOST_FMOD_OK;
    const HostAudioData* data = HostAudioVoiceData(slot->voice);
    const uint32_t bytes = HostAudioVoiceGetPosition(slot->voice);
    // A frame is one 16-bit sample per channel. For stereo at 44100 Hz, 176400 bytes / 4 = 44100
    // frames, which is 1000 ms below.
    const uint32_t frames = bytes / (HostAudioDataChannels(data) * 2);
    if (unit == HOST_FMOD_TIMEUNIT_PCMBYTES)
        *position = bytes;
    else if (unit == HOST_FMOD_TIMEUNIT_PCM)
        *position = frames;
    else
        *position = static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000 / HostAudioDataRate(data));
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelIsPlaying(const HostFmodChannel& channel, bool* playing)
{
    if (playing == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    *playing = false;
    Slot* slot = Find(channel);
    // Two ways to be told "not playing": a stale handle is an error, while a channel that ended by
    // itself returns OK with false. A paused channel still holds its voice and counts as playing.
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    *playing = slot->voice != nullptr;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelStop(const HostFmodChannel& channel)
{
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    // Unlike a natural end, an explicit stop makes the handle stale, so later calls with it return
    // the invalid handle error.
    Free(slot);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelSetLoopCount(const HostFmodChannel& channel, int32_t count)
{
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    // Finite repeats are not offered: 3 gives unsupported, while -5 is simply invalid.
    if (count != -1 && count != 0)
        return count < -1 ? HOST_FMOD_ERR_INVALID_PARAM : HOST_FMOD_ERR_UNSUPPORTED;
    slot->loopCount = count;
    // A playing channel only changes its looping; a paused one takes it at
    // its start.
    if (slot->voice != nullptr && slot->started && !slot->paused)
        HostAudioVoicePlay(slot->voice, count != 0);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelSetFrequency(const HostFmodChannel& channel, float frequency)
{
    // std::clamp would let NaN through to lround, so it is refused first. Infinities are accepted
    // and end up at a limit.
    if (std::isnan(frequency))
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    // A request of 50 becomes 100, and channelGetFrequency then reports 100. The slot keeps the
    // fraction, while the voice gets the nearest whole rate.
    slot->frequency = std::clamp(frequency, static_cast<float>(kMinFrequency), static_cast<float>(kMaxFrequency));
    if (slot->voice != nullptr)
        HostAudioVoiceSetRate(slot->voice, static_cast<uint32_t>(std::lround(slot->frequency)));
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelGetFrequency(const HostFmodChannel& channel, float* frequency)
{
    if (frequency == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    *frequency = slot->frequency;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelSetPan(const HostFmodChannel& channel, float pan)
{
    if (std::isnan(pan))
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    // The clamped pan is kept in the slot and the gains are worked out again from it and the
    // present volume.
    slot->pan = std::clamp(pan, -1.0f, 1.0f);
    ApplyGains(slot);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelSetVolume(const HostFmodChannel& channel, float volume)
{
    if (std::isnan(volume))
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    // A volume of 1.5 is stored and read back as 1.0; there is no amplification above full level.
    slot->volume = std::clamp(volume, 0.0f, 1.0f);
    ApplyGains(slot);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelGetVolume(const HostFmodChannel& channel, float* volume)
{
    if (volume == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    *volume = slot->volume;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelSetPaused(const HostFmodChannel& channel, bool paused)
{
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    // An ended channel has nothing to pause, and repeating the present state must not stop or play
    // the voice again. Both return OK.
    if (slot->voice == nullptr || slot->paused == paused)
        return HOST_FMOD_OK;
    slot->paused = paused;
    if (paused) {
        if (slot->started)
            HostAudioVoiceStop(slot->voice);
    } else if (!slot->started) {
        // A channel made paused by playSound starts here, which also commits the 3-D values set
        // while it waited.
        Start(slot);
    } else {
        // A resume passes the loop setting again, which is how a loop count changed during the
        // pause takes effect.
        HostAudioVoicePlay(slot->voice, slot->loopCount != 0);
    }
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelGetPaused(const HostFmodChannel& channel, bool* paused)
{
    if (paused == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    *paused = slot->paused;
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelSet3DAttributes(const HostFmodChannel& channel, const HostFmodVector* position,
                                                       const HostFmodVector*)
{
    if (position != nullptr && !Finite(position))
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    if ((slot->sound->mode_ & HOST_FMOD_3D) == 0)
        return HOST_FMOD_ERR_NEEDS3D;
    // A null position leaves the channel where it is; velocity is not used.
    if (slot->voice == nullptr || position == nullptr)
        return HOST_FMOD_OK;
    HostAudio3dVoice values {};
    values.position[0] = position->x;
    values.position[1] = position->y;
    values.position[2] = position->z;
    // Takes effect at the next update(), or in Start if the channel has not been started yet.
    HostAudioVoiceSet3d(slot->voice, &values, HOST_AUDIO_3D_POSITION, true);
    return HOST_FMOD_OK;
}

HostFmodResult CHostFmodSystem::channelSet3DMinMaxDistance(const HostFmodChannel& channel, float minDistance,
                                                           float maxDistance)
{
    // The minimum must be above zero; a maximum equal to it is allowed.
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance <= 0.0f || maxDistance < minDistance)
        return HOST_FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = Find(channel);
    if (slot == nullptr)
        return HOST_FMOD_ERR_INVALID_HANDLE;
    if ((slot->sound->mode_ & HOST_FMOD_3D) == 0)
        return HOST_FMOD_ERR_NEEDS3D;
    if (slot->voice == nullptr)
        return HOST_FMOD_OK;
    HostAudio3dVoice values {};
    values.minDistance = minDistance;
    values.maxDistance = maxDistance;
    // The mask names only the two distances, so the zeroed position in values does not move the
    // channel.
    HostAudioVoiceSet3d(slot->voice, &values, HOST_AUDIO_3D_MIN_DISTANCE | HOST_AUDIO_3D_MAX_DISTANCE, true);
    return HOST_FMOD_OK;
}

}  // namespace

// ---- Handles ------------------------------------------------------------------------------

#define HOST_FMOD_CHANNEL_CALL(call) (system != nullptr ? system->call : HOST_FMOD_ERR_INVALID_HANDLE)

HostFmodResult HostFmodChannel::getPosition(uint32_t* position, uint32_t unit) const
{
    // A handle without a system never reaches channelGetPosition, which would have cleared the
    // output, so it is cleared here to give callers the same result.
    if (system == nullptr && position != nullptr)
        *position = 0;
    return HOST_FMOD_CHANNEL_CALL(channelGetPosition(*this, position, unit));
}

HostFmodResult HostFmodChannel::isPlaying(bool* playing) const
{
    // Lets a loop that tests only the bool, and not the result, end for an empty handle too.
    if (system == nullptr && playing != nullptr)
        *playing = false;
    return HOST_FMOD_CHANNEL_CALL(channelIsPlaying(*this, playing));
}

// As with the other forwards, the handle passes itself along and the system checks its generation;
// an empty handle gets the invalid handle error. The handle itself is not changed by a stop.
HostFmodResult HostFmodChannel::stop() const
{
    return HOST_FMOD_CHANNEL_CALL(channelStop(*this));
}

HostFmodResult HostFmodChannel::setLoopCount(int32_t count) const
{
    return HOST_FMOD_CHANNEL_CALL(channelSetLoopCount(*this, count));
}

HostFmodResult HostFmodChannel::setFrequency(float frequency) const
{
    return HOST_FMOD_CHANNEL_CALL(channelSetFrequency(*this, frequency));
}

// Without a system the output is left as it was, unlike in getPosition and isPlaying, so check the
// result before using it.
HostFmodResult HostFmodChannel::getFrequency(float* frequency) const
{
    return HOST_FMOD_CHANNEL_CALL(channelGetFrequency(*this, frequency));
}

HostFmodResult HostFmodChannel::setPan(float pan) const
{
    return HOST_FMOD_CHANNEL_CALL(channelSetPan(*this, pan));
}

HostFmodResult HostFmodChannel::setVolume(float volume) const
{
    return HOST_FMOD_CHANNEL_CALL(channelSetVolume(*this, volume));
}

HostFmodResult HostFmodChannel::getVolume(float* volume) const
{
    return HOST_FMOD_CHANNEL_CALL(channelGetVolume(*this, volume));
}

HostFmodResult HostFmodChannel::setPaused(bool paused) const
{
    return HOST_FMOD_CHANNEL_CALL(channelSetPaused(*this, paused));
}

HostFmodResult HostFmodChannel::getPaused(bool* paused) const
{
    return HOST_FMOD_CHANNEL_CALL(channelGetPaused(*this, paused));
}

// Velocity is passed along for the interface's sake; channelSet3DAttributes does not read it.
HostFmodResult HostFmodChannel::set3DAttributes(const HostFmodVector* position, const HostFmodVector* velocity) const
{
    return HOST_FMOD_CHANNEL_CALL(channelSet3DAttributes(*this, position, velocity));
}

HostFmodResult HostFmodChannel::set3DMinMaxDistance(float minDistance, float maxDistance) const
{
    return HOST_FMOD_CHANNEL_CALL(channelSet3DMinMaxDistance(*this, minDistance, maxDistance));
}

// ---- Creation -----------------------------------------------------------------------------

HostFmodResult HostFmodSystemCreate(IHostFmodSystem** system)
{
    if (system == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    // A factory replaces the built-in system completely, and its result goes straight back to the
    // caller.
    if (g_factory != nullptr)
        return g_factory(system);
    *system = new CHostFmodSystem;
    return HOST_FMOD_OK;
}

// Affects only systems created afterwards; null brings back the built-in one.
void HostFmodSetFactory(HostFmodFactory factory)
{
    g_factory = factory;
}
