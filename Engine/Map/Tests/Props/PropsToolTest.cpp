// The props against Tools/PropsChunk.py: unpacking equals the tool's client
// form byte for byte (collision outlines and radius fields included), the
// angle vectors equal numpy's, the view lists of a 40-prop map equal a
// Python model of the masked partition windows, and mutated chunks fail
// cleanly.
#include <cmath>

#include "Base/rtl/File.h"
#include "Engine/Map/Tests/Props/PropsKit.h"

using namespace propkit;
using propfake::Entry;
using propfake::Kind;

namespace {

// Model files described in code: a.mdl exercises merging, collapsing,
// links and typed ids (radius: the first kind-0 record); b.mdl only
// ordinary entries (radius: the last record); c.mdl has no collision data.
void DescribeFiles()
{
    propfake::File a;
    a.radius = 40.0f;
    // The 11 entries leave 9 vertices, which CollisionRules counts: (50, 1) lies 1 away from the
    // line and is merged, and (-50.2, -50.1) rounds onto (-50, -50) and is dropped. (30.2, 30.1)
    // would also round onto its predecessor, but that one carries flag 2, which ends a polyline,
    // so both stay. Adding or moving an entry changes those counts.
    a.entries = {
        Entry(0, 0, 0, 0, 0, 0, 0),   Entry(0, 0, 0, 0, 50, 1, 0),      // within 2.0 of (0,0)-(100,0): merged
        Entry(0, 0, 0, 0, 100, 0, 0), Entry(0, 0, 0, 0, 100, 50, 0),
        Entry(0, 0, 3, 2, 0, 100, 5), Entry(0, 2, 0, 0, 10, 100, 5),   // a linked vertex: a segment pair
        Entry(2, 0, 0, 0, -50, -50, 0), Entry(2, 0, 0, 0, -50.2f, -50.1f, 0),   // coincide when rounded
        Entry(1, 2, 0, 0, 30, 30, 0),  Entry(1, 0, 0, 0, 30.2f, 30.1f, 0),      // but not after a polyline end
        Entry(3, 1, 1, 0, 60, -20, 2),
    };
    // The expected radius is 40: the 7 comes first but is not kind 0, and the 99 is kind 0 but
    // comes later.
    a.kinds = {Kind(1, 7.0f), Kind(0, 40.0f), Kind(0, 99.0f)};
    propfake::File b;
    b.radius = 6.0f;
    // The middle point lies 0.5 off the line from (-20, 0) to (20, 0), so it is merged and 2
    // vertices remain.
    b.entries = {Entry(0, 0, 0, 0, -20, 0, 0), Entry(0, 0, 0, 0, 0, 0.5f, 0), Entry(0, 2, 0, 0, 20, 0, 0)};
    // With no kind-0 record the last one decides, so the radius is 6 and not 5.
    b.kinds = {Kind(1, 5.0f), Kind(2, 6.0f)};
    propfake::File c;
    // Without a stream the unpacked radius is 0.0; the 70 set here must not show up in the chunk.
    c.stream = false;
    c.radius = 70.0f;
    propfake::g_files[u"a.mdl"] = a;
    propfake::g_files[u"b.mdl"] = b;
    propfake::g_files[u"c.mdl"] = c;
}

// The script counts on its runner for random, np, struct, OUT and P; SHAPES is put in front by
// SetUpTestSuite. One generator feeds all random data, so an extra draw changes everything after
// it. The window model computes in float32 to round as the C++ code does, and rows count down from
// y = 30720. Camera x 15360.5 gives sx 160, block bx 5 and cell cx 10; column 10 then falls on wx
// = (5 - 5 + 8) * 2 + 0 = 16. The reach is 21504 / 1536 = 14 cells. Props are listed row by row,
// once each, with the globals last.
const char* const kScript = R"PY(
names = ['a.mdl', 'b.mdl', 'c.mdl', 'tex.dds']
rng = random.Random(1218)

def save(name, data):
    open(OUT + '/' + name, 'wb').write(data)

def rand_prop(model, flags=0, spread=30000):
    pts = [(rng.randint(-300, 300), rng.randint(-300, 300)) for _ in range(rng.choice([0, 0, 2, 3]))]
    return {'model': model, 'pos': (rng.uniform(200, spread), rng.uniform(200, spread), rng.uniform(-50, 50)),
            'angles': (rng.randrange(256), rng.randrange(256), rng.randrange(256)),
            'scale': rng.randrange(256), 'flags': flags, 'points': pts}

# The focused chunk: scale bytes 0 and 255, outlines, no collision, no stream.
small = [
    {'model': 0, 'pos': (1000.5, 2000.25, -5.0), 'angles': (0, 64, 128), 'scale': 0, 'flags': 0,
     'points': [(1, 2), (-3, -4), (100, -100)]},
    {'model': 1, 'pos': (5000.0, 6000.0, 0.0), 'angles': (32, 0, 200), 'scale': 255, 'flags': 1, 'points': [(5, 5)]},
    {'model': 2, 'pos': (7000.0, 100.0, 3.0), 'angles': (1, 2, 3), 'scale': 128, 'flags': 8, 'points': []},
    {'model': 0, 'pos': (300.0, 400.0, 1.0), 'angles': (77, 11, 250), 'scale': 131, 'flags': 0x40, 'points': []},
    {'model': 1, 'pos': (9000.0, 9000.0, 0.0), 'angles': (5, 6, 7), 'scale': 128, 'flags': 0, 'points': []},
    {'model': 0, 'pos': (12000.0, 12500.0, 0.0), 'angles': (200, 100, 50), 'scale': 200, 'flags': 0, 'points': []},
]
keys, textures = [(7, 0), (9, 3)], [(1, 3)]
save('small_stored.bin', P.stored(small, keys, textures, 18))
save('small_client.bin', P.client(small, keys, names, SHAPES, textures))
save('empty_stored.bin', P.stored([], [], None, 17))
save('empty_client.bin', P.client([], [], names, SHAPES, None))
assert P.read(open(OUT + '/small_client.bin', 'rb').read(), 2)['keys'] == keys

# 256 angle triples: numpy of the formulas, in double.
triples = np.array([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)])
props = [{'model': 2, 'pos': (100.0, 100.0, 0.0), 'angles': tuple(int(v) for v in t), 'scale': 128, 'flags': 0,
          'points': []} for t in triples]
save('angles_stored.bin', P.stored(props, [], None, 17))
a, b, c = (triples * (2 * np.pi / 256)).T
fwd = np.stack([np.sin(c) * np.cos(b) - np.sin(a) * np.sin(b) * np.cos(c), np.cos(a) * np.cos(c),
                -np.sin(b) * np.sin(c) - np.sin(a) * np.cos(b) * np.cos(c)], 1)
up = np.stack([-np.cos(a) * np.sin(b), -np.sin(a), -np.cos(a) * np.cos(b)], 1)
save('angles_expect.bin', np.concatenate([fwd, up], 1).astype('<f8').tobytes())

# The map: 40 props over the three files (two global), three cameras.
props = [rand_prop(i % 3, 2 if i in (5, 17) else rng.choice([0, 0, 0, 1, 0x40])) for i in range(40)]
stored = P.stored(props, [(i * 3 + 1, i) for i in range(0, 40, 4)], [(3, 3)], 18)
client = P.client(props, [(i * 3 + 1, i) for i in range(0, 40, 4)], names, SHAPES, [(3, 3)])
save('map_stored.bin', stored)
save('map_client.bin', client)
recs = P.read(client, 2)['props']
F = np.float32
X0, Y0, X1, Y1 = F(0), F(0), F(30720), F(30720)
S = F(1) / F(1536)
COLS = ROWS = 20

def cells(r):
    x, y = F(r['pos'][0]), F(r['pos'][1])
    rad = F(r['radius']) if r['radius'] != 0 else F(200)
    lx, hx = max(F(x - rad), X0), min(F(x + rad), X1)
    ly, hy = max(F(y - rad), Y0), min(F(y + rad), Y1)
    c0, r0 = int(np.floor(F(F(lx - X0) * S))), int(np.floor(F(F(Y1 - hy) * S)))
    c1, r1 = min(int(np.ceil(F(F(hx - X0) * S))), COLS), min(int(np.ceil(F(F(Y1 - ly) * S))), ROWS)
    return [(cc, rr) for rr in range(r0, r1) for cc in range(c0, c1)]

owner = {}
for i, r in enumerate(recs):
    if r['flags'] & 2:
        continue
    for cell in cells(r):
        owner.setdefault(cell, []).append(i)
glob = [i for i, r in enumerate(recs) if r['flags'] & 2]

def window(cell, b):
    w = (((cell >> 1) - b + 8) << 1) + (cell & 1)
    return max(w, 0)

views = bytearray()
for cam in [(2000.0, 3000.0), (15360.5, 15000.25), (29000.0, 28000.0)]:
    masks = [[rng.getrandbits(32) & rng.getrandbits(32) | rng.getrandbits(32) for _ in range(68)] for _ in range(2)]
    x = min(max(F(cam[0]), X0), F(X1 - F(1)))
    y = min(max(F(cam[1]), Y0), F(Y1 - F(1)))
    sx, sy = int(np.floor(F(F(x - X0) * F(1.0 / 96.0)))), int(np.floor(F(F(Y1 - y) * F(1.0 / 96.0))))
    bx, by, cx, cy = sx // 32, sy // 32, sx >> 4, sy >> 4
    reach = int(np.ceil(F(F(21504) * S)))
    near, far = [], []
    for row in range(max(cy - reach, 0), min(cy + reach, ROWS)):
        wy = window(row, by)
        for col in range(max(cx - reach, 0), min(cx + reach, COLS)):
            wx = window(col, bx)
            word, bit = wy * 2 + wx // 32, 1 << (wx % 32)
            for i in owner.get((col, row), []):
                if masks[0][word] & bit and i not in near:
                    near.append(i)
                if masks[1][word] & bit and i not in far:
                    far.append(i)
    near += glob
    far += glob
    views += struct.pack('<2f', cam[0], cam[1])
    views += struct.pack('<136I', *(masks[0] + masks[1]))
    views += struct.pack('<I', len(near)) + struct.pack('<%dI' % len(near), *near)
    views += struct.pack('<I', len(far)) + struct.pack('<%dI' % len(far), *far)
save('views.bin', bytes(views))
)PY";

class PropsToolTest : public MapFixture {
protected:
    // One Python run serves the whole suite; the tests only read its output files. It is null
    // before the suite starts and after it ends.
    static inline ToolRun* s_run = nullptr;
    static void SetUpTestSuite()
    {
        // The files have to be described before ShapesLiteral is called, so that the tool works
        // from the same shapes as the C++ side. SHAPES goes in front of the script because
        // P.client uses it as soon as the first chunk is built.
        propfake::Reset();
        DescribeFiles();
        std::string script = kScript;
        script = "SHAPES = " + ShapesLiteral() + "\n" + script;
        s_run = new ToolRun(script);
        // The descriptions above served only the tool run; SetUp gives each test its own, so a
        // test may change them without affecting the next.
        propfake::Reset();
    }
    static void TearDownTestSuite()
    {
        delete s_run;
        s_run = nullptr;
    }
    void SetUp() override
    {
        MapFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use s_run
        // without checking it again.
        ASSERT_TRUE(s_run && s_run->ok()) << "python3 with numpy and Tools/PropsChunk.py";
        DescribeFiles();
    }
    // Returns an empty buffer when the unpacking fails. Since even a chunk without props unpacks
    // to a header, callers tell failure from success by emptiness alone. A caller that doesn't
    // care about progress gets a throwaway object.
    static Bytes Bloat(const Bytes& stored, MsProgress* progress = nullptr)
    {
        TArray<uint8_t> out;
        MsProgress local;
        if (!PrBloat(uint32_t(stored.size()), stored.data(), kNames, progress ? progress : &local, &out))
            return {};
        return Bytes(out.Data(), out.Data() + out.count);
    }
};

} // namespace

// Unpacking equals the tool's client form, and the result imports again.
TEST_F(PropsToolTest, BloatEqualsToolClientForm)
{
    // "small" and "map" are stored as version 18 with texture records, "empty" as version 17
    // without them, so both stored versions are covered.
    for (const char* name : {"small", "empty", "map"}) {
        SCOPED_TRACE(name);
        // Cleared for each chunk, so that the counts checked below belong to this one unpacking.
        propfake::g_streamOpens.clear();
        const Bytes bloated = Bloat(s_run->File(std::string(name) + "_stored.bin"));
        const Bytes expected = s_run->File(std::string(name) + "_client.bin");
        ASSERT_FALSE(bloated.empty());
        // Byte 4 is the version, right after the four-byte magic.
        EXPECT_EQ(bloated[4], 17u);   // also from version 18
        EXPECT_EQ(bloated, expected);
        // Several props share a model file: in the small chunk three use a.mdl and two use b.mdl.
        // A count above 1 would mean the file was read again for each prop.
        for (const auto& [file, opens] : propfake::g_streamOpens)
            EXPECT_EQ(opens, 1u) << std::string(file.begin(), file.end());
        Props* p = Import(bloated, 1);
        ASSERT_NE(p, nullptr);
        // The kept collision data are the tool's sub-chunks 1-3.
        const auto subs = SubChunks(expected);
        // The vertices come back as raw bytes, so count is a byte count here and the data can be
        // compared directly with the sub-chunk. The array has to be freed by hand below.
        Array vertices;
        ArrayInit(&vertices);
        TArray<Vec2> points;
        PrExportCollisionData(p, &vertices, &points);
        uint32_t owners = 0;
        const uint16_t* owner = PrGetCollisionData(p, &owners);
        // Each sub-chunk begins with a four-byte element count, which the exported data don't
        // have; the + 4 skips it.
        EXPECT_EQ(Bytes(subs.at(1).begin() + 4, subs.at(1).end()),
                  Bytes(static_cast<uint8_t*>(vertices.data), static_cast<uint8_t*>(vertices.data) + vertices.count));
        // Owners are 16-bit values, hence two bytes for each one counted.
        EXPECT_EQ(Bytes(subs.at(2).begin() + 4, subs.at(2).end()),
                  Bytes(reinterpret_cast<const uint8_t*>(owner), reinterpret_cast<const uint8_t*>(owner) + 2 * owners));
        // For the points only the size is compared, not the values; those are covered by the byte
        // comparison of the whole chunk above.
        EXPECT_EQ(subs.at(3).size() - 4, points.count * sizeof(Vec2));
        ArrayFree(&vertices);
        // Without the keep flag nothing is retained.
        Props* q = Import(bloated, 0);
        ASSERT_NE(q, nullptr);
        // For the small chunk owners still holds the non-zero count of the first import, so the 0
        // expected below has to be written by this call.
        PrGetCollisionData(q, &owners);
        EXPECT_EQ(owners, 0u);
        EXPECT_TRUE(q->vertices.empty() && q->points.empty());
    }
}

// The focused chunk's unpacked values, checked directly.
TEST_F(PropsToolTest, BloatUnpacksScaleVectorsPointsAndOutlines)
{
    const Bytes out = Bloat(s_run->File("small_stored.bin"));
    ASSERT_FALSE(out.empty());
    // Skips the five header bytes and the five bytes that open sub-chunk 0; the record count comes
    // next.
    Cursor c{out, 5 + 5};
    ASSERT_EQ(c.Get<uint16_t>(), 6u);
    // Reads one client record and leaves the cursor at the next. Records vary in length with their
    // outline, so even unwanted fields have to be read, and the records must be taken in order.
    // Points are appended, so the caller clears pts between calls.
    auto record = [&](float* scale, float* radius, uint8_t* flags, std::vector<float>* pts) {
        c.Get<uint16_t>();
        // Position, up vector and forward vector, three floats each.
        for (int i = 0; i < 9; ++i) c.Get<float>();
        *scale = c.Get<float>();
        *radius = c.Get<float>();
        *flags = c.Get<uint8_t>();
        // The count is in points, and each point is two floats.
        const uint8_t n = c.Get<uint8_t>();
        for (int i = 0; i < 2 * n; ++i) pts->push_back(c.Get<float>());
    };
    float scale, radius;
    uint8_t flags;
    std::vector<float> pts;
    record(&scale, &radius, &flags, &pts);
    // Scale byte 0 unpacks to 1/128, not to zero.
    EXPECT_EQ(scale, 0.0078125f);
    EXPECT_EQ(radius, 0.0078125f * 40.0f);   // the first kind-0 record
    // Stored outline points are offsets from the prop's position, and the scale doesn't touch
    // them: (1000.5, 2000.25) plus (1, 2) gives (1001.5, 2002.25), although this prop's scale is
    // only 0.0078125.
    EXPECT_EQ(pts, (std::vector<float>{1001.5f, 2002.25f, 997.5f, 1996.25f, 1100.5f, 1900.25f}));
    pts.clear();
    record(&scale, &radius, &flags, &pts);
    EXPECT_NEAR(scale, 1.9922180f, 1e-7f);
    EXPECT_EQ(radius, scale * 6.0f);   // the last record
    EXPECT_EQ(flags, 1u);
    pts.clear();
    record(&scale, &radius, &flags, &pts);
    // Zero stands for "not known": the import then places the prop with a default radius until its
    // model supplies one.
    EXPECT_EQ(radius, 0.0f);   // no collision stream
    // Sub-chunk 1 holds the outline points first, the last with 0x02; prop 1
    // (no collision) adds its outline only.
    const auto subs = SubChunks(out);
    Cursor v{subs.at(1)};
    const uint32_t m = v.Get<uint32_t>();
    ASSERT_GE(m, 4u);
    std::vector<std::pair<uint32_t, uint32_t>> head;   // (id, flags) of the first four
    // A vertex is 24 bytes: three floats, the id, the flags and one more word. All six have to be
    // read to reach the next vertex.
    for (int i = 0; i < 4; ++i) {
        v.Get<float>();
        v.Get<float>();
        v.Get<float>();
        const uint32_t id = v.Get<uint32_t>(), fl = v.Get<uint32_t>();
        v.Get<uint32_t>();
        head.emplace_back(id, fl);
    }
    // Prop 0 has three outline points, so the third closes the polyline with flag 2. The fourth
    // vertex has flag 0, so it can't be prop 1's outline: that is a single point, which would be
    // its own last one.
    EXPECT_EQ(head, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 0}, {0, 2}, {0, 0}}));
}

TEST_F(PropsToolTest, AngleVectorsMatchNumpy)
{
    const Bytes out = Bloat(s_run->File("angles_stored.bin"));
    const Bytes expect = s_run->File("angles_expect.bin");
    // 256 triples, six values each, eight bytes per double.
    ASSERT_EQ(expect.size(), 256u * 6 * 8);
    ASSERT_FALSE(out.empty());
    // The cursor starts past the header, the opening of sub-chunk 0 and the two-byte record count.
    Cursor c{out, 5 + 5 + 2};
    for (int i = 0; i < 256; ++i) {
        c.Get<uint16_t>();
        for (int k = 0; k < 3; ++k) c.Get<float>();
        // The client record stores up before forward, while the numpy file holds forward before
        // up; the indices into e below allow for that.
        float up[3], fwd[3];
        for (float& v : up) v = c.Get<float>();
        for (float& v : fwd) v = c.Get<float>();
        // Skips scale, radius, and the flag and point count bytes. This fixed step works only
        // because the props in this chunk have no outline points.
        c.at += 4 + 4 + 2;
        double e[6];
        // The 48 is six doubles for each triple. For angles (0, 0, 0) they are forward (0, 1, 0)
        // and up (0, 0, -1).
        std::memcpy(e, expect.data() + 48 * i, 48);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(fwd[k], e[k], 1e-6) << i;
            EXPECT_NEAR(up[k], e[3 + k], 1e-6) << i;
        }
        // Both vectors must have length 1 and stand at right angles. This is checked on the
        // unpacked floats themselves, so it doesn't depend on the numpy file.
        const double lf = fwd[0] * fwd[0] + fwd[1] * fwd[1] + fwd[2] * fwd[2];
        const double lu = up[0] * up[0] + up[1] * up[1] + up[2] * up[2];
        const double dot = fwd[0] * up[0] + fwd[1] * up[1] + fwd[2] * up[2];
        EXPECT_NEAR(lf, 1.0, 1e-5) << i;
        EXPECT_NEAR(lu, 1.0, 1e-5) << i;
        EXPECT_NEAR(dot, 0.0, 1e-5) << i;
    }
}

// The collision build's own rules, on one prop per case.
TEST_F(PropsToolTest, CollisionRules)
{
    // Builds a stored version 17 chunk by hand: the header, sub-chunk 0 with a single 20-byte
    // record without outline points, an empty sub-chunk 4 and the closing byte. Stored sub-chunks
    // carry no size field, unlike the client form.
    auto one = [&](uint16_t model, uint8_t flags) {
        Bytes b;
        Put<uint32_t>(&b, PROPS_MAGIC);
        Put<uint8_t>(&b, 17);
        Put<uint8_t>(&b, 0);
        Put<uint16_t>(&b, 1);
        Put<uint16_t>(&b, model);
        for (float v : {5000.0f, 5000.0f, 0.0f}) Put(&b, v);
        for (uint8_t v : {uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(128), flags, uint8_t(0)}) Put(&b, v);   // forward (0, 1, 0), scale 1.0
        Put<uint8_t>(&b, 4);
        Put<uint16_t>(&b, 0);
        Put<uint8_t>(&b, 255);
        return b;
    };
    // The leading counts of client sub-chunks 1, 2 and 3.
    struct Summary {
        uint32_t vertices, owners, points;
    };
    auto summary = [&](const Bytes& out) {
        const auto subs = SubChunks(out);
        Cursor a{subs.at(1)}, b{subs.at(2)}, c{subs.at(3)};
        return Summary{a.Get<uint32_t>(), b.Get<uint32_t>(), c.Get<uint32_t>()};
    };
    // a.mdl: 11 entries, 1 merged away, 1 collapsed: 9 vertices; types up
    // to 3; one linked ordinary vertex (plus the typed 3 with a link).
    const Summary a = summary(Bloat(one(0, 0)));
    EXPECT_EQ(a.vertices, 9u);
    // The owner table covers ids 0 to 3. A model whose entries all have id 0 gets no table at all,
    // as the b.mdl case below shows.
    EXPECT_EQ(a.owners, 4u);
    EXPECT_EQ(a.points, 2u);
    // The same model as above, so only flag 0x01 can account for the empty result.
    const Summary none = summary(Bloat(one(0, 0x01)));   // no collision: nothing
    EXPECT_EQ(none.vertices, 0u);
    EXPECT_EQ(none.owners, 0u);
    const Summary b = summary(Bloat(one(1, 0)));   // untyped: no owners; (0, 0.5) merged
    EXPECT_EQ(b.vertices, 2u);
    EXPECT_EQ(b.owners, 0u);
    // Progress: start + (end - start) x i / N after each prop.
    static std::vector<float> values;
    values.clear();
    MsProgress progress;
    progress.start = 0.2f;
    progress.end = 0.6f;
    progress.current = 0.2f;
    progress.callback = [](uint32_t, uint32_t, float v) { values.push_back(v); };
    ASSERT_FALSE(Bloat(s_run->File("small_stored.bin"), &progress).empty());
    // One call for each of the six props, none before the first. The third reports 0.2 + 0.4 * 3 /
    // 6 = 0.4 and the last reaches the end value 0.6.
    ASSERT_EQ(values.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(values[i], 0.2f + 0.4f * float(i + 1) / 6.0f, 1e-6f) << i;
}

// A model file the archive lacks fails the unpacking with one line.
TEST_F(PropsToolTest, MissingArchiveModelFailsTheBloat)
{
    // A name made from a file id, so that the lookup goes to the archive and not to the files
    // described in the fake.
    char16_t encoded[16] = {};
    FileIdName(0x1234, encoded);
    std::u16string names(encoded);
    // The list consists of zero-terminated names and ends with an empty one, so two zeros follow
    // the only name.
    names.push_back(0);
    names.push_back(0);
    Bytes stored = s_run->File("small_stored.bin");
    // Every record names file 0 of this one-name list.
    Cursor c{stored, 5 + 1 + 2};
    for (int i = 0; i < 6; ++i) {
        stored[c.at] = 0;
        stored[c.at + 1] = 0;
        // The point count is the last byte of the fixed 20-byte part, and each point takes two
        // 16-bit values. The first record has 3 points, so it is 20 + 12 = 32 bytes long and the
        // next one starts at offset 40.
        const uint8_t n = stored[c.at + 19];
        c.at += 20 + 4 * n;
    }
    // An empty archive as the default one.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kv-props-" + std::to_string(std::random_device()()) + ".arc");
    // The random number in the name keeps test processes that run side by side off each other's
    // file.
    uint32_t error = 0;
    const HArchive archive = ArchiveOpen(path.u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    {
        // The checks in this block are EXPECTs, so that a failure still reaches the cleanup below
        // and the default archive doesn't leak into later tests.
        LogCatch log;
        TArray<uint8_t> out;
        MsProgress progress;
        EXPECT_FALSE(PrBloat(uint32_t(stored.size()), stored.data(), names.c_str(), &progress, &out));
        EXPECT_EQ(out.count, 0u);
        // All six records name the absent file, yet a single line is logged.
        EXPECT_EQ(log.Count("Prop FileExists: 00001234"), 1u);
    }
    // Unset before the handle is closed, so that the default never refers to a closed archive; the
    // file is removed once nothing holds it open.
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    std::filesystem::remove(path);
}

// The 40-prop map: unpacked, imported with its collision data, and viewed
// from three cameras whose lists equal the Python model's.
TEST_F(PropsToolTest, MapViewListsMatchTheWindowModel)
{
    const Bytes bloated = Bloat(s_run->File("map_stored.bin"));
    ASSERT_EQ(bloated, s_run->File("map_client.bin"));
    Props* p = Import(bloated, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(PrGetCount(p), 40u);
    const Bytes views = s_run->File("views.bin");
    // The views are read strictly in the order the script packs them: camera x and y, two grids of
    // 68 words, then the near and far lists, each behind its count.
    Cursor c{views};
    for (int cam = 0; cam < 3; ++cam) {
        SCOPED_TRACE(cam);
        const float x = c.Get<float>(), y = c.Get<float>();
        for (int set = 0; set < 2; ++set)
            for (uint32_t& w : propfake::g_grids[set]) w = c.Get<uint32_t>();
        // The count sizes the vector first, and the loop then fills it from the words that follow.
        std::vector<int32_t> nearList(c.Get<uint32_t>());
        for (int32_t& i : nearList) i = int32_t(c.Get<uint32_t>());
        std::vector<int32_t> farList(c.Get<uint32_t>());
        for (int32_t& i : farList) i = int32_t(c.Get<uint32_t>());
        // Only x and y come from the script, as its model has no height. Its reach is a fixed 14
        // cells and takes no account of the 30000 passed here.
        PrPrepareView(p, Vec3{x, y, -500}, Vec3{x, y + 100, -400}, 30000);
        std::vector<int32_t> gotNear, gotFar;
        for (const Prop* q : p->nearList) gotNear.push_back(q->index);
        for (const Prop* q : p->farList) gotFar.push_back(q->index);
        // The order counts too, not just the members: cells row by row, then the global props.
        EXPECT_EQ(gotNear, nearList);
        EXPECT_EQ(gotFar, farList);
        // Guards against an empty comparison: with just the two global props listed, the cell and
        // mask arithmetic would go untested.
        EXPECT_GT(nearList.size(), 2u);   // more than the global props
    }
    // A near pass makes the listed props' models.
    TArray<HGrModel> list;
    // Done once, after the last camera. A near pass inside the loop would also make models for the
    // earlier cameras' props, and the count would no longer equal the current near list.
    PrUpdateView(p, 0, 0.1f, 1, &list, nullptr);
    EXPECT_EQ(propfake::g_models.size(), p->nearList.size());
}

// Mutated tool chunks never crash, leak or pass unnoticed garbage.
TEST_F(PropsToolTest, MutatedChunksFailCleanly)
{
    // The seed is fixed, so a failing round comes out the same on every run.
    std::mt19937 rng(218);
    const Bytes sources[2] = {s_run->File("small_stored.bin"), s_run->File("small_client.bin")};
    // Even rounds unpack a mutated stored chunk, odd rounds import a mutated client chunk
    // directly.
    for (int round = 0; round < 600; ++round) {
        const int kind = round % 2;
        Bytes b = sources[kind];
        const int edits = 1 + int(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            // About one edit in four cuts the chunk to a random length, possibly zero; the others
            // overwrite one byte. The + 1 and the empty check keep both remainders from dividing
            // by zero once an earlier edit has emptied the chunk.
            if (rng() % 4 == 0)
                b.resize(rng() % (b.size() + 1));
            else if (!b.empty())
                b[rng() % b.size()] = uint8_t(rng());
        }
        if (kind == 0) {
            TArray<uint8_t> out;
            MsProgress progress;
            // Declared before the unpacking, so it also catches what the import below logs.
            LogCatch log;
            if (PrBloat(uint32_t(b.size()), b.data(), kNames, &progress, &out)) {
                // The unpacking copies key and texture records unchanged:
                // what it wrote imports unless one of them names no prop.
                Props* p = PrImport(&map, out.count, out.Data(), kNames, 1);
                // A refused import is accepted only with exactly one log line to explain it.
                if (!p) {
                    EXPECT_EQ(log.Count("names prop"), 1u) << round;
                }
                PrDestroy(p);
            } else {
                // A failed unpacking must not leave partial output behind.
                EXPECT_EQ(out.count, 0u) << round;
            }
        } else {
            // Nothing is expected of the result, since an edit may well leave a valid chunk. What
            // counts is that the import returns and that whatever it built can be destroyed.
            PrDestroy(PrImport(&map, uint32_t(b.size()), b.data(), kNames, 1));
        }
    }
}
