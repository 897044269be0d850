// The compact codes of packed models: the unsigned and signed delta codes as
// a table of byte vectors with their results and log lines, the angle path
// against mpmath (extended-precision reference) and scipy's Rotation, the
// hemisphere rule, packed unit vectors, texture-coordinate runs, random and
// mutated inputs, and round trips of Tools/MdlPack.py's encoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Model/MdlCodec.h"
#include "TestSupport/KvTest.h"

namespace {

// The sink is a bare function with no object behind it, so what it captures goes into this
// file-wide list, and the lock covers both the append and the copy taken for a comparison.
std::mutex g_codecLogLock;
std::vector<std::string> g_codecLog;

// Stores each message as its decimal level, a space and the text, which is why the expected lines
// below begin with "2 ". The 16-bit text is narrowed one unit at a time, and a unit of 128 or more
// becomes '?', so a stray character shows up as a mismatch instead of being cut to some other
// letter.
void CodecLogSink(int32_t level, const char16_t* text)
{
    std::string line = std::to_string(level) + " ";
    for (const char16_t* p = text; *p; ++p)
        line.push_back(*p < 128 ? static_cast<char>(*p) : '?');
    std::lock_guard<std::mutex> lock(g_codecLogLock);
    g_codecLog.push_back(line);
}

// Records the log lines written while it lives.
class CodecLog {
public:
    CodecLog()
    {
        // Emptied before the sink is added, so lines from the previous table row cannot appear in
        // this row's comparison. As the list is shared, only one CodecLog should be alive at a
        // time.
        g_codecLog.clear();
        LogAddSink(CodecLogSink);
    }
    ~CodecLog() { LogRemoveSink(CodecLogSink); }
    // Returns a copy taken under the lock, so the caller can compare it while the sink is still
    // registered.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(g_codecLogLock);
        return g_codecLog;
    }
};

// Runs the reference script from the source tree and returns all that it printed. A failed run is
// reported but does not stop the caller, so callers must also count the lines they got.
std::string CodecPython(const std::string& arguments)
{
    const std::string command =
        std::string("python3 ") + KV_SOURCE_DIR + "/Engine/Model/Tests/mdl_codec_oracle.py " + arguments;
    std::string out;
    // This has to be EXPECT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(KvRunCommand(command, &out), 0) << command;
    return out;
}

// Turns pairs of hex digits into bytes, so "4a40" gives 0x4a, 0x40. An empty byte string is
// written "-", because reading with >> skips white space and could not deliver an empty field.
std::vector<uint8_t> CodecHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    if (hex == "-")
        return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Copies the bit pattern, which avoids the undefined behaviour of reading an integer through a
// float pointer: 0x3f800000 gives 1.0f.
float CodecBitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// The rows pin the format. In the first byte bit 7 says that another byte follows, bit 6 set means
// plus and clear means minus, and bits 0-5 start the magnitude. Later bytes add 7 bits each at
// shifts 6, 13, 20 and 27, so the fifth has room for 5 bits only: 0x1f passes and 0x20 fails at
// level 4. The result is 2 x previous - before, plus or minus the magnitude, and it may not fall
// below previous.
TEST(MdlCodec, UnsignedCodeTable) {
    const std::string lvl = "2 ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(";
    // The value and used columns count only where ok is 1; in failing rows they are fillers. The
    // log column lists the lines in order: a result below previous gives two, first the decomp
    // error with value, previous, before and magnitude, then level 5. Empty input fails without a
    // line.
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t previous, before;
        int ok;
        uint32_t value;
        size_t used;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {{0x40}, 0, 0, 1, 0, 1, {}},
        {{0x41}, 0, 0, 1, 1, 1, {}},
        {{0x01}, 0, 0, 0, 0, 0,
         {"2 ExpandUnsignedDeltaDeltaVLEToDword() decomp error 4294967295 0 0 1", lvl + "5)"}},
        {{0x80, 0x80, 0x80, 0x80, 0x20}, 0, 0, 0, 0, 0, {lvl + "4)"}},
        {{0xc0, 0x80, 0x80, 0x80, 0x1f}, 0, 0, 1, 31u << 27, 5, {}},
        {{0xc0, 0x80, 0x80, 0x80, 0x1f, 0x55}, 0, 0, 1, 31u << 27, 5, {}},
        // Cut after byte 0, 1, 2, 3: the missing byte's level.
        {{0xc1}, 0, 0, 0, 0, 0, {lvl + "0)"}},
        {{0xc1, 0x81}, 0, 0, 0, 0, 0, {lvl + "1)"}},
        {{0xc1, 0x81, 0x81}, 0, 0, 0, 0, 0, {lvl + "2)"}},
        {{0xc1, 0x81, 0x81, 0x81}, 0, 0, 0, 0, 0, {lvl + "3)"}},
        {{}, 0, 0, 0, 0, 0, {}},
        // Magnitude bits 6-12 of byte 1; prediction 2 x 20 - 10 = 30.
        {{0xc0, 0x01}, 20, 10, 1, 30 + 64, 2, {}},
        {{0x05}, 20, 10, 1, 25, 1, {}},
        {{0x0b}, 20, 10, 0, 0, 0,
         {"2 ExpandUnsignedDeltaDeltaVLEToDword() decomp error 19 20 10 11", lvl + "5)"}},
        // 32-bit wrap of the prediction is allowed while the value stays >= previous.
        {{0x40}, 0xfffffff0u, 0xffffffe0u, 0, 0, 0,
         {"2 ExpandUnsignedDeltaDeltaVLEToDword() decomp error 0 4294967280 4294967264 0", lvl + "5)"}},
    };
    for (const Case& c : cases) {
        CodecLog log;
        const uint8_t* cursor = c.bytes.data();
        // A start value that no row expects, so a success that never stored its result would be
        // noticed.
        uint32_t value = 0xdeadbeef;
        const int ok = ExpandUnsignedDeltaDeltaVLEToDword(&cursor, c.bytes.data() + c.bytes.size(), &value,
                                                           c.previous, c.before);
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            // Compared with used and not with the input's size, because the code must stop at its
            // own last byte: the row ending in 0x55 has 6 bytes and consumes 5.
            EXPECT_EQ(static_cast<size_t>(cursor - c.bytes.data()), c.used);
        }
        EXPECT_EQ(log.Lines(), c.log);
    }
    // Key times 10, 20, 30: +10 from 0, then +0 on each extrapolation.
    const uint8_t times[] = {0x4a, 0x40, 0x40};
    const uint8_t* cursor = times;
    uint32_t out[3];
    ASSERT_EQ(ExpandKeyTimes(&cursor, times + 3, 3, out), 1);
    EXPECT_EQ(out[0], 10u);
    EXPECT_EQ(out[1], 20u);
    EXPECT_EQ(out[2], 30u);
    EXPECT_EQ(cursor, times + 3);
    cursor = times;
    // Two bytes hold only two times, so the third finds no input and the whole call fails.
    EXPECT_EQ(ExpandKeyTimes(&cursor, times + 2, 3, out), 0);
}

// Here bit 6 set means minus, the reverse of the unsigned code, and there is no extrapolation: the
// magnitude is added to or taken from previous modulo 65536. So 0x41 after 0 gives 65535 and 0x01
// after 65535 gives 0. The third byte sits at shift 13 and has 3 bits left, so 0x07 is its largest
// value; 0x08 or a continuation bit there fails at level 3. Unlike the unsigned code, empty input
// does log, at level 0.
TEST(MdlCodec, SignedCodeTable) {
    const std::string lvl = "2 ExpandSignedDeltaVLEToWord() parse error lvl(";
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t previous;
        int ok;
        uint32_t value;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {{0x41}, 0, 1, 65535, {}},
        {{0x01}, 65535, 1, 0, {}},
        {{0x3f}, 100, 1, 163, {}},
        {{0x80 | 0x40 | 1, 0x01}, 1000, 1, 1000 - 65, {}},
        {{0x80, 0x80, 0x07}, 0, 1, 7u << 13, {}},
        {{0xff, 0xff, 0x07}, 0, 1, (65536 - 65535) & 0xffff, {}},
        {{0x80, 0x80, 0x08}, 0, 0, 0, {lvl + "3)"}},
        {{0x80, 0x80, 0x80}, 0, 0, 0, {lvl + "3)"}},
        {{}, 0, 0, 0, {lvl + "0)"}},
        {{0x80}, 0, 0, 0, {lvl + "1)"}},
        {{0x80, 0x80}, 0, 0, 0, {lvl + "2)"}},
    };
    for (const Case& c : cases) {
        CodecLog log;
        const uint8_t* cursor = c.bytes.data();
        uint32_t value = 0xdeadbeef;
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&cursor, c.bytes.data() + c.bytes.size(), &value, c.previous), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            // Accepted rows have no trailing bytes, so success must leave the cursor exactly at
            // the end.
            EXPECT_EQ(cursor, c.bytes.data() + c.bytes.size());
        }
        EXPECT_EQ(log.Lines(), c.log);
    }
}

TEST(MdlCodec, AnglesMatchMpmathAndQuaternionsMatchScipy) {
    // The 65536 codes span -pi to +pi with both ends included, one step being 2 pi / 65535. No
    // code is therefore exactly zero: 32768 gives pi / 65535, about 0.00005.
    EXPECT_FLOAT_EQ(MdlAngleFromCode(0), -static_cast<float>(M_PI));
    EXPECT_FLOAT_EQ(MdlAngleFromCode(65535), static_cast<float>(M_PI));
    // A quarter turn about x alone pins the row-major convention: the
    // rows (1,0,0), (0,c,s), (0,-s,c) are the rotation by +angle about x.
    float q[4];
    // Quaternions are stored x, y, z, w. A turn of pi / 2 about x gives sin(pi / 4) in q[0] and
    // cos(pi / 4) in q[3], both about 0.7071.
    EulerToQuat(q, static_cast<float>(M_PI / 2), 0, 0);
    EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q[1], 0, 1e-6);
    EXPECT_NEAR(q[2], 0, 1e-6);
    EXPECT_NEAR(q[3], std::sqrt(0.5), 1e-6);

    const std::string out = CodecPython("angles 1000 7");
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        uint32_t codes[3];
        // The reference angles arrive as hex float bits, so the comparison can be exact, with no
        // decimal rounding between the script and the test.
        std::string radianBits[3];
        double expect[4];
        in >> codes[0] >> codes[1] >> codes[2] >> radianBits[0] >> radianBits[1] >> radianBits[2] >> expect[0] >>
            expect[1] >> expect[2] >> expect[3];
        // A short or garbled line stops the test here, before missing fields are used as expected
        // values.
        ASSERT_TRUE(in) << line;
        float radians[3];
        for (int a = 0; a < 3; ++a) {
            radians[a] = MdlAngleFromCode(codes[a]);
            EXPECT_EQ(radians[a], CodecBitsToFloat(static_cast<uint32_t>(std::stoul(radianBits[a], nullptr, 16))))
                << "code " << codes[a];
        }
        EulerToQuat(q, radians[0], radians[1], radians[2]);
        // q and -q are the same rotation, and the two libraries may choose different signs. The
        // sign of the dot product brings the reference to the side of q; without it a correct
        // result could differ by up to 2 in a component.
        const double dot = q[0] * expect[0] + q[1] * expect[1] + q[2] * expect[2] + q[3] * expect[3];
        const double sign = dot < 0 ? -1 : 1;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(q[i], sign * expect[i], 1e-6) << line;
        ++count;
    }
    // Without this count, a script that printed nothing would pass, since the loop body would
    // never run.
    EXPECT_EQ(count, 1000);
}

// The output holds all times first and then all quaternions, 4 + 16 = 20 bytes a key: here two
// times at offsets 0 and 4 and quaternions at 8 and 24. Each axis keeps its own previous code from
// key to key, starting at 0, which is why the second key's Y and Z need just a zero delta.
TEST(MdlCodec, RotationKeysDecodeTimesFirstAndKeepOneHemisphere) {
    // Two keys: times 5, 9; then angles (X, Y, Z) = (0, 32768, 32768) and
    // (65535, 32768, 32768) as deltas: -pi and +pi about x (the other two
    // angles are within a step of 0), the same half turn.
    const uint8_t data[] = {0x45, 0x01,                 // times 5, 9 (prediction 10, minus 1)
                            0x40,                       // X 0 (previous 0)
                            0x80, 0x80, 0x04,           // Y +32768
                            0x80, 0x80, 0x04,           // Z +32768
                            0x41,                       // X 0 - 1 = 65535
                            0x00, 0x00};                // Y, Z unchanged
    uint8_t out[2 * 20];
    const uint8_t* cursor = data;
    ASSERT_EQ(ExpandRotationKeys(&cursor, data + sizeof(data), 2, out), 1);
    EXPECT_EQ(cursor, data + sizeof(data));
    uint32_t times[2];
    float quats[8];
    std::memcpy(times, out, 8);
    std::memcpy(quats, out + 8, 32);
    EXPECT_EQ(times[0], 5u);
    EXPECT_EQ(times[1], 9u);
    // The first key has no earlier one to follow, so its sign is fixed by w >= 0.
    EXPECT_GE(quats[3], 0.0f);
    // Half angles of -pi / 2 and +pi / 2 give x near -1 and +1, so the raw quaternions are nearly
    // opposite and their dot product is near -1. It is positive only because the second key was
    // negated to match the first.
    const float dot = quats[0] * quats[4] + quats[1] * quats[5] + quats[2] * quats[6] + quats[3] * quats[7];
    EXPECT_GE(dot, 0.0f);
    // The magnitude is compared because w is almost zero here, and its tiny sign decides which way
    // x ends up.
    EXPECT_NEAR(std::fabs(quats[0]), 1.0f, 1e-4);
    EXPECT_NEAR(std::fabs(quats[4]), 1.0f, 1e-4);
    // The hemisphere rule itself.
    float first[4] = {0.1f, 0.2f, 0.3f, -0.9f};
    // A null reference selects the first-key rule: w is negative, so all four components change
    // sign, not w alone.
    QuatAlignHemisphere(first, nullptr);
    EXPECT_EQ(first[3], 0.9f);
    EXPECT_EQ(first[0], -0.1f);
    float away[4] = {0.1f, 0.2f, 0.3f, -0.9f};
    QuatAlignHemisphere(away, first);    // dot with (-0.1, -0.2, -0.3, 0.9) is negative: negated
    EXPECT_EQ(away[3], 0.9f);
    float near[4] = {-0.1f, -0.2f, -0.3f, 0.5f};
    QuatAlignHemisphere(near, first);    // positive dot: kept
    EXPECT_EQ(near[3], 0.5f);
    // A later key with w < 0 but a positive dot stays as it is.
    float negW[4] = {-0.9f, 0, 0, -0.1f};
    const float ref[4] = {-1, 0, 0, 0};
    QuatAlignHemisphere(negW, ref);
    EXPECT_EQ(negW[3], -0.1f);
    // Every time is decoded before the first angle: a truncated angle
    // stream fails even though all times were present.
    cursor = data;
    // Five bytes hold both times, X, and two of the three bytes of Y, so the input ends inside a
    // code.
    EXPECT_EQ(ExpandRotationKeys(&cursor, data + 5, 2, out), 0);
}

// Unlike rotation keys, the vectors are stored as plain floats right after the time codes. Here
// they begin at byte 2, which is not aligned for a float, so they have to be copied as bytes. The
// output is 2 x 4 bytes of times and 2 x 12 of vectors, the 32 bytes of out.
TEST(MdlCodec, VectorKeysCopyValuesAfterTimes) {
    std::vector<uint8_t> data = {0x41, 0x40};   // times 1, 2 (prediction 2, plus 0)
    const float values[6] = {1, 2, 3, 4, 5, 6};
    data.insert(data.end(), reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + 24);
    uint8_t out[32];
    const uint8_t* cursor = data.data();
    ASSERT_EQ(ExpandVectorKeys(&cursor, data.data() + data.size(), 2, out), 1);
    uint32_t times[2];
    std::memcpy(times, out, 8);
    EXPECT_EQ(times[0], 1u);
    EXPECT_EQ(times[1], 2u);
    EXPECT_EQ(std::memcmp(out + 8, values, 24), 0);
    cursor = data.data();
    // One byte less cuts the last float, and the call must fail although both times are complete.
    EXPECT_EQ(ExpandVectorKeys(&cursor, data.data() + data.size() - 1, 2, out), 0);
}

// u0 maps 0..65535 to x in -1..1. The low 15 bits of u1 map 0..32767 to y, and its top bit is the
// sign of z. The length of z is the square root of 1 - d, with d = x * x + y * y held to at most
// 1. For (65535, 0x7fff) d would be 2, and without the clamp the root would be of a negative
// number.
TEST(MdlCodec, PackedNormals) {
    struct Case {
        uint16_t u0, u1;
        float x, y, z;
    };
    const Case cases[] = {
        {65535, 0x7fff, 1, 1, 0},                   // d clamped to 1
        {65535, 0xffff, 1, 1, -0.0f},
        {0, 0, -1, -1, 0},
        {32768, 16384, 1.0f / 65535, 1.0f / 32767, 1},   // near the pole
        {32768, 0x8000 | 16384, 1.0f / 65535, 1.0f / 32767, -1},
    };
    for (const Case& c : cases) {
        // Each 16-bit half is stored low byte first.
        uint8_t packed[4] = {static_cast<uint8_t>(c.u0), static_cast<uint8_t>(c.u0 >> 8),
                             static_cast<uint8_t>(c.u1), static_cast<uint8_t>(c.u1 >> 8)};
        float v[3];
        ExpandPackedNormals(1, packed, v);
        EXPECT_NEAR(v[0], c.x, 1e-6) << c.u0 << " " << c.u1;
        EXPECT_NEAR(v[1], c.y, 1e-6);
        EXPECT_NEAR(v[2], c.z, 1e-4);
        // EXPECT_NEAR takes 0 and -0 as equal, so the sign bit is checked by itself; it must
        // survive even when z is zero.
        EXPECT_EQ(std::signbit(v[2]), (c.u1 & 0x8000) != 0);
    }
}

// The words come in this order: u run lengths, v run lengths, one integer part for each u run, one
// for each v run, then a pair of fractions for each entry. Here that is 3 + 1 + 3 + 1 + 12 = 20
// words, or 40 bytes. A coordinate is its run's integer plus fraction / 65535.
TEST(MdlCodec, TexCoordRuns) {
    // nv = 3, nuv = 2: six entries. u runs: 1, 1, 4 (a run of 1 ends at each
    // entry; the last run spans the set boundary); v runs: 6.
    std::vector<uint16_t> words = {1, 1, 4, 6};
    const int16_t intU[3] = {-1, 2, -300}, intV[1] = {7};
    for (int16_t i : intU)
        words.push_back(static_cast<uint16_t>(i));
    words.push_back(static_cast<uint16_t>(intV[0]));
    for (uint16_t e = 0; e < 6; ++e) {
        words.push_back(static_cast<uint16_t>(e * 10000));
        words.push_back(65535);
    }
    const uint64_t size = words.size() * 2;
    ASSERT_EQ(MdlTexCoordRunsSize(3, 2, 3, 1), size);
    float out[12];
    ASSERT_EQ(ExpandTexCoordRuns(3, 2, 3, 1, words.data(), size, out), 1);
    const float g = static_cast<float>(1.0 / 65535);
    const float expectU[6] = {-1, 2, -300, -300, -300, -300};
    for (int e = 0; e < 6; ++e) {
        EXPECT_FLOAT_EQ(out[2 * e], expectU[e] + e * 10000 * g) << e;
        // The fraction 65535 is a full 1, so v is 8 and not just under it.
        EXPECT_FLOAT_EQ(out[2 * e + 1], 7 + 65535 * g);
    }
    // Set 1 starts at entry nv = 3.
    EXPECT_FLOAT_EQ(out[6], -300 + 30000 * g);
    // Short data, and entries past the last run, fail.
    EXPECT_EQ(ExpandTexCoordRuns(3, 2, 3, 1, words.data(), size - 1, out), 0);
    std::vector<uint16_t> shortRuns = words;
    shortRuns[2] = 3;   // u runs cover 5 entries only
    // 1 + 1 + 3 covers entries 0 to 4, leaving entry 5 without an integer part. The size is
    // unchanged, so this must be caught by the runs and not by the length check.
    EXPECT_EQ(ExpandTexCoordRuns(3, 2, 3, 1, shortRuns.data(), size, out), 0);
}

// Odd rounds flip bits in well-formed codes and then cut them short, which gets further into the
// decoders than the random bytes of even rounds. Return values are ignored, as success and failure
// are both acceptable; what counts is that the cursor never passes the end.
TEST(MdlCodec, RandomAndMutatedInputsStayInBounds) {
    std::mt19937 rng(12345);
    std::vector<uint8_t> seed = {0x4a, 0x40, 0x40, 0xc0, 0x80, 0x80, 0x80, 0x1f, 0x80, 0x80, 0x04, 0x41, 0x00};
    // Sized for the largest request: n is at most 63, and a rotation key takes 20 bytes.
    std::vector<uint8_t> out(20 * 64 + 64);
    std::vector<float> floats(2 * 64 + 8);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes;
        if (round % 2) {
            bytes = seed;
            for (int m = 0; m < 3; ++m)
                bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            bytes.resize(rng() % (bytes.size() + 1));
        } else {
            bytes.resize(rng() % 48);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(rng());
        }
        // An exact-size heap copy: any read past the end is a sanitizer report.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        if (!bytes.empty())
            std::memcpy(exact.get(), bytes.data(), bytes.size());
        const uint8_t* end = exact.get() + bytes.size();
        const uint32_t n = rng() % 64;
        const uint8_t* cursor = exact.get();
        uint32_t value;
        ExpandUnsignedDeltaDeltaVLEToDword(&cursor, end, &value, rng() % 3, 0);
        EXPECT_LE(cursor, end);
        cursor = exact.get();
        ExpandSignedDeltaVLEToWord(&cursor, end, &value, rng() & 0xffff);
        EXPECT_LE(cursor, end);
        cursor = exact.get();
        ExpandKeyTimes(&cursor, end, n, reinterpret_cast<uint32_t*>(out.data()));
        EXPECT_LE(cursor, end);
        cursor = exact.get();
        ExpandVectorKeys(&cursor, end, n, out.data());
        EXPECT_LE(cursor, end);
        cursor = exact.get();
        ExpandRotationKeys(&cursor, end, n, out.data());
        EXPECT_LE(cursor, end);
        // Zero is among the values drawn, so empty sets and missing runs are tried too. At most 4
        // x 2 entries are asked for, which is 16 floats.
        const uint32_t nv = rng() % 5, nuv = rng() % 3, a = rng() % 4, b = rng() % 4;
        ExpandTexCoordRuns(nv, nuv, a, b, exact.get(), bytes.size(), floats.data());
    }
}

// Each line holds a kind letter, its counts, the packed bytes in hex and the expected values, and
// the branches below must read them in just that order. U is texture coordinates, N normals, T
// times alone, V vector keys and R rotation keys.
TEST(MdlCodec, MdlPackEncodingsRoundTrip) {
    const std::string out = CodecPython("e2e 2000 11");
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    const double angleError = 1e-3;   // three angles of 2 pi / 65535 steps at most half off each
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind, hex;
        in >> kind;
        if (kind == "U") {
            uint32_t nv, nuv, a, b;
            in >> nv >> nuv >> a >> b >> hex;
            const std::vector<uint8_t> data = CodecHex(hex);
            std::vector<float> got(2 * nv * nuv);
            ASSERT_EQ(ExpandTexCoordRuns(nv, nuv, a, b, data.data(), data.size(), got.data()), 1) << line;
            for (float& g : got) {
                double expect;
                in >> expect;
                // Half a fraction step is the rounding loss of the encoder; the relative part
                // allows for float precision at large coordinates.
                EXPECT_NEAR(g, expect, 0.5 / 65535 + 4e-6 * std::fabs(expect)) << line;
            }
            ++count;
            continue;
        }
        uint32_t n;
        in >> n >> hex;
        const std::vector<uint8_t> data = CodecHex(hex);
        const uint8_t* cursor = data.data();
        const uint8_t* end = data.data() + data.size();
        if (kind == "N") {
            std::vector<float> got(3 * n);
            ASSERT_EQ(data.size(), 4u * n);
            ExpandPackedNormals(n, data.data(), got.data());
            for (uint32_t i = 0; i < n; ++i) {
                double e[3];
                in >> e[0] >> e[1] >> e[2];
                EXPECT_NEAR(got[3 * i], e[0], 0.5 / 32767.5 + 1e-6) << line;
                EXPECT_NEAR(got[3 * i + 1], e[1], 0.5 / 16383.5 + 1e-6) << line;
                // z is not stored but comes from a root, which magnifies errors near the rim. The
                // half steps of x and y can shift d by about 0.00007, and where z is near 0 the
                // root of that is about 0.008.
                EXPECT_NEAR(got[3 * i + 2], e[2], 0.02) << line;
            }
            ++count;
            continue;
        }
        // Twenty bytes a key fits rotation keys and leaves spare room for vector keys, which need
        // 16.
        std::vector<uint8_t> decoded(20 * n + 4);
        // The script must keep its key count to 16 or fewer, as the times are written here.
        uint32_t times[16];
        if (kind == "T") {
            ASSERT_EQ(ExpandKeyTimes(&cursor, end, n, times), 1) << line;
        } else if (kind == "V") {
            ASSERT_EQ(ExpandVectorKeys(&cursor, end, n, decoded.data()), 1) << line;
            std::memcpy(times, decoded.data(), 4 * n);
        } else {
            ASSERT_EQ(kind, "R");
            ASSERT_EQ(ExpandRotationKeys(&cursor, end, n, decoded.data()), 1) << line;
            std::memcpy(times, decoded.data(), 4 * n);
        }
        // The encoder and decoder must also agree on length: a leftover byte means that they split
        // the stream differently.
        EXPECT_EQ(cursor, end) << line;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t t;
            in >> t;
            EXPECT_EQ(times[i], t) << line;
        }
        if (kind == "V") {
            for (uint32_t i = 0; i < 3 * n; ++i) {
                float expect, got;
                in >> expect;
                // The values start after the n times, so component i lies at 4 * n + 4 * i.
                std::memcpy(&got, decoded.data() + 4 * n + 4 * i, 4);
                EXPECT_EQ(got, expect) << line;
            }
        } else if (kind == "R") {
            for (uint32_t i = 0; i < n; ++i) {
                double e[4];
                in >> e[0] >> e[1] >> e[2] >> e[3];
                float q[4];
                std::memcpy(q, decoded.data() + 4 * n + 16 * i, 16);
                // For unit quaternions a dot product of 1 or -1 means the same rotation, so the
                // sign needs no alignment here.
                const double dot = q[0] * e[0] + q[1] * e[1] + q[2] * e[2] + q[3] * e[3];
                EXPECT_NEAR(std::fabs(dot), 1.0, angleError) << line;
                // Only the first key promises w >= 0; later ones follow the key before them and
                // may have a negative w.
                if (i == 0) {
                    EXPECT_GE(q[3], 0.0f);
                }
            }
        }
        ++count;
    }
    EXPECT_EQ(count, 2000);
}
