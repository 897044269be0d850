// The Terrain chunk end to end: stored forms written by Tools/TerrainChunk.py
// are unpacked and imported, and compared with the writer's own unpacked
// form and with numpy models of the grids; header checks as a table over
// patched copies; the optional parts; flat terrains; and a mutation run over
// stored and unpacked chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnData.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"

using trntest::Bytes;
using trntest::LogCapture;
using trntest::ToolRun;
using trntest::U32;

namespace {

// Checks the path from a stored terrain chunk to a live terrain object. A Python writer script
// supplies stored bytes and the expected results, Bloat turns the stored bytes into the unpacked
// form, and Create imports that form into an ITerrain, which the test inspects and then destroys.
// Six tests share one fixture that Data builds on first use, so they patch copies of its bytes and
// check its ok flag before relying on them. Walk, F32 and U32 read values out of the unpacked
// bytes. The remaining tests run scripts of their own, or build flat terrains and call the shadow
// colour and intensity functions directly with no chunk at all.
const char16_t kNoNames[] = {0};

// 64 x 64 samples of known heights (negative ones among them), every map
// filled, shadow images on two chunks, the shiny record; numpy gives the
// expected vertex grid (with the repeated edge column and row) and the
// per-chunk bounds over 33 x 33 vertices.
const char* kFixture = R"(
import random
random.seed(11)
W = H = 64
import math
heights = [[int(300 * math.sin(x / 9.0) * math.cos(y / 7.0)) - 60 + random.randint(-20, 20)
            if (x // 8 + y // 8) % 3 else 16 * random.randint(-12, 4) for x in range(W)] for y in range(H)]
t = T.Terrain(W, H, heights)
t.surface_index = [[(x * 7 + y * 3) % 5 for x in range(W)] for y in range(H)]
t.surface_bytes = [3, 9, 100, 0, 127]
t.surface_words = [0x7C, 0x04, 0x3D, 1, 0x55]
t.cell_map = [[(x ^ y) & 3 for x in range(W)] for y in range(H)]
t.radius_bits = 5
t.angle_byte = 100
t.shadow_colour = 0x1234
t.ambient_byte = 40
t.diffuse_byte = 90
imgs = [None] * 4
imgs[1] = [bytes(random.getrandbits(8) if r % 3 else 0 for _ in range(34)) for r in range(272)]
imgs[3] = [bytes([0xFF] * 34)] * 272
t.shadow_images = imgs
t.shadow_masks = [bytes(random.getrandbits(8) for _ in range(128)) for _ in range(4)]
t.shiny = (1.5, -20.0, 0.25, 0.75)
assert T.read_stored(t.stored())['heights'] == t.decoded
open(os.path.join(OUT, 'stored.bin'), 'wb').write(t.stored())
open(os.path.join(OUT, 'unpacked.bin'), 'wb').write(t.unpacked())
d = np.array(t.decoded, dtype=np.float32)
v = np.empty((H + 1, W + 1), dtype=np.float32)
v[:H, :W] = d
v[:H, W] = d[:, W - 1]
v[H, :] = v[H - 1, :]
open(os.path.join(OUT, 'vertices.bin'), 'wb').write(v.tobytes())
b = []
for cy in range(H // 32):
    for cx in range(W // 32):
        blk = v[32 * cy:32 * cy + 33, 32 * cx:32 * cx + 33]
        b += [blk.min(), blk.max()]
open(os.path.join(OUT, 'bounds.bin'), 'wb').write(np.array(b, dtype=np.float32).tobytes())
cm = np.array(t.cell_map, dtype=np.uint8).reshape(H, W // 4, 4)
rows = cm[:, :, 0] | cm[:, :, 1] << 2 | cm[:, :, 2] << 4 | cm[:, :, 3] << 6
open(os.path.join(OUT, 'cellmap.bin'), 'wb').write(rows.astype(np.uint8).tobytes())
open(os.path.join(OUT, 'images.bin'), 'wb').write(b''.join(b''.join(imgs[k]) for k in (1, 3)))
print(int(np.abs(np.array(heights) - d).max()))
)";

// Holds the files written by kFixture. The byte arrays mean something only when ok is true, so a
// test asserts ok before it uses them.
struct Fixture {
    Bytes stored, unpacked, vertices, bounds, cellMap, images;
    bool ok = false;
};

const Fixture& Data()
{
    // A function-local static runs the script on the first call only; later tests in the same
    // process get the same bytes back through a const reference.
    static Fixture f = [] {
        Fixture out;
        ToolRun tool(kFixture);
        out.ok = tool.ok();
        out.stored = tool.File("stored.bin");
        out.unpacked = tool.File("unpacked.bin");
        out.vertices = tool.File("vertices.bin");
        out.bounds = tool.File("bounds.bin");
        out.cellMap = tool.File("cellmap.bin");
        out.images = tool.File("images.bin");
        return out;
    }();
    return f;
}

// Order is min x, min y, max x, max y. 64 samples at a spacing of 96 make a side of 6144, so the
// rectangle ends at 3072 and 6644. The origin is off zero and differs per axis, so a mix-up of x
// and y would show.
const float kRect64[4] = {-3072.0f, 500.0f, -3072.0f + 64 * 96.0f, 500.0f + 64 * 96.0f};

// Runs the unpacker on stored bytes and hands back a copy of its output, freeing the Array here so
// the caller owns nothing. The outcome goes to ok; after a failure the returned bytes are whatever
// the output array held and must not be used as a chunk.
Bytes Bloat(const Bytes& stored, const float rect[4], bool* ok)
{
    Array out;
    ArrayInit(&out);
    MsProgress progress;
    *ok = TrnBloatData(rect, stored.data(), uint32_t(stored.size()), &progress, &out);
    Bytes b(static_cast<uint8_t*>(out.data), static_cast<uint8_t*>(out.data) + out.count);
    ArrayFree(&out);
    return b;
}

// Imports an unpacked form. The result is null when the import is refused; otherwise the caller
// must pass it to TrnDestroy. The default name list is a lone zero, which stands for an empty
// list.
ITerrain* Create(const Bytes& unpacked, const float rect[4], uint32_t flags = 0, const char16_t* names = kNoNames)
{
    MsProgress progress;
    return TrnCreate(rect, flags, uint32_t(unpacked.size()), unpacked.data(), names, &progress);
}

// The sized sub-chunks of an unpacked form: (id, body offset, size).
struct Sub {
    uint32_t id, at, size;
};
// Lists the sub-chunks by hopping from head to head. A head is one id byte and a four-byte size,
// so the first one, at byte 8, has its size at 9 and its body at 13.
std::vector<Sub> Walk(const Bytes& b)
{
    std::vector<Sub> subs;
    // The first 8 bytes are two words, the magic at 0 and the version at 4, and belong to no
    // sub-chunk.
    size_t at = 8;
    // Only the five head bytes are checked against the end, not the body, so a listed size may
    // reach past the data; a test that indexes a body relies on a well-formed chunk.
    while (at + 5 <= b.size()) {
        const uint32_t size = U32(b, at + 1);
        subs.push_back({b[at], uint32_t(at + 5), size});
        at += 5 + size;
    }
    return subs;
}

// Copies the four bytes because a body can start at an odd offset such as 13, where reading
// through a float pointer would be misaligned. The caller keeps at + 4 within the array.
float F32(const Bytes& b, size_t at)
{
    float f;
    std::memcpy(&f, b.data() + at, 4);
    return f;
}

TEST(TrnDataTest, StoredChunkUnpacksToTheWritersFormAndImportsEveryMap)
{
    const Fixture& f = Data();
    ASSERT_TRUE(f.ok) << "python3 with numpy and Tools/TerrainChunk.py";
    bool ok = false;
    const Bytes bloated = Bloat(f.stored, kRect64, &ok);
    ASSERT_TRUE(ok);
    // Must stop the test on a mismatch, since the loop below indexes both arrays by the length of
    // the first.
    ASSERT_EQ(bloated.size(), f.unpacked.size());
    // Byte for byte the writer's unpacked form, intensities within 1.
    const std::vector<Sub> subs = Walk(f.unpacked);
    // Ten with the shiny record present; a terrain without one has nine.
    ASSERT_EQ(subs.size(), 10u);
    uint32_t maxDiff = 0;
    for (size_t i = 0; i < bloated.size(); ++i) {
        // Only the body of the seventh sub-chunk gets the tolerance; its head must still match
        // exactly. The id check after the loop confirms that the body excused here really is the
        // intensity map, id 9.
        const bool intensity = i >= subs[6].at && i < subs[6].at + subs[6].size;
        const uint32_t diff = uint32_t(std::abs(int(bloated[i]) - int(f.unpacked[i])));
        if (intensity)
            maxDiff = std::max(maxDiff, diff);
        else
            ASSERT_EQ(diff, 0u) << "byte " << i;
    }
    EXPECT_EQ(subs[6].id, 9u);
    EXPECT_LE(maxDiff, 1u);

    ITerrain* t = Create(bloated, kRect64);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64u);
    EXPECT_EQ(t->height, 64u);
    // 64 samples a side give 65 vertices, the last column and row being repeats. Vertex (64, 64)
    // is float 64 * 65 + 64 = 4224, at byte 16896, the last of 16900.
    ASSERT_EQ(f.vertices.size(), 65u * 65u * 4u);
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            ASSERT_EQ(TrnGridGet(&t->maps.heights, x, y), F32(f.vertices, (y * 65 + x) * 4)) << x << "," << y;
    // Chunks run row by row and take 8 bytes each in the file, lowest then highest. Chunk 2 is
    // column 0 of row 1 and starts at byte 16.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(t->maps.bounds[k].lowest, F32(f.bounds, k * 8));
        EXPECT_EQ(t->maps.bounds[k].highest, F32(f.bounds, k * 8 + 4));
    }
    EXPECT_EQ(TrnGridGet(&t->maps.surfaceIndex, 10, 20), (10 * 7 + 20 * 3) % 5);
    // Column 64 is past the stored samples and has to repeat column 63, as the heights do.
    EXPECT_EQ(TrnGridGet(&t->maps.surfaceIndex, 64, 20), TrnGridGet(&t->maps.surfaceIndex, 63, 20));
    ASSERT_EQ(t->maps.surfaceBytes.Count(), 5u);
    EXPECT_EQ(t->maps.surfaceBytes[2], 100);
    ASSERT_EQ(t->maps.surfaceWords.Count(), 5u);
    EXPECT_EQ(t->maps.surfaceWords[0], 0x7Cu);
    EXPECT_EQ(t->maps.surfaceWords[4], 0x55u);
    // Four cells share a byte, two bits each with the leftmost cell lowest, so 64 x 64 cells take
    // 1024 bytes. The first four cells hold 0, 1, 2, 3 and pack to 0xE4.
    ASSERT_EQ(t->maps.cellMap.Count(), f.cellMap.size());
    EXPECT_EQ(std::memcmp(t->maps.cellMap.Data(), f.cellMap.data(), f.cellMap.size()), 0);
    std::vector<uint8_t> grid(TRN_SHADOW_GRID_BYTES);
    // The arguments are chunk column and row. The image file holds only chunks 1 and 3, one after
    // the other, so (1, 0) compares with its first grid and (1, 1) with its second.
    ASSERT_TRUE(TrnShadowStoreDecode(&t->maps.shadows, 1, 0, grid.data()));
    EXPECT_EQ(std::memcmp(grid.data(), f.images.data(), grid.size()), 0);
    ASSERT_TRUE(TrnShadowStoreDecode(&t->maps.shadows, 1, 1, grid.data()));
    EXPECT_EQ(std::memcmp(grid.data(), f.images.data() + TRN_SHADOW_GRID_BYTES, grid.size()), 0);
    // Chunk 0 was given no image, which the store records as a length of 0.
    EXPECT_EQ(t->maps.shadows.entries[0].length, 0u);
    EXPECT_EQ(t->update.radius, 5u);
    // The 16-bit colour 0x1234 is kept in both halves of the word.
    EXPECT_EQ(t->tex.shadowColour, 0x12341234u);
    EXPECT_FLOAT_EQ(t->tex.normalScale, 1.5f);
    EXPECT_FLOAT_EQ(t->tex.shinyHeight, -20.0f);
    EXPECT_FLOAT_EQ(t->tex.shinyStrength, 0.75f);
    // The light byte is scaled by about 2 / 255, so 40 becomes roughly 0.314 and 255 would become
    // 2.
    EXPECT_FLOAT_EQ(t->tex.ambient, 40 * 0.007843138f);
    TrnDestroy(t);
}

// Collects the reported values. The callback captures nothing, so it needs a place outside the
// test to write to.
std::vector<float> g_progress;

TEST(TrnDataTest, EachStepReportsItsShareOfTheProgress)
{
    const Fixture& f = Data();
    ASSERT_TRUE(f.ok);
    MsProgress progress;
    progress.callback = [](uint32_t, uint32_t user, float value) {
        EXPECT_EQ(user, 77u);
        g_progress.push_back(value);
    };
    progress.user = 77;
    MsProgressPush(&progress, 0.5f);   // the terrain's share of a map load
    // Cleared after the push, so that the list holds only what the unpacker reports and the count
    // of eleven is exact.
    g_progress.clear();
    Array out;
    ArrayInit(&out);
    ASSERT_TRUE(TrnBloatData(kRect64, f.stored.data(), uint32_t(f.stored.size()), &progress, &out));
    // Eleven steps: 0.04, eight of 0.1, 0.04, 0.04 of the share.
    ASSERT_EQ(g_progress.size(), 11u);
    // Values are scaled by the pushed share: 0.04 * 0.5 = 0.02, then 0.1 * 0.5 more gives 0.07.
    // The eleven steps add up to 0.92, so the last report is 0.46 and not 0.5.
    EXPECT_NEAR(g_progress[0], 0.02f, 1e-6f);
    EXPECT_NEAR(g_progress[1], 0.07f, 1e-6f);
    EXPECT_NEAR(g_progress[10], 0.46f, 1e-5f);
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
    MsProgressPop(&progress);
    // The pop closes the remaining gap from 0.46 to the full share of 0.5.
    EXPECT_EQ(progress.current, 0.5f);
    EXPECT_TRUE(progress.stack.Empty());
    ArrayFree(&out);
}

TEST(TrnDataTest, NamesGoToTheShinyTextureAndTheLayers)
{
    const Fixture& f = Data();
    ASSERT_TRUE(f.ok);
    bool ok = false;
    const Bytes bloated = Bloat(f.stored, kRect64, &ok);
    ASSERT_TRUE(ok);
    // Names are zero-terminated and an empty name ends the list; the literal's own closing zero
    // supplies that empty name after the last one.
    const char16_t names[] = u"shine\0rock\0grass\0";
    // With flag 8 the first name goes to the shiny texture, leaving two layers, and its count of 6
    // is five letters plus the terminator. Without the flag all three names are layers and the
    // shiny name stays empty.
    for (uint32_t flags : {0u, 8u}) {
        ITerrain* t = Create(bloated, kRect64, flags | 0x20, names);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->tex.layerCount, flags ? 2u : 3u);
        EXPECT_EQ(t->tex.shinyName.Count(), flags ? 6u : 0u);
        EXPECT_FLOAT_EQ(t->tex.normalScale, 1.5f);   // kept from the shiny record
        EXPECT_EQ(t->tex.alternate, 1u);
        TrnDestroy(t);
    }
}

// Patches applied to copies of the fixture's stored or unpacked form.
enum class Form { Stored, Unpacked };
// One patch and its expected outcome. The offset counts from the start of the chosen form. The
// bloats field is read only for stored cases, and imports only when there is an unpacked form to
// import.
struct HeaderCase {
    const char* what;
    Form form;
    uint32_t at;     // byte offset of the patch
    Bytes bytes;     // little-endian bytes written there
    float rect[4];   // map rectangle handed in (width and height from it)
    bool bloats;     // stored form: the unpacking succeeds
    bool imports;
};

// Lowest byte first, as the chunk stores its words: 96 << 8 gives 00 60 00 00.
Bytes LE32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
Bytes LEF(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return LE32(v);
}

TEST(TrnDataTest, HeaderChecksFailWithALogLineAndLeaveNothing)
{
    const Fixture& f = Data();
    ASSERT_TRUE(f.ok);
    bool ok = false;
    const Bytes bloated = Bloat(f.stored, kRect64, &ok);
    ASSERT_TRUE(ok);
    // Unpacked header record at 8 + 5; stored bit fields at 8 + 1, bytes after.
    constexpr uint32_t H = 13, S = 9;
    const float r64[4] = {0, 0, 64 * 96, 64 * 96};
    // The stored word as the writer makes it for this fixture, 0x01016085: radius 5 in bits 0-5, 2
    // in bits 6-7, spacing 96 in bits 8-15, then two chunk counts less one, so 1 means two chunks
    // of 32 samples. Cases clear a field before setting another value unless the new bits include
    // the old ones, as 3 does 2.
    const uint32_t bits = 5 | 2 << 6 | 96 << 8 | 1 << 16 | 1 << 24;
    // The rectangles for width 48 and height 40 match the patched sizes, so those cases fail for
    // not being whole chunks and not for a wrong rectangle. Stored angle 254 maps to 1.5707964,
    // the largest allowed; 255 maps to about 1.577, which unpacks but is refused on import. The
    // rectangles start at 0 although the chunk was unpacked with kRect64, since only their sides
    // have to agree.
    const HeaderCase cases[] = {
        {"as written", Form::Unpacked, H, LE32(64), {0, 0, 64 * 96, 64 * 96}, true, true},
        {"width 48", Form::Unpacked, H, LE32(48), {0, 0, 48 * 96, 64 * 96}, true, false},
        {"height 40", Form::Unpacked, H + 4, LE32(40), {0, 0, 64 * 96, 40 * 96}, true, false},
        {"over 0x1000000 samples", Form::Unpacked, H, LE32(4096 + 64 * 32 * 32), {0, 0, (4096 + 65536) * 96.0f, 64 * 96}, true, false},
        {"rectangle too wide", Form::Unpacked, H, LE32(64), {0, 0, 65 * 96, 64 * 96}, true, false},
        {"negative radius", Form::Unpacked, H + 8, LEF(-1.0f), {0, 0, 64 * 96, 64 * 96}, true, false},
        {"angle 1.5707964", Form::Unpacked, H + 12, LEF(1.5707964f), {0, 0, 64 * 96, 64 * 96}, true, true},
        {"angle above", Form::Unpacked, H + 12, LEF(1.5707966f), {0, 0, 64 * 96, 64 * 96}, true, false},
        {"negative angle", Form::Unpacked, H + 12, LEF(-0.1f), {0, 0, 64 * 96, 64 * 96}, true, false},
        {"bad version", Form::Unpacked, 4, LE32(16), {0, 0, 64 * 96, 64 * 96}, true, false},
        {"stored bits 6-7 = 1", Form::Stored, S, LE32((bits & ~0xC0u) | 1 << 6), {0, 0, 64 * 96, 64 * 96}, false, false},
        {"stored bits 6-7 = 3", Form::Stored, S, LE32(bits | 3 << 6), {0, 0, 64 * 96, 64 * 96}, false, false},
        {"stored spacing 95", Form::Stored, S, LE32((bits & ~0xFF00u) | 95 << 8), {0, 0, 64 * 96, 64 * 96}, false, false},
        {"stored angle 254", Form::Stored, S + 4, {254}, {0, 0, 64 * 96, 64 * 96}, true, true},
        {"stored angle 255", Form::Stored, S + 4, {255}, {0, 0, 64 * 96, 64 * 96}, true, false},
        {"stored rectangle mismatch", Form::Stored, S + 4, {10}, {0, 0, 64 * 96, 63 * 96}, false, false},
        {"stored magic", Form::Stored, 0, LE32(0x87821135), {0, 0, 64 * 96, 64 * 96}, false, false},
    };
    (void)r64;
    for (const HeaderCase& c : cases) {
        // A new capture for each case, so a line logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        Bytes data = c.form == Form::Stored ? f.stored : bloated;
        std::copy(c.bytes.begin(), c.bytes.end(), data.begin() + c.at);
        Bytes unpacked = data;
        if (c.form == Form::Stored) {
            bool bloats = false;
            unpacked = Bloat(data, c.rect, &bloats);
            EXPECT_EQ(bloats, c.bloats) << c.what;
            // A failed unpacking leaves nothing to import, so the case ends once its log line is
            // confirmed.
            if (!bloats) {
                EXPECT_TRUE(log.Has("Terrain: ")) << c.what;
                continue;
            }
        }
        ITerrain* t = Create(unpacked, c.rect);
        EXPECT_EQ(t != nullptr, c.imports) << c.what;
        if (!t)
            EXPECT_TRUE(log.Has("Terrain: Failed to import data.")) << c.what;
        else
            TrnDestroy(t);
    }
}

TEST(TrnDataTest, HeaderValuesConvertAsStoredAndLowLightIsRaised)
{
    const Fixture& f = Data();
    ASSERT_TRUE(f.ok);
    // The radius is the field times 3072, one chunk side, and the chunk radius is not allowed
    // below 3. Angle 127 is half of 254 and so gives a quarter of pi. A light byte of 1 would be
    // about 0.0078 and is raised to 0.01, while 2 gives 0.0157 and is kept.
    const struct {
        uint32_t radiusBits;
        uint8_t angle, ambient, diffuse;
        float radius, angleOut, ambientOut, diffuseOut;
        uint32_t chunkRadius;
    } cases[] = {
        {0, 254, 0, 0, 0.0f, 1.5707964f, 0.01f, 0.01f, 3},
        {63, 0, 255, 1, 63 * 3072.0f, 0.0f, 2.0000002f, 0.01f, 63},
        {8, 127, 128, 2, 8 * 3072.0f, 0.7853982f, 1.0039216f, 0.015686275f, 8},
    };
    for (const auto& c : cases) {
        Bytes stored = f.stored;
        const uint32_t bits = c.radiusBits | 2 << 6 | 96 << 8 | 1 << 16 | 1 << 24;
        const Bytes b = LE32(bits);
        std::copy(b.begin(), b.end(), stored.begin() + 9);
        // The angle byte follows the four bytes of bit fields that start at 9. Bytes 14 and 15
        // keep the writer's values; ambient and diffuse come after them.
        stored[13] = c.angle;
        stored[16] = c.ambient;
        stored[17] = c.diffuse;
        bool ok = false;
        const Bytes unpacked = Bloat(stored, kRect64, &ok);
        ASSERT_TRUE(ok);
        // The header record starts at byte 13 with width, height, radius and angle, four bytes
        // each.
        EXPECT_EQ(F32(unpacked, 13 + 8), c.radius);
        EXPECT_FLOAT_EQ(F32(unpacked, 13 + 12), c.angleOut);
        ITerrain* t = Create(unpacked, kRect64);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->update.radius, c.chunkRadius);
        EXPECT_FLOAT_EQ(t->tex.ambient, c.ambientOut);
        EXPECT_FLOAT_EQ(t->tex.diffuse, c.diffuseOut);
        EXPECT_FLOAT_EQ(t->tex.lightAngle, c.angleOut);
        TrnDestroy(t);
    }
}

// Stored forms without the optional parts, with empty lists, and with the
// row field 255.
const char* kOptional = R"(
t = T.Terrain(32, 64, [[(x * 3 - y * 5) * 16 for x in range(32)] for y in range(64)])
open(os.path.join(OUT, 'plain.bin'), 'wb').write(t.stored())
t.surface_bytes = []
t.surface_words = []
open(os.path.join(OUT, 'empty_lists.bin'), 'wb').write(t.stored())
tall = T.Terrain(32, 8192, [[-16 * (y % 97)] * 32 for y in range(8192)])
open(os.path.join(OUT, 'tall.bin'), 'wb').write(tall.stored())
assert tall.stored()[11] == 255
)";

TEST(TrnDataTest, OptionalPartsEmptyListsAndTheLastRowField)
{
    ToolRun tool(kOptional);
    ASSERT_TRUE(tool.ok()) << "python3 with Tools/TerrainChunk.py";
    const float rect[4] = {0, 0, 32 * 96, 64 * 96};
    bool ok = false;
    const Bytes plain = Bloat(tool.File("plain.bin"), rect, &ok);
    ASSERT_TRUE(ok);
    const std::vector<Sub> subs = Walk(plain);
    ASSERT_EQ(subs.size(), 9u);   // no shiny record
    EXPECT_EQ(subs[7].id, 7u);
    // One 132-byte record for each of the two chunks of a 32 x 64 terrain. The sub-chunk is
    // present even though the writer was given no shadows, and it must then be zero throughout.
    ASSERT_EQ(subs[7].size, 2u * 132u);
    for (uint32_t i = 0; i < subs[7].size; ++i)
        ASSERT_EQ(plain[subs[7].at + i], 0) << i;
    // An empty sub-chunk with id 255 closes the form.
    EXPECT_EQ(subs[8].id, 255u);
    EXPECT_EQ(subs[8].size, 0u);
    ITerrain* t = Create(plain, rect);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> grid(TRN_SHADOW_GRID_BYTES, 1);
    EXPECT_FALSE(TrnShadowStoreDecode(&t->maps.shadows, 0, 1, grid.data()));   // L = 0: nothing to decode
    TrnDestroy(t);

    // Lists of count 0 unpack to sized sub-chunks of count 0, which import.
    const Bytes empty = Bloat(tool.File("empty_lists.bin"), rect, &ok);
    ASSERT_TRUE(ok);
    const std::vector<Sub> e = Walk(empty);
    ASSERT_EQ(e[3].id, 4u);
    // The body is just the count byte, with no entries behind it.
    EXPECT_EQ(e[3].size, 1u);
    EXPECT_EQ(empty[e[3].at], 0);
    ASSERT_EQ(e[4].id, 5u);
    EXPECT_EQ(e[4].size, 1u);
    t = Create(empty, rect);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->maps.surfaceBytes.Count(), 0u);
    EXPECT_EQ(t->maps.surfaceWords.Count(), 0u);
    TrnDestroy(t);

    // Row field 255: 256 chunk rows.
    const float tallRect[4] = {0, 0, 32 * 96, 8192 * 96};
    const Bytes tall = Bloat(tool.File("tall.bin"), tallRect, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(U32(tall, 13 + 4), 8192u);
    t = Create(tall, tallRect);
    ASSERT_NE(t, nullptr);
    // 8191 % 97 is 43, so the last stored row is at -688. The next line reads the extra corner
    // vertex, which must repeat that height in both directions.
    EXPECT_EQ(TrnGridGet(&t->maps.heights, 5, 8191), -16.0f * float(8191 % 97));
    EXPECT_EQ(TrnGridGet(&t->maps.heights, 32, 8192), -16.0f * float(8191 % 97));
    TrnDestroy(t);
}

TEST(TrnCreateTest, FlatTerrainsCoverWholeChunksAtHeightMinus100)
{
    // Sides round up to chunks of 3072: 100 needs one and 5000 needs two. The third case is 3264
    // wide, just over one chunk, and exactly 3072 high. A width of 0 is expected to give 64
    // samples, not 32.
    const struct {
        float rect[4];
        uint32_t width, height;
    } cases[] = {
        {{0, 0, 100, 5000}, 32, 64},
        {{500, 700, 500, 700 + 3072}, 64, 32},
        {{-96, -96, 96 * 33, 96 * 31}, 64, 32},
    };
    for (const auto& c : cases) {
        ITerrain* t = TrnCreateEmpty(c.rect, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        // The low x and the high y stay put, so the rectangle grows towards higher x and lower y.
        // The first case ends up from x 0 to 3072 and from y -1144 to 5000.
        EXPECT_EQ(t->rect[0], c.rect[0]);
        EXPECT_EQ(t->rect[3], c.rect[3]);
        EXPECT_EQ(t->rect[2] - t->rect[0], 96.0f * c.width);
        EXPECT_EQ(t->rect[3] - t->rect[1], 96.0f * c.height);
        // The bounds are inclusive because the grids have one more vertex than samples along each
        // side.
        for (uint32_t y = 0; y <= c.height; ++y)
            for (uint32_t x = 0; x <= c.width; ++x) {
                ASSERT_EQ(TrnGridGet(&t->maps.heights, x, y), -100.0f) << x << "," << y;
                // 0.55 + 0.7 x sin(40 degrees) reaches 1: full light.
                ASSERT_EQ(TrnGridGet(&t->maps.intensity, x, y), 255);
                ASSERT_EQ(TrnGridGet(&t->maps.surfaceIndex, x, y), 0);
            }
        EXPECT_EQ(t->maps.surfaceBytes.Count(), 1u);
        EXPECT_EQ(t->maps.surfaceWords.Count(), 1u);
        EXPECT_EQ(t->tex.shadowColour, 0u);
        EXPECT_EQ(t->tex.layerCount, 0u);
        EXPECT_EQ(t->maps.bounds[0].lowest, -100.0f);
        EXPECT_EQ(t->maps.bounds[0].highest, -100.0f);
        // Filled with 9 beforehand, so a grid of zeros proves that the decoder wrote it. Unlike an
        // imported chunk with no image, a flat terrain has an image to decode, and the call
        // returns true.
        std::vector<uint8_t> grid(TRN_SHADOW_GRID_BYTES, 9);
        EXPECT_TRUE(TrnShadowStoreDecode(&t->maps.shadows, c.width / 32 - 1, c.height / 32 - 1, grid.data()));
        EXPECT_EQ(grid, std::vector<uint8_t>(TRN_SHADOW_GRID_BYTES, 0));
        TrnDestroy(t);
    }
}

TEST(TrnTexTest, ShadowColoursAreKeptDark)
{
    const float rect[4] = {0, 0, 3072, 3072};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    // A colour whose largest component is above 38 is darkened until that component is 38, and the
    // others drop with it: (16, 32, 40) becomes 15, 31, 38. With a largest component of 38 or
    // less, as in (16, 24, 32), it is kept.
    const struct {
        uint32_t rgb;
        uint32_t r, g, b;   // the components stored, before RGB565
    } cases[] = {
        {0xFFFFFF, 38, 38, 38},
        {0x262626, 38, 38, 38},
        {0x101820, 16, 24, 32},
        {0x102028, 15, 31, 38},
        {0xFF0000, 38, 0, 0},
        {0x000000, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TrnTexSetShadowColour(t, c.rgb);
        // Packs the expected components to RGB565 with rounding. For 38, 38, 38 the fields are 5,
        // 9 and 5, giving 0x2925, and the stored word is 0x29252925.
        const uint32_t v = ((c.r * 31 + 128) / 255) << 11 | ((c.g * 63 + 128) / 255) << 5 | ((c.b * 31 + 128) / 255);
        EXPECT_EQ(t->tex.shadowColour, v | v << 16) << std::hex << c.rgb;
    }
    TrnDestroy(t);
}

TEST(TrnIntensityTest, FlatGroundAndSlopesTowardsTheLight)
{
    const float a = 0.6981317f;   // 40 degrees
    const float light[3] = {std::cos(a), 0.0f, std::sin(a)};
    // (1 - (1 - sin 40)^4) x 255 = 250.8.
    EXPECT_EQ(TrnIntensityCompute(-100, -100, -100, -100, -100, light), 251);
    // The same result as at -100, because only height differences count and not the level itself.
    EXPECT_EQ(TrnIntensityCompute(5000, 5000, 5000, 5000, 5000, light), 251);
    // z grows downwards: ground whose z grows westwards descends to the west.
    const uint8_t west = TrnIntensityCompute(0, 0, 40, -40, 0, light);
    // The third and fourth heights are the western and eastern neighbours. Swapping them mirrors
    // the slope, and the one descending to the west must come out brighter.
    const uint8_t east = TrnIntensityCompute(0, 0, -40, 40, 0, light);
    EXPECT_GT(west, east);
    // Along y the light has no component: north and south slopes match.
    EXPECT_EQ(TrnIntensityCompute(0, 40, 0, 0, -40, light), TrnIntensityCompute(0, -40, 0, 0, 40, light));
}

TEST(TrnDataTest, SineRidgeEndToEnd)
{
    ToolRun tool(R"(
w = h = 256
t = T.Terrain(w, h, T.sine_ridge(w, h))
open(os.path.join(OUT, 'stored.bin'), 'wb').write(t.stored())
d = np.array(t.decoded, dtype=np.float32)
assert np.abs(d - np.array(t.heights)).max() <= 4
open(os.path.join(OUT, 'heights.bin'), 'wb').write(d.tobytes())
)");
    ASSERT_TRUE(tool.ok()) << "python3 with numpy and Tools/TerrainChunk.py";
    const float rect[4] = {1000, 2000, 1000 + 256 * 96, 2000 + 256 * 96};
    bool ok = false;
    const Bytes unpacked = Bloat(tool.File("stored.bin"), rect, &ok);
    ASSERT_TRUE(ok);
    ITerrain* t = Create(unpacked, rect);
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0;
    TArray<float> heights;
    // Copies the 256 x 256 samples without the repeated edge, which is why the result can be
    // compared with the writer's heights as one block.
    TrnCopyHeights(t, &w, &h, &heights);
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(h, 256u);
    const Bytes expect = tool.File("heights.bin");
    ASSERT_EQ(expect.size(), 256u * 256u * 4u);
    EXPECT_EQ(std::memcmp(heights.Data(), expect.data(), expect.size()), 0);

    // The map's iterator reads the same heights, the extra edge included.
    TrnFloatIter it;
    // The ranges exclude their ends, giving 7 columns by 2 rows. Column 256 exists only as the
    // repeated edge, so the expected value there is taken from column 255.
    TrnQueryHeightMap(&it, t, 250, 100, 257, 102);
    for (uint32_t y = 100; y < 102; ++y)
        for (uint32_t x = 250; x < 257; ++x) {
            // The element at last is still readable, so the iterator moves to its next run only
            // once current has gone past it. Testing before the read means no advance is made
            // after the final value.
            if (it.current > it.last)
                TrnGridIterAdvance(&it);
            EXPECT_EQ(*it.current++, F32(expect, (y * 256 + (x < 256 ? x : 255)) * 4));
        }
    TrnDestroy(t);
}

TEST(TrnDataTest, MutatedChunksUnpackAndImportOrFailCleanly)
{
    const Fixture& f = Data();
    ASSERT_TRUE(f.ok);
    bool ok = false;
    const Bytes bloated = Bloat(f.stored, kRect64, &ok);
    ASSERT_TRUE(ok);
    // A fixed seed makes the run repeatable, so a failing round can be reached again.
    std::mt19937 rng(2024);
    LogCapture log;
    uint32_t imported = 0;
    // Even rounds damage the stored form and odd rounds the unpacked one, 300 of each. No single
    // round has a required outcome: a refusal and a terrain that can be destroyed both pass.
    for (int round = 0; round < 600; ++round) {
        const bool stored = round % 2 == 0;
        Bytes data = stored ? f.stored : bloated;
        switch (rng() % 4) {
        case 0:   // flip a few bytes, most near the headers
            // The value xored in is 1 to 255, never 0, so a single flip does change its byte. Half
            // of the draws aim at the first 64 bytes, where the header fields are.
            for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i)
                data[rng() % 2 ? rng() % 64 : rng() % data.size()] ^= uint8_t(1 + rng() % 255);
            break;
        case 1:   // cut
            // The new length is below the old one and can be 0, so empty input is covered too.
            data.resize(rng() % data.size());
            break;
        case 2: {  // a large or small word somewhere
            // Picks either 0xFFFFFFF0 to 0xFFFFFFFF, which makes a size or count overflow when
            // something is added to it, or a small value below 300.
            const Bytes w = LE32(rng() % 2 ? 0xFFFFFFF0u + rng() % 16 : rng() % 300);
            const size_t at = rng() % (data.size() - 4);
            std::copy(w.begin(), w.end(), data.begin() + at);
            break;
        }
        default:   // splice a piece of the chunk elsewhere
        {
            const size_t from = rng() % data.size(), to = rng() % data.size();
            // Limited by the room left after both positions, so the copy stays inside the chunk.
            // The two ranges may overlap, which is why memmove is used.
            const size_t n = std::min<size_t>(rng() % 300, std::min(data.size() - from, data.size() - to));
            std::memmove(data.data() + to, data.data() + from, n);
        }
        }
        // An exact-size copy, so reading one byte too far is seen.
        std::vector<uint8_t> exact(data.begin(), data.end());
        Bytes unpacked = exact;
        if (stored) {
            unpacked = Bloat(exact, kRect64, &ok);
            if (!ok)
                continue;
        }
        ITerrain* t = Create(unpacked, kRect64);
        if (t) {
            ++imported;
            TrnDestroy(t);
        }
    }
    // Guards against a run that proves nothing: some damaged chunks must still import, and some
    // must be refused with a log line.
    EXPECT_GT(imported, 0u);
    EXPECT_GT(log.Count(), 0u);
}

}  // namespace
