// HostMp3Synth: the synthesis half of an MPEG audio Layer III decoder.
//
// Stands in for the MP3 synthesis routines of the sound kit that the client
// was built with (the kit's inverse MDCT with windowing and overlap-add, and
// its polyphase synthesis filterbank with 16-bit output). The decoder
// (Engine/Sound, Mp3) does everything up to the alias-reduced spectrum of a
// granule and hands each channel's 576 lines here. Differences from the kit:
// one implementation on SSE2 (the x86-64 baseline) in place of its
// processor-specific variants, so there is no feature probe; the results are
// the standard's (ISO/IEC 11172-3, 2.4.3.4.10 and Annex A.3) within float
// rounding.
//
// Layout of a granule's spectrum: 32 subbands of 18 lines. In a long-window
// subband line k is frequency line k; in a short-window subband (block type
// 2; above subband 1 when the block is mixed) value 3k + w is line k (0-5) of
// window w (0-2), the order the decoder's reordering leaves.
//
// Scale: spectrum values are the standard's requantised xr; PCM full scale
// is 1.0 before conversion to 16 bits (x 32768, rounded, saturated).
#pragma once

#include <cstdint>

// Synthesis state of one channel: the IMDCT overlap and the polyphase V
// buffer. All zero is the state of a fresh stream.
struct HostMp3SynthChannel {
    float overlap[18][32];   // second half of each subband's last windowed IMDCT, [t][sb]
    float v[1024 + 18 * 64]; // V history: the last slot's V[n] = v[1152 + n] between granules
};

// The window D of ISO/IEC 11172-3 Table 3-B.3, D[i] x 65536 (exact).
extern const int32_t g_hostMp3SynthWindow[512];

// Clears a channel's state (a new stream).
void HostMp3SynthReset(HostMp3SynthChannel* channel);

// Inverse MDCT of one granule with the window of the block type (0 normal,
// 1 start, 2 short, 3 stop; mixed: subbands 0-1 take the normal window),
// overlap-add and frequency inversion. Subbands at and above subbandLimit
// (0-32) must hold zeros and are not transformed: their output is the stored
// overlap, which is cleared. out[t][sb]: time slot t (0-17) of subband sb.
void HostMp3SynthImdct(HostMp3SynthChannel* channel, const float spectrum[576], uint32_t blockType, bool mixed,
                       uint32_t subbandLimit, float out[18][32]);

// Polyphase synthesis of 18 time slots of 32 subband samples into 576 PCM
// samples (full scale 1.0), advancing the V buffer.
void HostMp3SynthPolyphase(HostMp3SynthChannel* channel, const float in[18][32], float out[576]);

// Rounds count samples to the nearest 16-bit value, saturating, and writes
// them every stride samples (stride = channel count for interleaving).
void HostMp3SynthToPcm(const float* in, uint32_t count, int16_t* out, uint32_t stride);

// Left and right samples to interleaved 16-bit pairs (2 x count values),
// rounded and saturated as HostMp3SynthToPcm does.
void HostMp3SynthToPcmStereo(const float* left, const float* right, uint32_t count, int16_t* out);

// One granule of one channel: IMDCT and polyphase into 576 samples (full
// scale 1.0).
void HostMp3SynthGranuleSamples(HostMp3SynthChannel* channel, const float spectrum[576], uint32_t blockType,
                                bool mixed, uint32_t subbandLimit, float samples[576]);

// One granule of one channel: IMDCT, polyphase, 16-bit output of 576 samples
// written every stride samples from pcm.
void HostMp3SynthGranule(HostMp3SynthChannel* channel, const float spectrum[576], uint32_t blockType, bool mixed,
                         uint32_t subbandLimit, int16_t* pcm, uint32_t stride);
