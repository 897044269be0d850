// ImgAtexBloat with the recording fake of the graphics engine's image calls:
// the chain it builds against one built here from the same library calls,
// one-step and one-call runs, stored textures with more than one level, and
// data that cannot be loaded.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgScale.h"
#include "Engine/Img/Tests/GrImageFake.h"
#include "Engine/Img/Tests/ImgFileTestUtil.h"

namespace {

using imgtest::Bytes;
using imgtest::Image;

// A smooth "ARGB 8888" picture with an alpha ramp, converted to `format`
// (levels 0 .. stored - 1 built by scaling, as a texture made elsewhere).
void MakeTexture(Image* texture, ImgFormat format, uint32_t w, uint32_t h, uint32_t stored)
{
    Image argb(IMG_FORMAT_ARGB_8888, w, h, stored);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = (x * 255 / w), r = static_cast<uint32_t>(127 + 120 * std::sin(x * 0.3 + y * 0.1));
            const uint32_t pixel = a << 24 | r << 16 | ((y * 255 / h) << 8) | ((x ^ y) & 255);
            std::memcpy(argb.block[0] + 4 * (y * w + x), &pixel, 4);
        }
    }
    for (uint32_t l = 1; l < stored; ++l) {
        const ImgSize above = {std::max(1u, w >> (l - 1)), std::max(1u, h >> (l - 1))};
        const ImgSize below = {std::max(1u, w >> l), std::max(1u, h >> l)};
        ImgScale(argb.block[l], &below, argb.block[l - 1], &above, 0.5f);
    }
    texture->Make(format, w, h, stored);
    ImgBlt(texture->block, nullptr, format, nullptr, argb.block, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &argb.size,
           stored, 0, nullptr);
}

Bytes Save(const Image& image)
{
    TArray<uint8_t> out(65536);
    EXPECT_TRUE(ImgAtexSave(image.block, nullptr, image.format, &image.size, image.levels, &out));
    return {out.begin(), out.end()};
}

// The full chain as the bloat must make it from a stored texture (as it
// reads back from its file): the stored levels as they are,
// each lower level scaled (p = 1.0) in "ARGB 8888" from the level above and
// converted into the texture's format.
void ExpectedChain(const Image& stored, Image* chain)
{
    const uint32_t total = ImgCalcLevelCount(&stored.size);
    Image argb(IMG_FORMAT_ARGB_8888, stored.size.width, stored.size.height, total);
    ImgBlt(argb.block, nullptr, IMG_FORMAT_ARGB_8888, nullptr, stored.block, nullptr, stored.format, nullptr,
           &stored.size, stored.levels, 0, nullptr);
    chain->Make(stored.format, stored.size.width, stored.size.height, total);
    for (uint32_t l = 0; l < stored.levels; ++l)
        std::memcpy(chain->block[l], stored.block[l], stored.Bytes(l));
    for (uint32_t l = stored.levels; l < total; ++l) {
        const ImgSize above = {std::max(1u, stored.size.width >> (l - 1)), std::max(1u, stored.size.height >> (l - 1))};
        const ImgSize below = {std::max(1u, stored.size.width >> l), std::max(1u, stored.size.height >> l)};
        ImgScale(argb.block[l], &below, argb.block[l - 1], &above, 1.0f);
        ImgBlt(chain->block + l, nullptr, stored.format, nullptr, argb.block + l, nullptr, IMG_FORMAT_ARGB_8888,
               nullptr, &below, 1, 0, nullptr);
    }
}

Bytes BloatAtOnce(const Bytes& file, bool* ok)
{
    TArray<uint8_t> out(64);
    *ok = ImgAtexBloat(static_cast<uint32_t>(file.size()), file.data(), &out, nullptr);
    return {out.begin(), out.end()};
}

TEST(ImgAtexBloatTest, BuildsTheChainOfALevelZeroTexture)
{
    Image stored;
    MakeTexture(&stored, IMG_FORMAT_DXT5, 64, 32, 1);
    const Bytes file = Save(stored);
    ASSERT_TRUE(imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, file, &stored));

    grfake::Reset();
    bool ok = false;
    const Bytes once = BloatAtOnce(file, &ok);
    ASSERT_TRUE(ok);
    const std::vector<std::string> expectedCalls = {
        "Load", "GetLevelCount", "Alloc 0", "Blt 0<-19 1",
        "Resize 32x16<-64x32 1.000000", "Resize 16x8<-32x16 1.000000", "Resize 8x4<-16x8 1.000000",
        "Resize 4x2<-8x4 1.000000", "Resize 2x1<-4x2 1.000000", "Resize 1x1<-2x1 1.000000",
        "Blt 19<-0 1", "Blt 19<-0 1", "Blt 19<-0 1", "Blt 19<-0 1", "Blt 19<-0 1", "Blt 19<-0 1",
        "Save atex 7", "Free", "Free"};
    EXPECT_EQ(grfake::Calls(), expectedCalls);

    Image decoded, expected;
    ASSERT_TRUE(imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, once, &decoded));
    ASSERT_EQ(decoded.format, IMG_FORMAT_DXT5);
    ASSERT_EQ(decoded.levels, 7u);
    ExpectedChain(stored, &expected);
    // Encoding then decoding may replace uniform parts by equal ones: compare
    // with the expected chain passed through the same file round trip.
    Image expectedDecoded;
    ASSERT_TRUE(imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, Save(expected), &expectedDecoded));
    for (uint32_t l = 0; l < 7; ++l)
        EXPECT_EQ(decoded.Level(l), expectedDecoded.Level(l)) << l;
    EXPECT_EQ(once, Save(expected));

    // One step per call: the same bytes; the holder empties on the last call.
    ImgAtexBloatState* state = nullptr;
    TArray<uint8_t> out(64);
    uint32_t calls = 0;
    bool result = false;
    do {
        result = ImgAtexBloat(static_cast<uint32_t>(file.size()), file.data(), &out, &state);
        ++calls;
        if (state != nullptr) {
            EXPECT_TRUE(result);
            EXPECT_EQ(out.count, 0u);
        }
        ASSERT_LT(calls, 100u);
    } while (state != nullptr);
    EXPECT_TRUE(result);
    EXPECT_EQ(calls, 1u + 1 + 6 + 6 + 1);   // load, convert, 6 scalings, 6 conversions, save
    EXPECT_EQ(Bytes(out.begin(), out.end()), once);
}

// A stored texture with two levels in a format other than "DXTN" gets the
// rest of its chain; the stored levels stay as they were.
TEST(ImgAtexBloatTest, TwoStoredLevelsGainTheRest)
{
    Image stored;
    MakeTexture(&stored, IMG_FORMAT_DXT1, 32, 32, 2);
    const Bytes file = Save(stored);
    ASSERT_TRUE(imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, file, &stored));
    grfake::Reset();
    bool ok = false;
    const Bytes out = BloatAtOnce(file, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(grfake::Calls()[3], "Blt 0<-15 2");
    Image decoded, expected, expectedDecoded;
    ASSERT_TRUE(imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, out, &decoded));
    ASSERT_EQ(decoded.levels, 6u);
    ExpectedChain(stored, &expected);
    ASSERT_TRUE(imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, Save(expected), &expectedDecoded));
    for (uint32_t l = 0; l < 6; ++l)
        EXPECT_EQ(decoded.Level(l), expectedDecoded.Level(l)) << l;
}

// A full chain needs nothing built: it is loaded and written again.
TEST(ImgAtexBloatTest, FullChainIsWrittenAgain)
{
    Image stored;
    MakeTexture(&stored, IMG_FORMAT_DXT3, 16, 16, 5);
    const Bytes file = Save(stored);
    grfake::Reset();
    bool ok = false;
    EXPECT_EQ(BloatAtOnce(file, &ok), file);
    EXPECT_TRUE(ok);
}

TEST(ImgAtexBloatTest, UnloadableDataFails)
{
    const Bytes junk = {'A', 'T', 'E', 'X', 'j', 'u', 'n', 'k', 1, 2, 3};
    for (const bool stepped : {false, true}) {
        grfake::Reset();
        TArray<uint8_t> out(64);
        ImgAtexBloatState* state = nullptr;
        EXPECT_FALSE(ImgAtexBloat(static_cast<uint32_t>(junk.size()), junk.data(), &out, stepped ? &state : nullptr));
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(out.count, 0u);
        EXPECT_EQ(grfake::Calls().front(), "Load");
        EXPECT_EQ(grfake::Calls().back(), "Free");
    }
}

// Mutated level-0 files through the bloat end without a crash.
TEST(ImgAtexBloatTest, MutatedFiles)
{
    std::mt19937 random(5);
    std::vector<Bytes> seeds;
    for (const ImgFormat f : {IMG_FORMAT_DXT1, IMG_FORMAT_DXT5, IMG_FORMAT_DXTA}) {
        Image stored;
        MakeTexture(&stored, f, 16, 8, 1);
        seeds.push_back(Save(stored));
    }
    int chains = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes data = seeds[random() % seeds.size()];
        for (uint32_t e = 1 + random() % 4; e > 0; --e) {
            const size_t at = random() % data.size();
            if (at < 8 || at >= 12)   // the size fields are set below
                data[at] = static_cast<uint8_t>(random());
        }
        // The size fields too (width and height, u16 at 8 and 10): small,
        // odd, and the largest values; mid-sized ones would only make the
        // run slow (a file of uniform blocks codes a large image in a few
        // bytes, and building its chain is real work).
        if (random() % 3 == 0 && data.size() >= 12) {
            static const uint16_t kSizes[] = {0, 1, 2, 3, 7, 17, 64, 255, 256, 0x8000, 0xFFFF};
            const uint16_t value = kSizes[random() % (sizeof kSizes / sizeof kSizes[0])];
            const size_t at = 8 + 2 * (random() % 2);
            data[at] = static_cast<uint8_t>(value);
            data[at + 1] = static_cast<uint8_t>(value >> 8);
        }
        if (random() % 4 == 0)
            data.resize(random() % data.size());
        TArray<uint8_t> out(64);
        ImgAtexBloatState* state = nullptr;
        const bool stepped = random() % 2;
        int steps = 0;
        bool made = false;
        do {
            made = ImgAtexBloat(static_cast<uint32_t>(data.size()), data.data(), &out, stepped ? &state : nullptr);
            ASSERT_LT(++steps, 100);
        } while (state != nullptr);
        // What it accepted goes on to the texture loader, which takes it.
        if (made && out.Count() != 0) {
            Image decoded;
            EXPECT_TRUE(imgtest::Load(ImgAtexGetInfo, ImgAtexLoad, Bytes(out.begin(), out.end()), &decoded))
                << round;
            ++chains;
        }
    }
    EXPECT_GT(chains, 10);
}

}  // namespace
