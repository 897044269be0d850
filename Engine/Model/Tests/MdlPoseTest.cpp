// Keyframe tracks and pose arithmetic: the samplers of every value kind in
// one table, the quaternion blend and its normalisation, the rows of a
// quaternion against scipy's Rotation (run by python3), the model's
// transform rows and the visibility switches.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Model/MdlPose.h"
#include "Engine/Model/ModelDebugFlag.h"
#include "TestSupport/KvTest.h"

namespace {

// A track's bytes: n, times, values.
struct TrackBytes {
    std::vector<uint8_t> times, values;
    MdlTrack Track() const { return {uint32_t(times.size() / 4), times.data(), values.data()}; }
};

template <typename T>
void Put(std::vector<uint8_t>* out, T v) {
    const size_t at = out->size();
    out->resize(at + sizeof(T));
    std::memcpy(out->data() + at, &v, sizeof(T));
}

TrackBytes Floats(std::vector<int32_t> times, std::vector<std::vector<float>> values) {
    TrackBytes t;
    for (int32_t time : times)
        Put(&t.times, time);
    for (const auto& v : values)
        for (float f : v)
            Put(&t.values, f);
    return t;
}

TrackBytes Bytes(std::vector<int32_t> times, std::vector<std::vector<uint8_t>> values) {
    TrackBytes t;
    for (int32_t time : times)
        Put(&t.times, time);
    for (const auto& v : values)
        t.values.insert(t.values.end(), v.begin(), v.end());
    return t;
}

TEST(MdlPose, TracksOfEveryKindSampleTheirInterval) {
    const TrackBytes vec = Floats({0, 1000}, {{0, 0, 0}, {4, 8, -12}});
    const TrackBytes scalar = Floats({0, 1000}, {{10}, {30}});
    const TrackBytes four = Floats({0, 1000}, {{0, 1, 2, 3}, {4, 5, 6, 7}});
    const TrackBytes byte = Bytes({0, 1000}, {{0}, {255}});
    const TrackBytes colour = Bytes({0, 1000}, {{0, 100, 200, 255}, {100, 0, 0, 55}});
    const TrackBytes colour3 = Bytes({0, 1000}, {{10, 20, 250}, {90, 20, 0}});
    struct Case {
        int32_t t;
        float fraction;   // of the way from the first to the last key
    };
    for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{250, 0.25f}, Case{1000, 1}, Case{5000, 1}}) {
        SCOPED_TRACE(c.t);
        float v[4];
        MdlSampleVector(vec.Track(), c.t, v);
        EXPECT_FLOAT_EQ(v[0], 4 * c.fraction);
        EXPECT_FLOAT_EQ(v[1], 8 * c.fraction);
        EXPECT_FLOAT_EQ(v[2], -12 * c.fraction);
        EXPECT_FLOAT_EQ(MdlSampleScalar(scalar.Track(), c.t), 10 + 20 * c.fraction);
        MdlSampleFloat4(four.Track(), c.t, v);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(v[i], float(i) + 4 * c.fraction);
        EXPECT_EQ(MdlSampleByte(byte.Track(), c.t), uint32_t(255 * c.fraction));   // truncated: 63 at a quarter
        uint8_t rgba[4], rgb[3];
        MdlSampleColour(colour.Track(), c.t, 0.5f, rgba);
        EXPECT_EQ(rgba[0], uint8_t(100 * c.fraction));
        EXPECT_EQ(rgba[1], uint8_t(100 - 100 * c.fraction));
        EXPECT_EQ(rgba[2], uint8_t(200 - 200 * c.fraction));
        EXPECT_EQ(rgba[3], uint8_t((255 - 200 * c.fraction) * 0.5f));
        MdlSampleColour3(colour3.Track(), c.t, rgb);
        EXPECT_EQ(rgb[0], uint8_t(10 + 80 * c.fraction));
        EXPECT_EQ(rgb[2], uint8_t(250 - 250 * c.fraction));
    }
    // A three-key track finds its interval by search.
    const TrackBytes three = Floats({0, 100, 1100}, {{0}, {1}, {3}});
    EXPECT_FLOAT_EQ(MdlSampleScalar(three.Track(), 50), 0.5f);
    EXPECT_FLOAT_EQ(MdlSampleScalar(three.Track(), 100), 1.0f);
    EXPECT_FLOAT_EQ(MdlSampleScalar(three.Track(), 600), 2.0f);
    // Free-running time: clock mod length; a track of length 0 stays at 0.
    EXPECT_EQ(MdlTrackFreeTime(three.Track(), 2500), 2500 % 1100);
    const TrackBytes flat = Floats({0, 0}, {{1}, {1}});
    EXPECT_EQ(MdlTrackFreeTime(flat.Track(), 12345), 0);
}

TEST(MdlPoseDeathTest, MalformedTracksAreAssertions) {
    const TrackBytes one = Floats({0}, {{1}});
    EXPECT_EXIT(MdlSampleScalar(one.Track(), 5), testing::ExitedWithCode(1), "");
    const TrackBytes back = Floats({0, 100, 50}, {{1}, {2}, {3}});
    EXPECT_EXIT(MdlSampleScalar(back.Track(), 60), testing::ExitedWithCode(1), "");
}

TEST(MdlPose, QuaternionBlendFlipsTheSignAndNormalises) {
    const float q[4] = {0.2f, -0.4f, 0.1f, std::sqrt(1 - 0.04f - 0.16f - 0.01f)};
    const float minus[4] = {-q[0], -q[1], -q[2], -q[3]};
    float out[4];
    MdlQuatBlend(q, minus, 0.5f, out);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], q[i], 1e-6);
    // The factor is two Newton steps of 1/sqrt from 1 inside [0.9, 1.1]:
    // within 1e-6 of 1/sqrt(e) near 1 and within the steps' own error
    // (below 2.5e-5 at the ends) elsewhere in the interval; outside it the
    // exact value.
    for (float e = 0.9f; e <= 1.1f; e += 0.001f) {
        const double exact = 1 / std::sqrt(double(e));
        EXPECT_NEAR(MdlQuatNormFactor(e), exact, std::fabs(e - 1) <= 0.03f ? 1e-6 : 2.5e-5) << e;
        const float a = 3 - e;
        EXPECT_FLOAT_EQ(MdlQuatNormFactor(e), a * (12 - e * a * a) / 16);
    }
    EXPECT_FLOAT_EQ(MdlQuatNormFactor(4.0f), 0.5f);
    EXPECT_FLOAT_EQ(MdlQuatNormFactor(0.25f), 2.0f);
}

// Runs python3 on a script with one argument and returns its output.
std::string Python(const std::string& script, const std::string& input) {
    const std::string dir = testing::TempDir();
    const std::string scriptPath = dir + "/mdl_pose.py", inputPath = dir + "/mdl_pose.in";
    std::ofstream(scriptPath) << script;
    std::ofstream(inputPath) << input;
    std::string out;
    EXPECT_EQ(KvRunCommand("python3 " + scriptPath + " " + inputPath, &out), 0);
    return out;
}

TEST(MdlPose, RowsAreScipysRotationInTheRowVectorConvention) {
    // The rows of a quaternion are the transpose of scipy's as_matrix (which
    // maps column vectors): a point's row vector times the rows is the
    // rotated point. One fixture pins that: a quarter turn about z maps
    // x to y.
    const float quarter[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    const float none[3] = {0, 0, 0};
    float rows[3][4];
    MdlQuatRows(quarter, none, rows);
    EXPECT_NEAR(rows[0][1], 1, 1e-6);   // x's row holds y
    EXPECT_NEAR(rows[1][0], -1, 1e-6);

    std::mt19937 random(17);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> weight(0, 1);
    std::ostringstream input;
    std::vector<std::vector<float>> ours;
    for (int i = 0; i < 200; ++i) {
        float a[4], b[4], n2a = 0, n2b = 0;
        for (int k = 0; k < 4; ++k) {
            a[k] = normal(random);
            b[k] = normal(random);
            n2a += a[k] * a[k];
            n2b += b[k] * b[k];
        }
        for (int k = 0; k < 4; ++k) {
            a[k] /= std::sqrt(n2a);
            b[k] /= std::sqrt(n2b);
        }
        const float w = weight(random);
        float m[3][4];
        QuatBlendToMatrix(a, b, w, m);
        ours.push_back({});
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                ours.back().push_back(m[r][c]);
        EXPECT_EQ(m[0][3], 0.0f);
        for (float v : a)
            input << v << " ";
        for (float v : b)
            input << v << " ";
        input << w << "\n";
    }
    // scipy: the blended quaternion (sign flipped to the shorter way),
    // normalised exactly, as a matrix, transposed.
    const std::string out = Python(R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
for line in open(sys.argv[1]):
    v = [float(x) for x in line.split()]
    a, b, w = np.array(v[0:4]), np.array(v[4:8]), v[8]
    if np.dot(a, b) < 0:
        b = -b
    q = (1 - w) * a + w * b
    m = Rotation.from_quat(q / np.linalg.norm(q)).as_matrix().T
    print(" ".join("%.9g" % x for x in m.flatten()))
)",
                                   input.str());
    std::istringstream lines(out);
    size_t i = 0;
    // The blend's own normalisation is approximate where |q|^2 lies in
    // [0.9, 1.1]: up to 2.5e-5 relative, squared in the rows.
    for (std::string line; std::getline(lines, line); ++i) {
        ASSERT_LT(i, ours.size());
        std::istringstream values(line);
        for (int k = 0; k < 9; ++k) {
            double v = 0;
            values >> v;
            EXPECT_NEAR(ours[i][k], v, 1e-4) << i << ":" << k;
        }
    }
    EXPECT_EQ(i, ours.size());
}

TEST(MdlPose, TransformRowsOfTheDefaultAxesAreTheIdentity) {
    const float p[3] = {1, 2, 3}, f[3] = {0, 1, 0}, u[3] = {0, 0, -1};
    float rows[3][4];
    ModelMakeTransformRows(p, f, u, 1, rows);
    const float want[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(rows[r][c] + 0.0f, want[r][c]) << r << c;
    // Facing +x with up -z, scale 2: r = f x u = (0, 1, 0).
    const float f2[3] = {1, 0, 0};
    ModelMakeTransformRows(p, f2, u, 2, rows);
    const float want2[3][4] = {{0, 2, 0, 1}, {-2, 0, 0, 2}, {0, 0, 2, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(rows[r][c] + 0.0f, want2[r][c]) << r << c;
}

// A skeleton holding only visibility tracks {group bit, n, initial, times}.
struct Switches {
    std::vector<std::vector<uint8_t>> blocks;
    ModelSkeleton skeleton;
    void Add(uint32_t group, uint32_t initial, std::vector<int32_t> times) {
        blocks.emplace_back();
        std::vector<uint8_t>& b = blocks.back();
        Put(&b, group);
        Put(&b, uint32_t(times.size()));
        Put(&b, initial);
        for (int32_t t : times)
            Put(&b, t);
    }
    void Finish() {
        for (const auto& b : blocks) {
            ModelTrackRecord r;
            r.record = b.data();
            r.key = ModelGet32(b.data()) & 0x1F;
            r.count = ModelGet32(b.data() + 4);
            r.times = b.data() + 12;
            skeleton.visibility.push_back(r);
        }
    }
};

struct Changes {
    std::vector<std::pair<uint32_t, bool>> list;
    static void Record(void* context, uint32_t track, bool on) {
        static_cast<Changes*>(context)->list.emplace_back(track, on);
    }
};

TEST(MdlPose, SwitchTracksFollowTheirIntervalsAndGroups) {
    // Track 0: keys 100, 200 (initial 0); track 1: keys 100, 200, 300;
    // track 2 tests track 0's bit as its group and turns on from 50; track 3
    // has no keys and initial 1 (never differs: off). Groups of tracks 0, 1
    // and 3 are bit 31, which no track owns.
    Switches s;
    s.Add(31, 0, {100, 200});
    s.Add(31, 0, {100, 200, 300});
    s.Add(0, 0, {0, 50});
    s.Add(31, 1, {});
    s.Finish();
    struct Step {
        int32_t t;
        bool on[4];
    };
    const Step steps[] = {
        {0, {false, false, false, false}},    {150, {false, false, false, false}},
        {199, {false, false, false, false}},  {200, {true, true, true, false}},
        {299, {true, true, true, false}},     {300, {true, false, true, false}},
        {100, {false, false, false, false}},  // back: track 0 off, so track 2 (its group) is off too
    };
    uint32_t word = 0xFFFFFFFF;
    Changes changes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.t);
        MdlEvaluateSwitches(s.skeleton, step.t, &word, Changes::Record, &changes);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ((word >> i) & 1, step.on[i] ? 1u : 0u) << i;
        EXPECT_EQ(word >> 4, 0xFFFFFFFu);   // bits no track owns stay set
    }
    // Each change is reported once: the first evaluation turns all four
    // off (the word starts all ones), then 0, 1, 2 on, 1 off, 0 and 2 off.
    const std::vector<std::pair<uint32_t, bool>> want = {{0, false}, {1, false}, {2, false}, {3, false},
                                                         {0, true},  {1, true},  {2, true},  {1, false},
                                                         {0, false}, {2, false}};
    EXPECT_EQ(changes.list, want);
}

}  // namespace

// The developer key's model flag: each toggle flips it, two restore it.
TEST(MdlPose, TheAnimationDebugFlagFlipsOnEachToggle) {
    const uint32_t before = ModelGetDebugFlag();
    ModelToggleDebugFlag();
    EXPECT_EQ(ModelGetDebugFlag(), before ^ 1u);
    ModelToggleDebugFlag();
    EXPECT_EQ(ModelGetDebugFlag(), before);
}
