// FakeHostFmod: records the calls, answers from its configuration, keeps
// sound bytes and channel states; see the header for the call lines.
#include "Host/Audio/Fake/FakeHostFmod.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The fake that FakeHostFmodFactory forwards to. The factory is a plain function with no object
// argument, so it finds its fake through this pointer, which is null while no fake is installed.
FakeHostFmod* g_installed = nullptr;

// The attribute lets the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it after the parameter list of a definition.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...)
{
    // One formatted piece holds at most 511 characters plus the terminator; vsnprintf cuts off the
    // rest.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Returns a string by value, so a caller that hands it to %s must take c_str() within the same
// full expression, while the temporary still lives.
std::string Vector(const HostFmodVector* v)
{
    return v == nullptr ? "null" : Text("(%g, %g, %g)", v->x, v->y, v->z);
}

}  // namespace

// One channel of the pool that init makes. A channel handle names a slot index and a generation,
// and it is valid only while the slot is in use and the generations match; this is how a handle to
// a stopped or replaced channel goes stale.
struct FakeHostFmod::Slot {
    bool used = false;
    // Rises by one when a play takes the slot and again when the channel is stopped. On a fresh
    // slot the first play is channel0.1; stopping it moves the count to 2, so the next play there
    // is channel0.3.
    uint32_t generation = 0;
    uint32_t sound = 0;
    // The value of plays_ when this slot was last started, so the smallest order belongs to the
    // oldest play. playSound uses it to pick a channel to replace.
    uint64_t order = 0;
    ChannelState state;
};

// A sound stays in the owner's sounds_ after its release, with only the flag set and the bytes
// dropped, so a pointer the caller still holds refers to a live object and its calls can still be
// recorded. It has no lock of its own: its methods take the owner's.
class FakeHostFmod::Sound final : public IHostFmodSound {
public:
    FakeHostFmod* owner = nullptr;
    uint32_t number = 0;
    uint32_t mode = 0;
    bool released = false;
    std::vector<uint8_t> bytes;
    // A region handed out by lock(). The memory is one block: first the bytes from offset to at
    // most the end of the sound, then the bytes that wrapped round to its start.
    struct Lock {
        uint32_t offset;
        uint32_t first;
        uint32_t second;
        std::unique_ptr<uint8_t[]> memory;
    };
    std::vector<Lock> locks;

    // Hands out a copy of the region, so what the caller writes reaches the sound only through
    // unlock(). A region past the end wraps: with 100 bytes, lock(80, 50) gives 20 bytes from
    // offset 80 and 30 bytes from offset 0.
    HostFmodResult lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                        uint32_t* len2) override
    {
        std::lock_guard<std::recursive_mutex> guard(owner->lock_);
        const std::string name = Text("sound%u.", number);
        const HostFmodResult failed = owner->Record("lock", name + Text("lock(%u, %u)", offset, length));
        if (failed != HOST_FMOD_OK)
            return failed;
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        // The offset test also refuses an empty sound. Limiting the length to the size keeps the
        // wrapped part from running into the first: it can never be longer than offset.
        if (released || ptr1 == nullptr || len1 == nullptr || offset >= size || length == 0 || length > size)
            return HOST_FMOD_ERR_INVALID_PARAM;
        Lock made {offset, std::min(length, size - offset), 0, std::make_unique<uint8_t[]>(length)};
        made.second = length - made.first;
        // A wrapped region needs both outputs for its second part. Nothing has been stored or
        // written out yet, so the block is simply freed on this return.
        if (made.second > 0 && (ptr2 == nullptr || len2 == nullptr))
            return HOST_FMOD_ERR_INVALID_PARAM;
        std::memcpy(made.memory.get(), bytes.data() + offset, made.first);
        std::memcpy(made.memory.get() + made.first, bytes.data(), made.second);
        *ptr1 = made.memory.get();
        *len1 = made.first;
        // Without a wrap the second pointer becomes null. A caller that passes it back to unlock()
        // thereby skips the second copy.
        if (ptr2 != nullptr)
            *ptr2 = made.second > 0 ? made.memory.get() + made.first : nullptr;
        if (len2 != nullptr)
            *len2 = made.second;
        // Moving the entry moves ownership of the block but not the block itself, so the pointers
        // given out above stay valid, also when the vector grows later.
        locks.push_back(std::move(made));
        return HOST_FMOD_OK;
    }

    // Finds the region by ptr1, which must be the exact pointer lock() gave; an unknown or already
    // unlocked one is refused. ptr2 is only tested for null, as the second part is read from the
    // fake's own block.
    HostFmodResult unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override
    {
        std::lock_guard<std::recursive_mutex> guard(owner->lock_);
        const HostFmodResult failed = owner->Record("unlock", Text("sound%u.unlock(%u, %u)", number, len1, len2));
        if (failed != HOST_FMOD_OK)
            return failed;
        auto it = std::find_if(locks.begin(), locks.end(), [ptr1](const Lock& l) { return l.memory.get() == ptr1; });
        if (it == locks.end())
            return HOST_FMOD_ERR_INVALID_PARAM;
        // The caller's lengths say how much to commit and are capped at what was locked. For the
        // 20 + 30 region at offset 80, unlock(10, 0) writes back 10 bytes at 80 and drops the
        // other changes.
        std::memcpy(bytes.data() + it->offset, it->memory.get(), std::min(len1, it->first));
        if (ptr2 != nullptr)
            std::memcpy(bytes.data(), it->memory.get() + it->first, std::min(len2, it->second));
        locks.erase(it);
        return HOST_FMOD_OK;
    }

    HostFmodResult release() override
    {
        std::lock_guard<std::recursive_mutex> guard(owner->lock_);
        // The system's release() is recorded under the same method name, so a failure scripted for
        // "release" hits whichever of the two is called first.
        const HostFmodResult failed = owner->Record("release", Text("sound%u.release()", number));
        if (failed != HOST_FMOD_OK)
            return failed;
        if (released)
            return HOST_FMOD_ERR_INVALID_PARAM;
        released = true;
        bytes.clear();
        // Open regions go together with the bytes, so a late unlock() finds no entry and cannot
        // write into the emptied vector.
        locks.clear();
        // Channels playing this sound end with it. Raising the generation makes their handles
        // stale, so later calls on them return HOST_FMOD_ERR_INVALID_HANDLE.
        for (Slot& slot : owner->slots_) {
            if (slot.used && slot.sound == number) {
                slot.used = false;
                ++slot.generation;
            }
        }
        return HOST_FMOD_OK;
    }
};

// Declared a friend in the class so that it can reach the private Create(). Install() sets
// g_installed before it registers this function.
HostFmodResult FakeHostFmodFactory(IHostFmodSystem** system)
{
    return g_installed->Create(system);
}

FakeHostFmod::FakeHostFmod()
{
    // Only the name is given; the other fields take the defaults of Driver.
    drivers.push_back({"Primary Sound Driver"});
    drivers.push_back({"OpenAL Soft"});
}

FakeHostFmod::~FakeHostFmod()
{
    // A fake that was replaced by a later Install() must not unregister its successor, so only the
    // installed one cleans up.
    if (g_installed == this)
        Uninstall();
}

void FakeHostFmod::Install()
{
    g_installed = this;
    HostFmodSetFactory(FakeHostFmodFactory);
}

void FakeHostFmod::Uninstall()
{
    if (g_installed == this) {
        g_installed = nullptr;
        HostFmodSetFactory(nullptr);
    }
}

// The system handed out is the fake itself, so each creation yields the same object. Sounds,
// settings and recorded calls carry over from an earlier system; only the initialized flag is
// reset.
HostFmodResult FakeHostFmod::Create(IHostFmodSystem** system)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("System_Create", "System_Create()");
    if (failed != HOST_FMOD_OK)
        return failed;
    initialized_ = false;
    *system = this;
    return HOST_FMOD_OK;
}

// ---- Test interface -----------------------------------------------------------------------

void FakeHostFmod::FailNext(const std::string& method, HostFmodResult result, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Scripts are kept in the order given, and Record() takes the first one that matches. Two
    // scripts for one method are therefore used up one after the other.
    failures_.push_back({method, result, count});
}

// Each recorded call passes through here, with lock_ already held by the caller. A matching script
// is used up by one, the line is logged with the failure, and the code is returned; the caller
// must then return it before changing any state. After FailNext("init", r, 2), two init calls
// return r and the third goes through.
HostFmodResult FakeHostFmod::Record(const std::string& method, const std::string& line)
{
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->method != method)
            continue;
        // Copied out first, because the erase below invalidates the iterator.
        const HostFmodResult result = it->result;
        if (--it->count == 0)
            failures_.erase(it);
        calls_.push_back(line + Text(" failed %d", static_cast<int>(result)));
        return result;
    }
    calls_.push_back(line);
    return HOST_FMOD_OK;
}

std::vector<std::string> FakeHostFmod::Calls() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return calls_;
}

std::vector<std::string> FakeHostFmod::Methods() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<std::string> methods;
    for (const std::string& call : calls_) {
        // The arguments are cut off before the search for the last dot, since they can contain
        // dots themselves: "channel0.1.setVolume(0.5)" becomes "channel0.1.setVolume" and then
        // "setVolume". A system call has no dot and keeps its whole name.
        std::string name = call.substr(0, call.find('('));
        const size_t dot = name.rfind('.');
        methods.push_back(dot == std::string::npos ? name : name.substr(dot + 1));
    }
    return methods;
}

void FakeHostFmod::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    calls_.clear();
}

int32_t FakeHostFmod::SoftwareChannels() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return softwareChannels_;
}

HostFmodSpeakerMode FakeHostFmod::SpeakerMode() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return speakerMode_;
}

bool FakeHostFmod::SpeakerModeSet() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return speakerModeSet_;
}

uint32_t FakeHostFmod::DspBufferLength() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return dspLength_;
}

int32_t FakeHostFmod::DspBufferCount() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return dspCount_;
}

int32_t FakeHostFmod::Output() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return output_;
}

bool FakeHostFmod::Initialized() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return initialized_;
}

uint32_t FakeHostFmod::LiveSounds() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Released sounds remain in the list, so its size would count too many.
    return static_cast<uint32_t>(
        std::count_if(sounds_.begin(), sounds_.end(), [](const std::unique_ptr<Sound>& s) { return !s->released; }));
}

// Sound numbers start at 1 and index the list at number - 1. An unknown number gives an empty
// vector, as a released sound does. Writes into a region that is still locked do not show here
// until its unlock().
std::vector<uint8_t> FakeHostFmod::SoundBytes(uint32_t sound) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (sound == 0 || sound > sounds_.size())
        return {};
    return sounds_[sound - 1]->bytes;
}

uint32_t FakeHostFmod::SoundMode(uint32_t sound) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (sound == 0 || sound > sounds_.size())
        return 0;
    // The mode, unlike the bytes, survives the release of the sound.
    return sounds_[sound - 1]->mode;
}

FakeHostFmod::ChannelState FakeHostFmod::Channel(const HostFmodChannel& channel) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const Slot* slot = Find(channel);
    if (slot == nullptr)
        return {};
    // The slot's own state never has exists and sound filled in; they are set on this copy. A
    // channel ended by EndChannel() still exists, with playing false.
    ChannelState state = slot->state;
    state.exists = true;
    state.sound = slot->sound;
    return state;
}

void FakeHostFmod::SetPosition(const HostFmodChannel& channel, uint32_t bytes)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A stale handle is ignored silently. This and EndChannel() are test controls and leave no
    // call line.
    if (Slot* slot = Find(channel))
        slot->state.position = bytes;
}

void FakeHostFmod::EndChannel(const HostFmodChannel& channel)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The slot stays in use and keeps its generation, so the handle remains valid and isPlaying
    // can answer false, whereas channelStop() makes the handle stale. The slot is now free for the
    // next playSound that lets the fake choose.
    if (Slot* slot = Find(channel)) {
        slot->state.playing = false;
        slot->state.position = 0;
    }
}

// ---- System -------------------------------------------------------------------------------

HostFmodResult FakeHostFmod::release()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("release", "release()");
    if (failed != HOST_FMOD_OK)
        return failed;
    // Ends the channels but not the sounds: LiveSounds() still counts those the caller has not
    // released.
    for (Slot& slot : slots_) {
        if (slot.used) {
            slot.used = false;
            ++slot.generation;
        }
    }
    initialized_ = false;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::getNumDrivers(int32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("getNumDrivers", "getNumDrivers()");
    if (failed != HOST_FMOD_OK)
        return failed;
    // Arguments are checked after recording, so a bad call still appears in the log and still uses
    // up a scripted failure.
    if (count == nullptr)
        return HOST_FMOD_ERR_INVALID_PARAM;
    *count = static_cast<int32_t>(drivers.size());
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::getDriverInfo(int32_t id, char* name, int32_t nameLength)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("getDriverInfo", Text("getDriverInfo(%d)", id));
    if (failed != HOST_FMOD_OK)
        return failed;
    // The sign is tested before the cast, which would turn a negative id into a huge index.
    if (id < 0 || static_cast<size_t>(id) >= drivers.size() || name == nullptr || nameLength <= 0)
        return HOST_FMOD_ERR_INVALID_PARAM;
    // Cuts a long name to fit and always terminates it: with a nameLength of 8, "Primary Sound
    // Driver" comes back as "Primary".
    std::snprintf(name, static_cast<size_t>(nameLength), "%s", drivers[static_cast<size_t>(id)].name.c_str());
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                                           HostFmodSpeakerMode* speakerMode)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("getDriverCaps", Text("getDriverCaps(%d)", id));
    if (failed != HOST_FMOD_OK)
        return failed;
    if (id < 0 || static_cast<size_t>(id) >= drivers.size())
        return HOST_FMOD_ERR_INVALID_PARAM;
    const Driver& d = drivers[static_cast<size_t>(id)];
    // Each output is optional; a null one is skipped.
    if (caps != nullptr)
        *caps = d.caps;
    if (minFrequency != nullptr)
        *minFrequency = d.minFrequency;
    if (maxFrequency != nullptr)
        *maxFrequency = d.maxFrequency;
    if (speakerMode != nullptr)
        *speakerMode = d.speakerMode;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::setSoftwareChannels(int32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("setSoftwareChannels", Text("setSoftwareChannels(%d)", count));
    if (failed != HOST_FMOD_OK)
        return failed;
    // Stored for the test to read and nothing more. The number of channels that can play comes
    // from init's maxChannels.
    softwareChannels_ = count;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::setSpeakerMode(HostFmodSpeakerMode mode)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("setSpeakerMode", Text("setSpeakerMode(%d)", static_cast<int>(mode)));
    if (failed != HOST_FMOD_OK)
        return failed;
    speakerMode_ = mode;
    // Tells an explicit choice of stereo apart from the stereo default.
    speakerModeSet_ = true;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::setDSPBufferSize(uint32_t length, int32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("setDSPBufferSize", Text("setDSPBufferSize(%u, %d)", length, count));
    if (failed != HOST_FMOD_OK)
        return failed;
    dspLength_ = length;
    dspCount_ = count;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::setOutput(int32_t output)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("setOutput", Text("setOutput(%d)", output));
    if (failed != HOST_FMOD_OK)
        return failed;
    output_ = output;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::init(int32_t maxChannels, uint32_t flags, void*)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // %#x prints zero as plain "0", without the 0x prefix, so expected lines must read init(128,
    // 0).
    const HostFmodResult failed = Record("init", Text("init(%d, %#x)", maxChannels, flags));
    if (failed != HOST_FMOD_OK)
        return failed;
    if (maxChannels <= 0)
        return HOST_FMOD_ERR_INVALID_PARAM;
    // Builds a new pool, dropping the channels of an earlier init. Generations restart at 0, so
    // the first play on slot 0 is channel0.1 again.
    slots_.assign(static_cast<size_t>(maxChannels), Slot {});
    initialized_ = true;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::getHardwareChannels(int32_t* num2d, int32_t* num3d, int32_t* total)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HostFmodResult failed = Record("getHardwareChannels", "getHardwareChannels()");
    if (failed != HOST_FMOD_OK)
        return failed;
    if (num2d != nullptr)
        *num2d = hardware2d;
    if (num3d != nullptr)
        *num3d = hardware3d;
    if (total != nullptr)
        *total = hardwareTotal;
    return HOST_FMOD_OK;
}

HostFmodResult FakeHostFmod::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The values are kept in the call line alone; a test checks them there.
    return Record("set3DSettings", Text("set3DSettings(%g, %g, %g)", dopplerScale, distanceFactor, rolloffScale));
}

HostFmodResult FakeHostFmod::update()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return Record("update", "update()");
}

HostFmodResult FakeHostFmod::set3DListenerAttributes(int32_t listener, const HostFmodVector* position,
                                                     const HostFmodVector* velocity, const HostFmodVector* forward,
                                                     const HostFmodVector* up)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return Record("set3DListenerAttributes",
                  Text("set3DListenerAttributes(%d, %s, %s, %s, %s)", listener, Vector(position).c_str(),
                       Vector(velocity).c_str(), Vector(forward).c_str(), Vector(up).c_str()));
}

HostFmodResult FakeHostFmod::createSound(const void* data, uint32_t mode, const HostFmodCreateSoundExInfo* exinfo,
                                         IHostFmodSound** sound)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string line = Text("createSound(mode=%#x", mode);
    if (exinfo != nullptr)
        line += Text(", length=%u, channels=%d, rate=%d, format=%u", exinfo->length, exinfo->channels,
                     exinfo->defaultFrequency, exinfo->format);
    line += Text(", data=%s)", data != nullptr ? "yes" : "no");
    // A bad call is logged without "-> soundN", as no sound results. A scripted failure takes
    // precedence over the parameter error.
    if (sound == nullptr || exinfo == nullptr || data == nullptr) {
        const HostFmodResult failed = Record("createSound", line);
        return failed != HOST_FMOD_OK ? failed : HOST_FMOD_ERR_INVALID_PARAM;
    }
    // Sounds are never removed from the list, so size + 1 is a fresh number and sound N stays at
    // index N - 1. A scripted failure logs the number without using it, so the next sound gets the
    // same one.
    const uint32_t number = static_cast<uint32_t>(sounds_.size() + 1);
    const HostFmodResult failed = Record("createSound", line + Text(" -> sound%u", number));
    if (failed != HOST_FMOD_OK)
        return failed;
    auto made = std::make_unique<Sound>();
    made->owner = this;
    made->number = number;
    made->mode = mode;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Takes a copy, so the caller may free its data afterwards. The data must hold at least
    // exinfo->length bytes.
    made->bytes.assign(bytes, bytes + exinfo->length);
    *sound = made.get();
    sounds_.push_back(std::move(made));
    return HOST_FMOD_OK;
}

// Picks a slot, logs the handle it is going to give, and only then changes the slot. An id within
// the pool takes exactly that slot, even if it is playing; another id, such as -1, lets the fake
// choose.
HostFmodResult FakeHostFmod::playSound(int32_t channelId, IHostFmodSound* sound, bool paused, HostFmodChannel* channel)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The sound must come from a fake's createSound, as the cast is unchecked. Null stays null and
    // is refused below.
    Sound* own = static_cast<Sound*>(sound);
    const uint32_t number = own != nullptr ? own->number : 0;
    std::string line = Text("playSound(%d, sound%u, %s)", channelId, number, paused ? "paused" : "playing");
    // The pool is empty until init has succeeded, so playing before that is an error.
    if (own == nullptr || own->released || channel == nullptr || slots_.empty()) {
        const HostFmodResult failed = Record("playSound", line);
        return failed != HOST_FMOD_OK ? failed : HOST_FMOD_ERR_INVALID_PARAM;
    }
    Slot* chosen = nullptr;
    if (channelId >= 0 && static_cast<size_t>(channelId) < slots_.size()) {
        chosen = &slots_[static_cast<size_t>(channelId)];
    } else {
        for (Slot& slot : slots_) {
            // A channel that was ended counts as free though it is still in use. A paused one does
            // not, because its playing flag stays true.
            if (!slot.used || !slot.state.playing) {
                chosen = &slot;
                break;
            }
        }
        if (chosen == nullptr) {
            // With each slot playing, the oldest play gives way: with orders 4, 2 and 3, slot 1 is
            // taken.
            chosen = &slots_[0];
            for (Slot& slot : slots_) {
                if (slot.order < chosen->order)
                    chosen = &slot;
            }
        }
    }
    const uint32_t index = static_cast<uint32_t>(chosen - slots_.data());
    // Worked out ahead for the call line but stored only after Record() succeeds, so a scripted
    // failure leaves the channel that would have been replaced untouched.
    const uint32_t generation = chosen->generation + 1;
    const HostFmodResult failed = Record("playSound", line + Text(" -> channel%u.%u", index, generation));
    if (failed != HOST_FMOD_OK)
        return failed;
    chosen->used = true;
    chosen->generation = generation;
    chosen->sound = number;
    chosen->order = ++plays_;
    // Nothing carries over from the slot's previous sound: volume is back at 1 and pan at 0.
    // Frequency starts at 0, not at the sound's rate, until channelSetFrequency sets it.
    chosen->state = ChannelState {};
    chosen->state.playing = true;
    chosen->state.paused = paused;
    // In FMOD a loop count of -1 means endless looping. channelSetLoopCount can replace this
    // starting value.
    chosen->state.loopCount = (own->mode & HOST_FMOD_LOOP_NORMAL) ? -1 : 0;
    channel->system = this;
    channel->slot = index;
    channel->generation = generation;
    return HOST_FMOD_OK;
}

// ---- Channels -----------------------------------------------------------------------------

const FakeHostFmod::Slot* FakeHostFmod::Find(const HostFmodChannel& channel) const
{
    // The bounds test matters for a handle from before an init with fewer channels, whose index
    // may lie outside the new pool.
    if (channel.system != this || channel.slot >= slots_.size())
        return nullptr;
    const Slot& slot = slots_[channel.slot];
    return slot.used && slot.generation == channel.generation ? &slot : nullptr;
}

FakeHostFmod::Slot* FakeHostFmod::Find(const HostFmodChannel& channel)
{
    // Reuses the const lookup. Casting the const away is valid because this object is not const
    // here.
    return const_cast<Slot*>(static_cast<const FakeHostFmod*>(this)->Find(channel));
}

std::string FakeHostFmod::Name(const HostFmodChannel& channel) const
{
    // Built from the handle and not from the slot, so a call on a stale handle is logged under the
    // name the caller used.
    return Text("channel%u.%u.", channel.slot, channel.generation);
}

// Common path of the channel methods, called with lock_ held. The call is recorded first, then a
// scripted failure is returned, and only then is the handle checked, so stale calls show in the
// log as well. When the result is HOST_FMOD_OK, *slot is not null and the caller may use it
// unchecked.
HostFmodResult FakeHostFmod::ChannelCall(const HostFmodChannel& channel, const char* method,
                                         const std::string& arguments, Slot** slot)
{
    const HostFmodResult failed = Record(method, Name(channel) + method + "(" + arguments + ")");
    if (failed != HOST_FMOD_OK)
        return failed;
    *slot = Find(channel);
    return *slot != nullptr ? HOST_FMOD_OK : HOST_FMOD_ERR_INVALID_HANDLE;
}

HostFmodResult FakeHostFmod::channelGetPosition(const HostFmodChannel& channel, uint32_t* position, uint32_t unit)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    // Cleared up front, so a failed call leaves 0 and not an old value. channelIsPlaying does the
    // same, while the getters for frequency, volume and pause leave the output as it was on
    // failure.
    if (position != nullptr)
        *position = 0;
    const HostFmodResult result = ChannelCall(channel, "getPosition", Text("%#x", unit), &slot);
    // The unit is only logged; the answer is the number SetPosition() stored, whichever unit is
    // asked for.
    if (result == HOST_FMOD_OK && position != nullptr)
        *position = slot->state.position;
    return result;
}

HostFmodResult FakeHostFmod::channelIsPlaying(const HostFmodChannel& channel, bool* playing)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    if (playing != nullptr)
        *playing = false;
    const HostFmodResult result = ChannelCall(channel, "isPlaying", "", &slot);
    // Stays true for a paused channel; only EndChannel() turns it false while the handle is valid.
    if (result == HOST_FMOD_OK && playing != nullptr)
        *playing = slot->state.playing;
    return result;
}

HostFmodResult FakeHostFmod::channelStop(const HostFmodChannel& channel)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "stop", "", &slot);
    if (result == HOST_FMOD_OK) {
        slot->used = false;
        // Makes the handle stale at once: a second stop on it returns
        // HOST_FMOD_ERR_INVALID_HANDLE.
        ++slot->generation;
    }
    return result;
}

HostFmodResult FakeHostFmod::channelSetLoopCount(const HostFmodChannel& channel, int32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "setLoopCount", Text("%d", count), &slot);
    if (result == HOST_FMOD_OK)
        slot->state.loopCount = count;
    return result;
}

HostFmodResult FakeHostFmod::channelSetFrequency(const HostFmodChannel& channel, float frequency)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "setFrequency", Text("%g", frequency), &slot);
    // Stored as given, without a range check, like pan and volume below.
    if (result == HOST_FMOD_OK)
        slot->state.frequency = frequency;
    return result;
}

HostFmodResult FakeHostFmod::channelGetFrequency(const HostFmodChannel& channel, float* frequency)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "getFrequency", "", &slot);
    if (result == HOST_FMOD_OK && frequency != nullptr)
        *frequency = slot->state.frequency;
    return result;
}

HostFmodResult FakeHostFmod::channelSetPan(const HostFmodChannel& channel, float pan)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "setPan", Text("%g", pan), &slot);
    if (result == HOST_FMOD_OK)
        slot->state.pan = pan;
    return result;
}

HostFmodResult FakeHostFmod::channelSetVolume(const HostFmodChannel& channel, float volume)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "setVolume", Text("%g", volume), &slot);
    if (result == HOST_FMOD_OK)
        slot->state.volume = volume;
    return result;
}

HostFmodResult FakeHostFmod::channelGetVolume(const HostFmodChannel& channel, float* volume)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "getVolume", "", &slot);
    if (result == HOST_FMOD_OK && volume != nullptr)
        *volume = slot->state.volume;
    return result;
}

HostFmodResult FakeHostFmod::channelSetPaused(const HostFmodChannel& channel, bool paused)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "setPaused", paused ? "true" : "false", &slot);
    // Leaves the playing flag alone, so a paused channel keeps its slot.
    if (result == HOST_FMOD_OK)
        slot->state.paused = paused;
    return result;
}

HostFmodResult FakeHostFmod::channelGetPaused(const HostFmodChannel& channel, bool* paused)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(channel, "getPaused", "", &slot);
    if (result == HOST_FMOD_OK && paused != nullptr)
        *paused = slot->state.paused;
    return result;
}

HostFmodResult FakeHostFmod::channelSet3DAttributes(const HostFmodChannel& channel, const HostFmodVector* position,
                                                    const HostFmodVector* velocity)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result = ChannelCall(
        channel, "set3DAttributes", Vector(position) + ", " + Vector(velocity), &slot);
    // A null position keeps the previous one. The velocity is logged but not stored.
    if (result == HOST_FMOD_OK && position != nullptr)
        slot->state.position3d = *position;
    return result;
}

HostFmodResult FakeHostFmod::channelSet3DMinMaxDistance(const HostFmodChannel& channel, float minDistance,
                                                        float maxDistance)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Slot* slot = nullptr;
    const HostFmodResult result =
        ChannelCall(channel, "set3DMinMaxDistance", Text("%g, %g", minDistance, maxDistance), &slot);
    if (result == HOST_FMOD_OK) {
        slot->state.minDistance = minDistance;
        slot->state.maxDistance = maxDistance;
    }
    return result;
}
