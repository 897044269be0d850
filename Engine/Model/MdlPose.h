// MdlPose: keyframe tracks and the arithmetic of poses. A track is a key
// count n (at least 2), n strictly increasing int32 key times (model time
// units) and n values; the values of one key are of one kind: a vector (3
// floats), a quaternion (4 floats x, y, z, w), a byte, a float, four floats,
// a colour (4 bytes, byte 3 alpha) or a colour3 (3 bytes). Tracks lie in
// model files, so the times and values are read unaligned.
//
// The model readers refuse tracks with fewer than 2 keys or times that do
// not increase, so the samplers only assert them.
//
// Plain functions; no state.
#pragma once

#include <cstdint>

#include "Engine/Model/MdlFile.h"

// A track in memory: n, its times and its values.
struct MdlTrack {
    uint32_t count = 0;
    const uint8_t* times = nullptr;    // int32 each
    const uint8_t* values = nullptr;
};

// The interval a time falls in: keys k0 and k1 = k0 + 1 and the fraction of
// the way from k0 to k1 (0 before the first key, 1 at or after the last).
struct MdlTrackPlace {
    uint32_t k0 = 0;
    uint32_t k1 = 0;
    float fraction = 0;
};
MdlTrackPlace MdlTrackLocate(const MdlTrack& track, int32_t t);
// The last key time.
int32_t MdlTrackLastTime(const MdlTrack& track);
// The sample time of a free-running track at the model clock: clock mod
// (last - first key time), 0 when that length is 0.
int32_t MdlTrackFreeTime(const MdlTrack& track, int32_t clock);

void MdlSampleVector(const MdlTrack& track, int32_t t, float out[3]);
void MdlSampleQuat(const MdlTrack& track, int32_t t, float out[4]);
uint32_t MdlSampleByte(const MdlTrack& track, int32_t t);
float MdlSampleScalar(const MdlTrack& track, int32_t t);
void MdlSampleFloat4(const MdlTrack& track, int32_t t, float out[4]);
// Bytes 0..3 interpolated and truncated; alpha (byte 3) also times alphaScale.
void MdlSampleColour(const MdlTrack& track, int32_t t, float alphaScale, uint8_t out[4]);
void MdlSampleColour3(const MdlTrack& track, int32_t t, uint8_t out[3]);

// The normalising factor of a blended quaternion of squared length e:
// within [0.9, 1.1] two Newton steps of 1/sqrt from 1, else 1/sqrt(e).
float MdlQuatNormFactor(float e);
// (1 - w) q1 + s w q2 normalised, s the sign of dot(q1, q2) (+ at 0).
void MdlQuatBlend(const float q1[4], const float q2[4], float w, float out[4]);
// The three rows of quaternion q with translation p (rows[i][3] = p[i]).
void MdlQuatRows(const float q[4], const float p[3], float rows[3][4]);
// The rows of the blend of q1 and q2 with weight w, translation 0.
void QuatBlendToMatrix(const float q1[4], const float q2[4], float w, float rows[3][4]);

// The model's transform rows from position, forward, up and scale (see
// MdlPose.cpp for the convention).
void ModelMakeTransformRows(const float position[3], const float forward[3], const float up[3], float scale,
                            float rows[3][4]);

// The state of a visibility switch track at time t: the initial state
// without keys, else the index of the key interval holding t (0 before the
// first key, n - 1 from the last) mod 2.
uint32_t MdlSwitchState(const ModelTrackRecord& track, uint32_t initial, int32_t t);

// Evaluates the switch tracks at time t against the switch word and calls
// apply(track, on) for each track that turns on or off. A track is on while
// the word's bit at its group bit number is set and its state differs from
// its initial state.
using MdlSwitchApply = void (*)(void* context, uint32_t track, bool on);
void MdlEvaluateSwitches(const ModelSkeleton& skeleton, int32_t t, uint32_t* word, MdlSwitchApply apply,
                         void* context);
