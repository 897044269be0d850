// Formats: a 16×16 fixture per format, written through LockRect and
// point-sampled by GL into a float target (and decoded on the CPU), equals
// the numpy model of the public format descriptions; DXT blocks of every
// mode within ±3/255; the layout rules of pitches, levels and DXT lock
// rectangles. Run again under HOST_GFX_GL=33 (the 3.3 floor).
#include "HostGfxTestSupport.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

struct FormatCase {
    uint32_t format;
    const char* name;
};

const FormatCase kTexelFormats[] = {
    {HOST_D3DFMT_A8R8G8B8, "A8R8G8B8"}, {HOST_D3DFMT_X8R8G8B8, "X8R8G8B8"}, {HOST_D3DFMT_R8G8B8, "R8G8B8"},
    {HOST_D3DFMT_R5G6B5, "R5G6B5"},     {HOST_D3DFMT_X1R5G5B5, "X1R5G5B5"}, {HOST_D3DFMT_A1R5G5B5, "A1R5G5B5"},
    {HOST_D3DFMT_A4R4G4B4, "A4R4G4B4"}, {HOST_D3DFMT_X4R4G4B4, "X4R4G4B4"}, {HOST_D3DFMT_A8, "A8"},
    {HOST_D3DFMT_L8, "L8"},             {HOST_D3DFMT_A8L8, "A8L8"},         {HOST_D3DFMT_A4L4, "A4L4"},
    {HOST_D3DFMT_V8U8, "V8U8"},         {HOST_D3DFMT_R32F, "R32F"},
};

// Fills a level with random texels (finite floats for R32F) and returns its bytes.
std::vector<uint8_t> FillRandom(uint8_t* bits, uint32_t pitch, uint32_t rowBytes, uint32_t rows, uint32_t format,
                                std::mt19937& random)
{
    std::uniform_real_distribution<float> real(-4.0f, 4.0f);
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = bits + size_t(y) * pitch;
        if (format == HOST_D3DFMT_R32F) {
            for (uint32_t x = 0; x < rowBytes / 4; ++x) {
                const float v = real(random);
                std::memcpy(row + 4 * x, &v, 4);
            }
        } else {
            for (uint32_t x = 0; x < rowBytes; ++x)
                row[x] = uint8_t(random());
        }
    }
    return std::vector<uint8_t>(bits, bits + size_t(pitch) * rows);
}

// Level 0 as GL samples it (every texel at its centre, into a float
// target) and as the CPU decodes its shadow.
void SampleAll(HostGfxCore* core, CHostGfxTexture* texture, std::vector<float>* got, std::vector<float>* cpu)
{
    GfxRef<CHostGfxSurface> level, target;
    ASSERT_EQ(texture->GetSurface(0, 0, &level), HOST_S_OK);
    ASSERT_EQ(HostGfxTestCreateFloatTarget(core, texture->Width(), texture->Height(), &target), HOST_S_OK);
    ASSERT_EQ(HostGfxBlitStretch(level.get(), nullptr, target.get(), nullptr, HOST_D3DTEXF_POINT), HOST_S_OK);
    ASSERT_TRUE(HostGfxReadPixels(target.get(), nullptr, got));
    ASSERT_TRUE(HostGfxReadPixels(level.get(), nullptr, cpu));
}

std::string TexelCheck(const HostGfxFormatInfo* info, uint32_t w, uint32_t h, uint32_t pitch,
                       const std::vector<uint8_t>& bytes, const std::vector<float>& got, const std::vector<float>& cpu)
{
    return "{\"kind\":\"texels\",\"format\":" + std::to_string(info->format) + ",\"width\":" + std::to_string(w) +
           ",\"height\":" + std::to_string(h) + ",\"pitch\":" + std::to_string(pitch) +
           ",\"data\":" + JsonHex(bytes.data(), bytes.size()) + ",\"got\":" + JsonList(got) +
           ",\"cpu\":" + JsonList(cpu) + "}";
}

TEST_F(GfxTest, EveryTexelFormatSamplesAsTheModelSays)
{
    std::mt19937 random(1);
    std::string checks;
    for (const FormatCase& c : kTexelFormats) {
        SCOPED_TRACE(c.name);
        GfxRef<CHostGfxTexture> texture;
        ASSERT_EQ(CHostGfxTexture::Create(core_, false, 16, 16, 1, 0, c.format, HOST_D3DPOOL_MANAGED, &texture),
                  HOST_S_OK);
        HostD3dLockedRect locked {};
        ASSERT_EQ(texture->LockRect(0, 0, &locked, nullptr, 0), HOST_S_OK);
        const HostGfxFormatInfo* info = texture->Info();
        EXPECT_EQ(locked.pitch % 16, 0);
        EXPECT_GE(uint32_t(locked.pitch), 16 * info->texelBytes);
        uint8_t* bits = static_cast<uint8_t*>(locked.bits);
        FillRandom(bits, uint32_t(locked.pitch), 16 * info->texelBytes, 16, c.format, random);
        // The values the public descriptions single out, in the first texels.
        if (c.format == HOST_D3DFMT_R5G6B5) {
            bits[0] = 0x1F;
            bits[1] = 0xF8;
        } else if (c.format == HOST_D3DFMT_A4R4G4B4) {
            bits[0] = 0x0A;
            bits[1] = 0x8F;
        } else if (c.format == HOST_D3DFMT_V8U8) {
            const uint8_t v[] = {0x80, 0x81, 0x00, 0x7F};
            std::memcpy(bits, v, 4);
        }
        const std::vector<uint8_t> bytes(bits, bits + size_t(locked.pitch) * 16);
        ASSERT_EQ(texture->UnlockRect(0, 0), HOST_S_OK);

        std::vector<float> got, cpu;
        SampleAll(core_, texture.get(), &got, &cpu);
        ASSERT_EQ(got.size(), 16u * 16u * 4u);
        checks += (checks.empty() ? "" : ",") + TexelCheck(info, 16, 16, uint32_t(locked.pitch), bytes, got, cpu);

        // The singled-out values, read by GL.
        const auto near = [&](size_t texel, float r, float g, float b, float a, float tol) {
            EXPECT_NEAR(got[texel * 4 + 0], r, tol);
            EXPECT_NEAR(got[texel * 4 + 1], g, tol);
            EXPECT_NEAR(got[texel * 4 + 2], b, tol);
            EXPECT_NEAR(got[texel * 4 + 3], a, tol);
        };
        if (c.format == HOST_D3DFMT_R5G6B5)
            near(0, 1, 0, 1, 1, 1e-6f);
        if (c.format == HOST_D3DFMT_A4R4G4B4)
            near(0, 1, 0, 10.0f / 15, 8.0f / 15, 1.0f / 255);
        if (c.format == HOST_D3DFMT_V8U8) {
            near(0, -1, -1, 1, 1, 1e-6f);
            near(1, 0, 1, 1, 1, 1e-6f);
        }
        if (!info->hasAlpha) {
            for (size_t t = 0; t < 256; ++t)
                ASSERT_EQ(got[t * 4 + 3], 1.0f) << "alpha of texel " << t;
        }
    }
    EXPECT_EQ(GfxModel("{\"checks\":[" + checks + "]}"), "ok\n");
}

// DXT: blocks of every mode; the model allows ±3/255 for the 1/3 and 1/7
// interpolations a decoder may round differently.
TEST_F(GfxTest, DxtBlocksOfEveryModeDecodeAsTheModelSays)
{
    const struct {
        uint32_t format;
        uint32_t blockBytes;
    } kDxt[] = {{HOST_D3DFMT_DXT1, 8}, {HOST_D3DFMT_DXT2, 16}, {HOST_D3DFMT_DXT3, 16}, {HOST_D3DFMT_DXT4, 16},
                {HOST_D3DFMT_DXT5, 16}};
    std::mt19937 random(5);
    std::string checks;
    // 500 blocks: 50 across, 10 down.
    const uint32_t w = 200, h = 40;
    for (const auto& d : kDxt) {
        GfxRef<CHostGfxTexture> texture;
        ASSERT_EQ(CHostGfxTexture::Create(core_, false, w, h, 1, 0, d.format, HOST_D3DPOOL_MANAGED, &texture), HOST_S_OK);
        HostD3dLockedRect locked {};
        ASSERT_EQ(texture->LockRect(0, 0, &locked, nullptr, 0), HOST_S_OK);
        ASSERT_EQ(uint32_t(locked.pitch), w / 4 * d.blockBytes);
        uint8_t* bits = static_cast<uint8_t*>(locked.bits);
        for (uint32_t i = 0; i < w / 4 * h / 4 * d.blockBytes; ++i)
            bits[i] = uint8_t(random());
        for (uint32_t b = 0; b < w / 4 * h / 4; ++b) {
            uint8_t* block = bits + b * d.blockBytes;
            uint8_t* colour = d.format == HOST_D3DFMT_DXT1 ? block : block + 8;
            const uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
            // Half the DXT1 blocks in three-colour mode (c0 <= c1), half in four.
            if ((b % 2 == 0) != (c0 > c1)) {
                std::swap(colour[0], colour[2]);
                std::swap(colour[1], colour[3]);
            }
            // Half the DXT5 blocks with six interpolated alphas, half with four.
            if ((d.format == HOST_D3DFMT_DXT4 || d.format == HOST_D3DFMT_DXT5) && (b % 3 == 0) != (block[0] > block[1]))
                std::swap(block[0], block[1]);
        }
        if (d.format == HOST_D3DFMT_DXT1)
            std::memset(bits, 0xFF, 8);   // the all-ones block
        const std::vector<uint8_t> bytes(bits, bits + size_t(locked.pitch) * (h / 4));
        ASSERT_EQ(texture->UnlockRect(0, 0), HOST_S_OK);
        std::vector<float> got, cpu;
        SampleAll(core_, texture.get(), &got, &cpu);
        ASSERT_EQ(got.size(), size_t(w) * h * 4);
        checks += (checks.empty() ? "" : ",") +
                  TexelCheck(texture->Info(), w, h, uint32_t(locked.pitch), bytes, got, cpu);
        if (d.format == HOST_D3DFMT_DXT1) {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(got[(y * w + x) * 4 + k], 0.0f) << "the all-ones DXT1 block is transparent black";
        }
    }
    EXPECT_EQ(GfxModel("{\"checks\":[" + checks + "]}"), "ok\n");
}

// A software renderer is given DXT textures decoded (HostGfxFormatDecodeBlocks):
// a decoded texture must sample exactly as the renderer samples the same
// blocks held compressed, for every mode (the renderer's own decoder is the
// oracle), and a rectangle that ends inside blocks decodes as the whole.
TEST_F(GfxTest, DecodedBlocksSampleAsTheRenderersOwnDecoding)
{
    if (!core_->features.s3tc || !core_->features.softwareSampling)
        GTEST_SKIP() << "no DXT textures, or a renderer that keeps them compressed";
    const uint32_t kFormats[] = {HOST_D3DFMT_DXT1, HOST_D3DFMT_DXT3, HOST_D3DFMT_DXT5};
    std::mt19937 random(11);
    const uint32_t w = 64, h = 32;
    for (const uint32_t format : kFormats) {
        const HostGfxFormatInfo* info = HostGfxFormatFind(format);
        ASSERT_NE(info, nullptr);
        const uint32_t pitch = HostGfxFormatPitch(info, w), blocks = w / 4 * h / 4;
        std::vector<uint8_t> level(size_t(pitch) * (h / 4));
        for (uint8_t& b : level)
            b = uint8_t(random());
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t* block = level.data() + b * info->blockBytes;
            uint8_t* colour = format == HOST_D3DFMT_DXT1 ? block : block + 8;
            const uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
            if ((b % 2 == 0) != (c0 > c1)) {   // DXT1: three- and four-colour blocks
                std::swap(colour[0], colour[2]);
                std::swap(colour[1], colour[3]);
            }
            if (format == HOST_D3DFMT_DXT5 && (b % 3 == 0) != (block[0] > block[1]))   // six or four alphas
                std::swap(block[0], block[1]);
        }
        std::vector<float> sampled[2];
        for (const bool decoded : {false, true}) {
            core_->features.softwareSampling = decoded;
            GfxRef<CHostGfxTexture> texture;
            ASSERT_EQ(CHostGfxTexture::Create(core_, false, w, h, 1, 0, format, HOST_D3DPOOL_MANAGED, &texture),
                      HOST_S_OK);
            HostD3dLockedRect locked {};
            ASSERT_EQ(texture->LockRect(0, 0, &locked, nullptr, 0), HOST_S_OK);
            ASSERT_EQ(uint32_t(locked.pitch), pitch);
            std::memcpy(locked.bits, level.data(), level.size());
            ASSERT_EQ(texture->UnlockRect(0, 0), HOST_S_OK);
            std::vector<float> cpu;
            SampleAll(core_, texture.get(), &sampled[decoded ? 1 : 0], &cpu);
            // What GL holds: the blocks, or their texels.
            ASSERT_TRUE(HostGfxCoreEnter(core_));
            GLint compressed = -1;
            glBindTexture(GL_TEXTURE_2D, texture->GlTexture());
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(compressed, decoded ? GL_FALSE : GL_TRUE);
        }
        core_->features.softwareSampling = true;
        ASSERT_EQ(sampled[0].size(), size_t(w) * h * 4);
        EXPECT_EQ(sampled[1], sampled[0]) << "format " << format;

        // A rectangle from block (1, 1) ending two texels into blocks.
        std::vector<uint8_t> whole, part;
        HostGfxFormatDecodeBlocks(info, level.data(), pitch, 0, 0, w, h, &whole);
        const uint32_t x = 4, y = 4, rw = 10, rh = 6;
        HostGfxFormatDecodeBlocks(info, level.data(), pitch, x, y, rw, rh, &part);
        ASSERT_EQ(part.size(), size_t(rw) * rh * 4);
        for (uint32_t j = 0; j < rh; ++j)
            for (uint32_t i = 0; i < rw; ++i)
                for (uint32_t k = 0; k < 4; ++k)
                    ASSERT_EQ(part[(size_t(j) * rw + i) * 4 + k], whole[((size_t(y) + j) * w + x + i) * 4 + k])
                        << "format " << format << " texel " << i << "," << j;
    }
}

TEST_F(GfxTest, DxtLayoutPitchesLevelsAndLockGrid)
{
    GfxRef<CHostGfxTexture> dxt1;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 16, 8, 0, 0, HOST_D3DFMT_DXT1, HOST_D3DPOOL_MANAGED, &dxt1), HOST_S_OK);
    EXPECT_EQ(dxt1->LevelCount(), 5u);
    HostD3dLockedRect locked {};
    ASSERT_EQ(dxt1->LockRect(0, 0, &locked, nullptr, 0), HOST_S_OK);
    EXPECT_EQ(locked.pitch, 32);
    EXPECT_EQ(HostGfxFormatLevelBytes(dxt1->Info(), 16, 8), 64u);
    ASSERT_EQ(dxt1->UnlockRect(0, 0), HOST_S_OK);
    // Levels below 4×4 (4×2, 2×1, 1×1) are one block.
    for (uint32_t level = 2; level < 5; ++level) {
        ASSERT_EQ(dxt1->LockRect(0, level, &locked, nullptr, 0), HOST_S_OK) << level;
        EXPECT_EQ(locked.pitch, 8);
        EXPECT_EQ(HostGfxFormatLevelBytes(dxt1->Info(), dxt1->Width(level), dxt1->Height(level)), 8u);
        ASSERT_EQ(dxt1->UnlockRect(0, level), HOST_S_OK);
    }
    // On the 4-texel grid (or ending at the level's edge) a rectangle locks;
    // off it, D3DERR_INVALIDCALL.
    const HostD3dRect onGrid {4, 4, 8, 8}, toEdge {12, 4, 16, 8}, off {2, 0, 8, 4}, offEnd {0, 0, 6, 4};
    EXPECT_EQ(dxt1->LockRect(0, 0, &locked, &onGrid, 0), HOST_S_OK);
    EXPECT_EQ(dxt1->UnlockRect(0, 0), HOST_S_OK);
    EXPECT_EQ(dxt1->LockRect(0, 0, &locked, &toEdge, 0), HOST_S_OK);
    EXPECT_EQ(dxt1->UnlockRect(0, 0), HOST_S_OK);
    EXPECT_EQ(dxt1->LockRect(0, 0, &locked, &off, 0), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(HostHResult(0x8876086Cu), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(dxt1->LockRect(0, 0, &locked, &offEnd, 0), HOST_D3DERR_INVALIDCALL);

    // Any DXT size is accepted: 6×6 DXT5 has levels of 2×2, 1×1 and 1×1 blocks.
    GfxRef<CHostGfxTexture> dxt5;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 6, 6, 0, 0, HOST_D3DFMT_DXT5, HOST_D3DPOOL_MANAGED, &dxt5), HOST_S_OK);
    EXPECT_EQ(dxt5->LevelCount(), 3u);
    const uint32_t expectBytes[] = {64, 16, 16};
    for (uint32_t level = 0; level < 3; ++level)
        EXPECT_EQ(HostGfxFormatLevelBytes(dxt5->Info(), dxt5->Width(level), dxt5->Height(level)), expectBytes[level]);
    dxt5->PreLoad();
    EXPECT_NE(dxt5->GlTexture(), 0u);
}

TEST_F(GfxTest, UncompressedPitchesRoundRowsUpTo16Bytes)
{
    const struct {
        uint32_t format, width, pitch;
    } kCases[] = {{HOST_D3DFMT_A8R8G8B8, 1, 16},  {HOST_D3DFMT_A8R8G8B8, 5, 32}, {HOST_D3DFMT_R8G8B8, 7, 32},
                  {HOST_D3DFMT_R5G6B5, 8, 16},    {HOST_D3DFMT_R5G6B5, 9, 32},   {HOST_D3DFMT_L8, 17, 32},
                  {HOST_D3DFMT_A8, 16, 16},       {HOST_D3DFMT_R32F, 3, 16}};
    for (const auto& c : kCases) {
        const HostGfxFormatInfo* info = HostGfxFormatFind(c.format);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(HostGfxFormatPitch(info, c.width), c.pitch) << c.format << " × " << c.width;
    }
    // Formats the Host does not offer.
    for (uint32_t format : {HOST_D3DFMT_P8, HOST_D3DFMT_A8P8, HOST_D3DFMT_G16R16, HOST_D3DFMT_V16U16,
                            HOST_D3DFMT_R3G3B2, HOST_D3DFMT_A8R3G3B2, HOST_D3DFMT_INDEX32, HOST_D3DFMT_D32,
                            HOST_D3DFMT_D15S1, HOST_D3DFMT_D24X8}) {
        EXPECT_EQ(HostGfxFormatFind(format), nullptr) << format;
        GfxRef<CHostGfxTexture> texture;
        EXPECT_EQ(CHostGfxTexture::Create(core_, false, 4, 4, 1, 0, format, HOST_D3DPOOL_MANAGED, &texture),
                  HOST_D3DERR_INVALIDCALL);
    }
}

} // namespace
