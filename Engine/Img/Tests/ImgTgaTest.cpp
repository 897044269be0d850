// TGA files: round trips of every writable format, the RLE choice and the
// footer, and python3-pil / ImageMagick as outside decoders of our files and
// writers of the files we read.

#include "Engine/Img/ImgTga.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Img/Tests/ImgFileTestUtil.h"

namespace {

using namespace imgtest;

const Bytes kSignature = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

bool Rle(const Bytes& file) { return (file[2] & 8) != 0; }

TEST(ImgTgaTest, RoundTripsEveryWritableFormat)
{
    struct Case {
        ImgFormat format;
        uint8_t descriptor;
    };
    const Case cases[] = {{IMG_FORMAT_ARGB_8888, 8}, {IMG_FORMAT_ARGB_1555, 1}, {IMG_FORMAT_RGB_888, 0},
                          {IMG_FORMAT_RGB_555, 0},   {IMG_FORMAT_L_8, 0},       {IMG_FORMAT_A_8, 8},
                          {IMG_FORMAT_P_8, 8}};
    for (const Case& c : cases) {
        for (bool uniform : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " uniform " << uniform);
            Image image(c.format, 37, 11);
            image.Fill(c.format * 2 + uniform, uniform);
            const Bytes file = Save(ImgTgaSave, image);
            ASSERT_FALSE(file.empty());
            EXPECT_EQ(file[17], c.descriptor);
            EXPECT_EQ(Rle(file), uniform);
            ASSERT_GE(file.size(), 26u);
            EXPECT_TRUE(std::equal(kSignature.begin(), kSignature.end(), file.end() - 18));
            EXPECT_EQ(0, std::memcmp(&file[file.size() - 26], "\0\0\0\0\0\0\0\0", 8));
            Image back;
            ASSERT_TRUE(Load(ImgTgaGetInfo, ImgTgaLoad, file, &back));
            EXPECT_EQ(back.format, c.format);
            EXPECT_EQ(back.size.width, 37u);
            EXPECT_EQ(back.size.height, 11u);
            // ARGB 1555 stores its alpha bit as it is, so it reads back exactly too.
            EXPECT_EQ(back.Level(), image.Level());
            if (c.format == IMG_FORMAT_P_8) {
                EXPECT_EQ(0, std::memcmp(back.palette, image.palette, 1024));
            }
        }
    }
}

TEST(ImgTgaTest, PaletteMapSizeFollowsAlpha)
{
    Image image(IMG_FORMAT_P_8, 4, 4);
    image.Fill(1);
    EXPECT_EQ(Save(ImgTgaSave, image)[7], 24);
    image.palette[200] = 0x80123456;
    const Bytes file = Save(ImgTgaSave, image);
    EXPECT_EQ(file[7], 32);
    Image back;
    ASSERT_TRUE(Load(ImgTgaGetInfo, ImgTgaLoad, file, &back));
    EXPECT_EQ(back.palette[200], 0x80123456u);
}

TEST(ImgTgaTest, UniformImageUsesFullRepeatPackets)
{
    Image image(IMG_FORMAT_L_8, 256, 2);
    std::memset(image.Pixels(), 0x5A, 512);
    const Bytes file = Save(ImgTgaSave, image);
    ASSERT_EQ(file.size(), 18u + 4 * 2 + 26);
    EXPECT_EQ(file[2], 3 | 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(file[18 + 2 * i], 0xFF);
        EXPECT_EQ(file[19 + 2 * i], 0x5A);
    }
}

TEST(ImgTgaTest, RefusesUnsupportedInput)
{
    Image dxt(IMG_FORMAT_DXT1, 4, 4);
    Image two(IMG_FORMAT_ARGB_8888, 4, 4, 2);
    TArray<uint8_t> out(65536);
    EXPECT_FALSE(ImgTgaSave(dxt.block, nullptr, dxt.format, &dxt.size, 1, &out));
    EXPECT_FALSE(ImgTgaSave(two.block, nullptr, two.format, &two.size, 2, &out));
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgTgaTest, OutsideDecodersReadOurFiles)
{
    TempDir dir;
    for (ImgFormat format : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_RGB_888, IMG_FORMAT_L_8, IMG_FORMAT_P_8}) {
        for (bool uniform : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " uniform " << uniform);
            Image image(format, 23, 9);
            image.Fill(format + 40, uniform);
            const std::string name = "ours" + std::to_string(format) + std::to_string(uniform) + ".tga";
            dir.Write(name, Save(ImgTgaSave, image));
            // python3-pil reads only RLE packets that end with their row, which
            // ours need not: it checks the unpacked files.
            if (!uniform) {
                EXPECT_EQ(PilRgba(dir, name), Rgba(image));
            }
            EXPECT_EQ(MagickRgba(dir, name), Rgba(image));
        }
    }
}

TEST(ImgTgaTest, ReadsFilesOfOutsideWriters)
{
    TempDir dir;
    const char* make =
        "from PIL import Image; import random; random.seed(5);"
        "rgba = Image.frombytes('RGBA', (19, 7), bytes(random.randrange(256) for _ in range(19 * 7 * 4)));"
        "rgba.save('rle.tga', compression='tga_rle');"
        "rgba.convert('RGB').save('top.tga', orientation=1);"
        "rgba.convert('RGB').save('toprle.tga', orientation=1, compression='tga_rle');"
        "rgba.convert('P').save('mapped.tga');"
        "rgba.convert('L').save('grey.tga', compression='tga_rle');"
        // 16 bits, top-down, no alpha bits: RGB 555 read in stored order.
        "import struct; px = bytes(random.randrange(256) for _ in range(19 * 7 * 2));"
        "open('sixteen.tga', 'wb').write(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, 19, 7, 16, 0x20) + px)";
    ASSERT_TRUE(PilMake(dir, make));
    const struct {
        const char* name;
        ImgFormat format;
    } files[] = {{"rle.tga", IMG_FORMAT_ARGB_8888}, {"top.tga", IMG_FORMAT_RGB_888}, {"toprle.tga", IMG_FORMAT_RGB_888},
                 {"mapped.tga", IMG_FORMAT_P_8},    {"grey.tga", IMG_FORMAT_L_8},    {"sixteen.tga", IMG_FORMAT_RGB_555}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Image image;
        ASSERT_TRUE(Load(ImgTgaGetInfo, ImgTgaLoad, dir.Read(f.name), &image));
        EXPECT_EQ(image.format, f.format);
        // python3-pil widens 5-bit channels by v * 255 / 31, we by bit replication.
        EXPECT_TRUE(Near(Rgba(image), PilRgba(dir, f.name), f.format == IMG_FORMAT_RGB_555 ? 1 : 0));
    }
}

// A true-colour file with a colour map skips the map and has no palette.
TEST(ImgTgaTest, TrueColourWithColourMapSkipsTheMap)
{
    Bytes file = {0, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    file.insert(file.end(), {1, 2, 3, 4, 5, 6});   // two map entries
    file.insert(file.end(), {0x10, 0x20, 0x30});  // the pixel
    Image image;
    ASSERT_TRUE(Load(ImgTgaGetInfo, ImgTgaLoad, file, &image));
    EXPECT_EQ(image.format, IMG_FORMAT_RGB_888);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.Level(), (Bytes{0x10, 0x20, 0x30}));
}

TEST(ImgTgaTest, ContentTestRefusals)
{
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    auto header = [](uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor) {
        return Bytes{0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                     depth, descriptor};
    };
    auto accepts = [&](const Bytes& b) { return ImgTgaGetInfo(b.data(), uint32_t(b.size()), &f, &s, &n); };
    Bytes ok = header(2, 2, 1, 24, 0);
    ok.resize(18 + 6);
    EXPECT_TRUE(accepts(ok));
    Bytes shortData = ok;
    shortData.pop_back();
    EXPECT_FALSE(accepts(shortData));
    EXPECT_FALSE(accepts(header(1, 1, 1, 8, 0)));                   // colour-mapped without a map
    EXPECT_FALSE(accepts(header(2, 1, 1, 24, 2)));                  // two alpha bits at 24 bits
    EXPECT_FALSE(accepts(header(4, 1, 1, 8, 0)));                   // unknown type
    // An RLE image of 65535 x 65535 x 32 bits needs no data, but not fit image memory.
    EXPECT_FALSE(accepts(header(2 | 8, 65535, 65535, 32, 8)));
    EXPECT_TRUE(accepts(header(2 | 8, 64, 64, 32, 8)));
    // A footer offset inside the pixel data is refused.
    Bytes footer = ok;
    footer.insert(footer.end(), {20, 0, 0, 0, 0, 0, 0, 0});
    footer.insert(footer.end(), kSignature.begin(), kSignature.end());
    EXPECT_FALSE(accepts(footer));
    footer[24] = 0;
    EXPECT_TRUE(accepts(footer));
}

} // namespace
