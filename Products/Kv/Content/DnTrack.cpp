/*
 * Turns the fetch client's counters into progress, rate, phase and files left for one batch at a
 * time, all held in g. DnTrackStart takes the counters of that moment as the baseline that later
 * ones are measured against. While the manager is enabled, DnTrackGetStatus advances the state
 * through Estimate and Rate, so the results depend on regular polling. DnTrackStop clears only the
 * flags; the estimate and samples stay until the next start.
 */
#include "Products/Kv/Content/DnTrack.h"

#include "Base/platform/ExeTime.h"
#include "Base/rtl/Ed.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/FcSrv.h"

namespace {

constexpr uint32_t kFlagHold = 1;
constexpr uint32_t kFlagRestrict = 2;
constexpr uint32_t kCommitMs = 4999;
constexpr uint32_t kDefaultFileSize = 15360;
constexpr uint32_t kSamples = 8;

struct Sample {
    uint32_t bytes, time;
};

struct TrackState {
    uint32_t flags = 0;
    FcProgress baseline {};
    uint32_t lastFinished = 0;
    uint32_t lastTime = 0;
    uint32_t credit = 0;
    uint32_t consumed = 0;
    uint32_t progress = 0;
    uint32_t lastCommit = 0;
    Sample samples[kSamples] {};
    uint32_t newest = kSamples - 1;
    uint32_t next = 0;
};

TrackState g;

// Subtracting in 32 bits stays right across a counter wrap while under 4 GiB arrived since the
// baseline.
uint32_t Bytes(const FcProgress* p)
{
    return uint32_t(p->totalBytes) - uint32_t(g.baseline.totalBytes);
}

void Reset(uint32_t hold, uint32_t restrict, const FcProgress& baseline)
{
    g = TrackState {};
    g.flags = (hold ? kFlagHold : 0) | (restrict ? kFlagRestrict : 0);
    g.baseline = baseline;
    const uint32_t now = ExeTimeGetMs();
    g.lastFinished = baseline.finished;
    g.lastTime = now;
    g.lastCommit = now;
}

uint32_t Estimate(const FcProgress* p)
{
    // Under hold, or while requests still wait to be expanded, created is not final, so the value
    // stays frozen.
    if ((g.flags & kFlagHold) || p->waiting) return g.progress;
    if (p->finished == p->created) g.progress = DN_TRACK_FULL;
    if (g.progress == DN_TRACK_FULL) return g.progress;
    const uint32_t b = Bytes(p);
    const uint32_t n = (p->settled - p->notDownloaded) - (g.baseline.settled - g.baseline.notDownloaded);
    uint32_t a = kDefaultFileSize;
    if (n != 0) {
        a = (b - p->received) / n;
        // Below 32 files the average is blended with the default: 8 files of 31744 bytes give
        // (16384 * 8 + 491520) / 32 = 19456. An average below the default wraps, and the addition
        // undoes it.
        if (n < 32) a = ((a - kDefaultFileSize) * n + kDefaultFileSize * 32) >> 5;
    }
    const uint32_t t = (p->settled != p->created && p->size != 0) ? 1 : 0;
    // Counters of the fetch client: settled requests never outnumber created ones.
    ED_ASSERT(p->created >= p->settled + t);
    // The file in transfer is left out here because its rest is added as size - received.
    const uint32_t f = p->created - p->settled - t;
    const uint32_t e = f * a + (f != 0 ? 131072u : 0u) + p->size - p->received;
    const uint32_t now = ExeTimeGetMs();
    const uint32_t finishedNow = p->finished - g.lastFinished;
    // Files finishing faster than one per 10 ms are credited and not counted in the cap: 50 within
    // 100 ms add 40.
    if ((now - g.lastTime) / 10 < finishedNow) g.credit += finishedNow - (now - g.lastTime) / 10;
    g.lastTime = now;
    g.lastFinished = p->finished;
    const uint32_t c = p->finished - g.credit - g.baseline.finished;
    const uint32_t m = (p->created - p->finished) + c;
    const uint32_t cap = m == 0 ? DN_TRACK_FULL : uint32_t((uint64_t(c + 1) * DN_TRACK_FULL + m / 2) / m);
    while (g.progress != DN_TRACK_FULL - 1 && g.progress < cap) {
        const uint32_t x = b - g.consumed;
        // A step costs the unspent plus expected bytes, spread over the steps left to 4095 and
        // rounded up. At progress 0 with x = 10000 and e = 399500 that is 100 bytes, so these
        // bytes pay for 100 steps if the cap allows.
        const uint32_t s = (x - g.progress + (DN_TRACK_FULL - 2) + e) / (DN_TRACK_FULL - 1 - g.progress);
        if (s > x) break;
        ++g.progress;
        g.consumed += s;
    }
    return g.progress;
}

uint32_t Rate(const FcProgress* p)
{
    const uint32_t b = Bytes(p);
    const uint32_t now = ExeTimeGetMs();
    if (b > g.samples[g.newest].bytes) {
        g.newest = g.next;
        g.next = (g.next + 1) % kSamples;
        g.samples[g.newest] = {b, now};
    }
    if (g.next == g.newest) return 0;
    uint32_t count = 0, bytes = 0, time = 0;
    for (uint32_t i = g.next; i != g.newest; i = (i + 1) % kSamples) {
        const Sample& first = g.samples[i];
        const Sample& second = g.samples[(i + 1) % kSamples];
        // Slots not yet filled hold 0 bytes; a lone sample therefore gives rate 0.
        if (first.bytes == 0) continue;
        ++count;
        bytes += second.bytes - first.bytes;
        time += second.time - first.time;
    }
    if (count == 0) return 0;
    const uint32_t gap = 2 * time / count;
    const uint32_t newestTime = g.samples[g.newest].time;
    // A stall beyond twice the mean interval lowers the rate: 7000 bytes over seven 100 ms
    // intervals, then 1000 ms of silence, count as 1500 ms, or 4667 bytes per second.
    if (now - newestTime > gap) time += now - gap - newestTime;
    if (time == 0) return 0;
    return uint32_t((uint64_t(time / 2) + uint64_t(bytes) * 1000) / time);
}

} // namespace

void DnTrackStart(uint32_t hold, uint32_t restrict)
{
    DnArchiveSetAutoCommit(0);
    // A disabled manager never started the fetch client.
    if (DnIsEnabled())
        DnFetch().process();
    FcProgress baseline {};
    DnFetch().getProgress(&baseline);
    Reset(hold, restrict, baseline);
}

void DnTrackTestStart(uint32_t hold, uint32_t restrict, const FcProgress& baseline)
{
    DnArchiveSetAutoCommit(0);
    Reset(hold, restrict, baseline);
}

void DnTrackStop()
{
    DnArchiveSetAutoCommit(1);
    g.flags = 0;
}

uint32_t DnTrackIsRestricted()
{
    return (g.flags & kFlagRestrict) ? 1u : 0u;
}

void DnTrackReleaseHold()
{
    g.flags &= ~kFlagHold;
}

void DnTrackGetBytes(uint32_t status, const FcProgress* progress, uint32_t* bytes)
{
    *bytes = (status == FC_SRV_STATUS_CURRENT || status == FC_STATUS_DONE) ? Bytes(progress) : 0;
}

// The key holds the percent in its top seven bits and the phase below; bytes, rate and files left
// are added on top and may carry, so compare keys but do not decode them.
void DnTrackGetStatus(uint32_t status, const FcProgress* progress, uint32_t* key, uint32_t* percent,
                      uint32_t* value, uint32_t* phase, uint32_t* bytes, uint32_t* rate, int32_t* remaining)
{
    ED_ASSERT(status <= FC_SRV_STATUS_NO_SERVER);
    *bytes = 0;
    *remaining = -1;
    *rate = 0;
    const bool hold = (g.flags & kFlagHold) != 0;
    if (!DnIsEnabled()) {
        const uint32_t pc = hold ? 0u : 100u;
        if (percent) *percent = pc;
        if (value) *value = hold ? 0u : DN_TRACK_FULL;
        *phase = DN_PHASE_LOADING;
        *key = pc;
        return;
    }
    const uint32_t now = ExeTimeGetMs();
    if (now - g.lastCommit > kCommitMs) {
        // Passing 0 again commits pending changes and keeps automatic commits off.
        DnArchiveSetAutoCommit(0);
        g.lastCommit = now;
    }
    const uint32_t p = Estimate(progress);
    if (percent) *percent = p * 100 / DN_TRACK_FULL;
    if (value) *value = p;
    const uint32_t r = Rate(progress);
    switch (status) {
    case FC_SRV_STATUS_CURRENT:
    case FC_STATUS_DONE:
        *bytes = Bytes(progress);
        *rate = r;
        // With everything finished, progress is short of full only under hold or waiting, which
        // shows as connecting.
        if (progress->created != progress->settled)
            *phase = DN_PHASE_DOWNLOADING;
        else if (progress->created != progress->finished)
            *phase = DN_PHASE_DECOMPRESSING;
        else if (p == DN_TRACK_FULL)
            *phase = DN_PHASE_LOADING;
        else
            *phase = DN_PHASE_CONNECTING;
        *remaining = (hold || progress->waiting) ? -1 : int32_t(progress->created - progress->finished);
        break;
    case FC_SRV_STATUS_NO_SERVER:
        *phase = DN_PHASE_FAILED;
        break;
    default:
        *phase = DN_PHASE_CONNECTING;
        break;
    }
    *key = ((p * 819200u) & 0xFE000000u) + *phase * 0x400000u + *bytes + *rate + uint32_t(*remaining);
}
