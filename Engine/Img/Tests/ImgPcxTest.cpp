// PCX and DCX files: round trips, the RLE rule for high values, odd widths,
// DCX mip chains and page tables, and python3-pil as outside decoder.

#include "Engine/Img/ImgPcx.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Img/Tests/ImgFileTestUtil.h"

namespace {

using namespace imgtest;

uint32_t Le16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }

TEST(ImgPcxTest, RoundTripsAndPilAgrees)
{
    TempDir dir;
    for (ImgFormat format : {IMG_FORMAT_RGB_888, IMG_FORMAT_L_8, IMG_FORMAT_P_8}) {
        for (bool uniform : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " uniform " << uniform);
            Image image(format, 67, 5);   // odd width, and runs longer than 63
            image.Fill(format + 9, uniform);
            const Bytes file = Save(ImgPcxSave, image);
            ASSERT_FALSE(file.empty());
            EXPECT_EQ(Le16(file, 66), 67u);   // bytes per line: not padded
            Image back;
            ASSERT_TRUE(Load(ImgPcxGetInfo, ImgPcxLoad, file, &back));
            EXPECT_EQ(back.format, format);
            EXPECT_EQ(back.Level(), image.Level());
            if (format == IMG_FORMAT_P_8) {
                EXPECT_EQ(0, std::memcmp(back.palette, image.palette, 1024));
            }
            const std::string name = "ours" + std::to_string(format) + std::to_string(uniform) + ".pcx";
            dir.Write(name, file);
            EXPECT_EQ(PilRgba(dir, name), Rgba(image));
        }
    }
}

TEST(ImgPcxTest, HighValuesAlwaysGetACount)
{
    Image image(IMG_FORMAT_L_8, 4, 1);
    const uint8_t row[4] = {5, 200, 191, 192};
    std::memcpy(image.Pixels(), row, 4);
    const Bytes file = Save(ImgPcxSave, image);
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 134), (Bytes{5, 193, 200, 191, 193, 192}));
    // The header's 16-colour palette holds entries 240-255 of the grey ramp.
    EXPECT_EQ(file[16], 240);
    EXPECT_EQ(file[16 + 47], 255);
}

TEST(ImgPcxTest, PaddedLinesAreRefused)
{
    TempDir dir;
    // python3-pil pads odd widths to even bytes per line.
    ASSERT_TRUE(PilMake(dir, "from PIL import Image; Image.new('L', (7, 3), 9).save('odd.pcx');"
                             "Image.new('L', (8, 3), 9).save('even.pcx')"));
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    const Bytes odd = dir.Read("odd.pcx"), even = dir.Read("even.pcx");
    ASSERT_EQ(Le16(odd, 66), 8u);
    EXPECT_FALSE(ImgPcxGetInfo(odd.data(), uint32_t(odd.size()), &f, &s, &n));
    Image image;
    ASSERT_TRUE(Load(ImgPcxGetInfo, ImgPcxLoad, even, &image));
    EXPECT_EQ(image.format, IMG_FORMAT_P_8);   // PIL marks grey files as colour with a grey palette
    EXPECT_EQ(Rgba(image), PilRgba(dir, "even.pcx"));
}

TEST(ImgDcxTest, PagesFormAMipChain)
{
    Image image(IMG_FORMAT_P_8, 64, 64, 3);
    image.Fill(4);
    const Bytes file = Save(ImgDcxSave, image);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Le16(file, 16), 0u);   // the table's 0 terminator after 3 offsets
    Image back;
    ASSERT_TRUE(Load(ImgDcxGetInfo, ImgDcxLoad, file, &back));
    EXPECT_EQ(back.levels, 3u);
    EXPECT_EQ(back.size.width, 64u);
    for (uint32_t l = 0; l < 3; ++l)
        EXPECT_EQ(back.Level(l), image.Level(l)) << l;
    EXPECT_EQ(0, std::memcmp(back.palette, image.palette, 1024));
}

TEST(ImgDcxTest, WrongPageSizeIsRefused)
{
    // Page 1 of 32 x 16 under a 64 x 64 page 0.
    Image big(IMG_FORMAT_P_8, 64, 64), odd(IMG_FORMAT_P_8, 32, 16);
    big.Fill(1);
    odd.Fill(2);
    const Bytes a = Save(ImgPcxSave, big), b = Save(ImgPcxSave, odd);
    Bytes file = {0xB1, 0x68, 0xDE, 0x3A, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t second = uint32_t(16 + a.size());
    for (int i = 0; i < 4; ++i)
        file[8 + i] = uint8_t(second >> (8 * i));
    file.insert(file.end(), a.begin(), a.end());
    file.insert(file.end(), b.begin(), b.end());
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    EXPECT_FALSE(ImgDcxGetInfo(file.data(), uint32_t(file.size()), &f, &s, &n));
    // The same table with a proper 32 x 32 page is accepted.
    Image right(IMG_FORMAT_P_8, 32, 32);
    right.Fill(3);
    const Bytes c = Save(ImgPcxSave, right);
    file.resize(16 + a.size());
    file.insert(file.end(), c.begin(), c.end());
    EXPECT_TRUE(ImgDcxGetInfo(file.data(), uint32_t(file.size()), &f, &s, &n));
    EXPECT_EQ(n, 2u);
}

TEST(ImgDcxTest, ThousandTwentyFourLevelsHaveNoTerminatorAndLoadAsTheFullChain)
{
    // 1024 levels of a 1 x 1 image: every level is 1 x 1.
    std::vector<uint8_t> pixels(1024 * 3);
    std::vector<uint8_t*> levels(1024);
    for (uint32_t i = 0; i < 1024; ++i) {
        levels[i] = &pixels[3 * i];
        pixels[3 * i] = uint8_t(i);
    }
    const ImgSize size = {1, 1};
    TArray<uint8_t> out(65536);
    ASSERT_TRUE(ImgDcxSave(levels.data(), nullptr, IMG_FORMAT_RGB_888, &size, 1024, &out));
    const Bytes file(out.begin(), out.end());
    // The first page starts right after 1024 offsets.
    EXPECT_EQ(file[4] | file[5] << 8, 4 + 4 * 1024);
    EXPECT_FALSE(ImgDcxSave(levels.data(), nullptr, IMG_FORMAT_RGB_888, &size, 1025, &out));
    EXPECT_FALSE(ImgDcxSave(levels.data(), nullptr, IMG_FORMAT_RGB_888, &size, 0, &out));
    EXPECT_EQ(out.Count(), file.size());
    // A 1 x 1 chain has one level: the other pages are not loaded.
    Image back;
    ASSERT_TRUE(Load(ImgDcxGetInfo, ImgDcxLoad, file, &back));
    EXPECT_EQ(back.levels, 1u);
    EXPECT_EQ(back.Level(), (Bytes{0, 0, 0}));
}

TEST(ImgDcxTest, TableRefusals)
{
    ImgFormat f;
    ImgSize s;
    uint32_t n;
    auto accepts = [&](const Bytes& b) { return ImgDcxGetInfo(b.data(), uint32_t(b.size()), &f, &s, &n); };
    EXPECT_FALSE(accepts({0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0}));          // no page
    EXPECT_FALSE(accepts({0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 8, 0, 0, 0, 0, 0}));    // falling offsets
    EXPECT_FALSE(accepts({0xB1, 0x68, 0xDE, 0x3A, 4, 0, 0, 0, 0, 0, 0, 0}));           // page inside the table
    EXPECT_FALSE(accepts({0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 16, 0, 0, 0}));         // table past the data
}

} // namespace
