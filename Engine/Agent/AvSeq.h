// AvSeq: the small services the avatar modules share: the table of
// animation-sequence aliases and its one-time registration with the model
// module, sequence variants, durations and event times, the ray test
// against an upright cylinder, the camera points, angle wrapping and two
// logging calls. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Model/Model.h"

constexpr uint32_t AV_SEQ_ROWS = 57;
constexpr uint32_t AV_SEQ_NONE = 0xFFFFFFFFu;

// Row of the alias table: {sequence id, first alternative, second
// alternative, registered value}.
struct AvSeqRow {
    uint32_t id;
    uint32_t alt1;
    uint32_t alt2;
    uint32_t value;
};
extern const AvSeqRow kAvSeqRows[AV_SEQ_ROWS];

// Builds the alias hash and registers the sequence values with the model
// module, once per process (later calls do nothing).
void AvSeqStartup();
// Column 0: the id itself; 1 or 2: that alternative of the id's row, or
// AV_SEQ_NONE when the id has no row.
uint32_t AvSeqLookup(uint32_t id, uint32_t column);
// The registration code of a letter (b 1, h 7, w 20, ..., -97 for 0).
int32_t AvSeqLetterCode(uint32_t c);
// The sequence index of variant (1-based; 0: random) among the sequences
// with id, or -1 when the model has none.
int32_t AvSeqPickVariant(HModel model, uint32_t id, uint32_t variant);
// The sequence's length in seconds; 1.0 for index -1.
float AvSeqGetDuration(HModel model, int32_t index);
// The time of the first event with key, or +infinity.
float AvSeqFindEventTime(HModel model, int32_t index, uint32_t key);

// The ray origin + t direction against the upright cylinder around (cx, cy)
// with radius between zLow and zHigh (z grows downwards): 1 on a hit, best
// then the nearer crossing; no hit when both crossings lie beyond best or
// behind the origin.
uint32_t AvRayHitsCylinder(float cx, float cy, const Vec3& origin, float radius, float zLow, float zHigh,
                           const Vec3& direction, float* best);

// Camera points (AvSetCamera stores them once a frame).
void AvSetCamera(const Vec3& eye, const Vec3& lookAt);
const Vec3& AvCameraGetEye();
const Vec3& AvCameraGetLookAt();
const Vec3& AvCameraGetDirection();
const Vec2& AvCameraGetDirection2D();
float AvCameraDistance(const Vec3& point);

// An angle above pi loses 2 pi, one below -pi gains 2 pi (one step).
void AvAngleWrap(float* angle);

// Logging: a formatted wide line, and a line about an agent (string 1864
// with the agent's name text and the formatted text) logged once decoded.
void AvLogW(int32_t level, const char16_t* format, ...);
void AvLogAgent(int32_t level, const uint16_t* agentName, const char16_t* format, ...);
