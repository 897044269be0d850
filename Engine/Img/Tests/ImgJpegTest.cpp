// JPEG files: what the writer takes, djpeg and ImageMagick as decoders of its
// output (completeness, PSNR, estimated quality), the one-time start of the
// encoder under concurrent saves, and the path of a failed start.

#include "Engine/Img/ImgJpeg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <thread>

#include "Engine/Img/Tests/ImgFileTestUtil.h"
#include "Host/HostJpeg.h"

namespace {

using namespace imgtest;

// Decodes a JPEG file with djpeg into binary PPM pixels (R, G, B).
Bytes Djpeg(const TempDir& dir, const std::string& name, bool* ok)
{
    const Bytes ppm = Shell("djpeg -pnm '" + (dir.path / name).string() + "' 2>/dev/null", ok);
    // "P6\n<w> <h>\n255\n": skip three header lines.
    size_t at = 0;
    for (int lines = 0; lines < 3 && at < ppm.size(); ++at) {
        if (ppm[at] == '\n')
            ++lines;
    }
    return Bytes(ppm.begin() + at, ppm.end());
}

TEST(ImgJpegTest, TakesOnlyOneLevelOfXrgb)
{
    Image argb(IMG_FORMAT_ARGB_8888, 4, 4);
    TArray<uint8_t> out(65536);
    out.Add(0x55);   // output untouched on refusal
    EXPECT_FALSE(ImgJpegSave(argb.block, nullptr, argb.format, &argb.size, 1, &out));
    Image two(IMG_FORMAT_XRGB_8888, 4, 4, 2);
    EXPECT_FALSE(ImgJpegSave(two.block, nullptr, two.format, &two.size, 2, &out));
    const ImgSize empty = {0, 4};
    EXPECT_FALSE(ImgJpegSave(two.block, nullptr, two.format, &empty, 1, &out));
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 0x55);
}

TEST(ImgJpegTest, OnePixelGivesACompleteFile)
{
    Image image(IMG_FORMAT_XRGB_8888, 1, 1);
    const uint8_t bgrx[4] = {40, 120, 200, 0};
    std::memcpy(image.Pixels(), bgrx, 4);
    const Bytes file = Save(ImgJpegSave, image);
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file.back(), 0xD9);
    TempDir dir;
    dir.Write("one.jpg", file);
    bool ok = false;
    const Bytes rgb = Djpeg(dir, "one.jpg", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_NEAR(rgb[0], 200, 3);
    EXPECT_NEAR(rgb[1], 120, 3);
    EXPECT_NEAR(rgb[2], 40, 3);
}

TEST(ImgJpegTest, SmoothImageDecodesCloseAtQuality95)
{
    Image image(IMG_FORMAT_XRGB_8888, 256, 256);
    Bytes expected;
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            const uint8_t r = uint8_t(x), g = uint8_t(y), b = uint8_t(128 + 100 * std::sin((x + y) / 40.0));
            uint8_t* p = image.Pixels() + 4 * (y * 256 + x);
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 0x77;   // the X byte is ignored
            expected.insert(expected.end(), {r, g, b});
        }
    }
    TempDir dir;
    dir.Write("smooth.jpg", Save(ImgJpegSave, image));
    bool ok = false;
    const Bytes rgb = Djpeg(dir, "smooth.jpg", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rgb.size(), expected.size());
    double error = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        error += (rgb[i] - expected[i]) * double(rgb[i] - expected[i]);
    const double psnr = 10 * std::log10(255.0 * 255.0 / (error / rgb.size()));
    EXPECT_GE(psnr, 35.0);
    const Bytes quality = Shell("identify -format '%Q' '" + (dir.path / "smooth.jpg").string() + "'", &ok);
    EXPECT_EQ(std::string(quality.begin(), quality.end()), "95");
}

// Run alone (or first), the eight saves race to start the encoder.
TEST(ImgJpegTest, ConcurrentSavesShareOneEncoder)
{
    Image image(IMG_FORMAT_XRGB_8888, 64, 48);
    image.Fill(3);
    std::vector<Bytes> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Save(ImgJpegSave, image); });
    for (std::thread& t : threads)
        t.join();
    const Bytes reference = Save(ImgJpegSave, image);
    ASSERT_FALSE(reference.empty());
    for (const Bytes& r : results)
        EXPECT_EQ(r, reference);
}

// In a child process (the encoder starts once per process): concurrent first
// saves start it once; after a failed start every save gives 0.
TEST(ImgJpegTest, FailedStartFailsEverySave)
{
    // "threadsafe" runs the child from the start, so its encoder is not started yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HostJpegSetFailure(true);
            Image image(IMG_FORMAT_XRGB_8888, 8, 8);
            std::vector<std::thread> threads;
            std::atomic<int> saved{0};
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&] { saved += !Save(ImgJpegSave, image).empty(); });
            for (std::thread& t : threads)
                t.join();
            HostJpegSetFailure(false);   // no retry: the start happened once
            saved += !Save(ImgJpegSave, image).empty();
            std::exit(saved == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
