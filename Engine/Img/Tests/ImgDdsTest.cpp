// DDS files: round trips and header fields of our files, python3-pil and
// ImageMagick as decoders of them, level counts cut to the data, cube maps,
// and RAW files.

#include "Engine/Img/ImgDds.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgRaw.h"
#include "Engine/Img/Tests/ImgFileTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

using namespace imgtest;

// The top byte is widened to unsigned before its shift, because a promoted int shifted by 24 would
// overflow for bytes of 0x80 and above. There is no bounds check, so at + 3 must lie inside b.
uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
void SetLe32(Bytes* b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = uint8_t(v >> (8 * i));
}

// Runs the content test first and sizes the image from what it reports, so the load has room for
// the accepted level count, which can be lower than the header's. On refusal it returns false and
// leaves image and kind as they were.
bool LoadDds(const Bytes& file, Image* image, uint32_t* kind = nullptr)
{
    ImgFormat f;
    ImgSize s;
    uint32_t n, k;
    if (!ImgDdsGetInfo(file.data(), uint32_t(file.size()), &f, &s, &n, &k))
        return false;
    if (kind)
        *kind = k;
    image->Make(f, s.width, s.height, n);
    ImgDdsLoad(file.data(), uint32_t(file.size()), f, &s, n, image->block, nullptr);
    return true;
}

TEST(ImgDdsTest, RoundTripsWithHeaderFields)
{
    const struct {
        ImgFormat format;
        uint32_t pfFlags;
    } cases[] = {{IMG_FORMAT_ARGB_8888, 0x41}, {IMG_FORMAT_XRGB_8888, 0x40}, {IMG_FORMAT_RGB_888, 0x40},
                 {IMG_FORMAT_RGB_565, 0x40},
                 {IMG_FORMAT_A_8, 2},          {IMG_FORMAT_L_8, 0x20000},    {IMG_FORMAT_AL_88, 0x20001},
                 {IMG_FORMAT_VU_88, 0x80000},  {IMG_FORMAT_DXT1, 4},         {IMG_FORMAT_DXT5, 4},
                 {IMG_FORMAT_DXTN, 4}};
    for (const auto& c : cases) {
        // One level leaves the mip fields unset and four levels fill them. At 24 x 12 the levels 2
        // (6 x 3) and 3 (3 x 1) are no multiple of 4, so the block formats also go through partly
        // covered blocks.
        for (uint32_t levels : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " levels " << levels);
            Image image(c.format, 24, 12, levels);
            image.Fill(c.format);
            const Bytes file = Save(ImgDdsSave, image);
            // The 128 bytes are the 4-byte magic and the 124-byte header. One ARGB 8888 level
            // takes 24 * 12 * 4 = 1152 bytes, giving a file of 1280.
            ASSERT_EQ(file.size(), 128 + ImgDdsGetDataSize(c.format, &image.size, levels));
            EXPECT_EQ(Le32(file, 80), c.pfFlags);
            const bool block = c.pfFlags == 4;
            // Uncompressed files carry bit 0x8 where block files carry 0x80000; the mip-count flag
            // 0x20000 joins either only when there is more than one level.
            EXPECT_EQ(Le32(file, 8), (block ? 0x81007u : 0x100Fu) | (levels > 1 ? 0x20000u : 0));
            EXPECT_EQ(Le32(file, 108), levels > 1 ? 0x401008u : 0x1000u);
            // A single level is written as a count of 0 with the flag absent. The flag together
            // with a count of 0 is refused on reading, so the two fields must change together.
            EXPECT_EQ(Le32(file, 28), levels > 1 ? levels : 0);
            if (c.format == IMG_FORMAT_A_8) {
                EXPECT_EQ(Le32(file, 104), 0xFFu);
            }
            Image back;
            ASSERT_TRUE(LoadDds(file, &back));
            EXPECT_EQ(back.format, c.format);
            // This has to stop the test on a mismatch, since the loop below reads that many levels
            // from back.
            ASSERT_EQ(back.levels, levels);
            for (uint32_t l = 0; l < levels; ++l)
                EXPECT_EQ(back.Level(l), image.Level(l)) << l;
        }
    }
    Image palette(IMG_FORMAT_P_8, 4, 4);
    EXPECT_TRUE(Save(ImgDdsSave, palette).empty());
}

// RGBA bytes with the colour of fully transparent pixels zeroed (decoders
// differ in what colour they give those).
Bytes Clear(Bytes rgba)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
    }
    return rgba;
}

// Our DXT1, DXT5 and ARGB 8888 files through both outside decoders, against
// our own block decoder (decoders round interpolated colours differently).
// The blocks come from our encoder on a smooth image with cut-out alpha.
TEST(ImgDdsTest, OutsideDecodersReadOurFiles)
{
    TempDir dir;
    Image source(IMG_FORMAT_ARGB_8888, 16, 8);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            uint8_t* p = source.Pixels() + 4 * (y * 16 + x);
            p[0] = uint8_t(x * 15);
            p[1] = uint8_t(y * 30);
            p[2] = uint8_t(255 - x * 10);
            // Any 4 x 4 block spans seven consecutive values of x + y, so it holds at least one
            // transparent pixel beside visible ones. The other alphas run from 128 to 248 and do
            // not wrap.
            p[3] = (x + y) % 5 == 0 ? 0 : uint8_t(128 + x * 8);
        }
    }
    for (ImgFormat format : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_DXT1, IMG_FORMAT_DXT5}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        Image image(format, 16, 8);
        ImgBlt(image.block, nullptr, format, nullptr, source.block, nullptr, IMG_FORMAT_ARGB_8888, nullptr,
               &image.size, 1, 0, nullptr);
        const std::string name = "ours" + std::to_string(format) + ".dds";
        dir.Write(name, Save(ImgDdsSave, image));
        Image argb(IMG_FORMAT_ARGB_8888, 16, 8);
        // The reference is the encoded image decoded again, not the source, so the encoder's own
        // loss does not count against the outside decoders.
        ImgBlt(argb.block, nullptr, IMG_FORMAT_ARGB_8888, nullptr, image.block, nullptr, format, nullptr, &image.size,
               1, 0, nullptr);
        const int tolerance = format == IMG_FORMAT_ARGB_8888 ? 0 : 4;
        EXPECT_TRUE(Near(Clear(PilRgba(dir, name)), Clear(Rgba(argb)), tolerance));
        EXPECT_TRUE(Near(Clear(MagickRgba(dir, name)), Clear(Rgba(argb)), tolerance));
    }
}

TEST(ImgDdsTest, LevelCountComesDownToTheData)
{
    Image image(IMG_FORMAT_ARGB_8888, 32, 32, 3);
    image.Fill(1);
    Bytes file = Save(ImgDdsSave, image);
    // The header now claims 10 levels while the data ends after 32 x 32, 16 x 16 and 8 x 8.
    SetLe32(&file, 28, 10);
    Image back;
    ASSERT_TRUE(LoadDds(file, &back));
    EXPECT_EQ(back.levels, 3u);
    // A mip count beyond the full chain of a 1 x 1 image is cut to 1.
    Image one(IMG_FORMAT_ARGB_8888, 1, 1);
    Bytes small = Save(ImgDdsSave, one);
    // Saving one level sets neither the flag nor the count, so both are patched in.
    SetLe32(&small, 8, Le32(small, 8) | 0x20000);
    SetLe32(&small, 28, 5);
    // With 16 more bytes there is data for five levels of 4 bytes, so only the length of the chain
    // can bring the count down to 1.
    small.insert(small.end(), 16, 0);
    ASSERT_TRUE(LoadDds(small, &back));
    EXPECT_EQ(back.levels, 1u);
    // Not even level 0 fits: refused.
    file.resize(128 + 32 * 32 * 4 - 1);
    EXPECT_FALSE(LoadDds(file, &back));
}

TEST(ImgDdsTest, HeaderOf120BytesPutsDataAt124)
{
    Image image(IMG_FORMAT_L_8, 4, 2);
    image.Fill(6);
    Bytes file = Save(ImgDdsSave, image);
    SetLe32(&file, 4, 120);
    // Data starts at 4 plus the header size, here 124, so dropping the header's last four bytes
    // moves the pixels to where the reader looks.
    file.erase(file.begin() + 124, file.begin() + 128);
    Image back;
    ASSERT_TRUE(LoadDds(file, &back));
    EXPECT_EQ(back.Level(), image.Level());
    SetLe32(&file, 4, 122);
    EXPECT_FALSE(LoadDds(file, &back));
}

TEST(ImgDdsTest, CubeMaps)
{
    Image face(IMG_FORMAT_RGB_565, 8, 8, 2);
    Bytes file = Save(ImgDdsSave, face);
    // 8 x 8 and 4 x 4 pixels of 2 bytes: 128 + 32 = 160 bytes a face, 960 for the cube.
    const uint64_t faceBytes = ImgDdsGetDataSize(IMG_FORMAT_RGB_565, &face.size, 2);
    // Only the header of the saved face is kept; the pixel data is rebuilt below for six faces.
    file.resize(128);
    for (uint64_t i = 0; i < 6 * faceBytes; ++i)
        file.push_back(uint8_t(i * 13 + i / faceBytes));
    SetLe32(&file, 112, 0x200 | 0xFC00);
    ImgFormat f;
    ImgSize s;
    uint32_t n, kind;
    ASSERT_TRUE(ImgDdsGetInfo(file.data(), uint32_t(file.size()), &f, &s, &n, &kind));
    EXPECT_EQ(kind, uint32_t(IMG_DDS_CUBE));
    EXPECT_EQ(n, 2u);
    uint8_t*** faces = ImgMemAllocCube(f, &s, n);
    ImgDdsLoadCube(file.data(), uint32_t(file.size()), f, &s, n, faces);
    for (uint32_t i = 0; i < 6; ++i) {
        // A face is stored with its whole mip chain before the next face begins, so level 1
        // follows 128 bytes after level 0 of the same face.
        EXPECT_EQ(0, std::memcmp(faces[i][0], &file[128 + i * faceBytes], 128)) << i;
        EXPECT_EQ(0, std::memcmp(faces[i][1], &file[128 + i * faceBytes + 128], 32)) << i;
    }
    MemFree(faces);
    // Five face bits, or a last face cut short, are refused.
    Bytes five = file;
    SetLe32(&five, 112, 0x200 | 0x7C00);
    EXPECT_FALSE(ImgDdsGetInfo(five.data(), uint32_t(five.size()), &f, &s, &n, &kind));
    Bytes cut(file.begin(), file.end() - 1);
    EXPECT_FALSE(ImgDdsGetInfo(cut.data(), uint32_t(cut.size()), &f, &s, &n, &kind));
    // A volume loads as its first surface.
    SetLe32(&file, 112, 0x200000);
    ASSERT_TRUE(ImgDdsGetInfo(file.data(), uint32_t(file.size()), &f, &s, &n, &kind));
    EXPECT_EQ(kind, uint32_t(IMG_DDS_VOLUME));
}

TEST(ImgDdsTest, ContentTestRefusals)
{
    Image image(IMG_FORMAT_ARGB_8888, 4, 4);
    const Bytes good = Save(ImgDdsSave, image);
    Image back;
    // Proves the unpatched file loads, so a refusal below comes from the one field that was
    // changed.
    ASSERT_TRUE(LoadDds(good, &back));
    auto refused = [&](size_t at, uint32_t value) {
        // A fresh copy for every call keeps the patches from adding up.
        Bytes b = good;
        SetLe32(&b, at, value);
        return !LoadDds(b, &back);
    };
    // At 4 bytes a pixel such a row is 2^33 bytes, which would wrap to 0 in 32-bit arithmetic.
    EXPECT_TRUE(refused(16, 0x80000000u));   // width 2^31
    EXPECT_TRUE(refused(12, 0));             // height 0
    EXPECT_TRUE(refused(8, 0x100B));         // no width flag
    EXPECT_TRUE(refused(8, 0x2100F));        // mip-count flag with a count of 0
    EXPECT_TRUE(refused(76, 31));            // pixel-format size
    EXPECT_TRUE(refused(84, 0x31545844));    // a code without the code flag
    EXPECT_TRUE(refused(96, 0x00FF0001));    // masks of no format
    Bytes code = good;
    // The code flag is set here, so the refusal rests on the unknown code alone.
    SetLe32(&code, 80, 4);
    std::memcpy(&code[84], "DXT6", 4);
    EXPECT_FALSE(LoadDds(code, &back));
}

TEST(ImgRawTest, WritesBarePixels)
{
    Image image(IMG_FORMAT_RGB_888, 5, 3, 2);
    image.Fill(5);
    // The image has two levels, yet the file equals level 0: no header and no further level is
    // written.
    EXPECT_EQ(Save(ImgRawSave, image), image.Level(0));
    Image palette(IMG_FORMAT_P_8, 4, 4);
    EXPECT_TRUE(Save(ImgRawSave, palette).empty());
}

} // namespace
