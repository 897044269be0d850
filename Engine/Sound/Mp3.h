// Mp3: the MPEG audio Layer III decoder (ISO/IEC 11172-3 and 13818-3, with
// the MPEG 2.5 rates 8,000, 11,025 and 12,000 Hz). It turns a stream held in
// memory into 16-bit PCM one frame at a time for the decode thread. The
// inverse MDCT and the synthesis filterbank are Host/Audio's HostMp3Synth.
//
// Stream data come from the archive and are outside data: a corrupt or cut
// stream only ends the decode (result 0); nothing is read outside the data.
// Assertions are for caller errors (tables not built, bad arguments).
#pragma once

#include <cstdint>

#include "Engine/Sound/SndFormat.h"
#include "Host/Audio/HostMp3Synth.h"

// Results of Mp3DecodeChunk.
enum : int32_t {
    MP3_RESULT_END = 0,       // no further frame, or a frame without PCM
    MP3_RESULT_FRAME = 1,     // a frame's PCM was copied
    MP3_RESULT_NO_ROOM = -2,  // the frame's PCM did not fit; it is dropped
};

// Most PCM bytes one frame gives (1,152 samples of two 16-bit channels).
constexpr uint32_t MP3_MAX_FRAME_BYTES = 4608;

// Size of the bit reservoir.
constexpr uint32_t MP3_RESERVOIR_BYTES = 8192;

// Header fields of one frame, in the order of the standard.
struct Mp3Header {
    uint8_t notMpeg25;        // 0: MPEG 2.5
    uint8_t mpeg1;
    uint8_t layer;            // layer code: 1 is Layer III
    uint8_t protection;       // 0: a 16-bit checksum follows the header
    uint8_t bitRateIndex;
    uint8_t rateIndex;
    uint8_t padding;
    uint8_t privateBit;
    uint8_t mode;             // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    uint8_t modeExtension;    // bit 0 intensity stereo, bit 1 mid/side
    uint8_t copyright;
    uint8_t original;
    uint8_t emphasis;
};

// Side information of one granule of one channel.
struct Mp3GranuleInfo {
    uint16_t part23Length;
    uint16_t bigValues;
    uint16_t globalGain;
    uint16_t scalefacCompress;
    uint8_t windowSwitching;
    uint8_t blockType;
    uint8_t mixedBlock;
    uint8_t tableSelect[3];
    uint8_t subblockGain[3];
    uint8_t region0Count;
    uint8_t region1Count;
    uint8_t preflag;
    uint8_t scalefacScale;
    uint8_t count1Table;
};

struct Mp3SideInfo {
    uint16_t mainDataBegin;
    uint8_t privateBits;
    uint8_t scfsi[2][4];
    Mp3GranuleInfo granule[2][2];   // [granule][channel]
};

struct Mp3Context;
typedef void (*Mp3FrameRoutine)(Mp3Context* context);

// Decoder context of one stream: an in-memory record owned by its caller
// (the decode task), cleared by Mp3Open.
struct Mp3Context {
    // Input.
    const uint8_t* data;
    uint32_t size;
    uint32_t readPos;
    int32_t nextFrame;             // frame search start; -1: from readPos

    // The current frame and the stream's reference header (first valid frame).
    Mp3Header header;
    Mp3Header reference;
    uint8_t hasReference;
    Mp3SideInfo side;
    uint32_t channels;
    uint32_t granules;
    uint32_t sampleRate;
    uint32_t bitRate;              // bits per second
    uint32_t headerLength;         // 4, or 6 with a checksum
    uint32_t sideInfoLength;
    uint32_t frameSize;
    uint32_t mainDataSize;

    // The bit reservoir (zero padding after it for the bit reader).
    uint8_t reservoir[MP3_RESERVOIR_BYTES + 8];
    uint32_t reservoirFill;
    uint32_t bitPos;               // bit position of the current granule

    // Scale factors of the current granule (MPEG-1 granule 1 reuses granule 0's).
    uint8_t scalefacLong[2][22];
    uint8_t scalefacShort[2][13][3];
    // Largest scale factor per band of an intensity-coded right channel in
    // MPEG-2 and 2.5: that value marks an illegal intensity position.
    uint8_t intensityMaxLong[22];
    uint8_t intensityMaxShort[13];
    uint8_t intensityScale;

    // Spectra: Huffman values, then requantised lines of each channel.
    int32_t values[2][576];
    uint32_t valueEnd[2];          // lines after the last non-zero Huffman value
    alignas(16) float lines[2][576];

    HostMp3SynthChannel synth[2];

    // PCM of the current frame.
    alignas(16) int16_t pcm[MP3_MAX_FRAME_BYTES / 2];
    uint32_t produced;             // bytes
    uint32_t consumed;             // bytes

    Mp3FrameRoutine frameRoutine;
};

// Builds the global tables once (a second call does nothing).
void Mp3BuildTables();

// Clears the context and finds the first valid frame of data from position 0
// (the data must stay valid while the context is used). Fills format when
// not null. False when there is no valid frame.
bool Mp3Open(Mp3Context* context, const void* data, uint32_t size, SndWaveFormat* format);

// Decodes the next frame and copies its PCM to *write, advancing *write and
// reducing *room: MP3_RESULT_FRAME, MP3_RESULT_END at the end (no further
// valid frame, cut data, or a frame that produced no PCM), or
// MP3_RESULT_NO_ROOM when the frame's PCM does not fit in *room (that PCM
// is dropped; the next call decodes the next frame).
int32_t Mp3DecodeChunk(Mp3Context* context, uint8_t** write, uint32_t* room);

// Bytes of one frame's PCM: (576 below 32,000 Hz, else 1,152) x channels x
// bytes per sample. channels must be 1 or 2 and bytesPerSample 2.
uint32_t Mp3GetFrameBytes(uint32_t samplesPerSec, uint32_t channels, uint32_t bytesPerSample);

#if KV_MP3_TEST_HOOKS
// Test builds: how many big-value regions and count-1 parts each Huffman
// table (0-33) has decoded since the last reset.
void Mp3TableUseReset();
uint32_t Mp3TableUseCount(uint32_t table);
// Test builds: intensity stereo as libmpg123 (which the tests compare with)
// does it where it departs from the standards: MPEG-2 and 2.5 take position
// 7 as the illegal one (not the largest value of the factor's length), and
// the last short band is intensity-coded even when the right channel holds
// data there.
void Mp3TestSetLibmpg123Intensity(bool on);
#endif
