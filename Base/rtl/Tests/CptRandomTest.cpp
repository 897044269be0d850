// Random pool: each call against a python3 model of stir, mix, hash, output
// and feedback (with the Host's random source switched off and the clock
// frozen, so every input is known), repeated calls within one millisecond,
// and the Host's random bytes taking part.

#include "Base/rtl/CptRandom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeTime.h"
#include "Host/HostClock.h"
#include "Host/HostRandom.h"
#include "TestSupport/KvTest.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ToHex(const uint8_t* p, size_t n) {
    std::string out;
    char text[3];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(text, sizeof(text), "%02x", p[k]);
        out += text;
    }
    return out;
}
std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

Bytes Pool() {
    Bytes pool(CPT_RANDOM_POOL_BYTES);
    CptRandomGetPool(pool.data());
    return pool;
}

// Freezes the clock and switches the Host's random source off.
class CptRandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostClockUseManual(5000000);
        HostRandomSetFailure(true);
    }
    void TearDown() override {
        HostRandomSetFailure(false);
        HostClockUseSystem();
    }
};

// One recorded call: the inputs the model needs and what the call gave.
struct Call {
    Bytes poolBefore, buffer, result, poolAfter;
    uint32_t ms;
    uint32_t fileTime;
    uint32_t counter5, counter4;
};

Call Record(Bytes buffer) {
    Call c;
    c.poolBefore = Pool();
    c.buffer = buffer;
    c.ms = ExeTimeGetMs();
    c.fileTime = uint32_t(ExeTimeGetFileTime());
    c.counter5 = ExeGetCounter(5);
    c.counter4 = ExeGetCounter(4);
    CptRandomBytes(uint32_t(buffer.size()), buffer.data());
    c.result = buffer;
    c.poolAfter = Pool();
    return c;
}

// The model: "pool buffer ms filetime c5 c4" in, "result poolAfter" out.
constexpr const char* kModel = R"PY(
import hashlib, struct, sys
M = 0xFFFFFFFF
rol = lambda x, n: ((x << n) | (x >> (32 - n))) & M
for line in sys.stdin:
    f = line.split()
    pool, buf = bytearray.fromhex(f[0]), bytearray.fromhex(f[1])
    ms, ft, c5, c4 = (int(x) for x in f[2:6])
    L = len(buf)
    N = 20 if L <= 20 else L
    for k in range(N):
        pool[k % 20] ^= buf[k % L]
    w = list(struct.unpack('<5I', bytes(pool)))
    w[0] ^= ms; w[1] ^= rol(w[0], 1)
    w[2] ^= ft; w[3] ^= rol(w[0], 1)
    w[0] ^= c5; w[1] ^= rol(w[0], 1)
    w[2] ^= c4; w[3] ^= rol(w[0], 1)
    # Every 20 bytes of output come from a fresh digest of the pool, which
    # each digest feeds back into.
    for start in range(0, N, 20):
        std = hashlib.sha1(struct.pack('<5I', *w)).digest()
        d = b''.join(std[k:k + 4][::-1] for k in range(0, 20, 4))
        for k in range(start, min(N, start + 20)):
            buf[k % L] ^= d[k % 20]
        dw = struct.unpack('<5I', d)
        w = [a ^ b for a, b in zip(w, dw)]
    print(buf.hex(), struct.pack('<5I', *w).hex())
)PY";

TEST_F(CptRandomTest, EveryCallFollowsTheModel) {
    std::mt19937 rng(1134);
    std::vector<Call> calls;
    // Short buffers (the whole pool is still stirred and mixed), the pool's
    // size, and longer ones whose every byte is stirred in and written.
    for (uint32_t length : {4u, 4u, 1u, 19u, 20u, 21u, 45u, 64u, 4u}) {
        Bytes buffer(length);
        for (uint8_t& b : buffer)
            b = uint8_t(rng());
        calls.push_back(Record(buffer));
        HostClockAdvance(1 + rng() % 3);
    }
    std::string input;
    for (const Call& c : calls)
        input += ToHex(c.poolBefore) + " " + ToHex(c.buffer) + " " + std::to_string(c.ms) + " " +
                 std::to_string(c.fileTime) + " " + std::to_string(c.counter5) + " " + std::to_string(c.counter4) +
                 "\n";
    const std::string out = KvRunPython(kModel, input);
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    for (const Call& c : calls) {
        std::string result, poolAfter;
        ASSERT_TRUE(lines >> result >> poolAfter);
        EXPECT_EQ(ToHex(c.result), result) << "length " << c.buffer.size();
        EXPECT_EQ(ToHex(c.poolAfter), poolAfter) << "length " << c.buffer.size();
        EXPECT_NE(c.poolAfter, c.poolBefore);
    }
}

// A long request is fresh output throughout: no block repeats another (the
// same bytes in, frozen clock, no Host source: only the pool differs).
TEST_F(CptRandomTest, LongRequestsHaveNoRepeatedBlocks) {
    Bytes buffer(64, 0);
    CptRandomBytes(64, buffer.data());
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t b = a + 1; b < 4; ++b)
            EXPECT_NE(std::memcmp(&buffer[16 * a], &buffer[16 * b], 16), 0) << a << " " << b;
    Bytes longer(200, 0);
    CptRandomBytes(200, longer.data());
    for (uint32_t a = 0; a + 20 <= 200; a += 20)
        for (uint32_t b = a + 20; b + 20 <= 200; b += 20)
            EXPECT_NE(std::memcmp(&longer[a], &longer[b], 20), 0) << a << " " << b;
}

TEST_F(CptRandomTest, SameMillisecondGivesNewBytes) {
    std::vector<std::string> seen;
    for (int k = 0; k < 50; ++k) {
        uint8_t out[4] = {};
        CptRandom32(out);
        const std::string hex = ToHex(out, 4);
        for (const std::string& s : seen)
            EXPECT_NE(hex, s);
        seen.push_back(hex);
    }
    // Over a few calls every pool byte moves.
    const Bytes start = Pool();
    std::vector<bool> moved(CPT_RANDOM_POOL_BYTES);
    for (int k = 0; k < 8; ++k) {
        uint8_t out[4] = {};
        CptRandom32(out);
        const Bytes now = Pool();
        for (uint32_t b = 0; b < CPT_RANDOM_POOL_BYTES; ++b)
            moved[b] = moved[b] || now[b] != start[b];
    }
    for (uint32_t b = 0; b < CPT_RANDOM_POOL_BYTES; ++b)
        EXPECT_TRUE(moved[b]) << "pool byte " << b;
}

TEST_F(CptRandomTest, HostRandomBytesTakePart) {
    HostRandomSetFailure(false);
    // With the Host's bytes stirred in, the result is not what the pool and
    // the clocks alone give.
    const Call c = Record(Bytes(20));
    std::string input = ToHex(c.poolBefore) + " " + ToHex(c.buffer) + " " + std::to_string(c.ms) + " " +
                        std::to_string(c.fileTime) + " " + std::to_string(c.counter5) + " " +
                        std::to_string(c.counter4) + "\n";
    const std::string out = KvRunPython(kModel, input);
    ASSERT_FALSE(out.empty()) << "python3 did not run";
    std::istringstream lines(out);
    std::string result, poolAfter;
    ASSERT_TRUE(lines >> result >> poolAfter);
    EXPECT_NE(ToHex(c.result), result);
    EXPECT_NE(ToHex(c.poolAfter), poolAfter);
}

TEST_F(CptRandomTest, ZeroLengthAndNullBuffer) {
    const Bytes before = Pool();
    CptRandomBytes(0, nullptr);
    EXPECT_EQ(Pool(), before);
    KV_EXPECT_ASSERTS("CptRandom\\.cpp", "buffer \\|\\| !length", CptRandomBytes(4, nullptr));
}

}  // namespace
