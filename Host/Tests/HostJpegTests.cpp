// The JPEG encoder stand-in: its output frames, its refusals, a stream that
// fails part-way, and the start-up failure switch.

#include "Host/HostJpeg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects the encoder's bytes; fails every Write from the n-th on.
class VectorStream final : public IHostJpegStream {
public:
    explicit VectorStream(int failFrom = -1) : failFrom_(failFrom) {}
    int32_t Write(const void* data, uint32_t bytes, uint32_t* written) override
    {
        if (failFrom_ >= 0 && writes_++ >= failFrom_)
            return -1;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + bytes);
        if (written)
            *written = bytes;
        return 0;
    }
    std::vector<uint8_t> bytes_;

private:
    int failFrom_;
    int writes_ = 0;
};

TEST(HostJpegTest, EncodesAndRefuses)
{
    ASSERT_TRUE(HostJpegStartup());
    // 300 x 200 of noise: more than one 64 KB buffer of output.
    std::vector<uint8_t> pixels(300 * 200 * 4);
    uint32_t seed = 1;
    for (uint8_t& b : pixels) {
        seed = seed * 1664525 + 1013904223;
        b = uint8_t(seed >> 24);
    }
    VectorStream stream;
    ASSERT_TRUE(HostJpegEncodeBgrx(pixels.data(), 300, 200, 1200, 95, &stream));
    ASSERT_GT(stream.bytes_.size(), 65536u);
    EXPECT_EQ(stream.bytes_[0], 0xFF);
    EXPECT_EQ(stream.bytes_[1], 0xD8);
    EXPECT_EQ(stream.bytes_.back(), 0xD9);
    VectorStream failing(1);   // the second buffer's Write fails
    EXPECT_FALSE(HostJpegEncodeBgrx(pixels.data(), 300, 200, 1200, 95, &failing));
    VectorStream unused;
    EXPECT_FALSE(HostJpegEncodeBgrx(pixels.data(), 0, 200, 1200, 95, &unused));
    EXPECT_TRUE(unused.bytes_.empty());
}

TEST(HostJpegTest, FailureSwitch)
{
    HostJpegSetFailure(true);
    EXPECT_FALSE(HostJpegStartup());
    HostJpegSetFailure(false);
    EXPECT_TRUE(HostJpegStartup());
}

} // namespace
