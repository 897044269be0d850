// The props over the recording model fake: import failures, the key and
// texture tables, lazy model creation, display modes, the view pass with its
// staggered rates and fading, and the intersection queries.
#include <cmath>

#include "Engine/Map/MapParts.h"
#include "Engine/Map/Tests/Props/PropsKit.h"

using namespace propkit;
using propfake::Calls;
using propfake::Made;

namespace {

class PropsTest : public MapFixture {};

Client OneProp(uint8_t flags = 0)
{
    Client c;
    c.recs.resize(1);
    c.recs[0].flags = flags;
    return c;
}

// The near pass with the given frame; returns the draw list.
std::vector<HGrModel> NearPass(Props* props, float dt, uint32_t frame, TArray<HGrModel>* reflection = nullptr)
{
    TArray<HGrModel> list;
    PrUpdateView(props, 0, dt, frame, &list, reflection);
    return std::vector<HGrModel>(list.Data(), list.Data() + list.count);
}

std::vector<int32_t> Indices(const std::vector<Prop*>& list)
{
    std::vector<int32_t> out;
    for (const Prop* p : list) out.push_back(p->index);
    return out;
}

} // namespace

// Every malformed chunk fails with null; ASan and LeakSanitizer check that
// the half-built object is freed.
TEST_F(PropsTest, ImportRefusesMalformedChunks)
{
    struct Case {
        const char* name;
        Bytes chunk;
        bool ok;
    };
    Client empty;
    Client two = OneProp();
    two.recs.push_back(two.recs[0]);
    two.recs[1].points = {{1, 2}, {3, 4}};
    two.keys = {{7, 1}};
    two.withTextures = true;
    two.textures = {{0, 3}, {1, 99}};
    std::vector<Case> cases = {{"empty", empty.Build(), true}, {"two props", two.Build(), true}};
    {
        Bytes b = empty.Build();
        b.resize(5 + 5 + 2);   // only sub-chunk 0
        cases.push_back({"N=0 without sub-chunks 1-4", b, false});
    }
    {
        Bytes b = two.Build();
        b[5 + 1] = 2 + 48 + 20;   // the body stops inside the second record
        cases.push_back({"truncated record", b, false});
    }
    {
        Client c = two;
        c.magic ^= 1;
        cases.push_back({"wrong magic", c.Build(), false});
    }
    {
        Client c = two;
        c.version = 19;
        cases.push_back({"version 19", c.Build(), false});
    }
    {
        Client c = two;
        c.version = 18;
        cases.push_back({"version 18", c.Build(), true});
    }
    {
        Client c = two;
        c.textureFlag = 1;
        cases.push_back({"non-zero byte after sub-chunk 6", c.Build(), false});
    }
    {
        Client c = two;
        c.end = false;
        cases.push_back({"missing end", c.Build(), false});
    }
    {
        Client c = two;
        c.keys = {{7, 2}};
        cases.push_back({"key naming no prop", c.Build(), false});
    }
    {
        Client c = two;
        c.recs[1].model = 4;   // the list holds four names
        cases.push_back({"bad name index", c.Build(), false});
    }
    {
        Bytes b = two.Build();
        b.resize(b.size() - 3);
        cases.push_back({"truncated end", b, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Props* p = PrImport(&map, uint32_t(c.chunk.size()), c.chunk.data(), kNames, 1);
        EXPECT_EQ(p != nullptr, c.ok);
        PrDestroy(p);
    }
}

TEST_F(PropsTest, ImportReadsRecordsKeysAndTextureNames)
{
    Client c;
    c.recs.resize(3);
    c.recs[0].flags = 0x04;
    c.recs[1].points = {{5, 6}, {7, 8}};
    c.recs[2].model = 2;
    c.keys = {{7, 0}, {4464, 1}, {9, 2}};
    c.withTextures = true;
    c.textures = {{1, 3}, {2, 50}};
    Props* p = Import(c.Build());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PrGetCount(p), 3u);
    EXPECT_EQ(PrFindByKey(p, 7), 0);
    EXPECT_EQ(PrFindByKey(p, 4464), 1);
    EXPECT_EQ(PrFindByKey(p, 70000), -1);   // 70000 & 0xFFFF is 4464: stored keys are 16-bit
    EXPECT_EQ(PrFindByKey(p, 8), -1);
    EXPECT_EQ(PrGetProp(p, 0)->flags, 0x04u);   // a silent key sets no 0x10
    EXPECT_EQ(PrGetProp(p, 1)->flags, 0x10u);
    EXPECT_EQ(PrGetProp(p, 1)->outlineCount, 2u);
    EXPECT_EQ(p->outline[PrGetProp(p, 1)->outlineFirst + 1].y, 8.0f);
    EXPECT_EQ(std::u16string(PrGetProp(p, 1)->texture), u"tex.dds");
    EXPECT_EQ(PrGetProp(p, 2)->texture, nullptr);   // a name index past the list
    EXPECT_EQ(PrGetProp(p, 2)->file->name, u"c.mdl");
    TArray<PropExport> exported;
    PrExportProps(p, &exported);
    ASSERT_EQ(exported.count, 3u);
    EXPECT_EQ(std::u16string(exported[2].modelFile), u"c.mdl");
    EXPECT_EQ(exported[1].key, 4464);
    EXPECT_EQ(exported[0].forward[1], 1.0f);
}

TEST_F(PropsTest, AdjustmentsAndCallbacksShareEntries)
{
    Client c;
    c.recs.resize(2);
    Props* p = Import(c.Build());
    ASSERT_NE(p, nullptr);
    const float a[5] = {0.5f, 0.0f, 1.0f, 2.0f, 3.0f};
    const float b[5] = {0.5f, -0.0f, 1.0f, 2.0f, 3.0f};
    PrSetTextureAdjust(p, 0, a);
    PrSetTextureAdjust(p, 1, b);
    EXPECT_EQ(p->adjusts.size(), 2u);   // "none" and the one shared entry
    EXPECT_EQ(PrGetProp(p, 0)->adjust, 1u);
    EXPECT_EQ(PrGetProp(p, 1)->adjust, 1u);
    const float d[5] = {0.5f, 0.0f, 1.0f, 2.0f, 4.0f};
    PrSetTextureAdjust(p, 1, d);
    EXPECT_EQ(PrGetProp(p, 1)->adjust, 2u);

    static int calls = 0;
    auto cb = [](HGrTexture, uint32_t key, uint32_t composite) { calls += int(key * 10 + composite); };
    PrSetTextureCallback(p, 0, 5, cb);
    PrSetTextureCallback(p, 1, 5, cb);
    EXPECT_EQ(p->callbacks.size(), 2u);
    PrSetTextureCallback(p, 1, 0, cb);
    EXPECT_EQ(PrGetProp(p, 1)->callback, 0u);   // caller key 0 selects none
    EXPECT_EQ(p->callbacks.size(), 2u);

    // Made later, prop 0 is painted by its callback (blit 2: composite),
    // prop 1 adjusted with its values; both restored first.
    propfake::SetAllGrids(~0u, 0);
    PrPrepareView(p, Vec3{1000, 1000, -100}, Vec3{1000, 1100, -100}, 20000);
    NearPass(p, 0.1f, 1);
    ASSERT_EQ(propfake::g_models.size(), 2u);
    EXPECT_EQ(calls, 51);
    EXPECT_NE(Calls(Made(0)).find("restore 2;"), std::string::npos);
    EXPECT_NE(Calls(Made(1)).find("restore 2;"), std::string::npos);
    auto* tex = static_cast<propfake::Texture*>(HandleGet(Made(1)->blit[2], 0));
    ASSERT_EQ(tex->adjusts.size(), 1u);
    EXPECT_EQ(tex->adjusts[0][4], 4.0f);
    // Once the model exists a change applies at once: the same entry again
    // changes nothing, a new one repaints.
    PrSetTextureAdjust(p, 1, d);
    EXPECT_EQ(tex->adjusts.size(), 1u);
    PrSetTextureAdjust(p, 1, a);
    EXPECT_EQ(tex->adjusts.size(), 2u);
}

// What a model gets at creation, by prop flags; calls made before it exists
// apply then.
TEST_F(PropsTest, ModelCreationFollowsFlags)
{
    struct Case {
        uint8_t flags;
        const char* expect;   // in the call log
        uint32_t createFlags;
        int texture;          // the creation texture slot filled, -1 none
    };
    const Case cases[] = {
        {0x00, "", 0, -1},
        {0x02, "draw inf;", 0, -1},
        {0x10, "draw inf;", 0, -1},
        {0x08, "", 0x40, -1},
        {0x20, "", 0, 4},
        {0x40, "", 0, 5},
    };
    HGrTexture cube = HandleCreate(new propfake::Texture, u"HGrTexture", 0, nullptr, nullptr);
    HGrTexture target = HandleCreate(new propfake::Texture, u"HGrTexture", 0, nullptr, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.flags));
        propfake::Reset();
        propfake::g_cube = cube;
        propfake::g_target3 = target;
        propfake::SetAllGrids(~0u, 0);
        Client c = OneProp(k.flags);
        c.recs[0].scale = 2.0f;
        Props* p = Import(c.Build());
        ASSERT_NE(p, nullptr);
        PrSetSequence(p, 0, 12, 3);
        PrPrepareView(p, Vec3{1000, 1000, -100}, Vec3{1000, 1100, -100}, 20000);
        NearPass(p, 0.1f, 1);
        ASSERT_EQ(propfake::g_models.size(), 1u);
        propfake::Model* m = Made(0);
        EXPECT_EQ(m->createFlags, k.createFlags);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(m->textures[slot] != nullptr, slot == k.texture) << slot;
        const std::string calls = Calls(m);
        EXPECT_EQ(calls.rfind("seq 12 3;", 0), 0u) << calls;
        if (*k.expect)
            EXPECT_NE(calls.find(k.expect), std::string::npos) << calls;
        else
            EXPECT_EQ(calls.find("draw"), std::string::npos) << calls;
        EXPECT_NE(calls.find("pos 1000 1000 0 fwd 0 1 0 up 0 0 -1;scale 2;"), std::string::npos) << calls;
        EXPECT_NE(calls.find("layer 3;"), std::string::npos);
        PrDestroy(p);
        owned.clear();
    }
    // A new target 3 is bound to the reflective props that have a model.
    propfake::Reset();
    propfake::g_target3 = target;
    propfake::SetAllGrids(~0u, 0);
    Client c = OneProp(0x40);
    c.recs.push_back(c.recs[0]);
    c.recs[1].flags = 0;
    Props* p = Import(c.Build());
    PrPrepareView(p, Vec3{1000, 1000, -100}, Vec3{1000, 1100, -100}, 20000);
    NearPass(p, 0.1f, 1);
    propfake::g_target3 = cube;
    NearPass(p, 0.1f, 2);
    EXPECT_NE(Calls(Made(0)).find("texture 5 target3;"), std::string::npos);   // the new target
    EXPECT_EQ(Calls(Made(1)).find("texture 5"), std::string::npos);
    propfake::g_target3 = nullptr;
    HandleClose(cube);
    HandleClose(target);
}

// Radius 0.0 places with 200 until the model gives the file's radius.
TEST_F(PropsTest, ZeroRadiusPlacesWithDefaultThenModelRadius)
{
    Client c = OneProp();
    c.recs[0].pos[0] = 1536 * 5 + 768;   // the middle of cell (5, 14)
    c.recs[0].pos[1] = 30720 - 1536 * 14 - 768;
    c.recs[0].radius = 0.0f;
    c.recs[0].scale = 2.0f;
    propfake::g_files[u"a.mdl"].radius = 500.0f;   // x 2 reaches the neighbouring cells
    Props* p = Import(c.Build());
    ASSERT_NE(p, nullptr);
    const uint8_t* r = PrGetProp(p, 0)->entry.range;
    EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{5, 14, 6, 15}));
    propfake::SetAllGrids(~0u, 0);
    PrPrepareView(p, Vec3{8000, 8000, -100}, Vec3{8000, 8100, -100}, 20000);
    NearPass(p, 0.1f, 1);
    EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{4, 13, 7, 16}));
}

TEST_F(PropsTest, DisplayModesSetTheirCodes)
{
    Client c;
    for (uint8_t f : {0x00, 0x01, 0x80, 0x81}) {
        Rec r;
        r.flags = f;
        c.recs.push_back(r);
    }
    Props* p = Import(c.Build());
    propfake::SetAllGrids(~0u, 0);
    PrPrepareView(p, Vec3{1000, 1000, -100}, Vec3{1000, 1100, -100}, 20000);
    NearPass(p, 0.1f, 1);
    ASSERT_EQ(propfake::g_models.size(), 4u);
    // Codes per mode for flags 0, 0x01, 0x80, 0x81.
    const uint32_t codes[7][4] = {{2, 0, 2, 0}, {1, 1, 0, 0}, {3, 0, 0, 0}, {9, 9, 9, 9},
                                  {10, 10, 10, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (uint32_t mode = 0; mode < 7; ++mode) {
        for (size_t i = 0; i < 4; ++i) Made(i)->calls.clear();
        PrSetDisplayMode(p, mode);
        for (size_t i = 0; i < 4; ++i) {
            const std::string calls = Calls(Made(i));
            std::string expect = mode == 5 ? "texmode 2;display 0;" : "display " + std::to_string(codes[mode][i]) + ";";
            if (mode == 6)
                expect = "texmode 0;" + expect;   // leaving mode 5
            EXPECT_EQ(calls, expect) << "mode " << mode << " prop " << i;
        }
    }
}

// Lists, rates, repeated passes and the reflection list.
TEST_F(PropsTest, ViewPassListsAnimatesAndStaggers)
{
    Client c;
    for (int i = 0; i < 9; ++i) {
        Rec r;
        r.pos[0] = 1536.0f * 3;   // on a cell corner: in four cells
        r.pos[1] = 30720.0f - 1536.0f * 3;
        r.flags = i == 2 ? 0x40 : 0;
        c.recs.push_back(r);
    }
    c.recs[8].flags = 0x02;   // global
    c.recs[8].pos[0] = 25000;
    propfake::g_files[u"a.mdl"].grModels = 2;
    Props* p = Import(c.Build());
    propfake::SetAllGrids(~0u, ~0u);
    PrPrepareView(p, Vec3{4600, 26000, -100}, Vec3{4600, 26100, -100}, 20000);
    EXPECT_EQ(Indices(p->nearList), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Indices(p->farList), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    TArray<HGrModel> reflection;
    const std::vector<HGrModel> drawn = NearPass(p, 0.5f, 10, &reflection);
    EXPECT_EQ(drawn.size(), 18u);
    ASSERT_EQ(reflection.count, 2u);
    EXPECT_EQ(reflection[0], Made(2)->gr[0]);
    // Rates from frame 10 mod 7 = 3, cycling.
    const float rates[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};
    for (size_t i = 0; i < 9; ++i) {
        ASSERT_EQ(Made(i)->animations.size(), 1u);
        EXPECT_FLOAT_EQ(Made(i)->animations[0].first, 0.5f * rates[(3 + i) % 7]) << i;
        EXPECT_EQ(Made(i)->animations[0].second, 0u);
    }
    // The same frame again advances by 0; the far pass too.
    NearPass(p, 0.5f, 10);
    TArray<HGrModel> far;
    PrUpdateView(p, 1, 0.5f, 10, &far, nullptr);
    EXPECT_EQ(far.count, 18u);
    for (size_t i = 0; i < 9; ++i) {
        ASSERT_EQ(Made(i)->animations.size(), 3u);
        EXPECT_EQ(Made(i)->animations[1].first, 0.0f);
        EXPECT_EQ(Made(i)->animations[2], (std::pair<float, uint32_t>{0.0f, 2u}));
    }
    // Only the second grid: the props are in the far list only.
    propfake::SetAllGrids(0, ~0u);
    PrPrepareView(p, Vec3{4600, 26000, -100}, Vec3{4600, 26100, -100}, 20000);
    EXPECT_EQ(Indices(p->nearList), (std::vector<int32_t>{8}));
    EXPECT_EQ(Indices(p->farList).size(), 9u);
}

// Fading: the prop blocks the view (top above 36, circle met, ray hit).
TEST_F(PropsTest, OccludingPropFadesAndReturns)
{
    Client c = OneProp();
    c.recs[0].pos[0] = 1000;
    c.recs[0].pos[1] = 1500;
    propfake::File& f = propfake::g_files[u"a.mdl"];
    f.radius = 100;
    f.top = 80;
    f.rayHit = 300;
    Props* p = Import(c.Build());
    propfake::SetAllGrids(~0u, 0);
    const Vec3 camera{1000, 1000, -100}, target{1000, 2000, -100};
    uint32_t frame = 0;
    auto step = [&](float dt) {
        PrPrepareView(p, camera, target, 20000);
        NearPass(p, dt, ++frame);
    };
    const Prop* prop = PrGetProp(p, 0);
    // 1.5 s of hold in 0.25 s frames, then 2 per second to 0.2.
    for (int i = 0; i < 6; ++i) step(0.25f);
    EXPECT_EQ(prop->opacity, 1.0f);
    EXPECT_EQ(prop->hold, 0.0f);
    step(0.25f);
    EXPECT_FLOAT_EQ(prop->opacity, 0.5f);
    step(0.25f);
    EXPECT_FLOAT_EQ(prop->opacity, 0.2f);
    step(0.25f);
    EXPECT_FLOAT_EQ(prop->opacity, 0.2f);
    EXPECT_EQ(Made(0)->opacities, (std::vector<uint32_t>{128, 51}));
    // Clear: the hold climbs 0 -> 0.5 in 0.5 s, then 0.2 -> 1.0 in 0.2 s.
    f.rayHit = INFINITY;
    Made(0)->opacities.clear();
    static_cast<propfake::GrModel*>(HandleGet(Made(0)->gr[0], 0))->hit = INFINITY;
    for (int i = 0; i < 5; ++i) step(0.1f);
    EXPECT_FLOAT_EQ(prop->hold, 0.5f);
    EXPECT_FLOAT_EQ(prop->opacity, 0.2f);
    step(0.1f);
    EXPECT_FLOAT_EQ(prop->opacity, 0.6f);
    step(0.1f);
    EXPECT_EQ(prop->opacity, 1.0f);
    EXPECT_EQ(prop->hold, 1.5f);
    EXPECT_EQ(Made(0)->opacities, (std::vector<uint32_t>{153, 255}));
}

// Cases that never count as occluding.
TEST_F(PropsTest, NoFadeCases)
{
    struct Case {
        const char* name;
        float top;
        uint32_t modelFlags;
        bool fading;
        Vec3 target;
        float propX;
    };
    const Case cases[] = {
        {"top at 36", 36.0f, 0, true, {1000, 2000, -100}, 1000},
        {"never-fade model", 80.0f, 0x40, true, {1000, 2000, -100}, 1000},
        {"fading off", 80.0f, 0, false, {1000, 2000, -100}, 1000},
        {"camera at its target", 80.0f, 0, true, {1000, 1000, -100}, 1000},
        {"circle missed", 80.0f, 0, true, {1000, 2000, -100}, 1300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        propfake::Reset();
        Client c = OneProp();
        c.recs[0].pos[0] = k.propX;
        c.recs[0].pos[1] = 1500;
        propfake::File& f = propfake::g_files[u"a.mdl"];
        f.radius = 100;
        f.top = k.top;
        f.modelFlags = k.modelFlags;
        f.rayHit = 10;
        Props* p = Import(c.Build());
        PrEnableFading(p, k.fading);
        propfake::SetAllGrids(~0u, 0);
        for (uint32_t frame = 1; frame <= 10; ++frame) {
            PrPrepareView(p, Vec3{1000, 1000, -100}, k.target, 20000);
            NearPass(p, 0.5f, frame);
        }
        EXPECT_EQ(PrGetProp(p, 0)->opacity, 1.0f);
        EXPECT_TRUE(Made(0)->opacities.empty());
        PrDestroy(p);
        owned.clear();
    }
}

TEST_F(PropsTest, IntersectionQueries)
{
    Client c;
    c.recs.resize(3);
    for (int i = 0; i < 3; ++i) {
        c.recs[i].pos[0] = 1000.0f + 300.0f * i;
        c.recs[i].pos[1] = 1000.0f;
        c.recs[i].pos[2] = 0.0f;
    }
    propfake::File& f = propfake::g_files[u"a.mdl"];
    f.radius = 50;   // x scale 1
    f.top = 100;     // the top at z = -100, the bottom at 0
    f.bottom = 0;
    f.rayHit = 40;
    Props* p = Import(c.Build());
    const Vec3 east{1, 0, 0};
    // Before a model exists the bounds know no radius.
    float len = 2000;
    EXPECT_FALSE(PrIntersectModel(p, 0, Vec3{800, 1000, -50}, east, &len));
    propfake::SetAllGrids(~0u, 0);
    PrPrepareView(p, Vec3{800, 1000, -50}, Vec3{900, 1000, -50}, 20000);
    NearPass(p, 0.1f, 1);
    struct Case {
        const char* name;
        Vec3 origin, dir;
        float length;
        bool hit;
        float out;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"horizontal through", {800, 1000, -50}, east, 2000, true, 150},
        {"shorter than 0.1", {950, 1000, -50}, east, 0.05f, false, 0.05f},
        {"stops before", {800, 1000, -50}, east, 100, false, 100},
        {"starts inside", {1000, 1000, -50}, east, 10, true, 0},
        {"wholly above the top", {800, 1000, -150}, east, 2000, false, 2000},
        {"wholly below the bottom", {800, 1000, 10}, east, 2000, false, 2000},
        {"descending through the top", {900, 1000, -200}, {s, 0, s}, 400, true, 50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float l = k.length;
        EXPECT_EQ(PrIntersectBounds(p, 0, k.origin, k.dir, &l), k.hit);
        EXPECT_NEAR(l, k.out, 1e-3f);
    }
    // The model test: the listed prop's graphics models lower the length.
    len = 2000;
    EXPECT_TRUE(PrIntersectModel(p, 0, Vec3{800, 1000, -50}, east, &len));
    EXPECT_EQ(len, 40.0f);
    // A prop not listed in this pass has no model answer.
    PrPrepareView(p, Vec3{800, 1000, -50}, Vec3{900, 1000, -50}, 20000);
    propfake::SetAllGrids(0, 0);
    PrPrepareView(p, Vec3{800, 1000, -50}, Vec3{900, 1000, -50}, 20000);
    NearPass(p, 0.1f, 2);
    len = 2000;
    EXPECT_FALSE(PrIntersectModel(p, 0, Vec3{800, 1000, -50}, east, &len));
    // The map's segment loop: the last prop that passes both.
    propfake::SetAllGrids(~0u, 0);
    PrPrepareView(p, Vec3{800, 1000, -50}, Vec3{900, 1000, -50}, 20000);
    NearPass(p, 0.1f, 3);
    static_cast<propfake::GrModel*>(HandleGet(Made(0)->gr[0], 0))->hit = 900;
    static_cast<propfake::GrModel*>(HandleGet(Made(1)->gr[0], 0))->hit = 450;
    static_cast<propfake::GrModel*>(HandleGet(Made(2)->gr[0], 0))->hit = 900;
    float length = 2000;
    int32_t found = -1;
    for (uint32_t i = 0; i < PrGetCount(p); ++i) {
        float copy = length;
        if (PrIntersectBounds(p, i, Vec3{800, 1000, -50}, east, &copy) &&
            PrIntersectModel(p, i, Vec3{800, 1000, -50}, east, &length))
            found = int32_t(i);
    }
    EXPECT_EQ(found, 1);   // prop 2's bounds lie past the 450 of prop 1
    EXPECT_EQ(length, 450.0f);
    // The near query: the surface fraction of the near props.
    f.surfaceHit = 250.0f;
    uint32_t id = 9, instance = 9;
    length = 1000;
    EXPECT_TRUE(PrIntersectNear(p, Vec3{800, 1000, -50}, east, &length, &id, &instance));
    EXPECT_EQ(length, 250.0f);
    EXPECT_EQ(instance, 1u);
    f.surfaceHit = INFINITY;
    length = 1000;
    EXPECT_FALSE(PrIntersectNear(p, Vec3{800, 1000, -50}, east, &length, &id, &instance));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(instance, 0u);
    // The model queries the map forwards.
    EXPECT_EQ(PrFindByModel(p, propfake::g_models[1]), 1);
    EXPECT_EQ(PrFindByModel(p, nullptr), -1);
    HModel dup = PrGetModel(p, 2);
    EXPECT_EQ(PrFindByModel(p, dup), 2);   // another handle of the same model
    HandleClose(dup);
    float altitude = 0;
    EXPECT_TRUE(PrGetAltitude(p, 1, 0, Vec3{1300, 1000, 0}, 5, &altitude));
    EXPECT_NE(Calls(Made(1)).find("height 1 5;"), std::string::npos);
}
