// Fonts: measuring with the built-in glyphs, underscore marks, ranges read
// from glyph files (written by the image library's independent glyph
// oracle), failed and overrunning ranges, the five-minute purge, and the
// text model's parts, material, layer and texture coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/Tests/DdiRecorder.h"
#include "Engine/Gr/Tests/GrFontTestUtil.h"
#include "Engine/Gr/Tests/GrTestUtil.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "Engine/Gr/grint.h"
#include "Host/HostClock.h"
#include "TestSupport/KvTest.h"

namespace {

using FontTest = grtex::GrTexFileTest;

// A glyph file of count boxes, each full-height (cell height h) and width
// 2 + index, encoded by the image library's glyph oracle; trimBytes cut off
// its end.
grtex::Bytes GlyphFile(uint32_t count, uint32_t h, uint32_t trimBytes = 0)
{
    const std::string script = "import sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Engine/Img/Tests/data')\n"
                               "import fnt_glyph\n"
                               "out = b''\n"
                               "for i in range(" + std::to_string(count) + "):\n"
                               "    w = 2 + i\n"
                               "    out += fnt_glyph.encode_one(0, w, " + std::to_string(h) + ", [255] * (w * " +
                               std::to_string(h) + "), 15)\n"
                               "sys.stdout.write(out.hex())\n";
    const std::string hex = KvRunPython(script);
    grtex::Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_FALSE(bytes.empty()) << "the glyph oracle did not run";
    bytes.resize(bytes.size() - trimBytes);
    return bytes;
}

float Width(HGrFont font, const char16_t* text, uint32_t flags = 0, uint32_t* count = nullptr, float maxWidth = 1e6f)
{
    uint32_t size[2];
    GrFontGetSize(font, size);
    uint32_t n = 0;
    float width = -1.0f;
    // A line height in pixels: widths come out in pixels.
    GrFontMeasure(font, text, -1, maxWidth, static_cast<float>(size[1]), flags, &n, &width);
    if (count != nullptr)
        *count = n;
    return width;
}

TEST_F(FontTest, BuiltinFontMeasuresSpacesAndUnderscores)
{
    HGrFont font = GrFontCreateBuiltin();
    uint32_t size[2];
    GrFontGetSize(font, size);
    EXPECT_EQ(size[0], 18u);
    EXPECT_EQ(size[1], 21u);
    uint32_t count = 0;
    // The space advance is (height + 3) / 4.
    EXPECT_FLOAT_EQ(Width(font, u"    ", 0, &count), 4 * 6.0f);
    EXPECT_EQ(count, 4u);

    const float a = Width(font, u"A");
    EXPECT_GT(a, 0.0f);
    // A marking underscore is consumed and not drawn.
    EXPECT_FLOAT_EQ(Width(font, u"_A", 0x2, &count), a);
    EXPECT_EQ(count, 2u);
    EXPECT_GT(Width(font, u"_A"), a);
    // Two underscores draw one.
    EXPECT_FLOAT_EQ(Width(font, u"__", 0x2, &count), Width(font, u"_"));
    EXPECT_EQ(count, 2u);

    // maxWidth 0 takes nothing; a limit takes whole characters only.
    Width(font, u"AB", 0, &count, 0.0f);
    EXPECT_EQ(count, 0u);
    Width(font, u"AAAA", 0, &count, a * 2.5f);
    EXPECT_EQ(count, 2u);
    HandleClose(font);
}

// Punctuation is laid out as a box right of the ink of the letter before
// it, in every band: after any letter, lower-case ones included (whose top
// band holds no ink), a period, comma or semicolon (all 4 pixels wide in the
// built-in font) widens the line by its own width, and a space after it
// by the space advance more.
TEST_F(FontTest, PunctuationFollowsTheLetterBeforeIt)
{
    HGrFont font = GrFontCreateBuiltin();
    const std::u16string letters = u"atexsbCSBy";
    const std::u16string marks = u".,;";
    for (const char16_t letter : letters) {
        const std::u16string alone(1, letter);
        const float base = Width(font, alone.c_str());
        for (const char16_t mark : marks) {
            const std::u16string text = alone + mark;
            EXPECT_FLOAT_EQ(Width(font, text.c_str()), base + 4.0f) << static_cast<char>(letter)
                                                                    << static_cast<char>(mark);
            const std::u16string spaced = text + u" ";
            EXPECT_FLOAT_EQ(Width(font, spaced.c_str()), base + 4.0f + 6.0f) << static_cast<char>(letter)
                                                                             << static_cast<char>(mark);
        }
    }
    HandleClose(font);
}

TEST_F(FontTest, RangesLoadFailOnceAndPurgeAfterFiveMinutes)
{
    HostClockUseManual(1000);
    GrFontFrameUpdate();
    WriteLoose("good.fnt", GlyphFile(4, 16));
    WriteLoose("short.fnt", GlyphFile(4, 16, 3));
    WriteLoose("long.fnt", GlyphFile(6, 16));
    const uint32_t cell[2] = {16, 16};
    HGrFont font = GrFontCreate(0, cell);
    GrFontAddRange(font, 0x2100, 0x2104, Path("good.fnt").c_str());
    GrFontAddRange(font, 0x200, 0x204, Path("missing.fnt").c_str());
    GrFontAddRange(font, 0x300, 0x304, Path("short.fnt").c_str());
    GrFontAddRange(font, 0x400, 0x404, Path("long.fnt").c_str());
    const float space = Width(font, u" ");
    EXPECT_FLOAT_EQ(space, 4.0f);

    grtex::LogCapture log;
    // The boxes are 2 + index wide; outside the letters they get no outline spacing.
    EXPECT_FLOAT_EQ(Width(font, u"\u2100\u2103"), 2.0f + 5.0f);
    const char16_t bad[] = {0x200, 0x201, 0x300, 0x400, 0x200, 0x300, 0x400, 0};
    // Every failed character lays out as a space.
    EXPECT_FLOAT_EQ(Width(font, bad), 7 * space);
    EXPECT_FLOAT_EQ(Width(font, bad), 7 * space);
    EXPECT_EQ(log.Count("Failed to load font range 0x200 - 0x204"), 1u);
    EXPECT_EQ(log.Count("Failed to load font range 0x300 - 0x304"), 1u) << "a record runs past the file's end";
    EXPECT_EQ(log.Count("Failed to load font range 0x400 - 0x404"), 1u) << "more records than the range holds";

    // Used at t; exactly 300000 ms later it stays loaded (its file is gone by then).
    HostClockAdvance(300000);
    GrFontFrameUpdate();
    GrFontPurge();
    std::filesystem::remove(m_dir / "good.fnt");
    EXPECT_FLOAT_EQ(Width(font, u"\u2101"), 3.0f);
    // Restamped now; one more millisecond past the age unloads it, and the
    // next use reloads it (and finds the file missing).
    HostClockAdvance(300001);
    GrFontFrameUpdate();
    GrFontPurge();
    EXPECT_FLOAT_EQ(Width(font, u"\u2101"), space);
    EXPECT_EQ(log.Count("Failed to load font range 0x2100 - 0x2104"), 1u);
    HandleClose(font);
}

// Mutated glyph files (fixed seed): bytes changed, bits flipped, header and
// size words set to small, odd and the largest values, files cut short. Each
// range either loads or is logged as failed; measuring and building a text
// model from it never crash, assert or read outside the file.
TEST_F(FontTest, MutatedGlyphFilesLoadOrFailCleanly)
{
    HostClockUseManual(1000);
    GrFontFrameUpdate();
    const grtex::Bytes base = GlyphFile(4, 16);
    ASSERT_GE(base.size(), 8u);
    const uint32_t words[] = {0u, 1u, 2u, 3u, 15u, 16u, 17u, 255u, 256u, 0x7FFFu, 0x8000u, 0xFFFFu,
                              0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    std::mt19937 random(77);
    const uint32_t cell[2] = {16, 16};
    const float origin[2] = {0.0f, 0.0f};
    const float clip[4] = {-1000.0f, -1000.0f, 1000.0f, 1000.0f};
    const uint32_t colour = 0xFFFFFFFFu;
    const char16_t text[] = {0x2100, 0x2101, 0x2102, 0x2103, u' ', 0x2100, 0};
    uint32_t loaded = 0;
    for (uint32_t round = 0; round < 400; ++round) {
        grtex::Bytes bytes = base;
        const uint32_t edits = 1 + random() % 4;
        for (uint32_t e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] = static_cast<uint8_t>(random()); break;
            case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 2: {   // a 16- or 32-bit value over whatever field lies there
                const uint32_t value = words[random() % std::size(words)];
                const size_t width = random() % 2 ? 4 : 2;
                for (size_t b = 0; b < width && at + b < bytes.size(); ++b)
                    bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
                break;
            }
            default: bytes.resize(at); break;
            }
        }
        WriteLoose("mutated.fnt", bytes);
        HGrFont font = GrFontCreate(0, cell);
        GrFontAddRange(font, 0x2100, 0x2104, Path("mutated.fnt").c_str());
        const float width = Width(font, text);
        EXPECT_TRUE(std::isfinite(width)) << round;
        loaded += width != 6 * Width(font, u" ");
        HGrModel model = GrFontBuildModel(font, text, -1, 16.0f, origin, clip, &colour, 0);
        if (model != nullptr)
            HandleClose(model);
        HandleClose(font);
    }
    // Some mutations leave a loadable range (a changed pixel, not a size).
    EXPECT_GE(loaded, 10u);
}

TEST_F(FontTest, TextModelHasOnePartPerPageInsideItsSheetRectangle)
{
    HGrFont font = GrFontCreateBuiltin();
    const float origin[2] = {10.0f, 20.0f};
    const float clip[4] = {-1000.0f, -1000.0f, 1000.0f, 1000.0f};
    const uint32_t colour = 0xFFFF0000u;
    HGrModel handle = GrFontBuildModel(font, u"Hello", -1, 21.0f, origin, clip, &colour, 0);
    ASSERT_NE(handle, nullptr);
    CGrModel* const model = GrModelFromHandle(handle);
    EXPECT_EQ(model->layer, 6u);
    ASSERT_EQ(model->parts.size(), 1u);
    auto* const geoset = static_cast<CGrGeoset*>(GrModelGetPartGeometry(model, 0));
    ASSERT_NE(geoset, nullptr);
    EXPECT_EQ(geoset->vertices->format, 0x101u);
    ASSERT_EQ(geoset->vertices->vertexCount, 4u);
    EXPECT_EQ(geoset->indices.Count(), 6u);
    const float* const v = reinterpret_cast<const float*>(geoset->vertices->bytes.Data());
    // The first rectangle of a fresh cache is at the sheet's top-left; the
    // quad spans the text's strip and the half-texel offsets move it inwards.
    for (uint32_t i = 0; i < 4; ++i) {
        const float u = v[i * 5 + 3], t = v[i * 5 + 4];
        EXPECT_GE(u, 0.0f) << i;
        EXPECT_LE(u, 1.0f) << i;
        EXPECT_GE(t, 1.0f / 512) << i;
        EXPECT_LE(t, 32.0f / 256 + 1.0f / 512) << i;
    }
    EXPECT_FLOAT_EQ(v[0 * 5 + 3], 1.0f / 512);
    // The strip holds the text's columns, one margin column on each side.
    const float textWidth = Width(font, u"Hello");
    EXPECT_FLOAT_EQ(v[1 * 5 + 3], (textWidth + 2.0f) / 256 - 1.0f / 512);
    // The quad's height is one line of scale.
    EXPECT_NEAR(v[0 * 5 + 1] - v[2 * 5 + 1], 21.0f, 1e-3f);
    HandleClose(handle);
    HandleClose(font);
}

// The texels a one-part text model's quads sample in its sheet, inclusive:
// {left, top, right, bottom}. The quad's corners sit on texel centres, so
// filtering reads no texel beyond them.
std::array<int, 4> SampledTexels(HGrModel handle)
{
    CGrModel* const model = GrModelFromHandle(handle);
    EXPECT_EQ(model->parts.size(), 1u);
    auto* const geoset = static_cast<CGrGeoset*>(GrModelGetPartGeometry(model, 0));
    const float* const v = reinterpret_cast<const float*>(geoset->vertices->bytes.Data());
    float u0 = 2, u1 = -1, v0 = 2, v1 = -1;
    for (uint32_t i = 0; i < geoset->vertices->vertexCount; ++i) {
        u0 = std::min(u0, v[i * 5 + 3]);
        u1 = std::max(u1, v[i * 5 + 3]);
        v0 = std::min(v0, v[i * 5 + 4]);
        v1 = std::max(v1, v[i * 5 + 4]);
    }
    auto texel = [](float t) { return static_cast<int>(std::lround(t * 256 - 0.5f)); };
    return {texel(u0), texel(v0), texel(u1), texel(v1)};
}

// Texts packed into one sheet never sample each other's texels: a text's
// rectangle holds every row its quad reads, down to the margin row below
// the line, so no ink of the text packed below it shows under its letters.
TEST_F(FontTest, TextsInOneSheetSampleOnlyTheirOwnTexels)
{
    HGrFont font = GrFontCreateBuiltin();
    const float origin[2] = {0.0f, 0.0f};
    const float clip[4] = {-1000.0f, -1000.0f, 1000.0f, 1000.0f};
    const uint32_t white = 0xFFFFFFFFu;
    // Lines whose ink ends at the baseline or higher, and lines with
    // descenders, of several widths.
    const char16_t* const texts[] = {u"tbCSB", u"x.", u"|||||||||||||||||||", u"gjpqy,;", u"---", u"''''",
                                     u"Choose a class below.", u"...", u"WWWWWWWWWWWW"};
    std::vector<HGrModel> models;
    std::vector<std::array<int, 4>> sampled;
    for (const char16_t* text : texts) {
        models.push_back(GrFontBuildModel(font, text, -1, 21.0f, origin, clip, &white, 0));
        ASSERT_NE(models.back(), nullptr);
        sampled.push_back(SampledTexels(models.back()));
        // The quad reads the line's 21 rows and the margin row below it.
        EXPECT_EQ(sampled.back()[3] - sampled.back()[1], 21);
    }
    for (size_t a = 0; a < sampled.size(); ++a) {
        for (size_t b = a + 1; b < sampled.size(); ++b) {
            const std::array<int, 4>& p = sampled[a];
            const std::array<int, 4>& q = sampled[b];
            const bool apart = p[2] < q[0] || q[2] < p[0] || p[3] < q[1] || q[3] < p[1];
            EXPECT_TRUE(apart) << "texts " << a << " and " << b << ": {" << p[0] << ", " << p[1] << ", " << p[2]
                               << ", " << p[3] << "} and {" << q[0] << ", " << q[1] << ", " << q[2] << ", " << q[3]
                               << "}";
        }
    }
    for (HGrModel model : models)
        HandleClose(model);
    HandleClose(font);
}

// The sheet rectangle's top-left of a one-part text model and the sheet's
// pixels (B, G, R, A) as a back end reads them.
struct TextPixels {
    uint32_t left, top;
    grtex::Bytes sheet;
    ImgSize size;
};

TextPixels PixelsOf(HGrModel handle)
{
    CGrModel* const model = GrModelFromHandle(handle);
    EXPECT_EQ(model->parts.size(), 1u);
    auto* const geoset = static_cast<CGrGeoset*>(GrModelGetPartGeometry(model, 0));
    const float* const v = reinterpret_cast<const float*>(geoset->vertices->bytes.Data());
    TextPixels out;
    out.left = static_cast<uint32_t>(std::lround((v[3] - 1.0f / 512) * 256));
    out.top = static_cast<uint32_t>(std::lround((v[4] - 1.0f / 512) * 256));
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    GrCollageGetTextureIds(model->parts[0].collageId, &count, &ids);
    EXPECT_EQ(count, 1u);
    out.sheet = grtex::ReadLevel(ids[0], 0, &out.size);
    return out;
}

// Inked pixels of row y of a text's rectangle over its first width columns.
uint32_t InkInRow(const TextPixels& p, uint32_t y, uint32_t width)
{
    uint32_t n = 0;
    for (uint32_t x = 0; x < width; ++x)
        n += p.sheet[(size_t(p.top + y) * p.size.width + p.left + x) * 4 + 3] != 0 ? 1 : 0;
    return n;
}

TEST_F(FontTest, MarkedCharacterIsDrawnUnderlined)
{
    HGrFont font = GrFontCreateBuiltin();
    const float origin[2] = {0.0f, 0.0f};
    const float clip[4] = {-1000.0f, -1000.0f, 1000.0f, 1000.0f};
    const uint32_t white = 0xFFFFFFFFu;
    HGrModel marked = GrFontBuildModel(font, u"_A", -1, 21.0f, origin, clip, &white, 0x2);
    HGrModel plain = GrFontBuildModel(font, u"A", -1, 21.0f, origin, clip, &white, 0);
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(plain, nullptr);
    const TextPixels a = PixelsOf(marked), b = PixelsOf(plain);
    const uint32_t width = static_cast<uint32_t>(Width(font, u"A"));
    // The underline row (two above the cell's bottom) is inked over the
    // letter's width, one margin column in; the plain letter's is not.
    EXPECT_GE(InkInRow(a, 19, width + 1), width - 1);
    EXPECT_LT(InkInRow(b, 19, width + 1), width / 2);
    HandleClose(marked);
    HandleClose(plain);
    HandleClose(font);
}

}  // namespace

// A text model rendered on the recording back end, end to end: ddi.py's
// listing of the draw (material flags, the sheet it samples) and the
// vertices the back end reads through entry 12 (the geoset's texture
// coordinates, i.e. the band's rectangle in its 256 x 256 sheet).
TEST_F(FontTest, TextModelListingOnTheRecordingBackEnd)
{
    GrScopedDevice device;
    HGrFont font = GrFontCreateBuiltin();
    const float origin[2] = {0.0f, 0.0f};
    const float clip[4] = {-1000.0f, -1000.0f, 1000.0f, 1000.0f};
    const uint32_t colour = 0xFFFFFFFFu;
    HGrModel model = GrFontBuildModel(font, u"Sample text", -1, 21.0f, origin, clip, &colour, 0);
    ASSERT_NE(model, nullptr);
    grfont::AttachInPixels(1, &model, 800, 600);

    ddirec::Reset();
    GrDeviceRender(nullptr, 1, &model, 0);
    ASSERT_TRUE(GrDeviceFlush(nullptr));
    auto field = [](const std::string& line, const std::string& key) {
        const size_t at = line.find(" " + key + "=");
        const size_t start = at + key.size() + 2;
        return at == std::string::npos ? std::string() : line.substr(start, line.find(' ', start) - start);
    };
    std::vector<std::string> listing;
    for (const std::string& line : ddirec::Decode()) {
        char text[160];
        if (line.find("SET_TEXTURES") != std::string::npos) {
            uint32_t count = 0;
            const uint32_t* ids = nullptr;
            GrDdiServices.collageGetTextureIds(uint32_t(std::stoul(field(line, "collage"))), &count, &ids);
            ASSERT_EQ(count, 1u);
            ImgSize size = {};
            uint32_t levels = 0, flags = 0;
            DdiTextureGetInfo(ids[0], &size, &levels, &flags);
            std::snprintf(text, sizeof(text), "sheet %ux%u", size.width, size.height);
            listing.push_back(text);
        } else if (line.find("DRAW_GEOSET") != std::string::npos) {
            uint32_t count = 0, format = 0;
            const uint8_t* bytes = nullptr;
            GrDdiServices.geosetGetInfo(uint32_t(std::stoul(field(line, "vertices"))), &count, &bytes, &format);
            ASSERT_EQ(format, 0x101u);
            listing.push_back("draw flags " + field(line, "flags"));
            float u0 = 2, u1 = -1, v0 = 2, v1 = -1;
            for (uint32_t i = 0; i < count; ++i) {
                float uv[2];
                std::memcpy(uv, bytes + i * 20 + 12, 8);
                u0 = std::min(u0, uv[0]);
                u1 = std::max(u1, uv[0]);
                v0 = std::min(v0, uv[1]);
                v1 = std::max(v1, uv[1]);
            }
            // The rectangle in sheet pixels, the half-texel offsets removed
            // (u moved inwards, v down).
            std::snprintf(text, sizeof(text), "band %u vertices, rectangle {%g, %g, %g, %g}", count,
                          (u0 - 1.0f / 512) * 256, (v0 - 1.0f / 512) * 256, (u1 + 1.0f / 512) * 256,
                          (v1 - 1.0f / 512) * 256);
            listing.push_back(text);
        }
    }
    // One band: the text's columns plus a margin column each side, and the
    // page's rows (one line at the built-in cell height).
    uint32_t size[2];
    GrFontGetSize(font, size);
    const float width = Width(font, u"Sample text");
    char band[160];
    std::snprintf(band, sizeof(band), "band 4 vertices, rectangle {0, 0, %g, %u}", width + 2.0f, size[1]);
    EXPECT_EQ(listing, (std::vector<std::string>{"sheet 256x256", "draw flags 0x000003e0", band}));
    HandleClose(model);
    HandleClose(font);
}
