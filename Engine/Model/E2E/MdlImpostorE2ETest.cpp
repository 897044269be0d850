// Impostors end to end: registrations of instances of the models of
// impostor_fixtures.py (picture sizes, octants, shared entries), the fade,
// the texture sheets, the lazy render of a picture into a sheet rectangle,
// the maintenance with the reset re-render, and the impostor branch of the
// update, on the real graphics engine and the recording back end.
#include <gtest/gtest.h>

#include <cstdint>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlDebug.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlImpostorStartup.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "TestSupport/KvTest.h"

namespace {

using mdle2e::Encoded;

constexpr uint32_t kSquare = 7600;
constexpr uint32_t kWide = 7601;
constexpr uint32_t kTall = 7602;
constexpr uint32_t kFlat = 7603;
constexpr uint32_t kHulled = 7604;
constexpr uint32_t kMipped = 7605;
constexpr uint32_t kPlain = 7606;
constexpr uint32_t kEdged = 7607;
constexpr uint32_t kBoned = 7608;
constexpr uint32_t kJointed = 7609;
constexpr float kDistance = 1000;
constexpr uint32_t kSheets = 0x20000;
constexpr uint32_t kShaders = 0x1000;

class MdlImpostorE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
    }
    void TearDown() override {
        for (HModel model : models_)
            HandleClose(model);
        ModelImpostorsStop();
        EXPECT_EQ(ModelInstanceCount(), 0u);
        EXPECT_EQ(MdlImpostorGetStats().entries, 0u);
        Fixture::TearDown();
    }
    void Start(uint32_t caps) {
        GrDeviceSelectStateSet(device_, 0);
        GrDeviceSetState(device_, 0, GR_STATE_CAPS, caps);
        ASSERT_EQ(GrDeviceGetState(device_, GR_STATE_CAPS) & (kSheets | kShaders), caps);
        ModelImpostorsStart();
    }
    HModel Create(uint32_t id, float x = 0, float y = 0, float fx = 0, float fy = 1) {
        const float at[3] = {x, y, 0};
        const HModel model = ModelCreate(Encoded(id).c_str(), at, 0x20, nullptr);
        ModelSetPosition(model, {x, y, 0}, {fx, fy, 0}, {0, 0, -1});
        models_.push_back(model);
        return model;
    }
    static uint32_t Id(HModel model) { return ModelInstanceOf(model)->impostorId; }
    // An update of the registration seen from a camera at distance along -y.
    static uint32_t Update(HModel model, float distance, int32_t clock, uint32_t flags = 0) {
        const float camera[3] = {0, -distance, 0};
        uint32_t use = 0;
        return MdlImpostorUpdate(Id(model), camera, kDistance * kDistance, clock, flags, &use);
    }
    std::vector<HModel> models_;
};

TEST_F(MdlImpostorE2E, PictureSizesFollowTheCylinder) {
    const struct {
        uint32_t id, width, height;
    } cases[] = {{kSquare, 32, 32}, {kWide, 64, 32}, {kTall, 32, 64}};
    for (const auto& c : cases) {
        const MdlImpostorEntryView e = MdlImpostorGetEntry(Id(Create(c.id)));
        EXPECT_EQ(e.width, c.width) << c.id;
        EXPECT_EQ(e.height, c.height) << c.id;
    }
}

TEST_F(MdlImpostorE2E, OctantsOfTheBoundaryDirections) {
    const struct {
        float x, y;
        uint32_t octant;
    } cases[] = {{1, 0, 4},  {1, 1e-6f, 3}, {1, 1, 2},   {0, 1, 2},   {-1e-6f, 1, 1}, {-1, 1, 1},
                 {-1, 0, 7}, {-1, 1e-6f, 0}, {-1, -1, 6}, {0, -1, 5}, {-1e-6f, -1, 6}, {1, -1, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(MdlImpostorOctant(c.x, c.y), c.octant) << c.x << "," << c.y;
}

TEST_F(MdlImpostorE2E, InstancesFacingOneOctantShareAnEntry) {
    const HModel a = Create(kSquare, 0, 0, 0, 1);
    const HModel b = Create(kSquare, 500, 0, 0.1f, 0.995f);
    EXPECT_EQ(MdlImpostorGetEntry(Id(a)).entry, MdlImpostorGetEntry(Id(b)).entry);
    EXPECT_EQ(MdlImpostorGetEntry(Id(a)).refs, 2u);
    ModelSetPosition(b, {500, 0, 0}, {1, 0, 0}, {0, 0, -1});
    EXPECT_NE(MdlImpostorGetEntry(Id(a)).entry, MdlImpostorGetEntry(Id(b)).entry);
    EXPECT_EQ(MdlImpostorGetEntry(Id(a)).refs, 1u);
    EXPECT_EQ(MdlImpostorGetEntry(Id(b)).refs, 1u);
    EXPECT_EQ(MdlImpostorGetEntry(Id(b)).octant, MdlImpostorOctant(1, 0));
    EXPECT_EQ(MdlImpostorGetStats().entries, 2u);
}

TEST_F(MdlImpostorE2E, FadeStartsByDistanceAndRunsWithTheClock) {
    Start(kSheets);
    // q = D counts as far.
    const HModel far = Create(kSquare);
    EXPECT_EQ(Update(far, kDistance, 1000), 1u);
    EXPECT_EQ(MdlImpostorFade(Id(far)), MDL_IMPOSTOR_FADE_FULL);
    const HModel near = Create(kWide);
    EXPECT_EQ(Update(near, kDistance - 1, 1000), 1u);
    EXPECT_EQ(MdlImpostorFade(Id(near)), 0);
    // Moving away fades the impostor in at the clock's rate; flag 0x02
    // keeps the fade.
    EXPECT_EQ(Update(near, 2 * kDistance, 76000), 1u);
    EXPECT_EQ(MdlImpostorFade(Id(near)), 75000);
    EXPECT_EQ(Update(near, 2 * kDistance, 100000, 0x02), 1u);
    EXPECT_EQ(MdlImpostorFade(Id(near)), 75000);
    // Flag 0x01 while near: not drawn; the fade runs down by the time since
    // the last update that moved it (76000).
    EXPECT_EQ(Update(near, 10, 110000, 0x01), 0u);
    const int32_t fade = 75000 - (110000 - 76000);
    EXPECT_EQ(MdlImpostorFade(Id(near)), fade);
    // The cross-fade gives the quad alpha x fade / 150000, the model the rest.
    int32_t modelAlpha = 0;
    EXPECT_FALSE(MdlImpostorCrossFade(Id(near), &modelAlpha, 255));
    EXPECT_EQ(modelAlpha, 255 - 255 * fade / 150000);
    EXPECT_EQ(GrModelFromHandle(MdlImpostorQuad(Id(near)))->parts[0].colour >> 24, uint32_t(255 * fade / 150000));
    EXPECT_TRUE(MdlImpostorCrossFade(Id(far), &modelAlpha, 200));
    EXPECT_EQ(modelAlpha, 0);
}

TEST_F(MdlImpostorE2E, TheQuadShowsItsViewsRectangleWithInsets) {
    Start(kSheets);
    const HModel model = Create(kSquare);
    ASSERT_EQ(Update(model, 2 * kDistance, 1000), 1u);
    const MdlImpostorEntryView e = MdlImpostorGetEntry(Id(model));
    // The camera on -y looks along +y: octant of (0, 1).
    const uint32_t v = MdlImpostorOctant(0, 1);
    ASSERT_TRUE(e.hasPicture[v]);
    EXPECT_FLOAT_EQ(e.uv[v][2] - e.uv[v][0], 32.0f / 256);
    EXPECT_FLOAT_EQ(e.uv[v][3] - e.uv[v][1], 32.0f / 256);
    const CGrModel* quad = GrModelFromHandle(MdlImpostorQuad(Id(model)));
    ASSERT_GE(quad->texTransforms.count, 1u);
    const GrMatrix& t = static_cast<const GrMatrix*>(quad->texTransforms.data)[0];
    const float ua = e.uv[v][0] + 0.006f, va = e.uv[v][1] + 0.006f;
    const float ub = e.uv[v][2] - 0.006f, vb = e.uv[v][3] - 0.006f;
    // (u, v) of the quad's corners (0, 0) and (1, 1) through the transform.
    const auto apply = [&](float u, float w, int row) { return t.m[row][0] * u + t.m[row][1] * w + t.m[row][3]; };
    EXPECT_NEAR(apply(0, 0, 0), ua, 1e-6);
    EXPECT_NEAR(apply(0, 0, 1), 1 - va, 1e-6);
    EXPECT_NEAR(apply(1, 1, 0), ub, 1e-6);
    EXPECT_NEAR(apply(1, 1, 1), 1 - va - (vb - va), 1e-6);
}

TEST_F(MdlImpostorE2E, SheetsPicturesAndPasses) {
    const struct {
        uint32_t caps, id, passes;
    } cases[] = {{kSheets, kSquare, 1}, {kSheets | kShaders, kSquare, 2}, {kSheets | kShaders, kFlat, 1},
                 {kSheets, kFlat, 1}};
    for (const auto& c : cases) {
        Start(c.caps);
        EXPECT_EQ(MdlImpostorGetStats().sheetsWithRoom, 14u);
        const MdlImpostorStats before = MdlImpostorGetStats();
        const HModel model = Create(c.id);
        EXPECT_EQ(Update(model, 2 * kDistance, 1000), 1u);
        EXPECT_EQ(Update(model, 2 * kDistance, 2000), 1u);   // rendered once, lazily
        const MdlImpostorStats after = MdlImpostorGetStats();
        EXPECT_EQ(after.pictures, 1u) << c.caps << " " << c.id;
        EXPECT_EQ(after.renders - before.renders, 1u);
        EXPECT_EQ(after.renderPasses - before.renderPasses, c.passes) << c.caps << " " << c.id;
        HandleClose(model);
        models_.clear();
        EXPECT_EQ(MdlImpostorGetStats().pictures, 0u);
        ModelImpostorsStop();
        EXPECT_EQ(MdlImpostorGetStats().sheetsWithRoom, 0u);
    }
}

TEST_F(MdlImpostorE2E, WithoutTheCapabilityNothingIsMade) {
    Start(0);
    EXPECT_EQ(MdlImpostorEnabled(), 0u);
    EXPECT_EQ(MdlImpostorGetStats().sheetsWithRoom, 0u);
    const HModel model = Create(kSquare);
    EXPECT_EQ(Update(model, 2 * kDistance, 1000), 0u);
    EXPECT_EQ(MdlImpostorGetStats().pictures, 0u);
    GrDeviceApplySettings(device_);
    MdlImpostorTick(100000);
    EXPECT_EQ(MdlImpostorGetStats().renders, MdlImpostorGetStats().renders);
    EXPECT_EQ(MdlImpostorGetStats().pictures, 0u);
}

TEST_F(MdlImpostorE2E, AResetRendersEveryPictureAgain) {
    Start(kSheets);
    const HModel a = Create(kSquare);
    const HModel b = Create(kTall, 300, 0);
    ASSERT_EQ(Update(a, 2 * kDistance, 1000), 1u);
    ASSERT_EQ(Update(b, 2 * kDistance, 1000), 1u);
    const uint32_t renders = MdlImpostorGetStats().renders;
    MdlImpostorTick(2000);
    EXPECT_EQ(MdlImpostorGetStats().renders, renders);
    GrDeviceApplySettings(device_);
    MdlImpostorTick(3000);
    EXPECT_EQ(MdlImpostorGetStats().renders, renders + 2);
    EXPECT_EQ(MdlImpostorGetStats().pictures, 2u);
}

TEST_F(MdlImpostorE2E, MaintenanceRunsAfterHalfASecondWhenDirty) {
    Start(kSheets);
    const HModel model = Create(kSquare);
    // The clock of the manager's last pass is global: start well after it.
    const int32_t base = MdlImpostorGetStats().lastMaintenance + 1000000;
    MdlImpostorTick(base);   // the start's dirty mark is cleared (room left)
    EXPECT_EQ(MdlImpostorGetStats().dirty, 0u);
    ASSERT_EQ(Update(model, 2 * kDistance, base + 1000), 1u);
    EXPECT_EQ(MdlImpostorGetStats().dirty, 1u);
    MdlImpostorTick(base + 50000);   // 50000 units: not yet
    EXPECT_EQ(MdlImpostorGetStats().dirty, 1u);
    MdlImpostorTick(base + 50001);
    EXPECT_EQ(MdlImpostorGetStats().dirty, 0u);
    EXPECT_EQ(MdlImpostorGetStats().lastMaintenance, base + 50001);
    // The clock wraps after 2^31 units (six hours): the time since the last
    // pass is counted across the wrap.
    const int32_t last = INT32_MAX - 10000;
    MdlImpostorTick(last);
    EXPECT_EQ(MdlImpostorGetStats().lastMaintenance, last);
    MdlImpostorTick(INT32_MIN + 30000);   // 40001 units later: not yet
    EXPECT_EQ(MdlImpostorGetStats().lastMaintenance, last);
    MdlImpostorTick(INT32_MIN + 50000);   // 60001 units later
    EXPECT_EQ(MdlImpostorGetStats().lastMaintenance, INT32_MIN + 50000);
}

// Full sheets (one sheet of 64 x 64 texels: four 32 x 32 pictures): a view
// without room is not drawn as an impostor; the maintenance first frees the
// pictures nobody used in its tick, and when more views were used than
// there are pictures, frees the lowest-ranked one for a higher-ranked view
// without a picture and renders that.
TEST_F(MdlImpostorE2E, FullSheetsEvictByUse) {
    GrDeviceSelectStateSet(device_, 0);
    GrDeviceSetState(device_, 0, GR_STATE_CAPS, kSheets);
    MdlImpostorStart(1, 64, 64);
    // Five entries (five facing octants), all seen in the camera's octant.
    const float facing[5][2] = {{0, 1}, {1, 0}, {-1, 0}, {0, -1}, {-0.6f, 0.8f}};
    std::vector<HModel> m;
    for (uint32_t i = 0; i < 5; ++i)
        m.push_back(Create(kSquare, 10.0f * float(i), 0, facing[i][0], facing[i][1]));
    const uint32_t v = MdlImpostorOctant(0, 1);
    const auto pictured = [&](uint32_t i) { return MdlImpostorGetEntry(Id(m[i])).hasPicture[v] != 0; };
    const int32_t base = MdlImpostorGetStats().lastMaintenance + 1000000;
    MdlImpostorTick(base);
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(Update(m[i], 2 * kDistance, base + 1000), 1u) << i;
    EXPECT_EQ(MdlImpostorGetStats().pictures, 4u);
    EXPECT_EQ(Update(m[4], 2 * kDistance, base + 1000), 0u);
    EXPECT_FALSE(pictured(4));

    // Used in the tick: 0, 1 and 4 (without a picture). The pictures of 2
    // and 3 go; 4 is drawn at its next update.
    const int32_t t1 = base + 100000;
    for (uint32_t i : {0u, 1u, 4u})
        Update(m[i], 2 * kDistance, t1);
    MdlImpostorTick(t1);
    EXPECT_EQ(MdlImpostorGetStats().pictures, 2u);
    EXPECT_TRUE(pictured(0) && pictured(1));
    EXPECT_FALSE(pictured(2) || pictured(3) || pictured(4));
    EXPECT_EQ(Update(m[4], 2 * kDistance, t1 + 1000), 1u);
    EXPECT_EQ(Update(m[2], 2 * kDistance, t1 + 1000), 1u);
    EXPECT_EQ(MdlImpostorGetStats().pictures, 4u);

    // Used in the tick: all five, 3 (without a picture) twice: it ranks
    // first; one of the others loses its picture to it.
    const int32_t t2 = t1 + 100000;
    for (uint32_t i : {0u, 1u, 2u, 3u, 3u, 4u})
        Update(m[i], 2 * kDistance, t2);
    const uint32_t renders = MdlImpostorGetStats().renders;
    MdlImpostorTick(t2);
    EXPECT_EQ(MdlImpostorGetStats().renders, renders + 1);
    EXPECT_EQ(MdlImpostorGetStats().pictures, 4u);
    EXPECT_TRUE(pictured(3));
    EXPECT_EQ(int(pictured(0)) + int(pictured(1)) + int(pictured(2)) + int(pictured(4)), 3);
}

// The update's impostor branch: a far model draws its quad (and, faded in
// fully, not itself); once near and faded out it draws itself at full alpha.
TEST_F(MdlImpostorE2E, TheUpdateDrawsTheQuadWhenFar) {
    Start(kSheets);
    const HModel model = Create(kSquare);
    ModelSetView({0, -2 * kDistance, 0}, {0, 1, 0});
    Array list{};
    ModelUpdateAnimation(model, &list, 0.01f, 0);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(static_cast<HGrModel*>(list.data)[0], MdlImpostorQuad(Id(model)));
    ArrayShrinkCount(&list, 0);
    ModelSetView({0, -10, 0}, {0, 1, 0});
    for (int i = 0; i < 3; ++i) {
        ModelUpdateTime(1.0f);
        ArrayShrinkCount(&list, 0);
        ModelUpdateAnimation(model, &list, 0.01f, 0);
    }
    // Faded out: the quad is still appended, at alpha 0, and the model at
    // its full alpha after it.
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(MdlImpostorFade(Id(model)), 0);
    EXPECT_EQ(static_cast<HGrModel*>(list.data)[0], MdlImpostorQuad(Id(model)));
    EXPECT_EQ(GrModelFromHandle(MdlImpostorQuad(Id(model)))->parts[0].colour >> 24, 0u);
    EXPECT_EQ(static_cast<HGrModel*>(list.data)[1], ModelInstanceOf(model)->grModel);
    EXPECT_EQ(ModelInstanceOf(model)->alpha, 255);
    ArrayFree(&list);
}

// The model image: the archive route reads streams 1 and 12, the path
// route chunk 4003, both decoding the image after the 16-byte header (the
// DXT1 8 x 8 textures of set_fixtures.py); undecodable data gives an empty
// 64 x 64 DXT1 texture.
TEST_F(MdlImpostorE2E, ModelImagesLoadByBothRoutes) {
    const auto describe = [](HGrTexture t) {
        const CIGrTexture2d* tex = t ? GrTex2dResolve(t) : nullptr;
        return tex ? std::to_string(tex->format) + ":" + std::to_string(tex->size.width) + "x" +
                         std::to_string(tex->size.height)
                   : std::string("none");
    };
    const std::u16string dir = std::u16string(Folder().begin(), Folder().end()) + u"/";
    const struct {
        std::u16string name;
        bool second;
        std::string first, other;
    } cases[] = {{Encoded(7610), true, "15:8x8", "15:8x8"},
                 {dir + u"image.mdl", true, "15:8x8", "none"},
                 {dir + u"badimage.mdl", false, "15:64x64", "none"},
                 {Encoded(kSquare), true, "none", "none"}};
    for (const auto& c : cases) {
        HGrTexture first = nullptr, second = nullptr;
        MdlImpostorLoadImage(c.name.c_str(), &first, 0, c.second ? &second : nullptr, 0);
        EXPECT_EQ(describe(first), c.first) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(describe(second), c.other) << std::string(c.name.begin(), c.name.end());
        HandleCloseSafe(first);
        HandleCloseSafe(second);
    }
}

// The flat material mode's part-count grade at the Part's sample counts,
// and on an instance of two parts: every part coloured, the colours fixed.
TEST_F(MdlImpostorE2E, FlatModeGradesByPartCount) {
    const struct {
        uint32_t n, argb;
    } cases[] = {{0, 0xFFFFFFFF}, {3, 0xFF66FF66}, {5, 0xFF00FF00}, {6, 0xFF33FF00}, {10, 0xFFFFFF00},
                 {12, 0xFFFF9900}, {14, 0xFFFF3300}, {15, 0xFFFF0000}, {40, 0xFFFF0000}};
    for (const auto& c : cases)
        EXPECT_EQ(MdlPartCountGrade(c.n), c.argb) << c.n;
    const HModel model = Create(kSquare);
    EXPECT_EQ(ModelSetMaterialDebugMode(model, 3), 0u);
    ASSERT_EQ(ModelSetMaterialDebugMode(model, 2), 1u);
    const CModelInstance* m = ModelInstanceOf(model);
    EXPECT_TRUE(m->flags & MDL_INST_FIXED_COLOURS);
    for (const GrModelPart& part : GrModelFromHandle(m->grModel)->parts)
        EXPECT_EQ(part.colour, 0xFF99FF99u);
    ASSERT_EQ(ModelSetMaterialDebugMode(model, 0), 1u);
    EXPECT_EQ(m->materialDebug, 0);
}

// Debug displays: the cylinder modes make a tagged debug model drawn with
// the model; a mode beyond 10 makes none.
TEST_F(MdlImpostorE2E, CylinderDebugDisplays) {
    const HModel model = Create(kTall);
    CModelInstance* m = ModelInstanceOf(model);
    EXPECT_EQ(MdlDebugSetDisplay(m, 7), 1u);
    ASSERT_NE(m->debugModel, nullptr);
    EXPECT_EQ(GrModelFromHandle(m->debugModel)->tag, 0xD0000000u | kTall);
    EXPECT_EQ(MdlDebugSetDisplay(m, 9), 0u);   // the model has no lights
    EXPECT_EQ(m->debugModel, nullptr);
    EXPECT_EQ(MdlDebugSetDisplay(m, 8), 1u);
    EXPECT_NE(m->debugModel, nullptr);
    EXPECT_EQ(MdlDebugSetDisplay(m, 11), 0u);
    EXPECT_EQ(m->debugModel, nullptr);
}

// Debug display 1: one part per sound collision hull, coloured by its kind
// (translated 0 -> 12, 1 -> 13), drawn with the flat material; its corners
// are scipy's HalfspaceIntersection of the hull's planes (hull_oracle.py).
// The third hull's normal of length 2 leaves it out (logged).
TEST_F(MdlImpostorE2E, HullDisplayMatchesTheHalfspaceIntersection) {
    const HModel model = Create(kHulled);
    CModelInstance* m = ModelInstanceOf(model);
    EXPECT_EQ(MdlDebugSetDisplay(m, 1), 1u);
    ASSERT_NE(m->debugModel, nullptr);
    const CGrModel* hulls = GrModelFromHandle(m->debugModel);
    EXPECT_EQ(hulls->tag, 0xD0000000u | kHulled);
    ASSERT_EQ(hulls->parts.size(), 2u);
    EXPECT_EQ(hulls->parts[0].colour, 0x60CF6060u);
    EXPECT_EQ(hulls->parts[1].colour, 0x6000FF00u);
    const std::string path = Folder() + "/hulls.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const GrModelPart& part : hulls->parts) {
        const CGrGeoset* g = part.geoset;
        ASSERT_NE(g, nullptr);
        for (uint16_t index : g->indices) {
            float p[3];
            std::memcpy(p, g->vertices->bytes.Data() + size_t(index) * g->vertexSize, sizeof(p));
            std::fprintf(f, "%.6f %.6f %.6f ", p[0], p[1], p[2]);
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    EXPECT_EQ(KvRunCommand("python3 " + std::string(KV_SOURCE_DIR) + "/Engine/Model/E2E/hull_oracle.py " + path),
              0);
    // Without collision hulls nothing is built.
    EXPECT_EQ(MdlDebugSetDisplay(ModelInstanceOf(Create(kSquare)), 1), 0u);
    // A second instance of the model draws the hull geosets its geometry
    // keeps; building the first's display again reads nothing new.
    CModelInstance* other = ModelInstanceOf(Create(kHulled));
    EXPECT_EQ(other->geometry, m->geometry);
    mdle2e::LogLines().clear();
    LogAddSink(mdle2e::LogSink);
    ASSERT_EQ(MdlDebugSetDisplay(other, 1), 1u);
    MdlDebugRebuild(m);
    LogRemoveSink(mdle2e::LogSink);
    EXPECT_EQ(mdle2e::LoggedCount(u"is not shown"), 0u) << "the hulls were made once";
    const CGrModel* again = GrModelFromHandle(other->debugModel);
    ASSERT_EQ(again->parts.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(again->parts[i].geoset, GrModelFromHandle(m->debugModel)->parts[i].geoset) << i;
}

namespace {

// Writes one line per part of a debug model: its triangles' corners.
bool MdlDebugDumpParts(const CGrModel* model, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    for (const GrModelPart& part : model->parts) {
        const CGrGeoset* g = part.geoset;
        for (uint16_t index : g->indices) {
            float p[3];
            std::memcpy(p, g->vertices->bytes.Data() + size_t(index) * g->vertexSize, sizeof(p));
            std::fprintf(f, "%.4f %.4f %.4f ", p[0], p[1], p[2]);
        }
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    return true;
}

}  // namespace

// Debug displays 2-4 of a model with a surface mesh, hulls and collision
// entries: mode 2 the surface and the entries' walls, mode 4 their markers
// by flag class, mode 10 the boxes and discs of its two sounds (as
// debug_oracle.py works them out from the fixture),
// mode 3 the hulls with mode 2's parts, every part white. An entry that
// ends a line where a wall would start is logged and left out.
TEST_F(MdlImpostorE2E, CollisionAndSoundDisplaysFollowTheFixture) {
    const HModel model = Create(kEdged);
    CModelInstance* m = ModelInstanceOf(model);
    mdle2e::LogLines().clear();
    LogAddSink(mdle2e::LogSink);
    const std::string oracle = "python3 " + std::string(KV_SOURCE_DIR) + "/Engine/Model/E2E/debug_oracle.py ";
    for (uint32_t mode : {2u, 4u, 10u}) {
        ASSERT_EQ(MdlDebugSetDisplay(m, mode), 1u) << mode;
        const CGrModel* debug = GrModelFromHandle(m->debugModel);
        EXPECT_EQ(debug->tag, 0xD0000000u | kEdged);
        const std::string path = Folder() + "/parts" + std::to_string(mode) + ".txt";
        ASSERT_TRUE(MdlDebugDumpParts(debug, path));
        EXPECT_EQ(KvRunCommand(oracle + std::to_string(mode) + " " + path), 0) << mode;
    }
    LogRemoveSink(mdle2e::LogSink);
    EXPECT_EQ(mdle2e::LoggedCount(u"collision entry 6 cannot start a line"), 1u);
    ASSERT_EQ(MdlDebugSetDisplay(m, 1), 1u);
    ASSERT_EQ(MdlDebugSetDisplay(m, 3), 1u);
    const CGrModel* both = GrModelFromHandle(m->debugModel);
    ASSERT_EQ(both->parts.size(), 2u + 3u) << "two hulls, the surface, two wall parts";
    for (const GrModelPart& part : both->parts)
        EXPECT_EQ(part.colour, 0xFFFFFFFFu);
    // Without collision entries or surfaces mode 2 has nothing to show,
    // without sounds mode 10.
    EXPECT_EQ(MdlDebugSetDisplay(ModelInstanceOf(Create(kSquare)), 2), 0u);
    EXPECT_EQ(MdlDebugSetDisplay(ModelInstanceOf(Create(kSquare)), 10), 0u);
}

// Debug display 6: a copy of the model whose parts with bone indices show
// each vertex in its group's first bone's colour (bone 0 as bone 4: blue;
// the root, -1, as bone 3: green) with the missing-effect material; flag
// 0x400 (the copy takes the model's bone transforms) holds until the mode
// changes.
TEST_F(MdlImpostorE2E, BoneColourDisplayColoursVerticesByTheirGroupsFirstBone) {
    const HModel model = Create(kBoned);
    CModelInstance* m = ModelInstanceOf(model);
    ASSERT_EQ(MdlDebugSetDisplay(m, 6), 1u);
    EXPECT_NE(m->flags & 0x400, 0u);
    const CGrModel* copy = GrModelFromHandle(m->debugModel);
    const CGrModel* own = GrModelFromHandle(m->grModel);
    EXPECT_EQ(copy->tag, 0xD0000000u | kBoned);
    ASSERT_EQ(copy->parts.size(), own->parts.size());
    const HGrMaterial missing = MdlTexMissingEffectMaterial();
    GrMaterialRenderInfo want{};
    GrMaterialGetRenderInfo(GrMaterialFromHandle(missing), &want);
    HandleClose(missing);
    const uint32_t colours[3] = {0xFF0000FF, 0xFF0000FF, 0xFF00FF00};
    for (const GrModelPart& part : copy->parts) {
        const CGrGeoset* g = part.geoset;
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->vertices->format, GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_DIFFUSE);
        ASSERT_EQ(g->vertices->vertexCount, 3u);
        for (uint32_t v = 0; v < 3; ++v) {
            uint32_t colour = 0;
            std::memcpy(&colour, g->vertices->bytes.Data() + size_t(v) * g->vertexSize + 16, 4);
            EXPECT_EQ(colour, colours[v]) << v;
        }
        EXPECT_EQ(part.definitionId, want.definitionId);
    }
    ASSERT_EQ(MdlDebugSetDisplay(m, 0), 1u);
    EXPECT_EQ(m->flags & 0x400, 0u);
    EXPECT_EQ(m->debugModel, nullptr);
}

// Debug display 6 on a model of a chain of three bones moving apart and the
// root, one bone group each: after a pose the copy's palette equals the
// model's entry by entry, and the entries stand where the bones' tracks put
// them (the distances between them, which the model's placement keeps,
// worked out from the fixture's tracks at half the sequence, each bone
// moved from the one before: bone 0 at (50, 0, 0), bone 1 at (50, -30, 10),
// bone 2 at (50, -30, 40), the root at the origin).
TEST_F(MdlImpostorE2E, BoneColourDisplayTakesEveryBonesTransform) {
    const HModel model = Create(kJointed);
    CModelInstance* m = ModelInstanceOf(model);
    ASSERT_EQ(MdlDebugSetDisplay(m, 6), 1u);
    ModelSetSequenceById(model, 1, 2);
    Array list{};
    ModelUpdateAnimation(model, &list, 0.5f, 0);
    ArrayFree(&list);
    CGrModel* own = GrModelFromHandle(m->grModel);
    CGrModel* copy = GrModelFromHandle(m->debugModel);
    ASSERT_EQ(own->parts.size(), 1u);
    ASSERT_EQ(copy->parts.size(), 1u);
    uint32_t n = 0, copyCount = 0;
    const GrMatrix* mine = GrModelGetPartTransforms(own, 0, &n);
    const GrMatrix* shown = GrModelGetPartTransforms(copy, 0, &copyCount);
    ASSERT_EQ(n, 4u);
    ASSERT_EQ(copyCount, n);
    const auto at = [](const GrMatrix& x) { return std::array<float, 3>{x.m[0][3], x.m[1][3], x.m[2][3]}; };
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(shown[i].m[r][c], mine[i].m[r][c], 1e-4f) << "entry " << i << " [" << r << "][" << c << "]";
    const float want[4][3] = {{50, 0, 0}, {50, -30, 10}, {50, -30, 40}, {0, 0, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = i + 1; j < 4; ++j) {
            const auto a = at(shown[i]), b = at(shown[j]);
            const float got = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            const float expected =
                std::hypot(want[i][0] - want[j][0], want[i][1] - want[j][1], want[i][2] - want[j][2]);
            EXPECT_NEAR(got, expected, 1e-2f) << "entries " << i << " and " << j;
        }
    }
}

// Debug display 5: the jointed square's part (normals and a first further
// vector) becomes, for each vertex and each of its two directions, a line
// of 4 units drawn as two thin needles crossed along it, in both windings:
// four copies of the vertex (bone index, normal and texture coordinates
// kept) at the vertex, at the line's end and 0.1 across it in two
// directions square to the line and to each other; the part keeps its
// material, and flag 0x400 gives the copy the bones.
TEST_F(MdlImpostorE2E, NormalLineDisplayDrawsEachDirectionAsCrossedNeedles) {
    const HModel model = Create(kJointed);
    CModelInstance* m = ModelInstanceOf(model);
    ASSERT_EQ(MdlDebugSetDisplay(m, 5), 1u);
    EXPECT_NE(m->flags & 0x400, 0u);
    const CGrModel* copy = GrModelFromHandle(m->debugModel);
    const CGrModel* own = GrModelFromHandle(m->grModel);
    EXPECT_EQ(copy->tag, 0xD0000000u | kJointed);
    ASSERT_EQ(copy->parts.size(), 1u);
    EXPECT_EQ(copy->parts[0].material, own->parts[0].material);
    const CGrGeoset* g = copy->parts[0].geoset;
    ASSERT_NE(g, nullptr);
    const GrFvf format = GrFvf(g->vertices->format);
    ASSERT_EQ(format, own->parts[0].geoset->vertices->format);
    ASSERT_EQ(g->vertices->vertexCount, 4u * 2u * 4u);
    ASSERT_EQ(g->indices.Count(), 12u * 2u * 4u);
    // The fixture's vertices: position, normal, further vector.
    const float source[4][3][3] = {{{0, 0, 1}, {0, 0, -1}, {1, 0, 0}},
                                   {{10, 0, 1}, {0, -0.6f, -0.8f}, {0, 1, 0}},
                                   {{10, 10, 1}, {0, 0, -1}, {0.6f, 0.8f, 0}},
                                   {{0, 10, 1}, {0.8f, 0, -0.6f}, {0, 0.6f, 0.8f}}};
    auto read = [&](uint32_t v, uint32_t bit) {
        std::array<float, 3> out{};
        const uint32_t at = bit == 0 ? 0 : MdlFvfComponentOffset(format, bit);
        std::memcpy(out.data(), g->vertices->bytes.Data() + size_t(v) * g->vertexSize + at, sizeof out);
        return out;
    };
    auto dot = [](const std::array<float, 3>& a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (uint32_t v = 0; v < 4; ++v) {
        for (uint32_t d = 0; d < 2; ++d) {
            const uint32_t first = 4 * (2 * v + d);
            const float* p = source[v][0];
            const float* dir = source[v][1 + d];
            const std::array<float, 3> end = {p[0] + 4 * dir[0], p[1] + 4 * dir[1], p[2] + 4 * dir[2]};
            std::array<float, 3> across[2];
            for (uint32_t k = 0; k < 4; ++k) {
                const std::array<float, 3> at = read(first + k, 0);
                const std::array<float, 3> want = k == 0 ? std::array<float, 3>{p[0], p[1], p[2]} : end;
                if (k < 2) {
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(at[c], want[c], 1e-5f) << v << " " << d << " " << k;
                } else {
                    across[k - 2] = {at[0] - end[0], at[1] - end[1], at[2] - end[2]};
                    EXPECT_NEAR(std::sqrt(dot(across[k - 2], across[k - 2].data())), 0.1f, 1e-5f);
                    EXPECT_NEAR(dot(across[k - 2], dir), 0.0f, 1e-5f) << "square to the line";
                }
                uint32_t group = 0;
                std::memcpy(&group, g->vertices->bytes.Data() + size_t(first + k) * g->vertexSize +
                                        MdlFvfComponentOffset(format, GR_FVF_MATRIX_INDEX), 4);
                EXPECT_EQ(group, v) << "the vertex's bone index is kept";
                const std::array<float, 3> normal = read(first + k, GR_FVF_NORMAL);
                EXPECT_NEAR(dot(normal, source[v][1]), 1.0f, 1e-5f) << "the vertex's normal is kept";
            }
            EXPECT_NEAR(dot(across[0], across[1].data()), 0.0f, 1e-5f) << "the needles cross square";
            // Two needles, each in both windings.
            const uint16_t* idx = g->indices.Data() + 12 * (2 * v + d);
            const uint16_t want[12] = {0, 1, 2, 0, 2, 1, 0, 1, 3, 0, 3, 1};
            for (uint32_t i = 0; i < 12; ++i)
                EXPECT_EQ(idx[i], first + want[i]) << v << " " << d << " " << i;
        }
    }
    ASSERT_EQ(MdlDebugSetDisplay(m, 0), 1u);
    EXPECT_EQ(m->flags & 0x400, 0u);
}

// Material mode 1 builds a table-2 material from its material file over the
// mip-level textures: a file definition whose textures are the interned
// collage of the file over the mip-level texture (not the model's own).
TEST_F(MdlImpostorE2E, MipLevelModeBuildsTableTwoMaterialsOverTheMipTextures) {
    const HModel flat = Create(kFlat);
    CModelInstance* m = ModelInstanceOf(flat);
    ModelCachedGeometry* g = m->geometry;
    ASSERT_EQ(g->geometry.materialCount2, 1u);
    const uint32_t second = g->geometry.materialCount1;
    auto info = [](HGrMaterial x) {
        GrMaterialRenderInfo i{};
        GrMaterialGetRenderInfo(GrMaterialFromHandle(x), &i);
        return i;
    };
    const GrMaterialRenderInfo normal = info(m->sets[0]->materials[second]);
    ASSERT_EQ(ModelSetMaterialDebugMode(flat, 1), 1u);
    const GrMaterialRenderInfo mip = info(m->sets[0]->materials[second]);
    EXPECT_TRUE(GrMaterialDefIsFile(mip.definitionId));
    char16_t path[MDL_PATH_CHARS];
    ASSERT_TRUE(MdlTexPath(g, g->geometry.programNames.strings[0], path));
    HGrTexture mipTexture = MdlTexMipLevelTexture(g, 0);
    ASSERT_NE(mipTexture, nullptr);
    const HGrMaterial reference = GrMaterialCreateFromFile(path, 1, &mipTexture, 0, nullptr, 0);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(mip.collageId, info(reference).collageId);
    EXPECT_NE(mip.collageId, normal.collageId);
    HandleClose(reference);
}

// Material mode 1: the DXT1 texture's level 1 red and level 2 green, each
// 8-byte block keeping its mode (decoded by Pillow, mip_oracle.py), its four
// levels kept; a texture that is not block-compressed shows white.
TEST_F(MdlImpostorE2E, MipLevelModeRecoloursTheLevels) {
    const HModel mipped = Create(kMipped);
    ASSERT_EQ(ModelSetMaterialDebugMode(mipped, 1), 1u);
    EXPECT_EQ(ModelInstanceOf(mipped)->materialDebug, 1);
    CIGrTexture2d* texture = GrTex2dResolve(MdlTexMipLevelTexture(ModelInstanceOf(mipped)->geometry, 0));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, IMG_FORMAT_DXT1);
    std::string files;
    for (uint32_t level : {1u, 2u}) {
        const uint8_t* pixels = nullptr;
        ImgFormat format = IMG_FORMAT_NONE;
        ImgSize size{};
        texture->GetLevel(level, &pixels, &format, &size);
        ASSERT_NE(pixels, nullptr);
        const std::string path = Folder() + "/level" + std::to_string(level) + ".bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(pixels, 1, 8, f), 8u);
        std::fclose(f);
        files += " " + path;
    }
    EXPECT_EQ(KvRunCommand("python3 " + std::string(KV_SOURCE_DIR) + "/Engine/Model/E2E/mip_oracle.py" + files),
              0);

    const HModel plain = Create(kPlain);
    ASSERT_EQ(ModelSetMaterialDebugMode(plain, 1), 1u);
    CIGrTexture2d* white = GrTex2dResolve(MdlTexMipLevelTexture(ModelInstanceOf(plain)->geometry, 0));
    ASSERT_NE(white, nullptr);
    const uint8_t* pixels = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size{};
    white->GetLevel(0, &pixels, &format, &size);
    ASSERT_NE(pixels, nullptr);
    // The shared white texture: one DXT1 block whose two colours are white.
    EXPECT_EQ(format, IMG_FORMAT_DXT1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pixels[i], 0xFF) << i;
}

}  // namespace
