// PSD files: round trips and python3-pil as outside decoder, hand-made files
// for channel counts and PackBits, and the content test's refusals of files
// the reader could not decode in full.

#include "Engine/Img/ImgPsd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Img/Tests/ImgFileTestUtil.h"

namespace {

using namespace imgtest;

void B16(Bytes* b, uint32_t v) { b->insert(b->end(), {uint8_t(v >> 8), uint8_t(v)}); }
void B32(Bytes* b, uint32_t v)
{
    B16(b, v >> 16);
    B16(b, v);
}

// A PSD file with the given sections; image is the data after the compression word.
Bytes MakePsd(uint32_t channels, uint32_t mode, uint32_t w, uint32_t h, const Bytes& colorData, uint32_t compression,
              const Bytes& image)
{
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    B16(&b, channels);
    B32(&b, h);
    B32(&b, w);
    B16(&b, 8);
    B16(&b, mode);
    B32(&b, uint32_t(colorData.size()));
    b.insert(b.end(), colorData.begin(), colorData.end());
    B32(&b, 4);   // resources
    b.insert(b.end(), {1, 2, 3, 4});
    B32(&b, 0);   // layers and masks
    B16(&b, compression);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

bool Accepts(const Bytes& b)
{
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    return ImgPsdGetInfo(b.data(), uint32_t(b.size()), &f, &s, &n);
}

TEST(ImgPsdTest, RoundTripsAndPilAgrees)
{
    TempDir dir;
    for (ImgFormat format : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_RGB_888, IMG_FORMAT_L_8, IMG_FORMAT_P_8}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        Image image(format, 9, 7);
        image.Fill(format + 3);
        const Bytes file = Save(ImgPsdSave, image);
        const uint32_t channels = ImgFmtGetBitsPerPixel(format) / 8;
        EXPECT_EQ(file.size(), (format == IMG_FORMAT_P_8 ? 808u : 40u) + 9 * 7 * channels);
        Image back;
        ASSERT_TRUE(Load(ImgPsdGetInfo, ImgPsdLoad, file, &back));
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.Level(), image.Level());
        const std::string name = "ours" + std::to_string(format) + ".psd";
        dir.Write(name, file);
        EXPECT_EQ(PilRgba(dir, name), Rgba(image));
    }
    Image dxt(IMG_FORMAT_DXT1, 4, 4);
    EXPECT_TRUE(Save(ImgPsdSave, dxt).empty());
}

TEST(ImgPsdTest, FiveRgbChannelsLoadTheFirstFour)
{
    Bytes planes;
    for (uint8_t c = 0; c < 5; ++c)
        planes.insert(planes.end(), {uint8_t(10 + c), uint8_t(20 + c)});   // 2 x 1 pixels per plane
    Image image;
    ASSERT_TRUE(Load(ImgPsdGetInfo, ImgPsdLoad, MakePsd(5, 3, 2, 1, {}, 0, planes), &image));
    EXPECT_EQ(image.format, IMG_FORMAT_ARGB_8888);
    // B, G, R, A bytes: blue is channel 2, alpha channel 3.
    EXPECT_EQ(image.Level(), (Bytes{12, 11, 10, 13, 22, 21, 20, 23}));
    // Greyscale with two channels loads the first.
    Image grey;
    ASSERT_TRUE(Load(ImgPsdGetInfo, ImgPsdLoad, MakePsd(2, 1, 2, 1, {}, 0, {1, 2, 3, 4}), &grey));
    EXPECT_EQ(grey.format, IMG_FORMAT_L_8);
    EXPECT_EQ(grey.Level(), (Bytes{1, 2}));
    EXPECT_FALSE(Accepts(MakePsd(2, 2, 2, 1, Bytes(768), 0, {1, 2, 3, 4})));   // indexed with 2 channels
}

TEST(ImgPsdTest, PackBitsRows)
{
    // Width 131: header 128 repeats 129 times, then two literals.
    Bytes image;
    B16(&image, 5);
    image.insert(image.end(), {128, 7, 1, 8, 9});
    Image grey;
    ASSERT_TRUE(Load(ImgPsdGetInfo, ImgPsdLoad, MakePsd(1, 1, 131, 1, {}, 1, image), &grey));
    Bytes expected(129, 7);
    expected.insert(expected.end(), {8, 9});
    EXPECT_EQ(grey.Level(), expected);
    // Rows that decode to other than the width, or run past their length, are refused.
    for (const Bytes& row : {Bytes{128, 7, 0, 8}, Bytes{128, 7, 2, 8, 9, 10}, Bytes{128, 7, 1, 8}}) {
        Bytes bad;
        B16(&bad, uint32_t(row.size()));
        bad.insert(bad.end(), row.begin(), row.end());
        EXPECT_FALSE(Accepts(MakePsd(1, 1, 131, 1, {}, 1, bad)));
    }
}

TEST(ImgPsdTest, ReadsImageMagickFiles)
{
    TempDir dir;
    ASSERT_TRUE(PilMake(dir, "from PIL import Image; import random; random.seed(8);"
                             "Image.frombytes('RGBA', (33, 5), bytes(random.randrange(4) * 60 for _ in range(660)))"
                             ".save('src.png')"));
    const std::string src = (dir.path / "src.png").string();
    bool ok = false;
    Shell("convert '" + src + "' -compress None '" + (dir.path / "raw.psd").string() + "'", &ok);
    ASSERT_TRUE(ok);
    Image image;
    ASSERT_TRUE(Load(ImgPsdGetInfo, ImgPsdLoad, dir.Read("raw.psd"), &image));
    EXPECT_EQ(image.format, IMG_FORMAT_ARGB_8888);
    EXPECT_EQ(Rgba(image), PilRgba(dir, "src.png"));
    // ImageMagick ends packed rows with header 128 as a no-op; here 128
    // repeats a byte 129 times, so those rows are not the width: refused.
    Shell("convert '" + src + "' -compress RLE '" + (dir.path / "rle.psd").string() + "'", &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(Accepts(dir.Read("rle.psd")));
}

TEST(ImgPsdTest, RefusesWhatTheReaderCannotDecode)
{
    const Bytes plane = {1, 2, 3, 4};
    EXPECT_TRUE(Accepts(MakePsd(1, 1, 2, 2, {}, 0, plane)));
    EXPECT_FALSE(Accepts(MakePsd(1, 1, 2, 2, {}, 0, {1, 2, 3})));            // plane cut short
    EXPECT_FALSE(Accepts(MakePsd(1, 1, 2, 2, {}, 2, plane)));                // compression 2
    EXPECT_FALSE(Accepts(MakePsd(1, 2, 2, 2, Bytes(767), 0, plane)));        // indexed colours not 768
    EXPECT_TRUE(Accepts(MakePsd(1, 2, 2, 2, Bytes(768), 0, plane)));
    // Cut inside each section: the header's lengths run past the data.
    const Bytes whole = MakePsd(1, 1, 2, 2, {9, 9}, 0, plane);
    for (size_t cut : {size_t(27), size_t(31), size_t(33), size_t(38), size_t(43), size_t(45)}) {
        EXPECT_FALSE(Accepts(Bytes(whole.begin(), whole.begin() + cut))) << cut;
    }
    Bytes huge = MakePsd(1, 1, 2, 2, {}, 0, plane);
    huge[26] = 0x7F;   // colour-mode length near 2^31
    EXPECT_FALSE(Accepts(huge));
}

} // namespace
