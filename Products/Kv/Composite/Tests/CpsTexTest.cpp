// Composite textures: the layout of pieces in blit textures (pixels read
// back), the dyed piece's work texture, the texture cache with its
// substitutes, and emblems.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/grint.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTexInt.h"
#include "Products/Kv/Composite/CpsBase.h"
#include "Products/Kv/Composite/CpsTex.h"
#include "Products/Kv/Composite/Tests/CpsFakes.h"
#include "Products/Kv/Composite/Tests/CpsTestKit.h"
#include "TestSupport/KvWait.h"
#include "Products/Kv/Text/ConstComposite.h"
#include "Engine/Model/ModelInstApi.h"
#include "Products/Kv/Text/ConstWorld.h"
#include "Products/Kv/Text/ConstEmblem.h"
#include "TestSupport/KvTest.h"

namespace {

// Level 0 of a texture as "ARGB 8888" words, as a back end reads it.
std::vector<uint32_t> CpsPixels(HGrTexture texture, ImgSize* size) {
    uint32_t levels = 0;
    uint32_t flags = 0;
    GrTextureFinish(texture);   // the queued modification steps first
    const uint32_t id = GrTextureGetId(texture);
    DdiTextureGetInfo(id, size, &levels, &flags);
    std::vector<uint32_t> out(size_t(size->width) * size->height);
    const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, size->width * 4, 0};
    DdiTextureBlt(id, reinterpret_cast<uint8_t*>(out.data()), &args);
    return out;
}

// A texture whose texel (x, y) is 0xFF000000 | x << 8 | y (every texel distinct).
HGrTexture CpsRampTexture(uint32_t w, uint32_t h) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            pixels[y * w + x] = 0xFF000000u | (x << 8) | y;
    uint8_t* level = reinterpret_cast<uint8_t*>(pixels.data());
    const ImgSize size = {w, h};
    return GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_DYNAMIC);
}

// An uncompressed top-down TGA of one colour.
std::vector<uint8_t> CpsTga(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h),
                                uint8_t(h >> 8), 24, 0x20};
    for (uint32_t i = 0; i < w * h; ++i) {
        out.push_back(b);
        out.push_back(g);
        out.push_back(r);
    }
    return out;
}

}  // namespace

TEST(CpsTex, PieceIsLaidOutAsTheBoxOfItsRectangles) {
    const CompositeRect rects[] = {{0, 0, 64, 32}, {128, 0, 192, 32}};
    const CompositeRect box = CompositeRectsBox(rects, 2, 256, 64, 1);
    EXPECT_EQ(box.x0, 0u);
    EXPECT_EQ(box.x1 - box.x0, 192u);
    EXPECT_EQ(box.y1 - box.y0, 32u);
    // At level 1 every coordinate is halved: x = 3 starts at 1.
    const CompositeRect odd[] = {{3, 5, 67, 37}};
    const CompositeRect half = CompositeRectsBox(odd, 1, 256, 64, 2);
    EXPECT_EQ(half.x0, 1u);
    EXPECT_EQ(half.y0, 2u);
    EXPECT_EQ(half.x1, 33u);

    const HGrTexture dst = cpsfake::SolidTexture(256, 64, 0xFF0000FF);
    const HGrTexture piece = CpsRampTexture(256, 32);
    CompositeBlitRects(dst, piece, rects, 2, 256, 64, 1, 0, nullptr, nullptr);
    ImgSize size{};
    const std::vector<uint32_t> out = CpsPixels(dst, &size);
    ASSERT_EQ(size.width, 256u);
    for (uint32_t y : {0u, 17u, 31u, 32u, 63u})
        for (uint32_t x : {0u, 63u, 64u, 127u, 128u, 150u, 191u, 192u, 255u}) {
            const bool covered = y < 32 && (x < 64 || (x >= 128 && x < 192));
            const uint32_t expected = covered ? 0xFF000000u | (x << 8) | y : 0xFF0000FFu;
            EXPECT_EQ(out[y * 256 + x], expected) << x << "," << y;
        }
    HandleClose(piece);
    HandleClose(dst);
}

TEST(CpsTex, DyedPieceWorkTextureIsRoundedToPowersOfTwo) {
    struct Case {
        uint32_t w, h, outW, outH;
    };
    const Case cases[] = {{100, 30, 128, 32}, {30, 100, 128, 128}, {64, 64, 64, 64}, {256, 128, 256, 128}};
    for (const Case& c : cases) {
        uint32_t w = 0;
        uint32_t h = 0;
        CompositeWorkTextureSize(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

TEST(CpsTex, MissingBlitTextureSkipsPlainCopyAndLogsDyedOne) {
    cpsfake::Reset();
    const float origin[3] = {0, 0, 0};
    const HModel model = ModelCreate(u"\x0100\x0101", origin, 0, nullptr);
    const HGrTexture piece = CpsRampTexture(64, 64);
    const CompositeColor colour;
    cpstest::CpsLog log;
    CompositeComponentBlit(model, piece, 1, 0, 1, 0, 0, 0);
    EXPECT_TRUE(log.Lines().empty());
    Composite::ITextureBlit(model, piece, 1, 0, 1, 0, 0, 0, &colour, nullptr);
    EXPECT_TRUE(log.Has("E Composite::ITextureBlit(): ModelGetTexture() with blit id 1 failed"));
    HandleClose(piece);
    HandleClose(model);
}

TEST(CpsTex, FullResolutionSubstituteUntilTheFileArrives) {
    const uint32_t f = 7000;
    cpstest::Remove(f);
    cpstest::Store(f + 1, CpsTga(16, 8, 200, 100, 50));
    uint32_t substitute = 9;
    cpstest::CpsLog log;
    const HGrTexture first = CompositeCacheGetTexture(f, COMPOSITE_CACHE_SUBSTITUTE, &substitute);
    EXPECT_EQ(substitute, 1u);
    EXPECT_TRUE(log.Lines().empty());
    ImgSize size{};
    const std::vector<uint32_t> pixels = CpsPixels(first, &size);
    EXPECT_EQ(size.width, 32u);
    EXPECT_EQ(size.height, 16u);
    EXPECT_EQ(pixels[5 * 32 + 20] & 0xFFFFFF, 0xC86432u);
    // A second request while the file is still missing shares the substitute.
    const HGrTexture again = CompositeCacheGetTexture(f, COMPOSITE_CACHE_SUBSTITUTE, &substitute);
    EXPECT_EQ(substitute, 1u);
    EXPECT_EQ(GrTextureGetId(again), GrTextureGetId(first));
    cpstest::Store(f, CpsTga(32, 16, 10, 20, 30));
    const HGrTexture real = CompositeCacheGetTexture(f, COMPOSITE_CACHE_SUBSTITUTE, &substitute);
    EXPECT_EQ(substitute, 0u);
    EXPECT_NE(GrTextureGetId(real), GrTextureGetId(first));
    EXPECT_EQ(CompositeCacheCount(), 1u);
    for (HGrTexture t : {first, again, real})
        HandleClose(t);
    CompositeReleaseCaches();
    EXPECT_EQ(CompositeCacheCount(), 0u);
}

TEST(CpsTex, HalfResolutionKeysReadTheNextFileAndMissingFilesAreLogged) {
    const uint32_t f = 7100;
    cpstest::Store(f + 1, CpsTga(8, 8, 1, 2, 3));
    cpstest::Remove(f);
    uint32_t substitute = 9;
    cpstest::CpsLog log;
    const HGrTexture half = CompositeCacheGetTexture(f, COMPOSITE_CACHE_HALF, &substitute);
    EXPECT_EQ(substitute, 0u);
    EXPECT_TRUE(log.Lines().empty()) << "file + 1 is held";
    // The full-resolution key is another entry: f itself is missing.
    const HGrTexture full = CompositeCacheGetTexture(f, COMPOSITE_CACHE_FULL, &substitute);
    EXPECT_TRUE(log.Has("E Composite texture file 7100 missing."));
    EXPECT_NE(GrTextureGetId(full), GrTextureGetId(half));
    EXPECT_EQ(CompositeCacheCount(), 2u);
    // A half-resolution request whose file + 1 is missing names that file.
    const HGrTexture other = CompositeCacheGetTexture(7200, COMPOSITE_CACHE_HALF, &substitute);
    EXPECT_TRUE(log.Has("E Composite texture file 7201 missing."));
    for (HGrTexture t : {half, full, other})
        HandleClose(t);
    CompositeReleaseCaches();
}

TEST(CpsTex, EmblemWithOnlyAColourPaintsTheBaseAlone) {
    EXPECT_EQ(CompositeEmblemX(0), 104u);
    EXPECT_EQ(CompositeEmblemX(1), 52u);
    CompositeReleaseCaches();
    const HGrTexture cape = CompositeCreateEmblemTexture(0);
    CompositeDrawEmblem(cape, 0, 3, nullptr);
    // Only the style's base texture was asked for.
    EXPECT_EQ(CompositeCacheCount(), 1u);
    const EmblemRecord record = {0x12, 0x34, 0x56, 0, 1, 5, 4};
    cpstest::CpsLog log;
    CompositeDrawEmblem(cape, 0, 0, &record);
    // Base, pattern, border and emblem.
    EXPECT_EQ(CompositeCacheCount(), 4u);
    EXPECT_TRUE(log.Has("E Composite emblem border 4 unknown"));
    HandleClose(cape);
    CompositeReleaseCaches();
}

namespace {

// A texture whose texels are white, with alpha 255 left of column edge and 0
// from it on (a mask covering the left part).
HGrTexture CpsLeftMask(uint32_t w, uint32_t h, uint32_t edge) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            pixels[y * w + x] = x < edge ? 0xFFFFFFFFu : 0x00FFFFFFu;
    uint8_t* level = reinterpret_cast<uint8_t*>(pixels.data());
    const ImgSize size = {w, h};
    return GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_DYNAMIC);
}

// Level `level` of a texture as "ARGB 8888" words.
std::vector<uint32_t> CpsLevelPixels(HGrTexture texture, uint32_t level, ImgSize* size) {
    uint32_t levels = 0;
    uint32_t flags = 0;
    GrTextureFinish(texture);
    const uint32_t id = GrTextureGetId(texture);
    DdiTextureGetInfo(id, size, &levels, &flags);
    size->width >>= level;
    size->height >>= level;
    std::vector<uint32_t> out(size_t(size->width) * size->height);
    const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, size->width * 4, level};
    DdiTextureBlt(id, reinterpret_cast<uint8_t*>(out.data()), &args);
    return out;
}

// Runs the textures' frame upkeep until done() holds (false when it never
// does within the wait bound).
template <typename Done>
bool CpsRunFramesUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        GrTextureFrameBegin();
        GrTextureFrameUpdate();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(CpsTex, DyedCopyThroughAMaskTintsTheCoveredPartOfTheBlitTextures) {
    // A white piece of a component dyed to 0.3 of its value through a mask
    // covering the left half of its box, painted into the model's own blit
    // textures (skin "DXT1", armour "DXT5", as made for composites) that
    // start black. Expected: the covered half 0.3 x 255 (within the 5-bit
    // and 6-bit colour steps of the block formats), the rest of the piece
    // white, the texels outside the rectangles still black.
    cpsfake::Reset();
    const float origin[3] = {0, 0, 0};
    CompositeColor dark;
    dark.p[4] = 0.3f;
    const float tinted = 0.3f * 255.0f;
    for (uint32_t blit : {COMPOSITE_BLIT_SKIN, COMPOSITE_BLIT_ARMOR}) {
        SCOPED_TRACE(blit);
        CompositeRect rects[32];
        uint32_t component = 0;
        uint32_t count = 0;
        for (; component < COMPOSITE_COMPONENT_COUNT && count == 0; ++component)
            count = CompositeGetRects(1, 0, blit, component, rects, 32);
        ASSERT_NE(count, 0u);
        --component;
        const ConstCompositeSize* full = ConstGetCompositeSize(blit);
        const CompositeRect box = CompositeRectsBox(rects, count, full->width, full->height, 1);
        const uint32_t boxW = box.x1 - box.x0;
        const uint32_t boxH = box.y1 - box.y0;
        uint32_t pieceW = 0;
        uint32_t pieceH = 0;
        CompositeWorkTextureSize(boxW, boxH, &pieceW, &pieceH);
        HGrTexture textures[COMPOSITE_BLIT_COUNT] = {};
        textures[blit] = CompositeCreateBlitTexture(blit, 0, GR_TEX_DYNAMIC);
        const HGrTexture black = cpsfake::SolidTexture(full->width, full->height, 0xFF000000);
        const GrTexelPos zero = {0, 0};
        GrTextureCopy(textures[blit], &zero, black, 0);
        const HModel model = ModelCreate(u"\x0100\x0101", origin, 0, textures);
        const HGrTexture piece = cpsfake::SolidTexture(pieceW, pieceH, 0xFFFFFFFF);
        const HGrTexture mask = CpsLeftMask(pieceW, pieceH, boxW / 2);
        Composite::ITextureBlit(model, piece, 1, 0, blit, component, 0, 0, &dark, mask);
        HGrTexture painted = nullptr;
        HGrTexture alternate = nullptr;
        ModelGetTexture(model, blit, &painted, &alternate);
        ASSERT_NE(painted, nullptr);
        HandleCloseSafe(alternate);
        ImgSize outSize{};
        const std::vector<uint32_t> out = CpsPixels(painted, &outSize);
        HandleClose(painted);
        ASSERT_EQ(outSize.width, full->width);
        uint32_t checked = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const CompositeRect& r = rects[i];
            const uint32_t y = (r.y0 + r.y1) / 2;
            for (uint32_t x = r.x0; x < r.x1; x += 2) {
                const uint32_t px = x - box.x0;
                // Texels next to the mask's edge share blocks with both sides.
                if (px + 4 >= boxW / 2 && px < boxW / 2 + 4)
                    continue;
                const uint32_t texel = out[size_t(y) * outSize.width + x];
                const float expected = px < boxW / 2 ? tinted : 255.0f;
                for (uint32_t shift : {0u, 8u, 16u})
                    EXPECT_NEAR(float((texel >> shift) & 0xFF), expected, 5.0f) << "x " << x << " y " << y;
                ++checked;
            }
        }
        EXPECT_GT(checked, 8u);
        // Outside every rectangle the blit texture keeps its black.
        const uint32_t outsideY = box.y1 < full->height ? box.y1 : box.y0 - 1;
        EXPECT_EQ(out[size_t(outsideY) * outSize.width + box.x0] & 0xFFFFFF, 0u);
        for (HGrTexture t : {textures[blit], black, piece, mask})
            HandleClose(t);
        HandleClose(model);
    }
}

TEST(CpsTex, DyedCopyWithoutAMaskDyesTheWholePiece) {
    const HGrTexture piece = cpsfake::SolidTexture(64, 64, 0xFFFFFFFF);
    CompositeColor dark;
    dark.p[4] = 0.3f;
    const CompositeRect rects[] = {{0, 0, 64, 64}};
    const HGrTexture plain = cpsfake::SolidTexture(64, 64, 0xFF000000);
    CompositeBlitRects(plain, piece, rects, 1, 64, 64, 1, 0, &dark, nullptr);
    ImgSize outSize{};
    const std::vector<uint32_t> out = CpsPixels(plain, &outSize);
    EXPECT_NEAR(float(out[10 * 64 + 8] & 0xFF), 0.3f * 255.0f, 2.0f) << "without a mask the whole piece is dyed";
    HandleClose(plain);
    HandleClose(piece);
}

TEST(CpsTex, DyedCapeTextureHasTheWidthAskedFor) {
    // The tabard's cape: width 64 of the level-1 cape (128 x 64) is its
    // next mip level, 64 x 32, texel for texel.
    CompositeReleaseCaches();
    // The pieces: base, border, pattern 1 and emblem 5 in colours of their own.
    cpstest::Store(ConstGetEmblemStyle(0)->base, CpsTga(256, 128, 200, 180, 160));
    cpstest::Store(ConstGetEmblemStyle(0)->border, CpsTga(256, 128, 90, 90, 90));
    cpstest::Store(ConstGetEmblemPattern(1), CpsTga(256, 128, 40, 120, 200));
    cpstest::Store(ConstGetEmblemEntry(5), CpsTga(64, 64, 250, 20, 20));
    const uint32_t record[7] = {0x12, 0x34, 0x56, 0, 1, 5, 2};
    const HGrTexture cape = CompositeCreateEmblemTexture(1);
    CompositeDyeTexture(cape, 1, record, 0);
    const HGrTexture small = CompositeDyeTexture(64, 1, record, 0);
    ASSERT_NE(small, nullptr);
    // Both are painted from pieces that load over frames: run frames until
    // neither has work left.
    EXPECT_TRUE(CpsRunFramesUntil([&] { return GrTex2dResolve(cape)->IsIdle() && GrTex2dResolve(small)->IsIdle(); }));
    ImgSize capeSize{};
    const std::vector<uint32_t> mip = CpsLevelPixels(cape, 1, &capeSize);
    ASSERT_EQ(capeSize.width, 64u);
    ImgSize smallSize{};
    EXPECT_EQ(CpsLevelPixels(small, 0, &smallSize), mip);
    EXPECT_EQ(smallSize.width, 64u);
    EXPECT_EQ(smallSize.height, 32u);
    // The cape's own width is the cape itself; a width that is no level of
    // it keeps the cape and says so.
    const HGrTexture same = CompositeDyeTexture(256, 0, nullptr, 3);
    ImgSize sameSize{};
    CpsLevelPixels(same, 0, &sameSize);
    EXPECT_EQ(sameSize.width, 256u);
    EXPECT_EQ(sameSize.height, 128u);
    cpstest::CpsLog log;
    const HGrTexture odd = CompositeDyeTexture(100, 1, nullptr, 3);
    ImgSize oddSize{};
    CpsLevelPixels(odd, 0, &oddSize);
    EXPECT_EQ(oddSize.width, 128u);
    EXPECT_TRUE(log.Has("E Cape texture width 100 is not a level of the 128 x 64 cape"));
    for (HGrTexture t : {cape, small, same, odd})
        HandleClose(t);
    CompositeReleaseCaches();
}

namespace {

// A component's piece for blit: texel (x, y) opaque, carrying its own place
// (the coding of cps_paint_model.py).
HGrTexture CpsPlacePiece(uint32_t component, uint32_t blit, uint32_t w, uint32_t h) {
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t red = (component * 2 + blit) * 8 + (x >> 8) * 2 + (y >> 8);
            pixels[y * w + x] = 0xFF000000u | red << 16 | (x & 0xFF) << 8 | (y & 0xFF);
        }
    uint8_t* level = reinterpret_cast<uint8_t*>(pixels.data());
    const ImgSize size = {w, h};
    return GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_DYNAMIC);
}

}  // namespace

TEST(CpsTex, ComponentTexturesPaintTheBlitTexturesAsANumpyPainting) {
    // Every component of two professions' layouts paints its skin piece
    // (texture C) and armour piece (texture A) into a model's blit textures
    // at both levels; the textures read back must equal the painting of
    // cps_paint_model.py from the same rectangles.
    cpsfake::Reset();
    const float origin[3] = {0, 0, 0};
    struct Case {
        uint32_t profession, sex, level;
    };
    const Case cases[] = {{1, 0, 0}, {1, 0, 1}, {6, 1, 0}, {6, 1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.profession) + "/" + std::to_string(k.sex) + " level " + std::to_string(k.level));
        const uint32_t divisor = k.level + 1;
        HGrTexture textures[COMPOSITE_BLIT_COUNT] = {};
        for (uint32_t blit : {COMPOSITE_BLIT_SKIN, COMPOSITE_BLIT_ARMOR}) {
            const ConstCompositeSize* full = ConstGetCompositeSize(blit);
            textures[blit] = cpsfake::SolidTexture(full->width / divisor, full->height / divisor, 0);
        }
        const HModel model = ModelCreate(u"\x0100\x0101", origin, 0, textures);
        std::string components;
        for (uint32_t i = 0; i < COMPOSITE_COMPONENT_COUNT; ++i) {
            CICompositeComponent c;
            std::string rectsJson;
            for (uint32_t blit : {COMPOSITE_BLIT_SKIN, COMPOSITE_BLIT_ARMOR}) {
                CompositeRect rects[32];
                const uint32_t count = CompositeGetRects(k.profession, k.sex, blit, i, rects, 32);
                if (count == 0)
                    continue;
                const ConstCompositeSize* full = ConstGetCompositeSize(blit);
                const CompositeRect box = CompositeRectsBox(rects, count, full->width, full->height, divisor);
                uint32_t w = 0;
                uint32_t h = 0;
                CompositeWorkTextureSize(box.x1 - box.x0, box.y1 - box.y0, &w, &h);
                c.textures[blit == COMPOSITE_BLIT_SKIN ? 2 : 0] =
                    CpsPlacePiece(i, blit, std::max(w, 4u), std::max(h, 4u));
                std::string list;
                for (uint32_t r = 0; r < count; ++r)
                    list += (r != 0 ? "," : "") + std::string("[") + std::to_string(rects[r].x0) + "," +
                            std::to_string(rects[r].y0) + "," + std::to_string(rects[r].x1) + "," +
                            std::to_string(rects[r].y1) + "]";
                rectsJson += (rectsJson.empty() ? "" : ",") + std::string("\"") + std::to_string(blit) + "\": [" +
                             list + "]";
            }
            CompositeApplyComponentTextures(&c, model, k.profession, k.sex, i, k.level);
            components += (i != 0 ? "," : "") + std::string("{\"index\": ") + std::to_string(i) +
                          ", \"rects\": {" + rectsJson + "}}";
        }
        std::string blits;
        for (uint32_t blit : {COMPOSITE_BLIT_SKIN, COMPOSITE_BLIT_ARMOR}) {
            HGrTexture painted = nullptr;
            HGrTexture alternate = nullptr;
            ModelGetTexture(model, blit, &painted, &alternate);
            HandleCloseSafe(alternate);
            ASSERT_NE(painted, nullptr);
            ImgSize size{};
            const std::vector<uint32_t> pixels = CpsPixels(painted, &size);
            HandleClose(painted);
            const std::string file = cpstest::Folder() + "/paint_" + std::to_string(blit) + ".raw";
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
            blits += (blit != 0 ? "," : "") + std::string("{\"blit\": ") + std::to_string(blit) + ", \"file\": \"" +
                     file + "\", \"width\": " + std::to_string(size.width) + ", \"height\": " +
                     std::to_string(size.height) + "}";
        }
        const std::string desc = cpstest::WriteText(
            "paint.json", "{\"level\": " + std::to_string(k.level) + ", \"components\": [" + components +
                              "], \"blits\": [" + blits + "]}");
        const std::string command = "python3 " + std::string(KV_SOURCE_DIR) +
                                    "/Products/Kv/Composite/Tests/cps_paint_model.py " + desc;
        EXPECT_EQ(KvRunCommand(command), 0) << desc;
        for (HGrTexture t : textures)
            HandleCloseSafe(t);
        HandleClose(model);
    }
}
