// BMP files: round trips of the writable formats, the 8-bit RLE coder and
// decoder, the content test's refusals, and python3-pil / ImageMagick as
// outside decoders and writers.

#include "Engine/Img/ImgBmp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Img/Tests/ImgFileTestUtil.h"

namespace {

using namespace imgtest;

uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
void SetLe32(Bytes* b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = uint8_t(v >> (8 * i));
}

TEST(ImgBmpTest, RoundTripsAndOutsideDecodersAgree)
{
    TempDir dir;
    const struct {
        ImgFormat format;
        uint32_t compression, offset;
    } cases[] = {{IMG_FORMAT_XRGB_8888, 3, 68}, {IMG_FORMAT_RGB_888, 0, 56}, {IMG_FORMAT_RGB_565, 3, 68},
                 {IMG_FORMAT_RGB_555, 0, 56},   {IMG_FORMAT_P_8, 0, 1080}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        Image image(c.format, 13, 5);   // odd width: padded rows
        image.Fill(c.format);
        const Bytes file = Save(ImgBmpSave, image);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(Le32(file, 30), c.compression);
        EXPECT_EQ(Le32(file, 10), c.offset);
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(Le32(file, 34), file.size() - c.offset);
        Image back;
        ASSERT_TRUE(Load(ImgBmpGetInfo, ImgBmpLoad, file, &back));
        EXPECT_EQ(back.format, c.format);
        if (c.format == IMG_FORMAT_XRGB_8888) {
            // The fourth byte is not kept by outside decoders; compare colours.
            EXPECT_EQ(Rgba(back), Rgba(image));
        } else {
            EXPECT_EQ(back.Level(), image.Level());
        }
        const std::string name = "ours" + std::to_string(c.format) + ".bmp";
        dir.Write(name, file);
        const int tolerance = c.format == IMG_FORMAT_RGB_565 || c.format == IMG_FORMAT_RGB_555 ? 8 : 0;
        if (tolerance == 0) {
            EXPECT_EQ(PilRgba(dir, name), Rgba(image));
        }
        EXPECT_TRUE(Near(MagickRgba(dir, name), Rgba(image), tolerance));
    }
}

TEST(ImgBmpTest, RefusesUnsupportedInput)
{
    for (ImgFormat f : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_ARGB_1555, IMG_FORMAT_L_8, IMG_FORMAT_DXT1}) {
        Image image(f, 4, 4);
        EXPECT_TRUE(Save(ImgBmpSave, image).empty()) << f;
    }
    Image two(IMG_FORMAT_RGB_888, 4, 4, 2);
    EXPECT_TRUE(Save(ImgBmpSave, two).empty());
}

TEST(ImgBmpTest, ReadsFilesOfOutsideWriters)
{
    TempDir dir;
    ASSERT_TRUE(PilMake(dir, "from PIL import Image; import random; random.seed(3);"
                             "im = Image.frombytes('RGBA', (11, 6), bytes(random.randrange(256) for _ in range(264)));"
                             "im.save('rgba.bmp'); im.convert('RGB').save('rgb.bmp'); im.convert('P').save('p.bmp')"));
    // 32 bits without masks read as RGB 888: the fourth byte is dropped.
    const struct {
        const char* name;
        ImgFormat format;
    } files[] = {{"rgba.bmp", IMG_FORMAT_RGB_888}, {"rgb.bmp", IMG_FORMAT_RGB_888}, {"p.bmp", IMG_FORMAT_P_8}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Image image;
        const Bytes file = dir.Read(f.name);
        ASSERT_TRUE(Load(ImgBmpGetInfo, ImgBmpLoad, file, &image));
        EXPECT_EQ(image.format, f.format);
        Bytes pil = PilRgba(dir, f.name);
        for (size_t i = 3; i < pil.size(); i += 4)
            pil[i] = 255;
        EXPECT_EQ(Rgba(image), pil);
    }
    // ImageMagick's 8-bit RLE files.
    ASSERT_TRUE(PilMake(dir, "from PIL import Image; im = Image.new('P', (40, 9));"
                             "im.putpalette([v for i in range(256) for v in (i, 255 - i, i // 2)]);"
                             "[im.putpixel((x, y), (x // 5 + y * 3) % 7 if y % 3 else x * 6) for x in range(40) for y in range(9)];"
                             "im.save('src.bmp')"));
    bool ok = false;
    Shell("convert '" + (dir.path / "src.bmp").string() + "' -compress RLE 'BMP3:" + (dir.path / "rle.bmp").string() + "'",
        &ok);
    ASSERT_TRUE(ok);
    const Bytes rle = dir.Read("rle.bmp");
    ASSERT_EQ(Le32(rle, 30), 1u);
    Image image;
    ASSERT_TRUE(Load(ImgBmpGetInfo, ImgBmpLoad, rle, &image));
    EXPECT_EQ(Rgba(image), PilRgba(dir, "src.bmp"));
}

TEST(ImgBmpTest, RleCodesRunsAndLiterals)
{
    Image image(IMG_FORMAT_P_8, 300, 2);
    image.Fill(1);
    std::memset(image.Pixels(), 7, 300);                   // image row 0: the last stored row
    uint8_t* row1 = image.Pixels() + 300;                  // stored first
    std::memset(row1, 9, 8);
    std::memset(row1 + 8, 0xAB, 292);
    row1[8] = 1;
    row1[9] = 2;
    const Bytes file = Save(ImgRleSave, image);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Le32(file, 30), 1u);
    EXPECT_EQ(Le32(file, 10), 1078u);
    const Bytes data(file.begin() + 1078, file.end());
    const Bytes expected = {8, 9, 1, 1, 1, 2, 255, 0xAB, 35, 0xAB, 0, 0, 255, 7, 45, 7, 0, 1};
    EXPECT_EQ(data, expected);
    Image back;
    ASSERT_TRUE(Load(ImgBmpGetInfo, ImgBmpLoad, file, &back));
    EXPECT_EQ(back.Level(), image.Level());

    TempDir dir;
    dir.Write("ours.bmp", file);
    EXPECT_EQ(MagickRgba(dir, "ours.bmp"), Rgba(image));
}

TEST(ImgBmpTest, LiteralRunsAndNoisyFallback)
{
    // Three literals (odd: a pad byte) then a run of six; 1088 bytes against 1092 unpacked.
    Image image(IMG_FORMAT_P_8, 9, 1);
    image.Fill(0);
    const uint8_t row[9] = {1, 2, 3, 6, 6, 6, 6, 6, 6};
    std::memcpy(image.Pixels(), row, 9);
    const Bytes small = Save(ImgRleSave, image);
    ASSERT_EQ(Le32(small, 30), 1u);
    EXPECT_EQ(Bytes(small.begin() + 1078, small.end()), (Bytes{0, 3, 1, 2, 3, 0, 6, 6, 0, 1}));

    Image noisy(IMG_FORMAT_P_8, 64, 64);
    noisy.Fill(77);
    const Bytes file = Save(ImgRleSave, noisy);
    EXPECT_EQ(Le32(file, 30), 0u);
    EXPECT_EQ(file, Save(ImgBmpSave, noisy));
}

TEST(ImgBmpTest, RleDecoderEdgeCases)
{
    // 4 x 3, stored bottom-up. Row 0: 4 pixels fill it, then 2 more that are
    // discarded, then the end of line only confirms the move. Row 1: 1 pixel
    // then end of line (rest 255). Row 2: delta of 2 (zeros), then end of bitmap.
    Image image(IMG_FORMAT_P_8, 4, 3);
    image.Fill(9);
    TArray<uint8_t> out(65536);
    ASSERT_TRUE(ImgBmpSave(image.block, image.palette, image.format, &image.size, 1, &out));
    Bytes file(out.begin(), out.begin() + 1078);
    const Bytes rle = {4, 10, 2, 11, 0, 0, 1, 12, 0, 0, 0, 2, 2, 0, 0, 1};
    file.insert(file.end(), rle.begin(), rle.end());
    SetLe32(&file, 2, uint32_t(file.size()));
    SetLe32(&file, 10, 1078);
    SetLe32(&file, 30, 1);
    SetLe32(&file, 34, uint32_t(rle.size()));
    Image back;
    ASSERT_TRUE(Load(ImgBmpGetInfo, ImgBmpLoad, file, &back));
    const Bytes expected = {0, 0, 255, 255, 12, 255, 255, 255, 10, 10, 10, 10};
    EXPECT_EQ(back.Level(), expected);
    // Cut short: the missing bytes read as 0 (ends of line: rows of 255).
    file.resize(1078 + 2);
    SetLe32(&file, 2, uint32_t(file.size()));
    SetLe32(&file, 34, 2);
    ASSERT_TRUE(Load(ImgBmpGetInfo, ImgBmpLoad, file, &back));
    EXPECT_EQ(back.Level(), (Bytes{255, 255, 255, 255, 255, 255, 255, 255, 10, 10, 10, 10}));
}

TEST(ImgBmpTest, ContentTestRefusals)
{
    Image image(IMG_FORMAT_RGB_888, 4, 4);
    image.Fill(2);
    const Bytes good = Save(ImgBmpSave, image);
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    auto accepts = [&](const Bytes& b) { return ImgBmpGetInfo(b.data(), uint32_t(b.size()), &f, &s, &n); };
    ASSERT_TRUE(accepts(good));
    for (int delta : {-1, 1}) {
        Bytes b = good;
        SetLe32(&b, 2, uint32_t(b.size() + delta));
        EXPECT_FALSE(accepts(b)) << delta;
    }
    Bytes rowsMissing = good;
    rowsMissing.resize(rowsMissing.size() - 1);
    SetLe32(&rowsMissing, 2, uint32_t(rowsMissing.size()));
    EXPECT_FALSE(accepts(rowsMissing));
    // A height of 0x40000001 needs 4 x 16 bytes in 32-bit arithmetic, far more in 64.
    Bytes tall = good;
    SetLe32(&tall, 22, 0x40000001);
    SetLe32(&tall, 34, 0);
    EXPECT_FALSE(accepts(tall));
    // A negative height (top-down rows) is read unsigned and refused.
    Bytes negative = good;
    SetLe32(&negative, 22, uint32_t(-4));
    EXPECT_FALSE(accepts(negative));
    Bytes planes = good;
    planes[26] = 2;
    EXPECT_FALSE(accepts(planes));
}

} // namespace
