// The decode thread and its tasks.
//
// Task kinds: FadeTask (a stopping voice's volume, every 50 ms),
// Mp3SampleTask (a sound decoded whole, a few chunks per 1 ms step),
// Mp3StreamTask and PluginStreamTask (a looping device buffer refilled every
// 166 ms in whole units, keeping SND_STREAM_MARGIN bytes clear of the play
// cursor so a refill never writes the bytes being played).
//
// Sound data and plug-in data are outside data: a stream that cannot be
// decoded ends with what was decoded (possibly no voice) and a log line.
#include "Engine/Sound/SndThread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "Base/platform/ExeThread.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/Mp3.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndInt.h"
#include "Host/HostExecThread.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

namespace {

ISndDevice* Device()
{
    return g_sndDevice.load();
}

// ---- Lists ----------------------------------------------------------------------

struct TaskLink {
    // A node outside any list points at itself, and an empty list is a sentinel pointing at
    // itself, so linking and unlinking need no null tests.
    TaskLink* prev = this;
    TaskLink* next = this;
};

void Unlink(TaskLink* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = node;
}

// Links node (not in a list) before position (a list's sentinel: at its end).
void LinkBefore(TaskLink* position, TaskLink* node)
{
    node->prev = position->prev;
    node->next = position;
    position->prev->next = node;
    position->prev = node;
}

// ---- Tasks ----------------------------------------------------------------------

class CDecodeHandle;

// Ownership: a task holds a reference on its filter chain and, once set, on its voice. DestroyTask
// gives both back, not the destructor. Being a TaskLink itself, a task can be in only one list at
// a time.
class DecodeTask : public TaskLink {
public:
    DecodeTask(uint32_t flags, CSndFilter* filter) : m_flags(flags), m_filter(filter)
    {
        if (m_filter)
            SndFilterChainAddRef(m_filter);
    }
    virtual ~DecodeTask() = default;
    // Nonzero to stay in the active list.
    virtual bool Step() = 0;
    virtual uint32_t WaitTime() const = 0;
    // SndDecodeQuery keeps the handle open for a stream, because closing it would end the refills.
    virtual bool IsStream() const { return false; }

    // Null once the handle is closed, and for tasks that never had one, such as fades.
    // StreamTask::Step and SndThreadCollect both take null to mean that the task is no longer
    // wanted.
    std::atomic<CDecodeHandle*> m_handle{nullptr};
    uint32_t m_flags;
    SndVoice m_voice = nullptr;
    // Set after m_voice, m_bufferSize and m_format are final. SndDecodeQuery reads those three
    // only after seeing this true, which is why they can be plain types.
    std::atomic<bool> m_finished{false};
    uint32_t m_bufferSize = 0;
    SndWaveFormat m_format{};
    CSndFilter* m_filter;
    // Non-null means a stop was asked for. It ends a stream at its next step, but a sound decoded
    // whole still runs to its end, since Mp3SampleTask::Step does not look at it.
    std::atomic<SndDecodeStopProc> m_stopCallback{nullptr};
    void* m_stopArgument = nullptr;

protected:
    void FilterInit(uint32_t ringSize)
    {
        for (CSndFilter* f = m_filter; f; f = f->m_next)
            f->FilterInit(&m_format, ringSize ? ringSize : 1);
    }
    void FilterProcess(const void* samples, uint32_t bytes)
    {
        if (m_filter && bytes)
            SndFilterChainProcess(m_filter, static_cast<const int16_t*>(samples), bytes);
    }
};

// Thread state. The lock is recursive: closing a handle under it runs the
// handle record's destructor, which takes it too.
std::recursive_mutex g_lock;
// g_active holds the tasks still to be stepped, g_finished those waiting for SndThreadCollect.
// Each is the sentinel of a circular list guarded by g_lock. While the decode thread runs, it
// alone takes tasks out of g_active.
TaskLink g_active;
TaskLink g_finished;
std::atomic<uint32_t> g_run{0};
HHostObject g_event = nullptr;
HHostObject g_thread = nullptr;
std::atomic<uint32_t> g_threadId{0};
uint32_t g_lastCollect = 0;
bool g_collected = false;

// The handle's record: when it dies (the owner closed the handle) the task
// forgets it.
class CDecodeHandle : public CRefCounted {
public:
    ~CDecodeHandle() override
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        // m_task is already null when DestroyTask got there first. Whichever side goes first
        // clears the other's pointer under g_lock, so neither is left pointing at a deleted
        // object.
        if (m_task)
            m_task->m_handle = nullptr;
    }
    DecodeTask* m_task = nullptr;
};

// Linear level to hundredths of a decibel, truncated; -10000 below 0.01.
int32_t LinearToMb(double level)
{
    // Half level gives 2000 * log10(0.5), truncated to -602. The cut-off also keeps log10 away
    // from zero.
    return level < 0.01 ? -10000 : int32_t(2000.0 * std::log10(level));
}

// The level follows the time elapsed, not the number of steps, so a late step jumps to where the
// fade should be instead of stretching it. A fade has no handle, so nothing holds back its
// collection once it is finished.
class FadeTask : public DecodeTask {
public:
    FadeTask(SndVoice voice, uint32_t durationMs, int32_t baseVolume)
        : DecodeTask(0, nullptr), m_duration(durationMs), m_start(TimeGetMs()), m_base(baseVolume)
    {
        Device()->AddRefSound(voice);
        m_voice = voice;
    }
    bool Step() override
    {
        const uint32_t elapsed = TimeGetMs() - m_start;
        // With a duration of 1000 ms and 250 elapsed, v is 0.75 and the volume is 249 below the
        // base. A duration of 0 goes straight to the lowest level without dividing by zero.
        const double v = m_duration == 0 ? 0.0 : std::max(0.0, 1.0 - double(elapsed) / m_duration);
        Device()->SetSoundVolume(m_voice, LinearToMb(v) + m_base);
        return v != 0.0;
    }
    uint32_t WaitTime() const override { return SND_FADE_WAIT_MS; }

private:
    uint32_t m_duration;
    uint32_t m_start;
    int32_t m_base;
};

// Reads the data header's trims; false when the data have none.
bool ReadDataHeader(const uint8_t* data, uint32_t size, uint32_t* start, uint32_t* end)
{
    *start = *end = 0;
    // Data too short for the header, or without its letters, leave both trims 0, which Finish
    // treats as nothing to cut. The trims are put together byte by byte, so neither alignment nor
    // host byte order matters.
    if (size < SND_DATA_HEADER_BYTES || data[0] != 'A' || data[1] != 'M' || data[2] != 'P')
        return false;
    *start = uint32_t(data[3]) | uint32_t(data[4]) << 8 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 24;
    *end = uint32_t(data[7]) | uint32_t(data[8]) << 8 | uint32_t(data[9]) << 16 | uint32_t(data[10]) << 24;
    return true;
}

class Mp3SampleTask : public DecodeTask {
public:
    Mp3SampleTask(HHandle owner, const void* data, uint32_t size, uint32_t flags, CSndFilter* filter)
        : DecodeTask(flags, filter), m_owner(owner ? HandleDuplicate(owner) : nullptr),
          m_data(static_cast<const uint8_t*>(data)), m_size(size), m_mp3(new Mp3Context)
    {
        ++g_sndDecodesInFlight;
        m_opened = Mp3Open(m_mp3, m_data, m_size, &m_format);
        // Sixteen bytes of PCM are reserved per byte of data, at most 64 MiB, to save
        // reallocations while chunks are appended. The product is 64-bit and cannot overflow; a
        // longer sound still grows the vector.
        m_pcm.reserve(std::min<uint64_t>(uint64_t(size) * 16, 64u << 20));
        ReadDataHeader(m_data, m_size, &m_trimStart, &m_trimEnd);
        if (m_opened)
            FilterInit(size);
    }
    ~Mp3SampleTask() override
    {
        delete m_mp3;
        if (m_owner)
            HandleClose(m_owner);
        --g_sndDecodesInFlight;
    }
    bool Step() override
    {
        if (!m_opened) {
            LogMsg(LOG_LEVEL_WARNING, "Sound: data of %u bytes hold no MP3 frame; no voice", m_size);
            m_finished = true;
            return false;
        }
        // A setting of 0 counts as 1, or the task would never advance.
        const uint32_t chunks = std::max<uint32_t>(g_sndChunksPerStep.load(), 1);
        for (uint32_t i = 0; i < chunks; ++i) {
            if (!DecodeChunk()) {
                Finish();
                return false;
            }
        }
        return true;
    }
    uint32_t WaitTime() const override { return SND_SAMPLE_WAIT_MS; }

private:
    bool DecodeChunk()
    {
        // The vector grows by the largest frame and is then cut back to what was written, since
        // Mp3DecodeChunk lowers room by the bytes it produced. With 10000 bytes held and 4608
        // produced, it ends at 14608.
        const size_t used = m_pcm.size();
        m_pcm.resize(used + MP3_MAX_FRAME_BYTES);
        uint8_t* write = m_pcm.data() + used;
        uint32_t room = MP3_MAX_FRAME_BYTES;
        const int32_t result = Mp3DecodeChunk(m_mp3, &write, &room);
        m_pcm.resize(used + MP3_MAX_FRAME_BYTES - room);
        return result > 0;
    }
    void Finish()
    {
        // The trims count 16-bit values; each is rounded down to whole frames
        // so that an odd count on stereo data cannot swap the channels.
        const uint32_t bytesPerValue = m_format.bitsPerSample / 8;
        const uint32_t channels = std::max<uint32_t>(m_format.channels, 1);
        // Stereo 16-bit data with trims 1153 and 100: start is 1152 * 2 = 2304 bytes, the end trim
        // 200, total 2504, so 7496 of 10000 decoded bytes remain. The sums are 64-bit, so huge
        // trims cannot wrap and pass the test below.
        const uint64_t start = uint64_t(m_trimStart - m_trimStart % channels) * bytesPerValue;
        const uint64_t total = start + uint64_t(m_trimEnd - m_trimEnd % channels) * bytesPerValue;
        if (total > m_pcm.size()) {
            LogMsg(LOG_LEVEL_WARNING, "Sound: the data header trims %u + %u samples of %u decoded bytes; no voice", m_trimStart,
                   m_trimEnd, uint32_t(m_pcm.size()));
            m_pcm.clear();
        } else if (total) {
            m_pcm.erase(m_pcm.begin(), m_pcm.begin() + ptrdiff_t(start));
            m_pcm.resize(m_pcm.size() - size_t(total - start));
        }
        m_bufferSize = uint32_t(m_pcm.size());
        if (m_bufferSize) {
            m_voice = Device()->CreateSound(m_flags, &m_format, m_bufferSize, m_pcm.data());
            FilterProcess(m_pcm.data(), m_bufferSize);
        }
        // clear() would keep the capacity. Swapping with an empty vector frees the PCM now,
        // although the task may wait long for its collection.
        std::vector<uint8_t>().swap(m_pcm);
        m_finished = true;
    }

    HHandle m_owner;
    const uint8_t* m_data;
    uint32_t m_size;
    Mp3Context* m_mp3;
    bool m_opened = false;
    uint32_t m_trimStart = 0;
    uint32_t m_trimEnd = 0;
    std::vector<uint8_t> m_pcm;
};

class StreamTask : public DecodeTask {
public:
    using DecodeTask::DecodeTask;
    bool Step() override
    {
        bool more;
        // The first step opens the source. From then on m_finished means "opened or failed", not
        // "source over", so the voice can be handed out while refills go on. A failed open returns
        // false and is not tried again.
        if (!m_voice) {
            more = Open();
            m_finished = true;
        } else {
            more = Refill();
        }
        // A stream lives only as long as its handle: closing it, or asking for a stop, sends the
        // task to the finished list after this step.
        return more && m_handle.load() && !m_stopCallback.load();
    }
    uint32_t WaitTime() const override { return SND_STREAM_WAIT_MS; }
    bool IsStream() const override { return true; }

protected:
    // Opens the source and creates the buffer (through OpenBuffer).
    virtual bool Open() = 0;
    // Fills a region from the source; *written is the bytes to count. False
    // once the source is over.
    virtual bool Read(void* region, uint32_t bytes, uint32_t* written) = 0;
    // The source has ended.
    virtual void End() {}

    // The common part of opening: an empty streaming voice, filled whole.
    bool OpenBuffer()
    {
        ISndDevice* device = Device();
        m_voice = device->CreateSound(m_flags, &m_format, m_bufferSize, nullptr);
        if (!m_voice)
            return false;
        FilterInit(m_bufferSize);
        void* region1 = nullptr;
        void* region2 = nullptr;
        uint32_t count1 = 0, count2 = 0;
        if (!device->LockSound(m_voice, 0, m_bufferSize, &region1, &count1, &region2, &count2)) {
            device->ReleaseSound(m_voice);
            m_voice = nullptr;
            return false;
        }
        const bool more = ReadRegion(region1, count1, true);
        ReadRegion(region2, count2, more);
        // The ring has just been filled whole, so the next write wraps to 0. In Refill, a play
        // position equal to the write offset therefore means a full ring, not an empty one.
        m_writeOffset = 0;
        device->UnlockSound(m_voice, region1, count1, region2, count2);
        return true;
    }

    uint32_t m_writeOffset = 0;
    uint32_t m_unit = 0;

private:
    // Reads into a whole region (zeros where the source gave nothing).
    bool ReadRegion(void* region, uint32_t bytes, bool more)
    {
        if (!region || !bytes)
            return more;
        uint32_t written = 0;
        if (more) {
            more = Read(region, bytes, &written);
            FilterProcess(region, written);
        }
        if (written < bytes)
            std::memset(static_cast<uint8_t*>(region) + written, 0, bytes - written);
        return more;
    }

    bool Refill()
    {
        ISndDevice* device = Device();
        uint32_t position = 0;
        if (!device->GetPlayPosition(m_voice, &position))
            return true;
        // The bytes played since the last write. In a ring of 10000 with position 100 and offset
        // 5000, the unsigned difference wraps and adding the ring size brings it to 5100.
        uint32_t free = position - m_writeOffset;
        if (position < m_writeOffset)
            free += m_bufferSize;
        if (free <= m_unit + SND_STREAM_MARGIN)
            return true;
        // Only whole units that end short of the margin are written. With a unit of 7056, 70660
        // free bytes give 70628 / 7056 = 10 units; 70580 free bytes would give only 9.
        const uint32_t n = (free - SND_STREAM_MARGIN) / m_unit * m_unit;
        if (n == 0 || n > m_bufferSize)
            return true;
        void* region1 = nullptr;
        void* region2 = nullptr;
        uint32_t count1 = 0, count2 = 0;
        if (!device->LockSound(m_voice, m_writeOffset, n, &region1, &count1, &region2, &count2))
            return false;
        uint32_t written1 = 0, written2 = 0;
        bool more = Read(region1, count1, &written1);
        FilterProcess(region1, written1);
        if (region2 && count2 && more) {
            more = Read(region2, count2, &written2);
            FilterProcess(region2, written2);
        }
        device->UnlockSound(m_voice, region1, written1, region2, written2);
        // After the source is over, refills go on until one reaches the ring's end. Calling
        // PlayOnce earlier would let the voice run on into old bytes that no refill had replaced
        // yet.
        if (!more && uint64_t(m_writeOffset) + n >= m_bufferSize) {
            device->PlayOnce(m_voice);
            End();
            return false;
        }
        m_writeOffset = uint32_t((uint64_t(m_writeOffset) + written1 + written2) % m_bufferSize);
        return true;
    }
};

class Mp3StreamTask : public StreamTask {
public:
    Mp3StreamTask(HHandle owner, const void* data, uint32_t size, uint32_t flags, CSndFilter* filter)
        : StreamTask(flags, filter), m_owner(owner ? HandleDuplicate(owner) : nullptr),
          m_data(static_cast<const uint8_t*>(data)), m_size(size), m_mp3(new Mp3Context)
    {
    }
    ~Mp3StreamTask() override
    {
        delete m_mp3;
        if (m_owner)
            HandleClose(m_owner);
    }

protected:
    bool Open() override
    {
        if (!Mp3Open(m_mp3, m_data, m_size, &m_format)) {
            LogMsg(LOG_LEVEL_WARNING, "Sound: stream data of %u bytes hold no MP3 frame; no voice", m_size);
            return false;
        }
        m_flags |= SND_FLAG_STREAM;
        m_unit = Mp3GetFrameBytes(m_format.samplesPerSec, m_format.channels, 2);
        // With a unit of 4608 bytes the ring is 700416. Being a multiple of the unit, it lets
        // refills stay on unit boundaries all the way round.
        m_bufferSize = SND_STREAM_RING_UNITS * m_unit;
        return OpenBuffer();
    }
    bool Read(void* region, uint32_t bytes, uint32_t* written) override
    {
        *written = bytes;
        uint8_t* write = static_cast<uint8_t*>(region);
        uint32_t room = bytes;
        // True from a restart until the next decoded frame. Data that open but decode to nothing
        // would otherwise restart for ever inside this loop.
        bool freshOpen = false;
        while (room && !m_ended) {
            const int32_t result = Mp3DecodeChunk(m_mp3, &write, &room);
            if (result == MP3_RESULT_FRAME) {
                freshOpen = false;
                continue;
            }
            if (result == MP3_RESULT_NO_ROOM)
                break;   // less than a frame left: that frame is dropped, the rest is silence
            // The end of the data (or a frame that cannot be decoded): a loop
            // starts again, unless the data gave nothing since it did.
            if ((m_flags & (SND_FLAG_LOOP | SND_FLAG_TIMED)) && !freshOpen && Mp3Open(m_mp3, m_data, m_size, nullptr)) {
                freshOpen = true;
                continue;
            }
            m_ended = true;
        }
        // The whole region counts as written, silence included, so Refill keeps moving through the
        // ring in whole units. m_ended is never reset, so later reads give only zeros and false.
        std::memset(write, 0, room);
        return !m_ended;
    }

private:
    HHandle m_owner;
    const uint8_t* m_data;
    uint32_t m_size;
    Mp3Context* m_mp3;
    bool m_ended = false;
};

// The task takes over the stream number: deleting the task stops the stream in the plug-in. That
// is why SndThreadStop destroys the tasks before it unloads the plug-in.
class PluginStreamTask : public StreamTask {
public:
    explicit PluginStreamTask(uint32_t stream) : StreamTask(SND_FLAG_STREAM, nullptr), m_stream(stream) {}
    ~PluginStreamTask() override { ArtistryStopStream(m_stream); }

protected:
    bool Open() override
    {
        if (!ArtistryGetStreamFormat(m_stream, &m_format))
            return false;
        // The zero tests prevent a division by zero and an empty ring. The upper limit keeps four
        // times the rate at 0x40000000 or less, within 32 bits.
        if (m_format.blockAlign == 0 || m_format.avgBytesPerSec == 0 || m_format.avgBytesPerSec > 0x10000000u) {
            LogMsg(LOG_LEVEL_WARNING, "Music plug-in: unusable PCM format (%u bytes per second, block %u)", m_format.avgBytesPerSec,
                   m_format.blockAlign);
            return false;
        }
        // Four seconds in whole blocks. At 176400 bytes per second and blocks of 4 that is 705600
        // bytes, with units of 7056 bytes, or 40 ms.
        m_bufferSize = m_format.avgBytesPerSec * 4 / m_format.blockAlign * m_format.blockAlign;
        m_unit = m_bufferSize / 100;
        if (m_unit == 0)
            return false;
        return OpenBuffer();
    }
    bool Read(void* region, uint32_t bytes, uint32_t* written) override
    {
        const uint32_t got = ArtistryReadStream(m_stream, region, bytes);
        // Nothing read gives a region of zeros that counts as written. No end flag is kept, so the
        // next refill asks the plug-in again; the source is taken as over only when a refill
        // reaching the ring's end gets nothing.
        if (got == 0) {
            std::memset(region, 0, bytes);
            *written = bytes;
            return false;
        }
        *written = got;
        return true;
    }

private:
    uint32_t m_stream;
};

// ---- The thread -----------------------------------------------------------------

void AddTask(DecodeTask* task)
{
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        LinkBefore(&g_active, task);
    }
    if (g_event)
        HostEventSet(g_event);
}

// Has to run before AddTask: once listed, the task may be stepped at once, and a stream without a
// handle ends after its first step.
HDecodeTask MakeHandle(DecodeTask* task)
{
    CDecodeHandle* record = new CDecodeHandle;
    record->m_task = task;
    task->m_handle = record;
    return HandleCreate(record, u"HDecodeTask", SND_DECODE_TASK_KEY, nullptr, nullptr);
}

// Destroys a task that is in no list.
void DestroyTask(DecodeTask* task)
{
    if (task->m_filter)
        SndFilterChainRelease(task->m_filter);
    task->m_filter = nullptr;
    if (task->m_voice)
        Device()->ReleaseSound(task->m_voice);
    task->m_voice = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (CDecodeHandle* record = task->m_handle.load())
            record->m_task = nullptr;
    }
    const SndDecodeStopProc callback = task->m_stopCallback.load();
    // SndThreadStop clears g_run first, so callbacks are skipped at shutdown. Otherwise the
    // callback runs after the task has given back its voice and filters, and outside the lock
    // taken above.
    if (g_run.load() && callback)
        callback(task->m_stopArgument);
    delete task;
}

// A place in the active list; never stepped.
class MarkerTask : public DecodeTask {
public:
    MarkerTask() : DecodeTask(0, nullptr) {}
    bool Step() override { return true; }
    uint32_t WaitTime() const override { return 0; }
};

uint32_t RunTasks()
{
    uint32_t wait = HOST_INFINITE;
    MarkerTask marker;
    std::unique_lock<std::recursive_mutex> lock(g_lock);
    // The marker starts at the head and stepped tasks go back in before it, so whatever follows it
    // is still to do. With tasks A and B the list goes from M A B to A M B to A B M, keeping their
    // order.
    LinkBefore(g_active.next, &marker);
    while (marker.next != &g_active) {
        DecodeTask* task = static_cast<DecodeTask*>(marker.next);
        lock.unlock();
        const bool more = task->Step();
        lock.lock();
        Unlink(task);
        if (more) {
            // Only tasks that stay active count here. With none left the wait is infinite, and the
            // thread sleeps until its event is set.
            wait = std::min(wait, task->WaitTime());
            LinkBefore(&marker, task);
        } else {
            LinkBefore(&g_finished, task);
        }
    }
    Unlink(&marker);
    return wait;
}

uint32_t ThreadMain(ThreadRec*)
{
    // COM needs no initialisation here. Above-normal priority where the
    // system grants it (an ordinary user may not raise a thread).
    HHostObject self = HostThreadOpenCurrent();
    if (self) {
        HostThreadSetPriority(self, HOST_THREAD_PRIORITY_ABOVE_NORMAL);
        HostHandleClose(self);
    }
    uint32_t wait = HOST_INFINITE;
    for (;;) {
        HostWaitForSingle(g_event, wait);
        wait = RunTasks();
        // Tested after the pass, so a stop still gives the active tasks one more step. A lost
        // device ends the thread as well; the tasks still active then stay listed until
        // SndThreadStop.
        if (!g_run.load() || Device()->IsLost())
            break;
    }
    return 0;
}

// Takes every task of a list out, into out (in order).
void TakeAll(TaskLink* list, TaskLink* out)
{
    while (list->next != list) {
        TaskLink* node = list->next;
        Unlink(node);
        LinkBefore(out, node);
    }
}

void DestroyList(TaskLink* list)
{
    while (list->next != list) {
        DecodeTask* task = static_cast<DecodeTask*>(list->next);
        Unlink(task);
        DestroyTask(task);
    }
}

// Test hook: the wake event "cannot be made".
bool g_failStart = false;

} // namespace

void SndThreadTestFailStart(bool fail) { g_failStart = fail; }

bool SndThreadStart()
{
    ED_ASSERT_MSG(!g_event && !g_thread, "SndThreadStart: the decode thread runs already");
    // The tables and the plug-in have to be ready before the thread exists, as its first pass may
    // need both.
    Mp3BuildTables();
    ArtistryLoad();
    g_run = 1;
    g_event = g_failStart ? nullptr : HostEventCreate(false, false);
    if (!g_event)
        return false;
    g_thread = ThreadCreate(ThreadMain, nullptr, u"DsDecodeThread");
    g_threadId = HostThreadGetId(g_thread);
    return true;
}

void SndThreadStop()
{
    // The flag is cleared before the event is set, so that the woken thread sees it, and the
    // thread is joined before its event is closed. Nothing steps a task after the join, so both
    // lists can be emptied.
    g_run = 0;
    if (g_event)
        HostEventSet(g_event);
    if (g_thread) {
        // No time limit: a plug-in blocking in a read blocks shutdown with it.
        HostWaitForSingle(g_thread, HOST_INFINITE);
        HostHandleClose(g_thread);
        g_thread = nullptr;
    }
    g_threadId = 0;
    if (g_event) {
        HostHandleClose(g_event);
        g_event = nullptr;
    }
    TaskLink tasks;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        TakeAll(&g_active, &tasks);
        TakeAll(&g_finished, &tasks);
    }
    DestroyList(&tasks);
    g_collected = false;
    ArtistryUnload();
}

bool SndDecodeShouldStream(const void* data, uint32_t size, uint32_t flags)
{
    if (size <= SND_STREAM_THRESHOLD)
        return false;
    uint32_t start = 0, end = 0;
    ReadDataHeader(static_cast<const uint8_t*>(data), size, &start, &end);
    // At 262144 bytes a sound is decoded whole, at 262145 it may stream. The trims are applied by
    // Mp3SampleTask::Finish, so a trimmed loop has to take that way whatever its size.
    return !((start || end) && (flags & (SND_FLAG_LOOP | SND_FLAG_TIMED)));
}

HDecodeTask SndDecodeStart(HHandle owner, const void* data, uint32_t size, uint32_t flags, CSndFilter* filter)
{
    ED_ASSERT(data);
    DecodeTask* task = (flags & SND_FLAG_STREAM)
                           ? static_cast<DecodeTask*>(new Mp3StreamTask(owner, data, size, flags, filter))
                           : static_cast<DecodeTask*>(new Mp3SampleTask(owner, data, size, flags, filter));
    const HDecodeTask handle = MakeHandle(task);
    AddTask(task);
    return handle;
}

uint32_t SndDecodeQuery(HDecodeTask* task, SndVoice* voice, uint32_t* size, SndWaveFormat* format)
{
    ED_ASSERT(task && *task && voice && size && format);
    CDecodeHandle* record = HandleGetAs<CDecodeHandle>(*task, SND_DECODE_TASK_KEY);
    *voice = nullptr;
    bool keep = false;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        DecodeTask* t = record->m_task;
        if (t) {
            if (!t->m_finished.load())
                return 0;
            // The caller gets a reference of its own, so the voice outlives the task. Size and
            // format are left untouched when there is no voice.
            if (t->m_voice) {
                Device()->AddRefSound(t->m_voice);
                *voice = t->m_voice;
                *size = t->m_bufferSize;
                *format = t->m_format;
            }
            keep = t->IsStream() && t->m_voice;
        }
    }
    if (!keep) {
        HandleClose(*task);
        *task = nullptr;
    }
    return 1;
}

void SndDecodeSetStopCallback(HDecodeTask task, SndDecodeStopProc callback, void* argument)
{
    ED_ASSERT(task);
    CDecodeHandle* record = HandleGetAs<CDecodeHandle>(task, SND_DECODE_TASK_KEY);
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (DecodeTask* t = record->m_task) {
            // The argument is stored before the callback, since a callback that is set is what
            // makes DestroyTask use the argument.
            t->m_stopArgument = argument;
            t->m_stopCallback = callback;
            return;
        }
    }
    if (callback)
        callback(argument);
}

void SndThreadFadeOut(SndVoice voice, uint32_t durationMs, int32_t baseVolume)
{
    ED_ASSERT(voice);
    AddTask(new FadeTask(voice, durationMs, baseVolume));
}

HDecodeTask SndThreadStartMusicStream(uint32_t stream)
{
    ED_ASSERT(stream);
    DecodeTask* task = new PluginStreamTask(stream);
    const HDecodeTask handle = MakeHandle(task);
    AddTask(task);
    return handle;
}

void SndThreadCollect()
{
    const uint32_t now = TimeGetMs();
    if (g_collected && now - g_lastCollect < SND_COLLECT_INTERVAL_MS)
        return;
    g_collected = true;
    g_lastCollect = now;
    TaskLink collected;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        while (g_finished.next != &g_finished) {
            DecodeTask* task = static_cast<DecodeTask*>(g_finished.next);
            Unlink(task);
            // With A open and B closed in the list, one call moves A to the end and stops; the
            // next call destroys B and stops at A again. Stopping at the first open handle keeps
            // the loop from going round for ever.
            if (task->m_handle.load() && !task->m_stopCallback.load()) {
                // Handle still open and no stop: it waits at the end.
                LinkBefore(&g_finished, task);
                break;
            }
            LinkBefore(&collected, task);
        }
    }
    DestroyList(&collected);
}

uint32_t SndThreadGetId()
{
    return g_threadId.load();
}

HHostObject SndThreadGetHandle()
{
    // The handle stays owned here. SndThreadStop closes it, so callers must neither close it nor
    // use it after that.
    return g_thread;
}

uint32_t SndThreadTaskCount()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    uint32_t n = 0;
    for (TaskLink* l = g_active.next; l != &g_active; l = l->next)
        ++n;
    for (TaskLink* l = g_finished.next; l != &g_finished; l = l->next)
        ++n;
    return n;
}
