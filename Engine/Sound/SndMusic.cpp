// SndMusic: music streams (see SndMusic.h).
#include "Engine/Sound/SndMusic.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndThread.h"

namespace {

// Plays queued music one at a time, advancing the front of g_musics by one Step per SndMusicUpdate
// call. A music gets a decode task from the plug-in or from its loaded file, waits for that task
// to yield a voice, then plays until the voice ends or Stop is called. Stop only begins the
// ending; the entry stays listed until Step returns false and SndMusicUpdate deletes it. Handle
// and music point at each other, and whichever goes first clears the other's pointer. Without
// regular SndMusicUpdate calls nothing opens, starts or leaves the list.
enum MusicState : uint32_t {
    MUSIC_NEW = 0,
    MUSIC_STARTING = 1,
    MUSIC_PLAYING = 2,
    MUSIC_STOPPING = 3,
    MUSIC_STOPPED = 4,
};

// Chunk-file kind of a sound script: never music data.
constexpr uint32_t kScriptChunkKind = 8;
// Error code logged when an archive name is opened with no archive open.
constexpr uint32_t kNoArchive = 6;

struct Music;

// The handle object: cleared when its music is deleted; closing the last
// handle stops the music.
class CMusicHandle final : public CRefCounted {
public:
    Music* music = nullptr;
    ~CMusicHandle() override;
};

// Owned by g_musics and freed only in Delete. The handle pointer is a plain back link that holds
// no reference. Since Step runs on the current music alone, one queued behind it has no file, task
// or voice yet.
struct Music {
    uint32_t id = 0;                  // names the music to its stop callback
    CMusicHandle* handle = nullptr;
    HDecodeTask task = nullptr;
    SndPlayParams p;
    SndVoice voice = nullptr;
    uint32_t state = MUSIC_NEW;
    HFile file = nullptr;
    SndWaveFormat format {};
    uint32_t size = 0;
    // File contents from FileLoad, handed to the decoder and held until Delete unloads them.
    const void* data = nullptr;
    uint32_t dataSize = 0;
    uint32_t lastUpdate = 0;
    uint32_t fadeMs = 1000;
    std::u16string name;
};

std::vector<Music*> g_musics;         // oldest first; the first is current
uint32_t g_context[6] = {};
uint32_t g_nextId = 1;

ISndDevice* Device() { return g_sndDevice.load(); }

Music* Current() { return g_musics.empty() ? nullptr : g_musics.front(); }

// Updates only the stored effective volume; ApplyVolume also sends it to the device. Channel, own
// volume, offset and category all feed the result, so it must run again after any of them changes.
void ComputeVolume(Music* m)
{
    m->p.effectiveVolume = SndChannelVolumeFor(m->p.flags & 0xF, m->p.ownVolume, m->p.volumeOffset,
                                               SndCategoryVolume(m->p.categoryKey));
}

void ApplyVolume(Music* m)
{
    ComputeVolume(m);
    if (m->voice) Device()->SetSoundVolume(m->voice, m->p.effectiveVolume);
}

// The stop callback: the stream has ended; a music still current that was
// stopping is now stopped.
void OnStopped(void* argument)
{
    // The argument carries the id rather than a pointer, so a late callback is matched by number
    // and never dereferences a deleted music.
    const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(argument));
    Music* m = Current();
    if (m && m->id == id && m->state == MUSIC_STOPPING) m->state = MUSIC_STOPPED;
}

void Stop(Music* m)
{
    // Makes repeated stops harmless: a second call neither restarts the fade nor replaces the
    // callback.
    if (m->state == MUSIC_STOPPING || m->state == MUSIC_STOPPED) return;
    if (m->voice) {
        if (Device()->IsPlaying(m->voice)) SndThreadFadeOut(m->voice, m->fadeMs, m->p.effectiveVolume);
        Device()->ReleaseSound(m->voice);
        m->voice = nullptr;
    }
    // With a task, the music waits in MUSIC_STOPPING until OnStopped runs. Without one there is
    // nothing to wait for, so a music still queued goes straight to MUSIC_STOPPED, and Step later
    // ends it without opening its file.
    if (m->task) {
        m->state = MUSIC_STOPPING;
        SndDecodeSetStopCallback(m->task, OnStopped, reinterpret_cast<void*>(uintptr_t(m->id)));
    } else {
        m->state = MUSIC_STOPPED;
    }
}

// The music must be in g_musics, because the search result is erased unchecked. The handle object
// outlives this call with a null music, which is how SndMusicExists comes to return false.
void Delete(Music* m)
{
    if (m->handle) m->handle->music = nullptr;
    m->handle = nullptr;
    // Unloading needs the file handle, so it comes before the file is closed.
    if (m->data) FileUnload(m->file, m->data);
    if (m->task) {
        SndDecodeSetStopCallback(m->task, nullptr, nullptr);
        HandleClose(m->task);
    }
    if (m->file) HandleClose(m->file);
    if (m->voice) Device()->ReleaseSound(m->voice);
    g_musics.erase(std::find(g_musics.begin(), g_musics.end(), m));
    delete m;
}

CMusicHandle::~CMusicHandle()
{
    if (music) {
        // Unlinked first, because the music can outlive this object and Delete would otherwise
        // write through a dangling pointer.
        music->handle = nullptr;
        Stop(music);
    }
}

CMusicHandle* Resolve(HMusic music) { return HandleGetAs<CMusicHandle>(music, SND_MUSIC_HANDLE_KEY); }

void LogFailedOpen(const Music* m, uint32_t error)
{
    const uint32_t id = FileNameToId(m->name.c_str());
    if (id)
        LogMsg(LOG_LEVEL_ERROR, "Music '%#08x' failed to open (%d)", id, int(error));
    else
        LogMsgW(LOG_LEVEL_ERROR, u"Music '%s' failed to open (%d)", m->name.c_str(), int(error));
}

// One step of the current music; false when it has ended.
bool Step(Music* m)
{
    switch (m->state) {
    case MUSIC_NEW: {
        if (!(m->p.flags & SND_MUSIC_NO_PLUGIN)) {
            // A zero stream means the plug-in offers nothing, and the music falls through to its
            // file.
            if (const uint32_t stream = ArtistryStartStream(g_context)) {
                m->task = SndThreadStartMusicStream(stream);
                m->p.volumeOffset = ArtistryGetStreamVolume(stream);
                m->state = MUSIC_STARTING;
                return true;
            }
        }
        uint32_t error = kNoArchive;
        // An archive name with no archive open is as unopenable as a missing file.
        if (!FileNameToId(m->name.c_str()) || ArchiveGetDefaultNative())
            m->file = FileOpen(m->name.c_str(), FILE_OPEN_READ, &error);
        if (!m->file) {
            LogFailedOpen(m, error);
            return false;
        }
        m->state = MUSIC_STARTING;
        return true;
    }
    case MUSIC_STARTING:
        if (m->task) {
            SndVoice voice = nullptr;
            // False means the task is not ready yet, so the same query is repeated on the next
            // update.
            if (!SndDecodeQuery(&m->task, &voice, &m->size, &m->format)) return true;
            if (!voice) return false;
            m->voice = voice;
            // Volumes may have changed since SndMusicOpen, and the plug-in path has set a new
            // offset, so the value is refreshed before playback.
            ComputeVolume(m);
            Device()->PlaySound(&m->p, &m->format, m->voice);
            m->lastUpdate = SndNow();
            m->state = MUSIC_PLAYING;
            return true;
        }
        // A pending file returns true and is polled again; having neither task nor file returns
        // false and ends the music.
        if (!m->file || !FileIsAvailable(m->file)) return m->file != nullptr;
        {
            uint32_t size = 0;
            const void* content = FileLoad(m->file, &size);
            if (!content) return false;
            // Stored before the checks below, so that Delete unloads the contents even when they
            // are rejected.
            m->data = content;
            m->dataSize = size;
            if (size == 0 || RiffGetType(size, content) == kScriptChunkKind) return false;
            m->task = SndDecodeStart(m->file, content, size, SND_FLAG_STREAM, nullptr);
            if (!m->task) {
                LogMsgW(LOG_LEVEL_ERROR, u"Music '%s' could not be decoded", m->name.c_str());
                return false;
            }
        }
        return true;
    case MUSIC_PLAYING: {
        if (!m->voice) return true;
        const uint32_t now = SndNow();
        // Unsigned subtraction survives the clock wrapping: from 0xFFFFFFF0 to 0x30 gives 64,
        // which passes the limit of 50.
        if (now - m->lastUpdate >= SND_MUSIC_ENVELOPE_MS) {
            if (m->p.flags & SND_PLAY_ENV_VOLUME) {
                float value = 0;
                const bool more = SndEnvelopeAdvance(&m->p.volume, now - m->lastUpdate, &value);
                const int32_t offset = int32_t(value);
                // The envelope value is truncated to a whole number, so -350.7 becomes -350, and
                // the device is called only when that number changes.
                if (offset != m->p.volumeOffset) {
                    m->p.volumeOffset = offset;
                    ApplyVolume(m);
                }
                if (!more) m->p.flags &= ~SND_PLAY_ENV_VOLUME;
            }
            m->lastUpdate = now;
        }
        // A voice that has run out goes through Stop as well, which releases it and leaves the
        // music to be deleted on a later update.
        if (!Device()->IsPlaying(m->voice)) Stop(m);
        return true;
    }
    case MUSIC_STOPPING: return true;
    default: return false;
    }
}

// Deletes every music but the current one.
void DeleteAllButCurrent()
{
    while (g_musics.size() > 1) Delete(g_musics.back());
}

} // namespace

HMusic SndMusicOpen(const char16_t* name, const SndPlayParams* params)
{
    ED_ASSERT(name && params);
    ED_ASSERT(!(params->flags & SND_PLAY_NO_HANDLE));
    auto* object = new CMusicHandle();
    HMusic handle = HandleCreate(object, u"HMusic", SND_MUSIC_HANDLE_KEY, nullptr, nullptr);
    // With the null device the caller still gets a valid handle, but no music is queued behind it.
    if (Device() == &g_nullSndDevice) return handle;

    auto* m = new Music();
    m->id = g_nextId++;
    m->p = *params;
    m->name = name;
    if (!(m->p.flags & SND_PLAY_CATEGORY)) m->p.categoryKey = SndMusicCategoryKey();
    ComputeVolume(m);
    m->p.flags |= SND_PLAY_STREAM | SND_PLAY_CATEGORY;
    if (m->p.flags & SND_PLAY_ENV_VOLUME) {
        // Envelopes come from script data: an empty one ends at once.
        if (m->p.volume.points.Count() == 0) m->p.flags &= ~SND_PLAY_ENV_VOLUME;
    }
    // The new music waits behind the current one even when that one is stopped here. If the
    // current music has SND_MUSIC_KEEP, the new one waits for its natural end.
    if (Music* current = Current(); current && !(current->p.flags & SND_MUSIC_KEEP)) Stop(current);
    g_musics.push_back(m);
    m->handle = object;
    object->music = m;
    return handle;
}

void SndMusicSetVolume(HMusic music, float linear)
{
    CMusicHandle* h = Resolve(music);
    ED_ASSERT(h);
    if (!h->music) return;
    // Stored even before a voice exists; playback later starts from this value.
    h->music->p.ownVolume = SndLinearToMb(linear);
    ApplyVolume(h->music);
}

bool SndMusicExists(HMusic music)
{
    CMusicHandle* h = Resolve(music);
    return h && h->music;
}

void SndMusicStopAll()
{
    DeleteAllButCurrent();
    // The current music stays listed while it fades, so SndMusicCount can still return 1
    // afterwards.
    if (Music* m = Current()) Stop(m);
}

void SndMusicFadeAll(uint32_t fadeMs)
{
    DeleteAllButCurrent();
    if (Music* m = Current()) {
        // Must be set before Stop, which reads it for the fade; 5000 becomes 3500. On a music
        // already stopping it has no effect.
        m->fadeMs = std::min(fadeMs, SND_MUSIC_MAX_FADE_MS);
        Stop(m);
    }
}

void SndMusicReapply(uint32_t channel)
{
    if (channel != 3) return;
    // Queued musics need no update here, as Step computes their volume when they start.
    if (Music* m = Current()) ApplyVolume(m);
}

void SndMusicSetContextWord(uint32_t index, uint32_t value)
{
    // Index 0 can be set only through this function; the other setters cover words 1 to 5.
    ED_ASSERT(index < 6);
    g_context[index] = value;
}

void SndMusicSetContext(const uint32_t* valueA, const uint32_t* valueB)
{
    if (valueA) g_context[1] = *valueA;
    if (valueB) g_context[2] = *valueB;
}

void SndMusicSetContext3(uint32_t word3, uint32_t word4, uint32_t word5)
{
    g_context[3] = word3;
    g_context[4] = word4;
    g_context[5] = word5;
}

int32_t SndMusicGetParam() { return int32_t(SndGetValue(SND_VALUE_MUSIC)); }

void SndMusicUpdate()
{
    Music* m = Current();
    if (!m || Step(m)) return;
    Delete(m);
    if (g_musics.empty()) return;
    Music* newest = g_musics.back();
    // Taken out of the list so that the loop can delete everything left. With A ending and B and C
    // queued, A and B are deleted and C becomes current, taking its first step on the next update.
    g_musics.pop_back();
    while (!g_musics.empty()) Delete(g_musics.back());
    g_musics.push_back(newest);
}

void SndMusicDeleteAll()
{
    while (!g_musics.empty()) Delete(g_musics.back());
}

uint32_t SndMusicCount() { return uint32_t(g_musics.size()); }
uint32_t SndMusicCurrentState() { return Current() ? Current()->state : 5; }
SndVoice SndMusicCurrentVoice() { return Current() ? Current()->voice : nullptr; }
int32_t SndMusicCurrentOffset() { return Current() ? Current()->p.volumeOffset : 0; }
int32_t SndMusicCurrentVolume() { return Current() ? Current()->p.effectiveVolume : 0; }
// The caller's array must have room for all six words.
void SndMusicGetContext(uint32_t context[6]) { std::copy(g_context, g_context + 6, context); }
