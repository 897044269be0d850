// Text bands and quads: the visible rectangle under clipping, strip and
// page layout of the worked sizes, the level table of the buffer, and the
// quads built over one and several pages.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Img/FntBand.h"
#include "Engine/Img/FntGeo.h"
#include "TestSupport/KvTest.h"

namespace {

// Wider than every text drawn with it, the longest being 5000 units, so it cuts nothing.
const RectF kNoClip = {-10000.0f, -10000.0f, 10000.0f, 10000.0f};

// A band for a text of w x h pixels drawn at scale world units high.
struct Band {
    // The text's height in pixels over scale gives the pixels per world unit, so a 20-pixel text
    // at the default scale has one pixel per unit and expected positions can be read as columns.
    Band(uint32_t w, uint32_t h, float scale = 20.0f, Vec2 position = {0.0f, 0.0f}, RectF clip = kNoClip)
    {
        const ImgSize size = {w, h};
        FntBandInit(&band, scale, &position, &clip, &size);
    }
    ~Band() { FntBandFree(&band); }
    FntBand band;
};

struct Rect {
    uint32_t x0, y0, x1, y1;
};

Rect RectOf(const FntBand& b)
{
    return {b.x0, b.y0, b.x1, b.y1};
}

// The rectangle is half open: x1 and y1 are one past the last visible column and row. Rows count
// from the top of the text downwards, although world y grows upwards.
void ExpectRect(const FntBand& b, Rect r)
{
    EXPECT_EQ(b.x0, r.x0);
    EXPECT_EQ(b.y0, r.y0);
    EXPECT_EQ(b.x1, r.x1);
    EXPECT_EQ(b.y1, r.y1);
}

// The last page may be lower than the others, so its size and level count are kept apart from
// those of the full pages.
struct Layout {
    uint32_t pages;
    ImgSize full, last;
    uint32_t fullLevels, lastLevels;
};

Layout LayoutOf(const FntBand& b)
{
    Layout l{};
    FntBandLayoutPages(&b, &l.pages, &l.full, &l.last, &l.fullLevels, &l.lastLevels);
    return l;
}

// The base case of one strip on one page. The size adds a margin column on each side and one row,
// 102 x 21, and each side then rounds up to a power of two, 128 x 32. The 8 levels run from 128
// down to 1 in width.
TEST(FntBand, HundredByTwenty)
{
    Band t(100, 20);
    ExpectRect(t.band, {0, 0, 100, 20});
    const ImgSize size = FntBandGetSize(&t.band);
    EXPECT_EQ(size.width, 102u);
    EXPECT_EQ(size.height, 21u);
    EXPECT_EQ(t.band.stripWidth, 128u);
    EXPECT_EQ(t.band.stripHeight, 32u);
    EXPECT_EQ(t.band.levelCount, 8u);
    const Layout l = LayoutOf(t.band);
    EXPECT_EQ(l.pages, 1u);
    EXPECT_EQ(l.last.width, 128u);
    EXPECT_EQ(l.last.height, 32u);
    EXPECT_EQ(l.full.width, 128u);
    EXPECT_EQ(l.lastLevels, 8u);
    EXPECT_EQ(l.fullLevels, 8u);

    ImgSize strip;
    FntStripRect rect;
    int32_t last;
    ASSERT_EQ(FntBandGetStrip(&t.band, 0, &strip, &rect, &last), 1);
    // The strip's columns include the margins, so they start at -1 and end at 101, exclusive. The
    // last column is the inclusive form of the same end, 100.
    EXPECT_EQ(rect.x0, -1);
    EXPECT_EQ(rect.x1, 101);
    EXPECT_EQ(rect.y0, 0);
    EXPECT_EQ(rect.y1, 20);
    EXPECT_EQ(last, 100);
    EXPECT_EQ(strip.width, 128u);
    EXPECT_EQ(strip.height, 32u);
    // Reset so that the values left by the first call cannot satisfy the checks after the second
    // one.
    strip = {0, 0};
    EXPECT_EQ(FntBandGetStrip(&t.band, 1, &strip, &rect, &last), 0);
    EXPECT_EQ(strip.width, 128u);   // only the size was written
    EXPECT_EQ(strip.height, 32u);
}

TEST(FntBand, SixHundredByTwentyMakesThreeStrips)
{
    Band t(600, 20);
    EXPECT_EQ(t.band.stripWidth, 256u);
    EXPECT_EQ(t.band.stripHeight, 32u);
    EXPECT_EQ(t.band.levelCount, 9u);
    // Neighbouring strips share one column, so each strip starts 255 columns after the one before:
    // -1..254, 254..509, and the remaining 92 columns 509..600. Both ends are inclusive here.
    const int32_t columns[3][2] = {{-1, 254}, {254, 509}, {509, 600}};
    for (uint32_t k = 0; k < 3; ++k) {
        ImgSize strip;
        FntStripRect rect;
        int32_t last;
        ASSERT_EQ(FntBandGetStrip(&t.band, k, &strip, &rect, &last), 1);
        EXPECT_EQ(rect.x0, columns[k][0]);
        EXPECT_EQ(last, columns[k][1]);
        EXPECT_EQ(rect.x1, columns[k][1] + 1);
        // A strip's own width is rounded up from its own columns, so the last one needs only 128
        // for its 92, while the band's stripWidth stays 256.
        EXPECT_EQ(strip.width, k < 2 ? 256u : 128u);
        uint32_t page;
        FntPos at;
        FntBandStripPos(&t.band, k, &page, &at);
        EXPECT_EQ(page, 0u);
        EXPECT_EQ(at.x, 0u);
        // Strips are stacked downwards in the page, each at x 0.
        EXPECT_EQ(at.y, 32 * k);
    }
    int32_t last;
    // One output is enough, but at least one must be given, or the call asserts.
    EXPECT_EQ(FntBandGetStrip(&t.band, 3, nullptr, nullptr, &last), 0);
    const Layout l = LayoutOf(t.band);
    EXPECT_EQ(l.pages, 1u);
    EXPECT_EQ(l.last.width, 256u);
    // Three strips of 32 rows need 96, which rounds up to 128.
    EXPECT_EQ(l.last.height, 128u);
    EXPECT_EQ(l.lastLevels, 9u);
}

TEST(FntBand, TwentyStripsFillThreePages)
{
    Band t(5000, 20);   // 5002 columns with margins: 20 strips of 32 rows
    EXPECT_EQ(t.band.stripHeight, 32u);
    int32_t last;
    // The first strip covers 256 columns and each later one adds 255, so the remaining 4746
    // columns need 19 more. Index 19 is the last valid one and 20 is refused.
    EXPECT_EQ(FntBandGetStrip(&t.band, 19, nullptr, nullptr, &last), 1);
    EXPECT_EQ(FntBandGetStrip(&t.band, 20, nullptr, nullptr, &last), 0);
    const Layout l = LayoutOf(t.band);
    // A 256 x 256 page holds 8 strips of 32 rows, so 20 strips split into 8, 8 and 4, and the last
    // page needs only 128 rows.
    EXPECT_EQ(l.pages, 3u);
    EXPECT_EQ(l.full.width, 256u);
    EXPECT_EQ(l.full.height, 256u);
    EXPECT_EQ(l.last.width, 256u);
    EXPECT_EQ(l.last.height, 128u);
    EXPECT_EQ(l.fullLevels, 9u);
    EXPECT_EQ(l.lastLevels, 9u);
    uint32_t page;
    FntPos at;
    FntBandStripPos(&t.band, 17, &page, &at);
    // Strip 17 follows the 16 strips of pages 0 and 1, so it is the second strip of page 2, at row
    // 32.
    EXPECT_EQ(page, 2u);
    EXPECT_EQ(at.y, 32u);
}

TEST(FntBand, SmallPagesAreAtMostEightToOne)
{
    Band narrow(7, 5);   // 9 x 6 with margins
    EXPECT_EQ(narrow.band.stripWidth, 16u);
    EXPECT_EQ(narrow.band.stripHeight, 8u);
    Layout l = LayoutOf(narrow.band);
    EXPECT_EQ(l.last.width, 16u);
    EXPECT_EQ(l.last.height, 8u);
    // The level count follows the longer side: 16, 8, 4, 2, 1.
    EXPECT_EQ(l.lastLevels, 5u);

    // 250 x 2: strip 256 x 4, page 256 wide -> at most 8:1, so 32 high.
    Band flat(250, 2);
    EXPECT_EQ(flat.band.stripHeight, 4u);
    l = LayoutOf(flat.band);
    EXPECT_EQ(l.last.width, 256u);
    EXPECT_EQ(l.last.height, 32u);
}

// Whatever makes the text invisible, the rectangle collapses to zeros and one strip of the
// smallest size, 4 x 4, remains, so strip 0 is valid even for an empty text. The far clip lies
// beyond the range of 32-bit integers, so its edges cannot simply be converted to pixel columns.
TEST(FntBand, EmptyTextsHaveOneClearedStrip)
{
    const Vec2 origin = {0.0f, 0.0f};
    const struct {
        const char* name;
        uint32_t w, h;
        float scale;
        RectF clip;
    } cases[] = {
        {"zero width", 0, 20, 20.0f, kNoClip},
        {"zero height", 100, 0, 20.0f, kNoClip},
        {"zero scale", 100, 20, 0.0f, kNoClip},
        {"clip left of the text", 100, 20, 20.0f, {-50.0f, 0.0f, -1.0f, 20.0f}},
        {"clip right of the text", 100, 20, 20.0f, {101.0f, 0.0f, 200.0f, 20.0f}},
        {"clip below the text", 100, 20, 20.0f, {0.0f, -30.0f, 100.0f, -5.0f}},
        // Wholly above: the row count must not wrap around.
        {"clip above the text", 100, 20, 20.0f, {0.0f, 30.0f, 100.0f, 50.0f}},
        {"clip far away", 100, 20, 20.0f, {9.0e9f, 9.0e9f, 9.5e9f, 9.5e9f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Band t(c.w, c.h, c.scale, origin, c.clip);
        ExpectRect(t.band, {0, 0, 0, 0});
        EXPECT_EQ(t.band.stripWidth, 4u);
        EXPECT_EQ(t.band.stripHeight, 4u);
        ImgSize strip;
        FntStripRect rect;
        int32_t last;
        ASSERT_EQ(FntBandGetStrip(&t.band, 0, &strip, &rect, &last), 1);
        // Only the two margin columns are left, -1 and 0.
        EXPECT_EQ(rect.x0, -1);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(strip.width, 4u);
        EXPECT_EQ(FntBandGetStrip(&t.band, 1, nullptr, &rect, nullptr), 0);
        uint8_t* level = FntBandClear(&t.band, &strip);
        // One byte per pixel, so the 4 x 4 strip is 16 bytes.
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(level[i], 0);
    }
}

TEST(FntBand, ClipCutsTheVisibleRectangle)
{
    // 100 x 20 pixels drawn 10 units high (50 wide) at (5, 2): 2 pixels per unit.
    Band t(100, 20, 10.0f, {5.0f, 2.0f}, {15.0f, 4.0f, 40.0f, 9.0f});
    // x0 = (15 - 5) x 2, x1 = (40 - 5) x 2; the clip's bottom 4 is 2 units
    // above the text's bottom (4 rows off the bottom), its top 9 is 3 units
    // below the text's top (6 rows off the top).
    ExpectRect(t.band, {20, 6, 70, 16});
    // The visible 50 x 10 pixels grow to 52 x 11 with the margins and then round up to 64 x 16.
    EXPECT_EQ(t.band.stripWidth, 64u);
    EXPECT_EQ(t.band.stripHeight, 16u);

    // Fractions round outwards.
    Band f(100, 20, 10.0f, {5.0f, 2.0f}, {15.3f, -100.0f, 39.6f, 100.0f});
    const Rect r = RectOf(f.band);
    // (15.3 - 5) x 2 = 20.6 goes down to 20 and (39.6 - 5) x 2 = 69.2 goes up to 70, so a partly
    // visible column is kept.
    EXPECT_EQ(r.x0, 20u);
    EXPECT_EQ(r.x1, 70u);
}

// The buffer is a single allocation: first the table of level pointers, then the levels from
// largest to smallest with no gaps.
TEST(FntBand, LevelTableAndClear)
{
    Band t(100, 20);   // 128 x 32, 8 levels
    ASSERT_NE(t.band.buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t.band.levels), t.band.buffer);
    // Level 0 starts right behind the table's 8 pointers.
    uint8_t* expected = t.band.buffer + 8 * sizeof(uint8_t*);
    const uint32_t sizes[] = {128 * 32, 64 * 16, 32 * 8, 16 * 4, 8 * 2, 4 * 1, 2 * 1, 1 * 1};
    for (uint32_t l = 0; l < 8; ++l) {
        EXPECT_EQ(t.band.levels[l], expected) << l;
        std::memset(t.band.levels[l], 0x77, sizes[l]);   // the sanitizer checks each level's room
        expected += sizes[l];
    }
    // Clearing packs the rows at the strip's own width and not at the band's 128, so 100 x 3 wipes
    // bytes 0 to 299 and leaves the 0x77 filling from 300 on.
    const ImgSize strip = {100, 3};
    uint8_t* level = FntBandClear(&t.band, &strip);
    EXPECT_EQ(level, t.band.levels[0]);
    EXPECT_EQ(level[299], 0);
    EXPECT_EQ(level[300], 0x77);

    // Without levels: the band's own size, one level.
    FntBandSetup(&t.band, 0);
    // With a single level the sides are not rounded up to powers of two.
    EXPECT_EQ(t.band.stripWidth, 102u);
    EXPECT_EQ(t.band.stripHeight, 21u);
    EXPECT_EQ(t.band.levelCount, 1u);
    // Touches every byte of the level, so that a memory checker reports a buffer that is too
    // small.
    std::memset(t.band.levels[0], 0, 102 * 21);
}

TEST(FntBandDeathTest, StripWithoutOutputsAsserts)
{
    // The patterns are regular expressions for the source file and the text of the asserted
    // condition, so rewording that condition in FntBand.cpp means changing it here too.
    KV_EXPECT_ASSERTS("FntBand\\.cpp", "size \\|\\| rect \\|\\| lastColumn", {
        Band t(10, 10);
        FntBandGetStrip(&t.band, 0, nullptr, nullptr, nullptr);
    });
}

// Quads -----------------------------------------------------------------------------

struct Quads {
    TArray<FntVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> pageStarts;
};

// Asks for strips until one is refused. The last column is requested only because a call without
// any output asserts.
uint32_t StripCount(const FntBand& band)
{
    uint32_t k = 0;
    int32_t last;
    while (FntBandGetStrip(&band, k, nullptr, nullptr, &last))
        ++k;
    return k;
}

TEST(FntGeo, QuadsOfOnePage)
{
    Band t(600, 20);
    const Vec3 position = {1.0f, 2.0f, 3.0f};
    const Vec2 clipMin = {-50.0f, -50.0f};
    const ImgSize text = {600, 20};
    Quads q;
    ASSERT_EQ(StripCount(t.band), 3u);
    FntGeoBuildQuads(&position, &clipMin, 20.0f, &text, &t.band, 3, &q.vertices, &q.indices, &q.pageStarts);
    // Each strip gives 4 vertices and 6 indices. The page starts have one entry more than there
    // are pages, the final one being the total vertex count, so page p covers the vertices from
    // entry p up to entry p + 1.
    ASSERT_EQ(q.vertices.Count(), 12u);
    ASSERT_EQ(q.indices.Count(), 18u);
    ASSERT_EQ(q.pageStarts.Count(), 2u);
    EXPECT_EQ(q.pageStarts[0], 0u);
    EXPECT_EQ(q.pageStarts[1], 12u);

    // One pixel per unit: widths 255, 255, 91 (strip columns minus the shared one).
    const float lefts[] = {1.0f, 256.0f, 511.0f};
    const float rights[] = {256.0f, 511.0f, 602.0f};
    // Texture coordinates are relative to the page's width of 256, not to the strip's: the last
    // strip ends at 92 / 256 although it is 128 wide.
    const float u1[] = {1.0f, 1.0f, 92.0f / 256.0f};
    for (uint32_t k = 0; k < 3; ++k) {
        const FntVertex* v = &q.vertices[4 * k];
        EXPECT_FLOAT_EQ(v[0].x, lefts[k]);
        EXPECT_FLOAT_EQ(v[1].x, rights[k]);
        EXPECT_FLOAT_EQ(v[0].y, 22.0f);
        EXPECT_FLOAT_EQ(v[2].y, 2.0f);
        EXPECT_FLOAT_EQ(v[3].z, 3.0f);
        EXPECT_FLOAT_EQ(v[0].u, 0.0f);
        EXPECT_FLOAT_EQ(v[1].u, u1[k]);
        EXPECT_FLOAT_EQ(v[0].v, 32.0f * k / 128.0f);
        // The quad covers the text's 20 rows only, not the margin row or the rest of the 32-row
        // strip.
        EXPECT_FLOAT_EQ(v[3].v, (32.0f * k + 20.0f) / 128.0f);
        // Vertices run top left, top right, bottom left, bottom right; the two triangles share the
        // edge between 1 and 2.
        const uint16_t expected[] = {0, 1, 2, 2, 1, 3};
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(q.indices[6 * k + i], expected[i] + 4 * k);
        if (k > 0) {
            // Consecutive quads meet exactly.
            EXPECT_EQ(q.vertices[4 * k].x, q.vertices[4 * (k - 1) + 1].x);
            // Compared with EXPECT_EQ and not with a tolerance: edges that differ in the last bit
            // could leave a visible crack between quads.
            EXPECT_EQ(q.vertices[4 * k + 2].x, q.vertices[4 * (k - 1) + 3].x);
        }
    }
}

TEST(FntGeo, QuadsAcrossPagesMeetExactly)
{
    // 5000 pixels 7.3 units high at an awkward position and clip.
    const Vec2 at = {-3.7f, 1.1f};
    const RectF clip = {-2.0f, 0.0f, 10000.0f, 100.0f};
    Band t(5000, 20, 7.3f, at, clip);
    const uint32_t n = StripCount(t.band);
    // The clip cuts 1.7 units at 20 / 7.3 pixels per unit, about 4.66 columns, so the first
    // visible column is 4. The remaining 4996 columns still need 20 strips.
    ASSERT_EQ(n, 20u);
    const Vec3 position = {at.x, at.y, 0.5f};
    const Vec2 clipMin = {clip.left, clip.top};
    const ImgSize text = {5000, 20};
    Quads q;
    FntGeoBuildQuads(&position, &clipMin, 7.3f, &text, &t.band, n, &q.vertices, &q.indices, &q.pageStarts);
    ASSERT_EQ(q.pageStarts.Count(), 4u);
    // The pages hold 8, 8 and 4 quads of 4 vertices each, so they start at 0, 32 and 64 and end at
    // 80.
    EXPECT_EQ(q.pageStarts[0], 0u);
    EXPECT_EQ(q.pageStarts[1], 32u);
    EXPECT_EQ(q.pageStarts[2], 64u);
    EXPECT_EQ(q.pageStarts[3], 80u);
    EXPECT_FLOAT_EQ(q.vertices[0].x, -2.0f);   // starts at the clip
    for (uint32_t k = 1; k < n; ++k) {
        // Vertex 4k - 3 is the top right one of the previous quad. The edges must also match where
        // k crosses into a new page, at 8 and 16.
        EXPECT_EQ(q.vertices[4 * k].x, q.vertices[4 * k - 3].x) << k;
        EXPECT_EQ(q.indices[6 * k], (k % 8) * 4) << k;   // counted from the page's first vertex
    }
    // Pages 0 and 1 are 256 x 256, page 2 is 256 x 128.
    EXPECT_FLOAT_EQ(q.vertices[4 * 9].v, 32.0f / 256.0f);
    // Strips 9 and 17 are both the second on their page, at row 32, but the lower last page
    // doubles the coordinate.
    EXPECT_FLOAT_EQ(q.vertices[4 * 17].v, 32.0f / 128.0f);
}

// Height and width are both 0, so a plain division by either would give infinities or NaNs. The
// one strip still yields a quad, which collapses onto the text's own x.
TEST(FntGeo, EmptyTextGivesFiniteQuads)
{
    Band t(0, 0);
    const Vec3 position = {1.0f, 1.0f, 1.0f};
    const Vec2 clipMin = {0.0f, 0.0f};
    const ImgSize text = {0, 0};
    Quads q;
    FntGeoBuildQuads(&position, &clipMin, 5.0f, &text, &t.band, 1, &q.vertices, &q.indices, &q.pageStarts);
    ASSERT_EQ(q.vertices.Count(), 4u);
    for (const FntVertex& v : q.vertices) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) && std::isfinite(v.v));
        EXPECT_FLOAT_EQ(v.x, 1.0f);
    }
}

}  // namespace
