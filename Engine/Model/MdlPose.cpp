// MdlPose: keyframe tracks and the arithmetic of poses (see MdlPose.h).
#include "Engine/Model/MdlPose.h"

#include <cmath>

#include "Base/rtl/Ed.h"

namespace {

int32_t TimeAt(const MdlTrack& track, uint32_t k) { return int32_t(ModelGet32(track.times + 4 * k)); }

float FloatAt(const uint8_t* values, uint32_t index) { return ModelGetFloat(values + 4 * index); }

// At f = 1 the result is a + (b - a), which float rounding can leave a hair off b.
float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// Bytes interpolated and truncated.
uint32_t LerpByte(uint8_t a, uint8_t b, float f) {
    // The clamp comes before the conversion because turning an out-of-range float into an integer
    // is undefined. Truncation rounds down: 10 and 13 at 0.5 give 11.5, stored as 11.
    const float v = Lerp(float(a), float(b), f);
    return v <= 0 ? 0 : v >= 255 ? 255 : uint32_t(v);
}

void SampleFloats(const MdlTrack& track, int32_t t, uint32_t width, float* out) {
    // The place is found once and serves every component. Values lie key by key, so component i of
    // key k is at k * width + i; with width 3, key 2 starts at element 6.
    const MdlTrackPlace p = MdlTrackLocate(track, t);
    for (uint32_t i = 0; i < width; ++i)
        out[i] = Lerp(FloatAt(track.values, p.k0 * width + i), FloatAt(track.values, p.k1 * width + i), p.fraction);
}

void SampleBytes(const MdlTrack& track, int32_t t, uint32_t width, uint8_t* out) {
    const MdlTrackPlace p = MdlTrackLocate(track, t);
    for (uint32_t i = 0; i < width; ++i)
        out[i] = uint8_t(LerpByte(track.values[p.k0 * width + i], track.values[p.k1 * width + i], p.fraction));
}

}  // namespace

// Times outside the keys are clamped to the first or last pair, times inside are bisected. Each
// path returns two neighbouring keys, so the samplers index both without checks. Keys at 0, 100
// and 300 with t = 150 give k0 = 1, k1 = 2 and fraction 0.25.
MdlTrackPlace MdlTrackLocate(const MdlTrack& track, int32_t t) {
    const uint32_t n = track.count;
    ED_ASSERT(n >= 2);
    MdlTrackPlace p;
    // The pair a sample uses must increase (the readers refuse other tracks).
    if (t <= TimeAt(track, 0)) {
        ED_ASSERT(TimeAt(track, 1) > TimeAt(track, 0));
        p.k0 = 0;
        p.k1 = 1;
        p.fraction = 0;
        return p;
    }
    if (t >= TimeAt(track, n - 1)) {
        ED_ASSERT(TimeAt(track, n - 1) > TimeAt(track, n - 2));
        p.k0 = n - 2;
        p.k1 = n - 1;
        p.fraction = 1;
        return p;
    }
    // time[lo] <= t < time[hi]
    uint32_t lo = 0, hi = n - 1;
    // The two early returns above make the bracket true on entry, and each step keeps it. The loop
    // ends with lo and hi adjacent.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (TimeAt(track, mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    const int32_t a = TimeAt(track, lo), b = TimeAt(track, hi);
    ED_ASSERT(b > a);
    p.k0 = lo;
    p.k1 = hi;
    // Two int32 times can lie further apart than an int32 can hold, so the differences are taken
    // in 64 bits. The quotient is rounded to float only at the end.
    p.fraction = float(double(int64_t(t) - a) / double(int64_t(b) - a));
    return p;
}

int32_t MdlTrackLastTime(const MdlTrack& track) { return track.count ? TimeAt(track, track.count - 1) : 0; }

int32_t MdlTrackFreeTime(const MdlTrack& track, int32_t clock) {
    if (track.count == 0)
        return 0;
    const int64_t length = int64_t(TimeAt(track, track.count - 1)) - TimeAt(track, 0);
    if (length <= 0)
        return 0;
    // With keys from 0 to 300, clock 750 gives 150. A negative clock gives a remainder of 0 or
    // below.
    return int32_t(int64_t(clock) % length);
}

void MdlSampleVector(const MdlTrack& track, int32_t t, float out[3]) { SampleFloats(track, t, 3, out); }

// Quaternion keys can't go through SampleFloats: the blend has to choose a sign for the second key
// and normalise the result.
void MdlSampleQuat(const MdlTrack& track, int32_t t, float out[4]) {
    const MdlTrackPlace p = MdlTrackLocate(track, t);
    float a[4], b[4];
    for (uint32_t i = 0; i < 4; ++i) {
        a[i] = FloatAt(track.values, p.k0 * 4 + i);
        b[i] = FloatAt(track.values, p.k1 * 4 + i);
    }
    MdlQuatBlend(a, b, p.fraction, out);
}

uint32_t MdlSampleByte(const MdlTrack& track, int32_t t) {
    uint8_t v = 0;
    SampleBytes(track, t, 1, &v);
    return v;
}

float MdlSampleScalar(const MdlTrack& track, int32_t t) {
    float v = 0;
    SampleFloats(track, t, 1, &v);
    return v;
}

void MdlSampleFloat4(const MdlTrack& track, int32_t t, float out[4]) { SampleFloats(track, t, 4, out); }

void MdlSampleColour(const MdlTrack& track, int32_t t, float alphaScale, uint8_t out[4]) {
    const MdlTrackPlace p = MdlTrackLocate(track, t);
    for (uint32_t i = 0; i < 4; ++i) {
        float v = Lerp(float(track.values[p.k0 * 4 + i]), float(track.values[p.k1 * 4 + i]), p.fraction);
        // Alpha is scaled before the clamp and the truncation, which is why SampleBytes is not
        // used here. An interpolated 200 with scale 0.5 gives 100; a scale above 1 saturates at
        // 255.
        if (i == 3)
            v *= alphaScale;
        out[i] = uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : uint32_t(v));
    }
}

void MdlSampleColour3(const MdlTrack& track, int32_t t, uint8_t out[3]) { SampleBytes(track, t, 3, out); }

float MdlQuatNormFactor(float e) {
    if (e >= 0.9f && e <= 1.1f) {
        // From y0 = 1 the first step gives y1 = a / 2, and y1 * (3 - e * y1 * y1) / 2 then
        // simplifies to the expression returned. At e = 1, a is 2 and the result is exactly 1.
        const float a = 3 - e;
        return a * (12 - e * a * a) / 16;
    }
    return 1 / std::sqrt(e);
}

void MdlQuatBlend(const float q1[4], const float q2[4], float w, float out[4]) {
    const float dot = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
    // q and -q are the same rotation, so flipping q2 on a negative dot takes the shorter way
    // round. It also stops the sum cancelling: for unit inputs and w in 0..1, e stays at or above
    // 0.5, well away from a division by 0.
    const float s = dot >= 0 ? w : -w;
    float e = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        out[i] = (1 - w) * q1[i] + s * q2[i];
        e += out[i] * out[i];
    }
    const float factor = MdlQuatNormFactor(e);
    for (uint32_t i = 0; i < 4; ++i)
        out[i] *= factor;
}

// q must have unit length, since nothing here normalises it. The signs of the w terms fix the
// turning direction; swapping them gives the inverse rotation. A quarter turn about z, (0, 0,
// 0.7071, 0.7071), gives first row (0, 1, 0) and second row (-1, 0, 0).
void MdlQuatRows(const float q[4], const float p[3], float rows[3][4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    rows[0][0] = 1 - 2 * (y * y + z * z);
    rows[0][1] = 2 * (x * y + w * z);
    rows[0][2] = 2 * (x * z - w * y);
    rows[0][3] = p[0];
    rows[1][0] = 2 * (x * y - w * z);
    rows[1][1] = 1 - 2 * (x * x + z * z);
    rows[1][2] = 2 * (y * z + w * x);
    rows[1][3] = p[1];
    rows[2][0] = 2 * (x * z + w * y);
    rows[2][1] = 2 * (y * z - w * x);
    rows[2][2] = 1 - 2 * (x * x + y * y);
    rows[2][3] = p[2];
}

void QuatBlendToMatrix(const float q1[4], const float q2[4], float w, float rows[3][4]) {
    float q[4];
    MdlQuatBlend(q1, q2, w, q);
    const float zero[3] = {0, 0, 0};
    MdlQuatRows(q, zero, rows);
}

// With r = f x u the rows are (-k r.x, k r.y, -k r.z, p.x), (-k f.x, k f.y,
// -k f.z, p.y) and (-k u.x, k u.y, -k u.z, p.z): the model's own axes (x
// right, y forward, z down) carried into the world's.
void ModelMakeTransformRows(const float p[3], const float f[3], const float u[3], float k, float rows[3][4]) {
    // f and u are used as passed, so they must be perpendicular unit vectors for k to be the only
    // scale. Forward (0, 1, 0) and up (0, 0, 1) give r = (1, 0, 0).
    const float r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const float* const axes[3] = {r, f, u};
    for (uint32_t i = 0; i < 3; ++i) {
        rows[i][0] = -k * axes[i][0];
        rows[i][1] = k * axes[i][1];
        rows[i][2] = -k * axes[i][2];
        rows[i][3] = p[i];
    }
}

uint32_t MdlSwitchState(const ModelTrackRecord& track, uint32_t initial, int32_t t) {
    const uint32_t n = track.count;
    if (n == 0)
        return initial;
    // The interval index by binary search; a track of one key (which the
    // reader lets pass) stays in interval 0.
    uint32_t lo = 0, hi = n;
    // With keys present, the initial state plays no part in the result. Keys at 10, 20 and 30 give
    // state 0 at 15, 1 at 25 and 0 again from 30.
    if (t < int32_t(ModelGet32(track.times)))
        return 0;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (int32_t(ModelGet32(track.times + 4 * mid)) <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo % 2;
}

void MdlEvaluateSwitches(const ModelSkeleton& skeleton, int32_t t, uint32_t* word, MdlSwitchApply apply,
                         void* context) {
    // The switch word has one bit per track, so tracks past the 32nd are not evaluated; shifting
    // by 32 would be undefined.
    const uint32_t count = uint32_t(skeleton.visibility.size()) < 32 ? uint32_t(skeleton.visibility.size()) : 32;
    for (uint32_t i = 0; i < count; ++i) {
        const ModelTrackRecord& track = skeleton.visibility[i];
        const uint32_t initial = ModelGet32(track.record + 8);
        const uint32_t state = MdlSwitchState(track, initial, t);
        const uint32_t bit = 1u << i;
        // The gate is read from the word as it is being updated. A track turned on earlier in this
        // loop can therefore enable a later track in the same call, which makes the track order
        // matter.
        const bool groupOn = (*word >> (track.key & 0x1F)) & 1;
        if (groupOn && state != initial) {
            // The callback runs only when the bit changes, and the bit is already updated by then.
            if (!(*word & bit)) {
                *word |= bit;
                apply(context, i, true);
            }
        } else if (*word & bit) {
            *word &= ~bit;
            apply(context, i, false);
        }
    }
}
