// MdlCodec: the compact codes of packed model files and their expansion into
// the unpacked chunks: key times (unsigned second-order delta code), rotation
// keys (three signed-delta 16-bit Euler angles a key), packed unit vectors
// and run-coded texture coordinates.
//
// Every decoder reads through a byte cursor that it advances and never reads
// at or beyond the end pointer; 0 is failure (logged at level 2, except an
// unsigned code with no byte at all) and the caller abandons the chunk.
// Outputs are written only within the sizes that the counts give. Plain
// functions with no state: reentrant.
#pragma once

#include <cstdint>

// One unsigned value (1-5 bytes) predicted by previous + (previous -
// beforePrevious) and corrected by the coded magnitude; the value must not
// go below previous. Returns 1 with *value set, 0 on failure.
int ExpandUnsignedDeltaDeltaVLEToDword(const uint8_t** cursor, const uint8_t* end, uint32_t* value,
                                       uint32_t previous, uint32_t beforePrevious);
// One signed 16-bit delta (1-3 bytes) from previous; the low 16 bits of
// *value are the result (the high ones are 0). Returns 1/0.
int ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint32_t* value, uint32_t previous);
// n key times, each predicted from the two before it (0 and 0 at the start).
int ExpandKeyTimes(const uint8_t** cursor, const uint8_t* end, uint32_t n, uint32_t* times);
// n key times, then n 12-byte values copied unchanged. out receives the n
// times (uint32) followed by the n values: 16 n bytes.
int ExpandVectorKeys(const uint8_t** cursor, const uint8_t* end, uint32_t n, void* out);
// n key times, then n X, Y, Z angle triples as quaternions (x, y, z, w),
// kept in one hemisphere key to key. out receives the n times followed by
// the n quaternions: 20 n bytes.
int ExpandRotationKeys(const uint8_t** cursor, const uint8_t* end, uint32_t n, void* out);

// The radians of a 16-bit angle code: 0 is -pi and 65535 is +pi, evaluated
// in extended precision and rounded once to float.
float MdlAngleFromCode(uint32_t code);
// The quaternion (x, y, z, w) of the rotation M = RX(x) RY(y) RZ(z), the
// 3x3 matrices in the row-vector (row-major) convention.
void EulerToQuat(float quat[4], float x, float y, float z);
// The quaternion (x, y, z, w) of a row-major 3x3 rotation m[row * 3 + col].
void Mat3ToQuat(float quat[4], const float m[9]);
// Negates quat when it lies in the other hemisphere: against previous
// (dot < 0), or, for the first key (previous null), when w < 0.
void QuatAlignHemisphere(float quat[4], const float* previous);

// n packed unit vectors (u0, u1 uint16, 4 bytes each, unaligned) to n x 3
// floats.
void ExpandPackedNormals(uint32_t n, const void* packed, float* out);

// The texture coordinates of one geoset: nv vertices, nuv sets, E = nv x nuv
// entries stored set by set. data holds runCountU uint16 u-run lengths,
// runCountV uint16 v-run lengths, runCountU int16 u integer parts,
// runCountV int16 v integer parts, then E uint16 fraction pairs (fu, fv);
// size is the bytes available from data. out receives E (u, v) float pairs.
// Returns 0 (logged) when the data is shorter than that or an entry falls
// past the last run.
int ExpandTexCoordRuns(uint32_t nv, uint32_t nuv, uint32_t runCountU, uint32_t runCountV, const void* data,
                       uint64_t size, float* out);
// The bytes ExpandTexCoordRuns reads for these counts.
uint64_t MdlTexCoordRunsSize(uint32_t nv, uint32_t nuv, uint32_t runCountU, uint32_t runCountV);
