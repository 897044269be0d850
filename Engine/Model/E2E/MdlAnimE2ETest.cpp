// The per-frame model update end to end on the real graphics engine
// (recording back end): the level of detail against the view, the view
// stack and its rows (numpy), placement and the transform convention
// (numpy), the model clock, the slots' time and the fade-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/grint.h"
#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "TestSupport/KvTest.h"
#include "TestSupport/KvWait.h"

namespace {

using mdle2e::Encoded;

// Drives real model instances through ModelUpdateAnimation and checks what each update leaves in
// the instance, its graphics model and the draw list. The fixture gives each test an empty log and
// a view from the origin along +y, and expects the test to have closed its models by the end.
// Expected matrices come from short Python programs, so they don't rest on the engine's own
// arithmetic. Two times are in play: ModelUpdateTime moves the global clocks, while the seconds
// passed to ModelUpdateAnimation move a model's sequence slots.
constexpr uint32_t kFx = 7204;
constexpr uint32_t kSeq = 7220;
constexpr uint32_t kDetail = 7221;

using mdle2e::LoggedCount;

class MdlAnimE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // Lines kept from an earlier test would upset the exact counts that LoggedCount is
        // compared with.
        mdle2e::LogLines().clear();
        LogAddSink(mdle2e::LogSink);
        // The view is module state, so it is set here again; the detail tests measure their
        // distances from this origin.
        ModelSetView({0, 0, 0}, {0, 1, 0});
    }
    void TearDown() override {
        LogRemoveSink(mdle2e::LogSink);
        // Checked before the base fixture shuts down. A test that leaves early must close its
        // model first, or this fails as well.
        EXPECT_EQ(ModelInstanceCount(), 0u);
        Fixture::TearDown();
    }
    // Prepares the materials of the model's main set on the device, as a
    // first draw does, and pumps the texture loads (frame by frame, as the
    // device's frames do) until they are ready; the archive is read in the
    // background.
    void PrepareMaterials(HModel model) const {
        // A timeout is not reported here, so callers must check ModelMaterialsReady themselves
        // after the call.
        const CModelInstance* const m = ModelInstanceOf(model);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWaitMs);
        while (!ModelMaterialsReady(model) && std::chrono::steady_clock::now() < until) {
            for (uint32_t material : ModelPartMaterials(m))
                GrDevicePrepareMaterial(device_, m->sets[0]->materials[material]);
            GrTextureFrameUpdate();
            std::this_thread::yield();
        }
    }
    static HModel Create(uint32_t id, uint32_t flags = 0x20) {
        const float at[3] = {0, 0, 0};
        return ModelCreate(Encoded(id).c_str(), at, flags, nullptr);
    }
    // The graphics models one update appends.
    static std::vector<HGrModel> Drawn(HModel model, float seconds, uint32_t flags = 0) {
        TArray<HGrModel> list;
        ModelUpdateAnimation(model, &list, seconds, flags);
        return std::vector<HGrModel>(list.Data(), list.Data() + list.Count());
    }
};

// Numbers a python program prints, one per whitespace.
std::vector<float> Numbers(const std::string& text) {
    // Reading stops at the first token that is not a number, so callers compare the count before
    // they index the result.
    std::vector<float> out;
    std::istringstream in(text);
    for (float v; in >> v;)
        out.push_back(v);
    return out;
}

// The rows sit on both sides of the limits: 499 gives level 1 and 500 level 2, 1249 still level 2
// and 1250 level 4. The last two rows show level 1 kept at 1250, once by a forced full detail and
// once by creation flag 0x10.
TEST_F(MdlAnimE2E, TheLevelOfDetailFollowsTheScaledDistance) {
    // The skeleton's cylinder is 36 wide and 72 high: size 72, so the
    // scaled squared distance is the squared distance itself.
    struct Case {
        float distance;
        int raise, lower;
        uint32_t flags, level;
    } const cases[] = {
        {0, 0, 0, 0x20, 1},    {499, 0, 0, 0x20, 1},  {500, 0, 0, 0x20, 2},    {1249, 0, 0, 0x20, 2},
        {1250, 0, 0, 0x20, 4}, {1250, 2, 1, 0x20, 1}, {1250, 0, 0, 0x30, 1},
    };
    for (const Case& c : cases) {
        const HModel model = Create(kDetail, c.flags);
        // Forcing is counted: two raises and one lowering leave it in force, which is why the row
        // with 2 and 1 expects level 1.
        for (int i = 0; i < c.raise; ++i)
            ModelForceFullDetail(1);
        for (int i = 0; i < c.lower; ++i)
            ModelForceFullDetail(0);
        // The model is moved along x while the view looks along y, so a measure of depth along the
        // view would be 0 in each row and fail.
        ModelSetPositionOnly(model, {c.distance, 0, 0});
        ModelUpdateAnimation(model, nullptr, 0, 0);
        EXPECT_EQ(ModelInstanceOf(model)->buildFlags & MDL_BUILD_LEVEL, c.level) << c.distance;
        // Takes back the raises still outstanding, 2 - 1 = 1 in that row, so the next row starts
        // unforced.
        for (int i = c.lower; i < c.raise; ++i)
            ModelForceFullDetail(0);
        HandleClose(model);
    }
}

TEST_F(MdlAnimE2E, ALevelChangeSwapsTheGeometryAndHidesFlaggedPartsOnlyAtLevelFour) {
    const HModel model = Create(kDetail);
    CModelInstance* const m = ModelInstanceOf(model);
    CGrModel* const gr = GrModelFromHandle(m->grModel);
    const MdlBuildData& b = m->geometry->build;
    // The rest of the test relies on part 2 being the one flagged part.
    ASSERT_EQ(b.partFlags, (std::vector<uint8_t>{0, 0, 1}));
    struct Case {
        float distance;
        uint32_t run;
        uint32_t lastShown;
    } const cases[] = {{500, 1, 1}, {2000, 2, 0}, {0, 0, 1}};
    for (const Case& c : cases) {
        ModelSetPositionOnly(model, {0, c.distance, 0});
        ModelUpdateAnimation(model, nullptr, 0, 0);
        // The geometry is compared for the hidden part too: it is swapped with the others although
        // it is not shown.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(GrModelGetPartGeometry(gr, i), GrGeosetFromHandle(b.levels[c.run][i])) << c.distance << " " << i;
        EXPECT_EQ(gr->parts[0].shown, 1u);
        EXPECT_EQ(gr->parts[2].shown, c.lastShown) << c.distance;
    }
    // Caller flag 0x10 hides the static parts until an update without it.
    ModelUpdateAnimation(model, nullptr, 0, 0x10);
    EXPECT_EQ(m->buildFlags & MDL_BUILD_STATIC_HIDDEN, MDL_BUILD_STATIC_HIDDEN);
    // Parts 0 and 1 are the static ones checked here; a sum of 0 means both are hidden and 2 means
    // both are back.
    EXPECT_EQ(gr->parts[0].shown + gr->parts[1].shown, 0u);
    ModelUpdateAnimation(model, nullptr, 0, 0);
    EXPECT_EQ(m->buildFlags & MDL_BUILD_STATIC_HIDDEN, 0u);
    EXPECT_EQ(gr->parts[0].shown + gr->parts[1].shown, 2u);
    HandleClose(model);

    // Caller flag 4 hides the particle-cloud parts (after the static one).
    const HModel fx = Create(kFx);
    CModelInstance* const f = ModelInstanceOf(fx);
    CGrModel* const fxGr = GrModelFromHandle(f->grModel);
    // The flag holds for the update it is passed to; the plain update below must clear the build
    // flag and show the part again.
    ModelUpdateAnimation(fx, nullptr, 0, 4);
    EXPECT_EQ(f->buildFlags & MDL_BUILD_CLOUDS_HIDDEN, MDL_BUILD_CLOUDS_HIDDEN);
    EXPECT_EQ(fxGr->parts[1].shown, 0u);
    ModelUpdateAnimation(fx, nullptr, 0, 0);
    EXPECT_EQ(f->buildFlags & MDL_BUILD_CLOUDS_HIDDEN, 0u);
    EXPECT_EQ(fxGr->parts[1].shown, 1u);
    HandleClose(fx);
}

TEST_F(MdlAnimE2E, TheViewStackHoldsNineRecordsAndItsRowsFollowTheFormulas) {
    const float directions[][3] = {{0, 1, 0}, {1, 2, -0.5f}, {-3, 0.25f, 2}, {0.5f, -1, 0}};
    // The program negates and normalises the direction, then prints nine camera values and nine
    // upright ones for each view. For (0,1,0), s is (-1,0) and f is (0,-1,0), so both matrices are
    // the rows (-1,0,0), (0,-1,0), (0,0,1). The list in the script must match the directions array
    // in values and order.
    std::string script = "import math\nfor v in " + std::string("[(0,1,0),(1,2,-0.5),(-3,0.25,2),(0.5,-1,0)]") +
                         ":\n"
                         "    d = [-x for x in v]\n"
                         "    h = math.hypot(d[1], d[0]); s = (d[1] / h, -d[0] / h)\n"
                         "    n = math.sqrt(sum(x * x for x in d)); f = [x / n for x in d]\n"
                         "    rows = [s[0], f[0], f[2] * s[1], s[1], f[1], -f[2] * s[0], 0, f[2], "
                         "s[0] * f[1] - s[1] * f[0], s[0], -s[1], 0, s[1], s[0], 0, 0, 0, 1]\n"
                         "    print(' '.join('%.9g' % r for r in rows))\n";
    const std::vector<float> want = Numbers(KvRunPython(script));
    // Four views of 18 numbers; a failed or short run stops here before want is indexed.
    ASSERT_EQ(want.size(), 4u * 18);
    for (uint32_t i = 0; i < 4; ++i) {
        const float* const v = directions[i];
        ModelSetView({1, 2, 3}, {v[0], v[1], v[2]});
        MdlViewRows rows;
        ModelGetView(nullptr, &rows);
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(rows.camera[r][c], want[18 * i + 3 * r + c], 1e-6) << i;
                // The upright rows follow the camera's nine: view 1, row 2, column 1 is at 18 + 9
                // + 6 + 1 = 34.
                EXPECT_NEAR(rows.upright[r][c], want[18 * i + 9 + 3 * r + c], 1e-6) << i;
            }
    }
    // A vertical camera stores the position and keeps the rows.
    MdlViewRows before, after;
    ModelGetView(nullptr, &before);
    // A vertical direction has no horizontal part, so the h in the formulas above would be 0 and
    // the division by it undefined. The rows of the last direction, (0.5,-1,0), must survive
    // unchanged.
    ModelSetView({7, 8, 9}, {0, 0, 1});
    float position[3];
    ModelGetView(position, &after);
    EXPECT_EQ(position[0], 7);
    EXPECT_EQ(position[2], 9);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);

    // Nine records push; the tenth and popping the base are assertions.
    for (int i = 0; i < 8; ++i)
        ModelPushView();
    EXPECT_EQ(ModelViewDepth(), 9u);
    KV_EXPECT_ASSERTS("MdlAnim.cpp", ".*", ModelPushView());
    // Unwinds to the base record, both to test the lower limit and to leave the stack as the next
    // test expects it.
    for (int i = 0; i < 8; ++i)
        ModelPopView();
    EXPECT_EQ(ModelViewDepth(), 1u);
    KV_EXPECT_ASSERTS("MdlAnim.cpp", ".*", ModelPopView());
}

TEST_F(MdlAnimE2E, PlacementChecksItsVectorsAndTheRowsFollowTheConvention) {
    const HModel model = Create(kSeq);
    CModelInstance* const m = ModelInstanceOf(model);
    ModelSetPosition(model, {1, 2, 3}, {0, 2, 0}, {0, 0, -1});
    // The logged magnitude is the squared length, 2 x 2 = 4. The vector is still used, scaled to
    // length 1, as the next check shows.
    EXPECT_EQ(LoggedCount(u"ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000) mag 4.000000 or up("), 1u);
    EXPECT_EQ(m->forward[1], 1);
    EXPECT_EQ(m->up[2], -1);
    EXPECT_EQ(m->position[2], 3);
    EXPECT_EQ(m->flags & MDL_INST_ORIENTED, MDL_INST_ORIENTED);
    ModelSetPositionOnly(model, {4, 5, 6});
    // Setting the position alone drops the orientation set above.
    EXPECT_EQ(m->flags & MDL_INST_ORIENTED, 0u);
    ModelSetPositionForward(model, {0, 0, 0}, {0.6f, 0.8f, 0});
    EXPECT_EQ(m->forward[0], 0.6f);
    // Still one line in total: the unit vector (0.6, 0.8, 0) was taken as given, without a
    // complaint.
    EXPECT_EQ(LoggedCount(u"Invalid forward"), 1u);

    ModelSetScale(model, 2.5f);
    EXPECT_EQ(ModelGetScale(model), 2.5f);
    // 0 and 10000 both lie outside the accepted scales.
    KV_EXPECT_ASSERTS("MdlAnim.cpp", ".*", ModelSetScale(model, 0));
    KV_EXPECT_ASSERTS("MdlAnim.cpp", ".*", ModelSetScale(model, 10000));
    HandleClose(model);

    // The rows against numpy's cross product.
    const float cases[][10] = {{1, 2, 3, 0, 1, 0, 0, 0, -1, 1},
                               {-5, 0.5f, 7, 0.6f, 0.8f, 0, 0, 0, -1, 2},
                               {0, 0, 0, 0, 0.6f, 0.8f, 0, -0.8f, 0.6f, 0.5f}};
    // Each printed row is a component of right, forward or up times the scale, with the first and
    // third negated, then a position component. In the first case right is (0,-1 x 0,0) - (1,0,0)
    // = (-1,0,0), so the rows are the identity with 1, 2 and 3 in the last column.
    std::string script = "import numpy as np\nfor c in [";
    for (const auto& c : cases) {
        script += "(";
        for (float v : c)
            script += std::to_string(v) + ",";
        script += "),";
    }
    script += "]:\n    p, f, u, k = np.array(c[0:3]), np.array(c[3:6]), np.array(c[6:9]), c[9]\n"
              "    r = np.cross(f, u)\n"
              "    rows = [[-k*r[0], k*r[1], -k*r[2], p[0]], [-k*f[0], k*f[1], -k*f[2], p[1]], "
              "[-k*u[0], k*u[1], -k*u[2], p[2]]]\n"
              "    print(' '.join('%.9g' % x for row in rows for x in row))\n";
    const std::vector<float> want = Numbers(KvRunPython(script));
    ASSERT_EQ(want.size(), 36u);
    for (uint32_t i = 0; i < 3; ++i) {
        float rows[3][4];
        // The offsets 0, 3, 6 and 9 follow the layout of the rows above.
        ModelMakeTransformRows(cases[i], cases[i] + 3, cases[i] + 6, cases[i][9], rows);
        for (uint32_t j = 0; j < 12; ++j)
            EXPECT_NEAR(rows[j / 4][j % 4], want[12 * i + j], 1e-5) << i << " " << j;
    }
}

TEST_F(MdlAnimE2E, TheClockAndTheSlotsAdvanceByTheFrameTime) {
    // The clocks run on between tests, so differences are checked and not absolute values.
    const int32_t clock = ModelGetClock(), sets = MdlTexClock();
    ModelUpdateTime(0.016f);
    // The clocks count 100000 to the second: 0.016 s is 1600.
    EXPECT_EQ(ModelGetClock() - clock, 1600);
    EXPECT_EQ(MdlTexClock() - sets, 1600);

    const HModel model = Create(kSeq);
    CModelInstance* const m = ModelInstanceOf(model);
    ModelSetSequence(model, 1, 2);
    EXPECT_EQ(m->slots[0].time, 0);
    ModelUpdateAnimation(model, nullptr, 0.016f, 0);
    EXPECT_EQ(m->slots[0].time, 1600);
    // A null list advances without drawing and keeps the changed flag.
    EXPECT_EQ(m->flags & MDL_INST_CHANGED, MDL_INST_CHANGED);
    ModelUpdateAnimation(model, nullptr, 0.016f, 0);
    // ModelUpdateTime was not called in between, so the slot advances by the seconds argument and
    // not by the global clock.
    EXPECT_EQ(m->slots[0].time, 3200);
    HandleClose(model);
}

TEST_F(MdlAnimE2E, AModelWhoseMaterialsAreReadyDrawsAtItsTargetAlphaAtOnce) {
    const HModel model = Create(kSeq, 0);
    CModelInstance* const m = ModelInstanceOf(model);
    ASSERT_EQ(m->flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    // Done before the first update, so that update already finds the materials ready and has no
    // reason to start a fade.
    PrepareMaterials(model);
    ASSERT_EQ(ModelMaterialsReady(model), 1u);
    const std::vector<HGrModel> drawn = Drawn(model, 0.016f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], m->grModel);
    EXPECT_EQ(m->alpha, 255);
    // Masking both bits and comparing with one checks two things: ready is set and fading is not.
    EXPECT_EQ(m->buildFlags & (MDL_BUILD_READY | MDL_BUILD_FADING), MDL_BUILD_READY);
    EXPECT_EQ(Drawn(model, 0.016f).size(), 1u);
    HandleClose(model);
}

TEST_F(MdlAnimE2E, AModelThatWaitedForItsMaterialsFadesInOverFourTenthsOfASecond) {
    // The texture files opened at creation read as not yet arrived, however
    // quickly the background reads finish, so the model starts waiting.
    FileTestSetUnavailablePolls(1);
    const HModel model = Create(kSeq, 0);
    // Set back right after creation, so that the loads in PrepareMaterials can finish and no later
    // test is affected.
    FileTestSetUnavailablePolls(0);
    CModelInstance* const m = ModelInstanceOf(model);
    // Nothing is appended while the materials are not ready. (Should the
    // materials read as ready at once, the message says by which way.)
    if (ModelMaterialsReady(model) != 0) {
        std::string why = "deferred loads " + std::to_string(MdlTexDeferCount()) + ", renderable " +
                          std::to_string((m->flags & MDL_INST_RENDERABLE) != 0) + ", materials ready:";
        for (uint32_t material : ModelPartMaterials(m))
            why += " " + std::to_string(GrMaterialIsReady(m->sets[0]->materials[material]));
        // FAIL returns from the test, so the model is closed first; TearDown would otherwise count
        // it as left over.
        HandleClose(model);
        FAIL() << "the materials read as ready at creation: " << why;
    }
    EXPECT_EQ(Drawn(model, 0.016f).size(), 0u);
    EXPECT_EQ(Drawn(model, 0.016f).size(), 0u);
    // The fading bit is set already while the model waits; that tells a late model from one that
    // was ready at once.
    EXPECT_EQ(m->buildFlags & (MDL_BUILD_READY | MDL_BUILD_FADING), MDL_BUILD_FADING);
    // Ready at clock T: alpha 0 at T, the formula's alpha after, full at
    // T + 40000.
    PrepareMaterials(model);
    ASSERT_EQ(ModelMaterialsReady(model), 1u);
    const int32_t t = ModelGetClock();
    // The fade starts at this update and not when the materials became ready. Alpha is 0 at that
    // moment, so nothing is appended yet.
    EXPECT_EQ(Drawn(model, 0).size(), 0u);
    EXPECT_EQ(m->fadeStart, t);
    EXPECT_EQ(m->alpha, 0);
    struct Step {
        float seconds;
        // Alpha is 255 x elapsed / 40000, cut to a whole number: 10000 gives 63.75, so 63; 20000
        // gives 127; 35000 gives 223; 40000 gives 255. The last step, at 45000, checks that it
        // stays at 255.
        int32_t alpha;
    } const steps[] = {{0.1f, 63}, {0.1f, 127}, {0.15f, 223}, {0.05f, 255}, {0.05f, 255}};
    for (const Step& s : steps) {
        // The fade is measured on this clock, so it has to move before the update that reads it.
        ModelUpdateTime(s.seconds);
        EXPECT_EQ(Drawn(model, s.seconds).size(), 1u);
        EXPECT_EQ(m->alpha, s.alpha) << ModelGetClock() - t;
    }
    EXPECT_EQ(m->buildFlags & MDL_BUILD_FADING, 0u);
    HandleClose(model);
}

}  // namespace
