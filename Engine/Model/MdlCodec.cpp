// MdlCodec: expansion of the compact codes of packed model files.
//
// Floating point: the angle conversion is evaluated in extended precision
// (long double, the 80-bit x87 type on this platform) and rounded once to
// float, so the stored keys are the same bit for bit on every build; this
// file must not be built with -ffast-math or -mlong-double-64 (see the
// CMake list). Sines, cosines and matrix elements are held as floats
// between the steps of EulerToQuat.
#include "Engine/Model/MdlCodec.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Log.h"

// Extended precision is the 80-bit x87 type (64-bit mantissa) here.
static_assert(std::numeric_limits<long double>::digits >= 64, "long double must be the extended type");

namespace {

// The L suffix keeps the full extended precision; a plain double literal would be rounded to 53
// bits first, and the float constants made from it below would then be rounded twice.
constexpr long double kPiL = 3.141592653589793238462643383279502884L;
// The float nearest to 2 pi / 65535 and the float nearest to pi.
const float kAngleStep = static_cast<float>(2.0L * kPiL / 65535.0L);
const float kAnglePi = static_cast<float>(kPiL);
// The floats nearest to 2 / 65535, 2 / 32767 and 1 / 65535.
const float kNormalStep0 = static_cast<float>(2.0L / 65535.0L);
const float kNormalStep1 = static_cast<float>(2.0L / 32767.0L);
const float kTexStep = static_cast<float>(1.0L / 65535.0L);

// Joins the bytes low byte first, one at a time, so p needs no alignment and the byte order of the
// machine plays no part.
uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Gives 0 back so that a decoder can log and fail in one return. The level names the check: 0 to 3
// a missing continuation byte, 4 a fifth byte of 32 or more, 5 a value that would go backwards.
int UnsignedParseError(int level)
{
    LogMsg(LOG_LEVEL_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
    return 0;
}

// Level 0 is no byte at all, 1 and 2 a missing second or third byte, 3 a third byte above 7.
int SignedParseError(int level)
{
    LogMsg(LOG_LEVEL_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return 0;
}

}  // namespace

// Works on a local pointer and stores *value and *cursor only on success, so a failed call leaves
// both as they were. With previous 10 and beforePrevious 4 the prediction is 16: byte 0x43 adds 3
// and gives 19, byte 0x03 subtracts 3 and gives 13.
int ExpandUnsignedDeltaDeltaVLEToDword(const uint8_t** cursor, const uint8_t* end, uint32_t* value,
                                       uint32_t previous, uint32_t beforePrevious)
{
    const uint8_t* p = *cursor;
    if (p >= end)
        return 0;
    uint32_t byte = *p++;
    // A set bit 6 adds here, while in the signed code below the same bit subtracts.
    const bool add = (byte & 0x40) != 0;
    uint32_t magnitude = byte & 0x3f;
    // Bytes 1-3 carry 7 magnitude bits each from bit 6 on; the level of a
    // missing byte is its number minus 1.
    uint32_t shift = 6;
    int level = 0;
    while ((byte & 0x80) != 0 && level < 3) {
        if (p >= end)
            return UnsignedParseError(level);
        byte = *p++;
        magnitude |= (byte & 0x7f) << shift;
        shift += 7;
        ++level;
    }
    // The first four bytes give 6 + 3 x 7 = 27 bits. The fifth fills bits 27 to 31, so it must be
    // below 32; that also refuses a fifth byte with its continuation bit set.
    if ((byte & 0x80) != 0) {
        if (p >= end)
            return UnsignedParseError(3);
        byte = *p++;
        if (byte >= 32)
            return UnsignedParseError(4);
        magnitude |= byte << 27;
    }
    const uint32_t prediction = previous + (previous - beforePrevious);
    const uint32_t result = add ? prediction + magnitude : prediction - magnitude;
    // A subtraction that passes below 0 has gone backwards too, although its
    // wrapped value is large.
    if (result < previous || (!add && magnitude > prediction)) {
        LogMsg(LOG_LEVEL_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", result, previous,
               beforePrevious, magnitude);
        return UnsignedParseError(5);
    }
    *value = result;
    *cursor = p;
    return 1;
}

// The result wraps at 16 bits, which suits angles: previous 0xFFFF with the byte 0x02 gives
// 0x0001. As in the unsigned decoder, the outputs change only on success.
int ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint32_t* value, uint32_t previous)
{
    const uint8_t* p = *cursor;
    if (p >= end)
        return SignedParseError(0);
    uint32_t byte = *p++;
    const bool subtract = (byte & 0x40) != 0;
    uint32_t magnitude = byte & 0x3f;
    if ((byte & 0x80) != 0) {
        if (p >= end)
            return SignedParseError(1);
        byte = *p++;
        magnitude |= (byte & 0x7f) << 6;
        if ((byte & 0x80) != 0) {
            if (p >= end)
                return SignedParseError(2);
            byte = *p++;
            // Only three bits are left after 6 + 7, so a larger third byte, or one that asks for a
            // fourth, is malformed.
            if ((byte & ~7u) != 0)
                return SignedParseError(3);
            magnitude |= byte << 13;
        }
    }
    *value = (subtract ? previous - magnitude : previous + magnitude) & 0xffffu;
    *cursor = p;
    return 1;
}

// Evenly spaced keys cost one byte each once the step is known: times 0, 33, 66 are coded as
// magnitudes 0, 33, 0. The decoder refuses a value below the previous one, so the times never
// decrease. On failure the times already decoded stay in the array.
int ExpandKeyTimes(const uint8_t** cursor, const uint8_t* end, uint32_t n, uint32_t* times)
{
    uint32_t previous = 0, beforePrevious = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t value = 0;
        if (!ExpandUnsignedDeltaDeltaVLEToDword(cursor, end, &value, previous, beforePrevious))
            return 0;
        times[i] = value;
        beforePrevious = previous;
        previous = value;
    }
    return 1;
}

int ExpandVectorKeys(const uint8_t** cursor, const uint8_t* end, uint32_t n, void* out)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    uint32_t* times = static_cast<uint32_t*>(out);
    if (!ExpandKeyTimes(cursor, end, n, times))
        return 0;
    // Computed in 64 bits, so that a large n cannot wrap the size and pass the comparison with the
    // bytes left.
    const uint64_t valueBytes = static_cast<uint64_t>(n) * 12;
    if (static_cast<uint64_t>(end - *cursor) < valueBytes) {
        LogMsg(LOG_LEVEL_ERROR, "ExpandVectorKeys(): %u keys need %llu bytes of values, %llu left", n,
               static_cast<unsigned long long>(valueBytes), static_cast<unsigned long long>(end - *cursor));
        return 0;
    }
    if (valueBytes != 0)
        std::memcpy(bytes + static_cast<size_t>(n) * 4, *cursor, valueBytes);
    *cursor += valueBytes;
    return 1;
}

float MdlAngleFromCode(uint32_t code)
{
    // The float constants are widened, not replaced by more exact ones: their own rounding is part
    // of the stored result, and a more precise pi or step would change the last bits of some keys.
    const long double radians = static_cast<long double>(code & 0xffffu) * static_cast<long double>(kAngleStep) -
                                static_cast<long double>(kAnglePi);
    return static_cast<float>(radians);
}

namespace {

// r = a x b for row-major 3x3 float matrices; each element is summed in
// extended precision and stored as a float.
void Mat3Mul(float r[9], const float a[9], const float b[9])
{
    // r is written while a and b are still being read, so it must be a different array from both;
    // EulerToQuat alternates m and t for this.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            long double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += static_cast<long double>(a[row * 3 + k]) * static_cast<long double>(b[k * 3 + col]);
            r[row * 3 + col] = static_cast<float>(sum);
        }
}

void SinCos(float angle, float* s, float* c)
{
    *s = static_cast<float>(std::sin(static_cast<long double>(angle)));
    *c = static_cast<float>(std::cos(static_cast<long double>(angle)));
}

}  // namespace

void EulerToQuat(float quat[4], float x, float y, float z)
{
    float s, c;
    // Starts from the identity and multiplies the three axis rotations on the right in the order
    // x, y, z; another order would give a different rotation for the same angles.
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float t[9];
    SinCos(x, &s, &c);
    const float rx[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    Mat3Mul(t, m, rx);
    SinCos(y, &s, &c);
    const float ry[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    Mat3Mul(m, t, ry);
    SinCos(z, &s, &c);
    const float rz[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    Mat3Mul(t, m, rz);
    Mat3ToQuat(quat, t);
}

// Takes the root for a component that is large and divides the others by it, which keeps the
// divisor away from 0. The identity has trace 3, so r is 2, w is 1 and the rest are 0.
void Mat3ToQuat(float quat[4], const float m[9])
{
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[3], m11 = m[4], m12 = m[5];
    const float m20 = m[6], m21 = m[7], m22 = m[8];
    float& x = quat[0];
    float& y = quat[1];
    float& z = quat[2];
    float& w = quat[3];
    const float trace = m00 + m11 + m22;
    // A positive trace makes r greater than 1, so this branch needs no test for a zero divisor,
    // unlike the three below.
    if (trace > 0) {
        const float r = std::sqrt(trace + 1.0f);
        w = r / 2;
        const float t = 0.5f / r;
        x = (m12 - m21) * t;
        y = (m20 - m02) * t;
        z = (m01 - m10) * t;
        return;
    }
    // A half turn about x has the diagonal 1, -1, -1 and trace -1: r is the root of 4, x becomes 1
    // and the other components 0.
    if (m00 > m11 && m00 > m22) {
        const float r = std::sqrt(m00 - (m11 + m22) + 1.0f);
        const float t = r != 0 ? 0.5f / r : 0.0f;
        x = r / 2;
        w = (m12 - m21) * t;
        y = (m10 + m01) * t;
        z = (m20 + m02) * t;
    } else if (m11 > m22) {
        const float r = std::sqrt(m11 - (m22 + m00) + 1.0f);
        const float t = r != 0 ? 0.5f / r : 0.0f;
        y = r / 2;
        w = (m20 - m02) * t;
        z = (m21 + m12) * t;
        x = (m10 + m01) * t;
    } else {
        const float r = std::sqrt(m22 - (m00 + m11) + 1.0f);
        const float t = r != 0 ? 0.5f / r : 0.0f;
        z = r / 2;
        w = (m01 - m10) * t;
        x = (m20 + m02) * t;
        y = (m21 + m12) * t;
    }
}

// A quaternion and its negative are the same rotation, but interpolating between opposite signs
// takes the long way round. A dot product of exactly 0 is left as it is.
void QuatAlignHemisphere(float quat[4], const float* previous)
{
    const bool flip = previous
                          ? quat[0] * previous[0] + quat[1] * previous[1] + quat[2] * previous[2] +
                                    quat[3] * previous[3] <
                                0
                          : quat[3] < 0;
    if (flip)
        for (int i = 0; i < 4; ++i)
            quat[i] = -quat[i];
}

int ExpandRotationKeys(const uint8_t** cursor, const uint8_t* end, uint32_t n, void* out)
{
    uint32_t* times = static_cast<uint32_t*>(out);
    // Every time comes before the first angle in the packed stream.
    if (!ExpandKeyTimes(cursor, end, n, times))
        return 0;
    float* quats = reinterpret_cast<float*>(times + n);
    // The angles run on from key to key, one running code per axis, and start at code 0, which is
    // -pi. The three deltas of a key lie side by side in the stream.
    uint32_t angles[3] = {0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a)
            if (!ExpandSignedDeltaVLEToWord(cursor, end, &angles[a], angles[a]))
                return 0;
        float* q = quats + static_cast<size_t>(i) * 4;
        EulerToQuat(q, MdlAngleFromCode(angles[0]), MdlAngleFromCode(angles[1]), MdlAngleFromCode(angles[2]));
        // q - 4 is the previous key after its own alignment, so the chosen sign carries on through
        // the whole track.
        QuatAlignHemisphere(q, i == 0 ? nullptr : q - 4);
    }
    return 1;
}

void ExpandPackedNormals(uint32_t n, const void* packed, float* out)
{
    const uint8_t* p = static_cast<const uint8_t*>(packed);
    for (uint32_t i = 0; i < n; ++i, p += 4, out += 3) {
        const uint32_t u0 = ReadU16(p), u1 = ReadU16(p + 2);
        const float x = static_cast<float>(u0) * kNormalStep0 - 1.0f;
        const float y = static_cast<float>(u1 & 0x7fffu) * kNormalStep1 - 1.0f;
        float d = x * x + y * y;
        // The corners of the code square lie outside the unit circle: codes 0 and 0 give x = y =
        // -1 and d = 2. Without the limit the root below would be taken of a negative number and z
        // would be NaN.
        if (d > 1.0f)
            d = 1.0f;
        float z = std::sqrt(1.0f - d);
        if ((u1 & 0x8000u) != 0)
            z = -z;
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
}

uint64_t MdlTexCoordRunsSize(uint32_t nv, uint32_t nuv, uint32_t runCountU, uint32_t runCountV)
{
    return 4ull * runCountU + 4ull * runCountV + 4ull * nv * nuv;
}

int ExpandTexCoordRuns(uint32_t nv, uint32_t nuv, uint32_t runCountU, uint32_t runCountV, const void* data,
                       uint64_t size, float* out)
{
    const uint64_t needed = MdlTexCoordRunsSize(nv, nuv, runCountU, runCountV);
    if (size < needed) {
        LogMsg(LOG_LEVEL_ERROR, "ExpandTexCoordRuns(): %llu bytes of texture coordinates, %llu needed",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(needed));
        return 0;
    }
    // The five arrays follow each other without gaps, so each start is the one before plus two
    // bytes per element.
    const uint8_t* lengthsU = static_cast<const uint8_t*>(data);
    const uint8_t* lengthsV = lengthsU + 2ull * runCountU;
    const uint8_t* integersU = lengthsV + 2ull * runCountV;
    const uint8_t* integersV = integersU + 2ull * runCountU;
    const uint8_t* fractions = integersV + 2ull * runCountV;
    const uint64_t entries = static_cast<uint64_t>(nv) * nuv;
    // The run positions are not reset between texture sets, so a run may cross from one set into
    // the next.
    uint32_t runU = 0, runV = 0, countU = 0, countV = 0;
    for (uint64_t e = 0; e < entries; ++e, fractions += 4, out += 2) {
        // A run of length 0 never ends (its count only grows); an entry past
        // the last run is malformed data.
        if (runU >= runCountU || runV >= runCountV) {
            LogMsg(LOG_LEVEL_ERROR, "ExpandTexCoordRuns(): entry %llu of %llu lies past the last coordinate run",
                   static_cast<unsigned long long>(e), static_cast<unsigned long long>(entries));
            return 0;
        }
        // The integer part is signed and the fraction is added upwards: -1 with the fraction 32768
        // gives about -0.5, and the fraction 65535 reaches the next integer.
        const float intU = static_cast<float>(static_cast<int16_t>(ReadU16(integersU + 2ull * runU)));
        const float intV = static_cast<float>(static_cast<int16_t>(ReadU16(integersV + 2ull * runV)));
        out[0] = intU + static_cast<float>(ReadU16(fractions)) * kTexStep;
        out[1] = intV + static_cast<float>(ReadU16(fractions + 2)) * kTexStep;
        // u and v runs advance independently; u lengths 2 and 3 can go with a single v run of
        // length 5.
        if (++countU == ReadU16(lengthsU + 2ull * runU)) {
            ++runU;
            countU = 0;
        }
        if (++countV == ReadU16(lengthsV + 2ull * runV)) {
            ++runV;
            countV = 0;
        }
    }
    return 1;
}
