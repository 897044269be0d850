/*
 * Imitates DirectSound in memory: it registers its own entry points, hands out a device and
 * buffers that play nothing, and keeps a text log of the calls that callers can read back. A
 * typical call takes the instance's lock, passes through Hook, which logs it and may apply a
 * scripted failure or fault, and only then changes state. A buffer's 3D, property and listener
 * interfaces are facets that share its reference count. Deferred positions wait until the listener
 * commits them. Install must come before the entry points are used, since they find their instance
 * through a global pointer.
 */
#include "Host/Audio/Fake/FakeHostDsound.h"

#include "Host/HostFault.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

namespace {

// The instance the registered entry points act on. They are plain functions with no instance
// argument, so this pointer is their way to the Impl.
FakeHostDsound::Impl* g_current = nullptr;
// Guards g_current. Where both locks are needed, this one is taken before the instance's own; keep
// that order, or two threads could each hold the lock the other waits for.
std::mutex g_currentLock;

// The attribute lets the compiler check arguments against the format string. It sits on a separate
// declaration because GCC does not accept it after the declarator of a definition.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...)
{
    // Longer text is cut to 511 characters, since vsnprintf stops at the buffer size and still
    // writes the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Any value other than the deferred one reads as "immediate", which matches how the setters choose
// their target.
const char* Apply(uint32_t apply) { return apply == HOST_DS3D_DEFERRED ? "deferred" : "immediate"; }

// Turns a property set id into a short name. The name is more than log text: SetVersion reads the
// version digit from it, Set looks for "listener" in it, and stored records are keyed by it. Keep
// the "eaxNN.part" shape when adding a set.
std::string SetName(const HostDsGuid& set)
{
    struct Name {
        const HostDsGuid* id;
        const char* name;
    } names[] = {
        {&HOST_DSPROPSET_EAX20_LISTENER, "eax20.listener"}, {&HOST_DSPROPSET_EAX20_BUFFER, "eax20.buffer"},
        {&HOST_DSPROPSET_EAX30_LISTENER, "eax30.listener"}, {&HOST_DSPROPSET_EAX30_BUFFER, "eax30.buffer"},
        {&HOST_DSPROPSET_EAX40_CONTEXT, "eax40.context"},   {&HOST_DSPROPSET_EAX40_FXSLOT0, "eax40.fxslot0"},
        {&HOST_DSPROPSET_EAX40_SOURCE, "eax40.source"},     {&HOST_DSPROPSET_EAX50_CONTEXT, "eax50.context"},
        {&HOST_DSPROPSET_EAX50_FXSLOT0, "eax50.fxslot0"},   {&HOST_DSPROPSET_EAX50_SOURCE, "eax50.source"},
    };
    for (const Name& n : names)
        if (*n.id == set) return n.name;
    // This name lacks the "eax" prefix, so SetVersion gives 0 and QuerySupport refuses the set.
    return "unknown";
}

// The EAX version a set belongs to (0: not an EAX set).
uint32_t SetVersion(const std::string& name)
{
    // rfind with position 0 can match only at the start, so this is a prefix test. For
    // "eax30.buffer" the character at index 3 is '3', which gives version 3.
    if (name.rfind("eax", 0) != 0) return 0;
    return uint32_t(name[3] - '0');
}

} // namespace

// The state behind one FakeHostDsound. Record, Hook and NewBuffer take no lock themselves and rely
// on the caller holding it.
struct FakeHostDsound::Impl {
    // Settings such as hardwareBuffers and eaxLevel are read through this pointer during each
    // call, so a change made between two calls affects the second.
    FakeHostDsound* owner = nullptr;
    // Recursive because locked methods call one another: EndPlay, for instance, holds it while
    // calling Buffer, which locks it again.
    std::recursive_mutex lock;
    // One line per logged call, in order. The outcome is appended to the last line, which is still
    // the right one because the lock is held for the whole call.
    std::vector<std::string> calls;
    // One scripted run of bad results: the next count calls throw when fault is set, otherwise
    // they return code.
    struct Script {
        uint32_t count;
        bool fault;
        int32_t code;
    };
    // Keyed by the bare method name, not by object. A script for "SetPosition" hits whichever
    // comes next, a buffer's 3D facet or the listener, and one for "GetCaps" hits the device or a
    // buffer.
    std::map<std::string, std::deque<Script>> scripts;
    // References to the device itself plus one for each buffer not yet fully released.
    uint32_t deviceRefs = 0;
    // Buffers with the hardware flag that still have references; CreateSoundBuffer compares it
    // with the owner's limit.
    uint32_t hardwareAlive = 0;
    ListenerState listener;
    ListenerState pendingListener;
    // Which parts of pendingListener are waiting: bit 1 for the position, bit 2 for front and top.
    uint32_t pendingListenerFields = 0;

    struct Buf;
    // The 3D side of a buffer. It lives inside its Buf and has no count of its own: AddRef and
    // Release go to the buffer.
    struct Facet3d final : IHostDs3dBuffer {
        Buf* b;
        uint32_t AddRef() override;
        uint32_t Release() override;
        int32_t SetPosition(float x, float y, float z, uint32_t apply) override;
        int32_t SetMinDistance(float d, uint32_t apply) override;
        int32_t SetMaxDistance(float d, uint32_t apply) override;
        int32_t GetPosition(float* xyz) override;
    };
    // The property set side of a buffer, holding the last bytes written per set rather than
    // interpreting them.
    struct FacetProps final : IHostDsPropertySet {
        Buf* b;
        uint32_t AddRef() override;
        uint32_t Release() override;
        int32_t Get(const HostDsGuid& set, uint32_t id, void*, uint32_t, void* data, uint32_t bytes,
                    uint32_t* returned) override;
        int32_t Set(const HostDsGuid& set, uint32_t id, void*, uint32_t, const void* data, uint32_t bytes) override;
        int32_t QuerySupport(const HostDsGuid& set, uint32_t id, uint32_t* support) override;
    };
    // The listener side, handed out by a primary buffer. Its setters write to the Impl, not the
    // buffer, so facets of several primary buffers would share one listener.
    struct FacetListener final : IHostDs3dListener {
        Buf* b;
        uint32_t AddRef() override;
        uint32_t Release() override;
        int32_t SetPosition(float x, float y, float z, uint32_t apply) override;
        int32_t SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) override;
        int32_t SetDistanceFactor(float f, uint32_t apply) override;
        int32_t SetRolloffFactor(float f, uint32_t apply) override;
        int32_t CommitDeferredSettings() override;
    };
    // A buffer and its three facets in one object. The facets point back at it, so a Buf must stay
    // at its address once NewBuffer has wired them.
    struct Buf final : IHostDsBuffer {
        Impl* impl = nullptr;
        BufferState s;
        float pending[3] {};
        bool hasPending = false;
        Facet3d f3d;
        FacetProps fprops;
        FacetListener flistener;
        std::string Name() const { return "buffer" + std::to_string(s.number); }

        uint32_t AddRef() override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            return ++s.refs;
        }
        uint32_t Release() override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            const uint32_t left = --s.refs;
            // Logged through Record rather than Hook, so a release cannot be scripted to fail.
            impl->Record(Fmt("%s.Release() -> %u", Name().c_str(), left));
            // The last release gives back the hardware slot and the device reference but keeps the
            // object in buffers, so its final state can still be read through Buffer.
            if (left == 0) {
                if (s.flags & HOST_DSBCAPS_LOCHARDWARE) --impl->hardwareAlive;
                s.playing = false;
                --impl->deviceRefs;
            }
            return left;
        }
        int32_t QueryInterface(HostDsInterface iid, void** object) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            static const char* const kNames[] = {"?", "buffer8", "3d", "listener", "props"};
            // The table is indexed by the numeric value of iid, so its order must follow
            // HostDsInterface. Values above 4 are logged as "?".
            const std::string line = Name() + ".QueryInterface(" + kNames[uint32_t(iid) <= 4 ? uint32_t(iid) : 0u] + ")";
            if (int32_t r = impl->Hook("QueryInterface", line)) return r;
            *object = nullptr;
            const bool primary = s.flags & HOST_DSBCAPS_PRIMARYBUFFER;
            switch (iid) {
            case HOST_DS_IID_BUFFER8: *object = static_cast<IHostDsBuffer*>(this); break;
            case HOST_DS_IID_3DBUFFER:
                // The 3D facet is for secondary buffers and the listener for primary ones; both
                // need the 3D control flag.
                if (primary || !(s.flags & HOST_DSBCAPS_CTRL3D)) return HOST_DSERR_NOINTERFACE;
                *object = static_cast<IHostDs3dBuffer*>(&f3d);
                break;
            case HOST_DS_IID_3DLISTENER:
                if (!primary || !(s.flags & HOST_DSBCAPS_CTRL3D)) return HOST_DSERR_NOINTERFACE;
                *object = static_cast<IHostDs3dListener*>(&flistener);
                break;
            case HOST_DS_IID_PROPERTYSET:
                // Properties need a hardware buffer as well as the owner's propertySets switch; a
                // software buffer has no such interface.
                if (!impl->owner->propertySets || !(s.flags & HOST_DSBCAPS_LOCHARDWARE)) return HOST_DSERR_NOINTERFACE;
                *object = static_cast<IHostDsPropertySet*>(&fprops);
                break;
            default: return HOST_DSERR_NOINTERFACE;
            }
            // Reached only on success, so a refused query leaves the count alone. Each interface
            // obtained needs its own Release, whichever facet it is.
            ++s.refs;
            return HOST_DS_OK;
        }
        int32_t GetCaps(HostDsBufferCaps* caps) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("GetCaps", Name() + ".GetCaps()")) return r;
            // A buffer made without the hardware flag is reported as software, so the caller sees
            // a location even if it asked for none.
            caps->flags = s.flags | ((s.flags & HOST_DSBCAPS_LOCHARDWARE) ? 0 : HOST_DSBCAPS_LOCSOFTWARE);
            caps->bufferBytes = s.bytes;
            return HOST_DS_OK;
        }
        int32_t GetFormat(HostDsWaveFormat* format) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("GetFormat", Name() + ".GetFormat()")) return r;
            *format = s.format;
            return HOST_DS_OK;
        }
        int32_t GetStatus(uint32_t* status) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("GetStatus", Name() + ".GetStatus()")) return r;
            *status = (s.playing ? HOST_DSBSTATUS_PLAYING : 0u) | (s.playing && s.looping ? HOST_DSBSTATUS_LOOPING : 0u);
            return HOST_DS_OK;
        }
        int32_t GetCurrentPosition(uint32_t* play, uint32_t* write) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("GetCurrentPosition", Name() + ".GetCurrentPosition()")) return r;
            // Both cursors report the same stored position. Play does not advance it; it moves
            // when SetCurrentPosition or a holder of the BufferState writes it.
            if (play) *play = s.position;
            if (write) *write = s.position;
            return HOST_DS_OK;
        }
        int32_t SetCurrentPosition(uint32_t position) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("SetCurrentPosition", Fmt("%s.SetCurrentPosition(%u)", Name().c_str(), position)))
                return r;
            s.position = position;
            return HOST_DS_OK;
        }
        // Gives direct pointers into the sample data, split in two when the range runs past the
        // end of the ring. With a 100-byte buffer, Lock(80, 50) yields 20 bytes at offset 80 and
        // 30 bytes at the start.
        int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                     uint32_t* secondBytes, uint32_t) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("Lock", Fmt("%s.Lock(%u, %u)", Name().c_str(), offset, bytes))) return r;
            // The offset test also keeps the subtraction below from wrapping. Locking the full
            // size is allowed at any valid offset.
            if (offset >= s.bytes || bytes == 0 || bytes > s.bytes) return HOST_DSERR_INVALIDPARAM;
            const uint32_t one = std::min(bytes, s.bytes - offset);
            *first = s.data.data() + offset;
            *firstBytes = one;
            // A range that does not wrap gives a null second pointer with a size of 0.
            if (second) *second = one < bytes ? s.data.data() : nullptr;
            if (secondBytes) *secondBytes = bytes - one;
            return HOST_DS_OK;
        }
        int32_t Unlock(void*, uint32_t firstBytes, void*, uint32_t secondBytes) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            // Nothing needs copying back, because the caller wrote straight into the sample data;
            // the sizes matter only for the log.
            return impl->Hook("Unlock", Fmt("%s.Unlock(%u, %u)", Name().c_str(), firstBytes, secondBytes));
        }
        int32_t Play(uint32_t, uint32_t, uint32_t flags) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            const bool loop = flags & HOST_DSBPLAY_LOOPING;
            if (int32_t r = impl->Hook("Play", Name() + (loop ? ".Play(looping)" : ".Play(once)"))) return r;
            // State changes only after Hook returns 0, so a scripted Play failure leaves the
            // buffer as it was. The same order holds in the other setters.
            s.playing = true;
            s.looping = loop;
            return HOST_DS_OK;
        }
        int32_t Stop() override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("Stop", Name() + ".Stop()")) return r;
            s.playing = false;
            return HOST_DS_OK;
        }
        int32_t Restore() override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            // No buffer is ever marked lost here, so a restore just logs and leaves the samples
            // untouched.
            return impl->Hook("Restore", Name() + ".Restore()");
        }
        int32_t SetFormat(const HostDsWaveFormat* f) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("SetFormat", Fmt("%s.SetFormat(%ux%ux%u, avg=%u, block=%u)", Name().c_str(),
                                                        f->channels, f->samplesPerSec, f->bitsPerSample,
                                                        f->avgBytesPerSec, f->blockAlign)))
                return r;
            s.format = *f;
            return HOST_DS_OK;
        }
        int32_t SetVolume(int32_t volume) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("SetVolume", Fmt("%s.SetVolume(%d)", Name().c_str(), volume))) return r;
            s.volume = volume;
            return HOST_DS_OK;
        }
        int32_t SetPan(int32_t pan) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("SetPan", Fmt("%s.SetPan(%d)", Name().c_str(), pan))) return r;
            s.pan = pan;
            return HOST_DS_OK;
        }
        int32_t SetFrequency(uint32_t frequency) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("SetFrequency", Fmt("%s.SetFrequency(%u)", Name().c_str(), frequency))) return r;
            s.frequency = frequency;
            return HOST_DS_OK;
        }
    };

    // The one device object, a member of the Impl. Every successful Create returns this same
    // object with another reference, and a count of 0 destroys nothing.
    struct Dev final : IHostDs {
        Impl* impl = nullptr;
        uint32_t AddRef() override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            return ++impl->deviceRefs;
        }
        uint32_t Release() override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            const uint32_t left = --impl->deviceRefs;
            impl->Record(Fmt("Release() -> %u", left));
            return left;
        }
        int32_t CreateSoundBuffer(const HostDsBufferDesc* d, IHostDsBuffer** out, void*) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            *out = nullptr;
            std::string format = d->format ? Fmt("%ux%ux%u", d->format->channels, d->format->samplesPerSec,
                                                 d->format->bitsPerSample)
                                           : "null";
            std::string alg = "default";
            // The size is tested first because the 20-byte form of the descriptor ends before the
            // 16-byte algorithm id; only the 36-byte form carries it.
            if (d->size == 36 && d->algorithm3d == HOST_DS3DALG_NO_VIRTUALIZATION) alg = "novirt";
            else if (d->size == 36 && d->algorithm3d != HOST_DS3DALG_DEFAULT) alg = "other";
            const std::string line = Fmt("CreateSoundBuffer(size=%u, flags=%#x, bytes=%u, format=%s, alg=%s)", d->size,
                                         d->flags, d->bufferBytes, format.c_str(), alg.c_str());
            // The script is consulted before the refusal rules, so a scripted code wins over a
            // refusal the arguments would cause.
            if (int32_t r = impl->Hook("CreateSoundBuffer", line)) return r;
            FakeHostDsound* o = impl->owner;
            int32_t refuse = HOST_DS_OK;
            // The first matching rule decides. Bad sizes and bad flag combinations give an invalid
            // parameter; the hardware limit comes last. With hardwareBuffers at 2 and two alive, a
            // third hardware request gets the allocated error until one is fully released.
            if (d->size != 20 && (d->size != 36 || !o->accept36)) refuse = HOST_DSERR_INVALIDPARAM;
            else if (d->size == 36 && !(d->flags & HOST_DSBCAPS_CTRL3D) && d->algorithm3d != HOST_DS3DALG_DEFAULT)
                refuse = HOST_DSERR_INVALIDPARAM;
            else if ((d->flags & HOST_DSBCAPS_PRIMARYBUFFER) && (d->flags & HOST_DSBCAPS_CTRL3D) && !o->primary3d)
                refuse = HOST_DSERR_INVALIDPARAM;
            else if ((d->flags & HOST_DSBCAPS_LOCHARDWARE) && impl->hardwareAlive >= o->hardwareBuffers)
                refuse = HOST_DSERR_ALLOCATED;
            if (refuse) {
                // Completes the line Hook has just added, so the log shows the request and its
                // outcome together.
                impl->calls.back() += Fmt(" refused %#x", uint32_t(refuse));
                return refuse;
            }
            Buf* b = impl->NewBuffer(d->flags, d->format, d->bufferBytes);
            impl->calls.back() += " -> " + b->Name();
            *out = b;
            return HOST_DS_OK;
        }
        int32_t DuplicateSoundBuffer(IHostDsBuffer* original, IHostDsBuffer** out) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            // The original must be a buffer made by this class, as the cast does not check it.
            auto* src = static_cast<Buf*>(original);
            *out = nullptr;
            if (int32_t r = impl->Hook("DuplicateSoundBuffer", "DuplicateSoundBuffer(" + src->Name() + ")")) return r;
            Buf* b = impl->NewBuffer(src->s.flags, &src->s.format, src->s.bytes);
            // The samples are copied, not shared, so later writes to one buffer do not show in the
            // other.
            b->s.data = src->s.data;
            impl->calls.back() += " -> " + b->Name();
            *out = b;
            return HOST_DS_OK;
        }
        int32_t GetCaps(HostDsCaps* caps) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("GetCaps", "GetCaps()")) return r;
            // The caller's structure size is kept across the clearing; every field not set below
            // reads 0.
            const uint32_t size = caps->size;
            std::memset(caps, 0, sizeof *caps);
            caps->size = size;
            caps->maxHw3dAllBuffers = caps->maxHwMixingAllBuffers = impl->owner->hardwareBuffers;
            return HOST_DS_OK;
        }
        int32_t SetCooperativeLevel(void*, uint32_t level) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("SetCooperativeLevel", Fmt("SetCooperativeLevel(%u)", level))) return r;
            // Only the priority level can be refused, and only when the owner does not grant it;
            // other levels succeed unless scripted.
            if (level == HOST_DSSCL_PRIORITY && !impl->owner->grantPriority) {
                impl->calls.back() += " refused";
                return HOST_DSERR_GENERIC;
            }
            return HOST_DS_OK;
        }
        int32_t GetSpeakerConfig(uint32_t* config) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("GetSpeakerConfig", "GetSpeakerConfig()")) return r;
            *config = impl->owner->speakerConfig;
            return HOST_DS_OK;
        }
        int32_t SetSpeakerConfig(uint32_t config) override
        {
            std::lock_guard<std::recursive_mutex> hold(impl->lock);
            if (int32_t r = impl->Hook("SetSpeakerConfig", Fmt("SetSpeakerConfig(%u)", config))) return r;
            // Written back to the owner's public setting, so GetSpeakerConfig returns it from then
            // on.
            impl->owner->speakerConfig = config;
            return HOST_DS_OK;
        }
    } device;

    // Holds every buffer ever made; nothing is removed, so number minus one stays a valid index.
    // The unique_ptr keeps each Buf at a fixed address while the vector grows, which handed-out
    // interface pointers depend on.
    std::vector<std::unique_ptr<Buf>> buffers;

    // Makes a silent buffer with one reference, owned by the caller. Limits are not tested here;
    // CreateSoundBuffer does that beforehand.
    Buf* NewBuffer(uint32_t flags, const HostDsWaveFormat* format, uint32_t bytes)
    {
        auto b = std::make_unique<Buf>();
        b->impl = this;
        // Facet methods reach the lock and the state through this back pointer, so it must be set
        // before any facet is handed out.
        b->f3d.b = b->fprops.b = b->flistener.b = b.get();
        // Numbers start at 1: the size is read before the push, so the first buffer is "buffer1"
        // at index 0.
        b->s.number = uint32_t(buffers.size() + 1);
        b->s.refs = 1;
        b->s.flags = flags;
        b->s.bytes = bytes;
        if (format) b->s.format = *format;
        b->s.data.assign(bytes, 0);
        if (flags & HOST_DSBCAPS_LOCHARDWARE) ++hardwareAlive;
        ++deviceRefs;   // a buffer holds its device
        buffers.push_back(std::move(b));
        return buffers.back().get();
    }

    void Record(const std::string& line) { calls.push_back(line); }
    // Records the line and applies a scripted failure or fault: 0 to go on.
    int32_t Hook(const std::string& method, const std::string& line)
    {
        // Logged before any script is applied, so failed and faulting calls appear in the log too.
        calls.push_back(line);
        auto it = scripts.find(method);
        if (it == scripts.end() || it->second.empty()) return HOST_DS_OK;
        Script& s = it->second.front();
        // Copied because pop_front below may destroy the entry that s refers to.
        const Script now = s;
        // The count is lowered before the test, so a script needs a count of at least 1. The next
        // script for the method takes over once this one is used up.
        if (--s.count == 0) it->second.pop_front();
        if (now.fault) {
            calls.back() += " fault";
            // Unwinding releases the caller's lock guards, so the instance stays usable after a
            // fault.
            throw HostFault(method);
        }
        calls.back() += Fmt(" failed %#x", uint32_t(now.code));
        // Callers treat any nonzero value as a failure and return it, so a scripted code has to be
        // nonzero to stop the call.
        return now.code;
    }

    // The registered creation entry point; it needs an installed instance. The id affects the log
    // line only, as every id leads to the same device.
    static int32_t Create(const HostDsGuid* id, IHostDs** ds, void*)
    {
        std::lock_guard<std::mutex> hold(g_currentLock);
        Impl* impl = g_current;
        std::lock_guard<std::recursive_mutex> in(impl->lock);
        *ds = nullptr;
        if (int32_t r = impl->Hook("DirectSoundCreate8", id ? "DirectSoundCreate8(id)" : "DirectSoundCreate8(null)"))
            return r;
        ++impl->deviceRefs;
        *ds = &impl->device;
        return HOST_DS_OK;
    }
    // The device list is copied under the locks and walked after they are released, so the
    // callback can call back into the entry points. Holding g_currentLock here would deadlock such
    // a call, as that mutex is not recursive.
    static int32_t Enumerate(HostDsEnumCallback callback, void* context)
    {
        std::vector<EnumDevice> list;
        {
            std::lock_guard<std::mutex> hold(g_currentLock);
            std::lock_guard<std::recursive_mutex> in(g_current->lock);
            if (int32_t r = g_current->Hook("DirectSoundEnumerateA", "DirectSoundEnumerateA()")) return r;
            list = g_current->owner->devices;
        }
        // An entry without an id is passed with a null id. A false result from the callback ends
        // the walk, and the call still succeeds.
        for (EnumDevice& d : list)
            if (!callback(d.hasId ? &d.id : nullptr, d.description.c_str(), d.module.c_str(), context)) break;
        return HOST_DS_OK;
    }
    static int32_t GetId(const HostDsGuid* source, HostDsGuid* dest)
    {
        std::lock_guard<std::mutex> hold(g_currentLock);
        std::lock_guard<std::recursive_mutex> in(g_current->lock);
        if (int32_t r = g_current->Hook("GetDeviceID", source ? "GetDeviceID(id)" : "GetDeviceID(null)")) return r;
        *dest = HOST_DS_OUTPUT_ID;   // the default playback device
        return HOST_DS_OK;
    }
};

using Impl = FakeHostDsound::Impl;

uint32_t Impl::Facet3d::AddRef() { return b->AddRef(); }
uint32_t Impl::Facet3d::Release() { return b->Release(); }
int32_t Impl::Facet3d::SetPosition(float x, float y, float z, uint32_t apply)
{
    std::lock_guard<std::recursive_mutex> hold(b->impl->lock);
    if (int32_t r = b->impl->Hook("SetPosition", Fmt("%s.3d.SetPosition(%g, %g, %g, %s)", b->Name().c_str(), x, y, z,
                                                     Apply(apply))))
        return r;
    // A deferred position goes to pending and leaves the current one readable through GetPosition
    // until CommitDeferredSettings copies it.
    float* to = apply == HOST_DS3D_DEFERRED ? b->pending : b->s.position3d;
    to[0] = x, to[1] = y, to[2] = z;
    if (apply == HOST_DS3D_DEFERRED) b->hasPending = true;
    return HOST_DS_OK;
}
int32_t Impl::Facet3d::SetMinDistance(float d, uint32_t apply)
{
    std::lock_guard<std::recursive_mutex> hold(b->impl->lock);
    if (int32_t r = b->impl->Hook("SetMinDistance",
                                  Fmt("%s.3d.SetMinDistance(%g, %s)", b->Name().c_str(), d, Apply(apply))))
        return r;
    // The distance is stored at once in either mode; the apply value shows up in the log only.
    // SetMaxDistance works the same way.
    b->s.minDistance = d;
    return HOST_DS_OK;
}
int32_t Impl::Facet3d::SetMaxDistance(float d, uint32_t apply)
{
    std::lock_guard<std::recursive_mutex> hold(b->impl->lock);
    if (int32_t r = b->impl->Hook("SetMaxDistance",
                                  Fmt("%s.3d.SetMaxDistance(%g, %s)", b->Name().c_str(), d, Apply(apply))))
        return r;
    b->s.maxDistance = d;
    return HOST_DS_OK;
}
// Reads the position in force, not a pending one, and adds no log line.
int32_t Impl::Facet3d::GetPosition(float* xyz)
{
    std::lock_guard<std::recursive_mutex> hold(b->impl->lock);
    std::memcpy(xyz, b->s.position3d, sizeof b->s.position3d);
    return HOST_DS_OK;
}

uint32_t Impl::FacetProps::AddRef() { return b->AddRef(); }
uint32_t Impl::FacetProps::Release() { return b->Release(); }
int32_t Impl::FacetProps::QuerySupport(const HostDsGuid& set, uint32_t id, uint32_t* support)
{
    std::lock_guard<std::recursive_mutex> hold(b->impl->lock);
    const std::string name = SetName(set);
    if (int32_t r = b->impl->Hook("QuerySupport",
                                  Fmt("%s.props.QuerySupport(%s, %#x)", b->Name().c_str(), name.c_str(), id)))
        return r;
    const uint32_t version = SetVersion(name);
    *support = 0;
    // Support depends on the set's version alone, not on the property id. With eaxLevel 3, the
    // eax20 and eax30 sets are supported and eax40 is refused, with support left at 0.
    if (version == 0 || version > b->impl->owner->eaxLevel) return HOST_DSERR_UNSUPPORTED;
    *support = HOST_KSPROPERTY_SUPPORT_GET | HOST_KSPROPERTY_SUPPORT_SET;
    return HOST_DS_OK;
}
int32_t Impl::FacetProps::Set(const HostDsGuid& set, uint32_t id, void*, uint32_t, const void* data, uint32_t bytes)
{
    std::lock_guard<std::recursive_mutex> hold(b->impl->lock);
    const std::string name = SetName(set);
    if (int32_t r = b->impl->Hook("Set", Fmt("%s.props.Set(%s, %u, %u)", b->Name().c_str(), name.c_str(), id, bytes)))
        return r;
    // Matches by name, so it covers eax20.listener and eax30.listener but not the eax40 and eax50
    // context sets.
    if (name.find("listener") != std::string::npos && b->impl->owner->refuseListenerSet) {
        b->impl->calls.back() += " refused";
        return HOST_DSERR_INVALIDPARAM;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    // One record per set, replaced whole: writing a second property id of the same set overwrites
    // the bytes of the first.
    b->s.records[name].assign(p, p + bytes);
    return HOST_DS_OK;
}
int32_t Impl::FacetProps::Get(const HostDsGuid& set, uint32_t, void*, uint32_t, void* data, uint32_t bytes,
                              uint32_t* returned)
{
    std::lock_guard<std::recursive_mutex> hold(b->impl->lock);
    // Indexing creates an empty record for a set never written, so reading one succeeds with 0
    // bytes.
    const std::vector<uint8_t>& r = b->s.records[SetName(set)];
    // Copies no more than the caller's space or the stored size: with 10 bytes stored and room for
    // 4, 4 are returned.
    const uint32_t n = std::min<uint32_t>(bytes, uint32_t(r.size()));
    if (n) std::memcpy(data, r.data(), n);
    if (returned) *returned = n;
    return HOST_DS_OK;
}

uint32_t Impl::FacetListener::AddRef() { return b->AddRef(); }
uint32_t Impl::FacetListener::Release() { return b->Release(); }
int32_t Impl::FacetListener::SetPosition(float x, float y, float z, uint32_t apply)
{
    Impl* i = b->impl;
    std::lock_guard<std::recursive_mutex> hold(i->lock);
    if (int32_t r = i->Hook("SetPosition", Fmt("listener.SetPosition(%g, %g, %g, %s)", x, y, z, Apply(apply))))
        return r;
    ListenerState& to = apply == HOST_DS3D_DEFERRED ? i->pendingListener : i->listener;
    to.position[0] = x, to.position[1] = y, to.position[2] = z;
    // Marks the position alone, so a commit does not overwrite the orientation with values that
    // were never deferred.
    if (apply == HOST_DS3D_DEFERRED) i->pendingListenerFields |= 1;
    return HOST_DS_OK;
}
int32_t Impl::FacetListener::SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply)
{
    Impl* i = b->impl;
    std::lock_guard<std::recursive_mutex> hold(i->lock);
    if (int32_t r = i->Hook("SetOrientation", Fmt("listener.SetOrientation(%g, %g, %g, %g, %g, %g, %s)", fx, fy, fz,
                                                  tx, ty, tz, Apply(apply))))
        return r;
    // Front and top travel together under one bit, since one call sets both.
    ListenerState& to = apply == HOST_DS3D_DEFERRED ? i->pendingListener : i->listener;
    to.front[0] = fx, to.front[1] = fy, to.front[2] = fz;
    to.top[0] = tx, to.top[1] = ty, to.top[2] = tz;
    if (apply == HOST_DS3D_DEFERRED) i->pendingListenerFields |= 2;
    return HOST_DS_OK;
}
int32_t Impl::FacetListener::SetDistanceFactor(float f, uint32_t apply)
{
    Impl* i = b->impl;
    std::lock_guard<std::recursive_mutex> hold(i->lock);
    if (int32_t r = i->Hook("SetDistanceFactor", Fmt("listener.SetDistanceFactor(%g, %s)", f, Apply(apply)))) return r;
    // Takes effect at once in either mode, with no pending form; SetRolloffFactor does the same.
    i->listener.distanceFactor = f;
    return HOST_DS_OK;
}
int32_t Impl::FacetListener::SetRolloffFactor(float f, uint32_t apply)
{
    Impl* i = b->impl;
    std::lock_guard<std::recursive_mutex> hold(i->lock);
    if (int32_t r = i->Hook("SetRolloffFactor", Fmt("listener.SetRolloffFactor(%g, %s)", f, Apply(apply)))) return r;
    i->listener.rolloff = f;
    return HOST_DS_OK;
}
// Applies the waiting listener parts and then the waiting position of every buffer, as one commit
// covers the whole device. A scripted failure returns before anything is copied, so pending values
// survive for the next commit.
int32_t Impl::FacetListener::CommitDeferredSettings()
{
    Impl* i = b->impl;
    std::lock_guard<std::recursive_mutex> hold(i->lock);
    if (int32_t r = i->Hook("CommitDeferredSettings", "listener.CommitDeferredSettings()")) return r;
    // 12 bytes are the three floats of one vector.
    if (i->pendingListenerFields & 1) std::memcpy(i->listener.position, i->pendingListener.position, 12);
    if (i->pendingListenerFields & 2) {
        std::memcpy(i->listener.front, i->pendingListener.front, 12);
        std::memcpy(i->listener.top, i->pendingListener.top, 12);
    }
    i->pendingListenerFields = 0;
    for (auto& buf : i->buffers) {
        if (!buf->hasPending) continue;
        std::memcpy(buf->s.position3d, buf->pending, 12);
        buf->hasPending = false;
    }
    // Counts successful commits, including those that found nothing pending.
    ++i->listener.commits;
    return HOST_DS_OK;
}

FakeHostDsound::FakeHostDsound() : m(std::make_unique<Impl>())
{
    // The Impl and its device need these back pointers before the first call can arrive through
    // the entry points.
    m->owner = this;
    m->device.impl = m.get();
    char name[128];
    snprintf(name, sizeof name, "OpenAL Soft");
    // The first entry has no id, so enumeration reports it with a null one; the second carries the
    // same id that GetId returns.
    devices = {{"Primary Sound Driver", "", false, {}}, {name, HOST_DS_OUTPUT_MODULE, true, HOST_DS_OUTPUT_ID}};
}

// Uninstalls first, so the entry points do not keep pointing at an Impl about to be destroyed.
FakeHostDsound::~FakeHostDsound() { Uninstall(); }

// Sets g_current before registering, so a call arriving right after registration finds its
// instance. The lock is dropped before the host is called.
void FakeHostDsound::Install()
{
    {
        std::lock_guard<std::mutex> hold(g_currentLock);
        g_current = m.get();
    }
    const HostDsExports exports {Impl::Create, Impl::Enumerate, Impl::GetId};
    HostDsoundRegisterModule(&exports);
}

// Acts only if this instance is the current one, so destroying an older instance leaves a newer
// installation in place. Calling it again does nothing.
void FakeHostDsound::Uninstall()
{
    bool mine = false;
    {
        std::lock_guard<std::mutex> hold(g_currentLock);
        mine = g_current == m.get();
        if (mine) g_current = nullptr;
    }
    if (mine) HostDsoundRegisterModule(nullptr);
}

// Queues failures behind any scripts already waiting for the method. FailNext("Play", code, 2)
// followed by FaultNext("Play", 1) makes two Play calls fail, the third throw and the fourth work.
void FakeHostDsound::FailNext(const std::string& method, int32_t code, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    m->scripts[method].push_back({count, false, code});
}

void FakeHostDsound::FaultNext(const std::string& method, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    // The code of 0 is never returned, because Hook throws before reaching it.
    m->scripts[method].push_back({count, true, 0});
}

std::vector<std::string> FakeHostDsound::Calls()
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    return m->calls;
}

void FakeHostDsound::ClearCalls()
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    m->calls.clear();
}

// Takes the 1-based number shown in the log and gives null for 0 or a number not yet used. Fully
// released buffers are still found, and the pointer lasts as long as this object.
FakeHostDsound::BufferState* FakeHostDsound::Buffer(uint32_t number)
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    return number >= 1 && number <= m->buffers.size() ? &m->buffers[number - 1]->s : nullptr;
}

// Finds a buffer by its IHostDsBuffer address. A facet pointer has a different address and gives
// null.
FakeHostDsound::BufferState* FakeHostDsound::BufferOf(const void* object)
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    for (auto& b : m->buffers)
        if (static_cast<const IHostDsBuffer*>(b.get()) == object) return &b->s;
    return nullptr;
}

// Counts every buffer made so far, released or not; LiveBuffers counts those that still have
// references.
uint32_t FakeHostDsound::BufferCount()
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    return uint32_t(m->buffers.size());
}

uint32_t FakeHostDsound::LiveBuffers()
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    uint32_t n = 0;
    for (auto& b : m->buffers) n += b->s.refs > 0;
    return n;
}

// Ends playback as if the sound had run out, without a log line. The looping flag stays set, but
// GetStatus reports it only while playing.
void FakeHostDsound::EndPlay(uint32_t number)
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    if (BufferState* b = Buffer(number)) b->playing = false;
}

// Returns a copy of the state in force; deferred values appear only after a commit.
FakeHostDsound::ListenerState FakeHostDsound::Listener()
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    return m->listener;
}

// Reaches 0 only when the device references and all buffers have been released, which makes it a
// check for leaks.
uint32_t FakeHostDsound::DeviceRefs()
{
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    return m->deviceRefs;
}
