// A stand-in music plug-in for the binding's tests: a 440 Hz sine in 44.1 kHz
// 16-bit stereo (amplitude 8000, both channels alike), call counters, and
// controls for how much it delivers. FAKE_ARTISTRY_NO_STOP leaves out
// ArtistryStop; FAKE_ARTISTRY_FAIL_INIT makes ArtistryInitialize fail.
#include <cmath>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct FakeFormat {
    uint16_t formatTag, channels;
    uint32_t samplesPerSec, avgBytesPerSec;
    uint16_t blockAlign, bitsPerSample, extraSize;
};
#pragma pack(pop)
static_assert(sizeof(FakeFormat) == 18);

// Calls counted, and the delivery controls.
struct FakeArtistryState {
    int initialize, destroy, start, stop, getFormat, getData, getVolume;
    int maxPerCall;          // bytes one ArtistryGetData delivers at most (0: all asked)
    long long remaining;     // bytes left to deliver in all (negative: no limit)
    long long frame;         // next sample frame of the sine
    uint32_t lastContext[6];
};

namespace {
FakeArtistryState g_state = {0, 0, 0, 0, 0, 0, 0, 0, -1, 0, {}};
}

extern "C" {

__attribute__((visibility("default"))) FakeArtistryState* FakeArtistryGetState() { return &g_state; }

// The sample value of frame i (both channels).
__attribute__((visibility("default"))) int16_t FakeArtistrySample(long long i)
{
    return int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(i % 44100) / 44100.0)));
}

__attribute__((visibility("default"))) int ArtistryInitialize(void)
{
    ++g_state.initialize;
#ifdef FAKE_ARTISTRY_FAIL_INIT
    return 0;
#else
    return 1;
#endif
}

__attribute__((visibility("default"))) void ArtistryDestroy(void) { ++g_state.destroy; }
__attribute__((visibility("default"))) void ArtistrySetLogging(void) {}

__attribute__((visibility("default"))) int ArtistryStart(const uint32_t context[6])
{
    ++g_state.start;
    std::memcpy(g_state.lastContext, context, sizeof(g_state.lastContext));
    g_state.frame = 0;
    return 1;
}

#ifndef FAKE_ARTISTRY_NO_STOP
__attribute__((visibility("default"))) void ArtistryStop(void) { ++g_state.stop; }
#endif

__attribute__((visibility("default"))) int ArtistryGetFormat(FakeFormat* format)
{
    ++g_state.getFormat;
    *format = FakeFormat{1, 2, 44100, 176400, 4, 16, 0};
    return 1;
}

__attribute__((visibility("default"))) int ArtistryGetData(void* buffer, int bytes)
{
    ++g_state.getData;
    long long n = bytes / 4 * 4;
    if (g_state.maxPerCall > 0 && n > g_state.maxPerCall)
        n = g_state.maxPerCall;
    if (g_state.remaining >= 0 && n > g_state.remaining)
        n = g_state.remaining;
    int16_t* out = static_cast<int16_t*>(buffer);
    for (long long i = 0; i < n / 4; ++i) {
        const int16_t v = FakeArtistrySample(g_state.frame++);
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    if (g_state.remaining >= 0)
        g_state.remaining -= n;
    return int(n);
}

__attribute__((visibility("default"))) int ArtistryGetVolume(void)
{
    ++g_state.getVolume;
    return -300;
}

} // extern "C"
