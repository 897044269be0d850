// Models: creation, transforms and their combine, clones, ray tests, the
// render queue, the service entries, and the draw batches of GrDeviceRender
// (read back through the recording back end and decoded by ddi.py).
#include "Engine/Gr/GrModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrView.h"
#include "Engine/Gr/Tests/GrGeoTestUtil.h"
#include "Engine/Gr/Tests/GrOracle.h"
#include "Engine/Gr/Tests/GrTestUtil.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"

namespace {

using grgeo::Bits;
using grgeo::Words;

// Exercises the model code through its calls and judges the results in three ways: by fields of
// the model objects, by numbers an oracle script works out, and by draw records decoded from the
// recorded command stream. The fixture opens a device, sets the camera and makes textures; its
// helpers build materials, geosets and models and file the handles in lists that TearDown closes.
// A typical test builds a model, passes a matrix to it by way of the model stack, then calls
// Render, which attaches the view, submits, flushes and decodes. Flushing matters twice: records
// are read after it, and a model still in the render queue must not be closed.
constexpr float kFar = 1e30f;

// A log sink for death tests: the child's lines on stderr (ASCII only).
void LogToStderr(int32_t, const char16_t* text)
{
    // A death test matches its pattern against the child's stderr, so the log text has to be
    // copied there. The cast keeps just the low byte of each UTF-16 unit, which is why wider text
    // would come out garbled.
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line += char(*c);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The offset goes into the fourth column, so a point p maps to row . (p, 1). Translation(4, 0, 0)
// has m[0][3] = 4, the element the combine tests read back.
GrMatrix Translation(float x, float y, float z)
{
    GrMatrix m{};
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// The diagonal is overwritten after the offset is placed, so the offset itself is not scaled: p
// maps to s * p + (x, y, z). With s = 2 and x = 3, a box from -1 to 1 covers 1 to 5.
GrMatrix ScaleTranslation(float s, float x, float y, float z)
{
    GrMatrix m = Translation(x, y, z);
    for (int i = 0; i < 3; ++i)
        m.m[i][i] = s;
    // The diagonal was written by hand, so the flag that marks a scaling matrix has to be set by
    // hand too.
    m.flags = GR_MATRIX_SCALE;
    return m;
}

// One decoded record of a draw batch: its name and fields.
struct Rec {
    std::string name;
    uint32_t size = 0;
    // Fields stay as text because not all are integers: "priority" is read as a float and
    // "vertices" can be the word none.
    std::map<std::string, std::string> f;
    // Base 0 lets stoul take both decimal and 0x values. A missing key throws from at() and a
    // value that is not a number throws from stoul, so a changed record layout fails the test
    // instead of reading as 0.
    uint32_t U(const std::string& key) const { return uint32_t(std::stoul(f.at(key), nullptr, 0)); }
};

// Each helper pushes the handle it creates into one of the lists below, and TearDown closes what
// it finds there. A test that closes a handle itself must also take it out of its list, or it
// would be closed twice.
class GrModelTest : public GrTest {
protected:
    void SetUp() override
    {
        GrTest::SetUp();
        device = std::make_unique<GrScopedDevice>();
        // A camera at (0, -20, 0) looking along +y, far plane at 100, a
        // field of view of 90 degrees.
        for (uint32_t stack = 0; stack < GR_STACKS; ++stack)
            GrTransIdentity(stack);
        GrTransLookAt(GR_STACK_VIEW, {0, -20, 0}, {0, 0, 0}, {0, 0, 1});
        const GrRectF rect = {-100, -100, 100, 100};
        // The rectangle reaches 100 to each side at distance 100, a half-angle of 45 degrees. At
        // the origin, 20 units in front of the camera, points up to 20 to either side are in view,
        // which is where most tests put their boxes.
        GrTransFrustum(GR_STACK_PROJECTION, &rect, 100);
        // Material and LitMaterial pick from this list by position, so their texture argument may
        // be 0 to 2.
        for (uint32_t i = 0; i < 3; ++i)
            textures.push_back(grtex::MakeTexture(grtex::NoiseArgb(4, 4, 40 + i), 4, 4, 0));
    }
    void TearDown() override
    {
        // A test may end with models still queued, and closing a queued model asserts. The flush
        // brings their queue counts back to zero before the handles go.
        GrDeviceFlush(device->Get());
        // Models first: they hold the others.
        for (std::vector<HHandle>* list : {&models, &materials, &geosets, &dynasets, &textures, &programs, &lights, &zones})
            for (HHandle h : *list)
                HandleCloseSafe(h);
        // Undoes SetUp in reverse: the device goes after the handles made while it was open, and
        // before the base class shuts down.
        device.reset();
        GrTest::TearDown();
    }

    // Makes one layer per entry of ops, all with the same texture. The order argument becomes the
    // render list of a part that uses the material. Changing ops gives another definition and
    // changing the texture gives another collage, which the sorting tests use to vary one key at a
    // time.
    HGrMaterial Material(uint32_t order, uint32_t flags = 0, uint32_t texture = 0, std::vector<uint32_t> ops = {0})
    {
        std::vector<HGrTexture> t(ops.size(), textures[texture]);
        materials.push_back(GrMaterialCreate(uint32_t(ops.size()), t.data(), ops.data(), nullptr, nullptr, nullptr,
                                             flags, order));
        return materials.back();
    }

    // A lit material (definition flag 0x80000): the program form passes
    // creation flag 0x1000000 through.
    HGrMaterial LitMaterial(uint32_t order, uint32_t texture = 0)
    {
        static const uint8_t code[] = {0xAB, 0xCD};
        // The program stays open in its own list until TearDown, which closes the materials built
        // from it first.
        programs.push_back(GrMaterialProgramCreate(0, 2, code, 0, nullptr));
        const uint32_t layers[] = {1}, blend[] = {0};
        const int32_t sources[] = {0};
        materials.push_back(GrMaterialCreateFromPrograms(1, &programs.back(), nullptr, layers, &textures[texture],
                                                         nullptr, sources, nullptr, blend, 0x1000000, order));
        return materials.back();
    }

    // A box centre +- half, its faces wound counter-clockwise seen from outside.
    HGrGeoset Box(const Vec3& centre, const Vec3& half)
    {
        // Bit 0 of the corner number selects +x, bit 1 +y and bit 2 +z. Corner 5 (binary 101) is
        // therefore at +x, -y, +z.
        std::vector<float> v;
        for (uint32_t i = 0; i < 8; ++i) {
            v.push_back(centre.x + ((i & 1) ? half.x : -half.x));
            v.push_back(centre.y + ((i & 2) ? half.y : -half.y));
            v.push_back(centre.z + ((i & 4) ? half.z : -half.z));
        }
        std::vector<uint16_t> idx;
        for (uint32_t a = 0; a < 3; ++a) {
            // Axes b and c follow a in cyclic order, so b cross c points along +a. The winding of
            // the quad below depends on that.
            const uint32_t b = (a + 1) % 3, c = (a + 2) % 3;
            for (uint32_t s = 0; s < 2; ++s) {
                // Builds a corner number from its sides: s on the face's own axis, pb and pc on
                // the other two. For a = 0 and s = 1, the pair (1, 0) gives 1 | 2 = 3.
                auto corner = [&](uint32_t pb, uint32_t pc) {
                    return uint16_t((s << a) | (pb << b) | (pc << c));
                };
                uint16_t q[4] = {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)};
                // The order above is counter-clockwise seen from the positive side. The face on
                // the negative side is seen from the other direction, so swapping the second and
                // fourth corners turns it round: for a = 0 the quad 0, 2, 6, 4 becomes 0, 4, 6, 2.
                if (s == 0)
                    std::swap(q[1], q[3]);
                // Splits the quad along its q[0]-q[2] diagonal. Six faces of two triangles give 36
                // indices, a number the merge test relies on.
                for (uint16_t k : {q[0], q[1], q[2], q[0], q[2], q[3]})
                    idx.push_back(k);
            }
        }
        geosets.push_back(GrGeosetCreate(8, GR_FVF_POSITION, v.data(), uint32_t(idx.size()), idx.data(), 0));
        return geosets.back();
    }

    // A geoset of palettes (sizes, concatenated transform indices), one
    // triangle of three vertices per palette.
    HGrGeoset Palettes(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& indices)
    {
        // A vertex mixes three floats with an integer matrix index, so it is assembled as raw
        // 32-bit words and the floats go in by their bit patterns.
        Words v;
        std::vector<uint16_t> idx;
        for (uint32_t p = 0; p < sizes.size(); ++p) {
            for (uint32_t k = 0; k < 3; ++k) {
                v.push_back(Bits(float(p)));
                v.push_back(Bits(float(k)));
                // Raising the third vertex to z = 1 keeps the triangle from collapsing into a
                // line, since the other two differ from it just in y.
                v.push_back(Bits(k == 2 ? 1.0f : 0.0f));
                // The matrix index of a vertex names its palette, not a transform; the palette
                // then lists the transforms to blend.
                v.push_back(p);
                idx.push_back(uint16_t(3 * p + k));
            }
        }
        // The sizes cut the index list into consecutive runs, so they must add up to its length.
        // Sizes {2, 1} with indices {0, 1, 2} make palette 0 from transforms 0 and 1, and palette
        // 1 from transform 2.
        geosets.push_back(GrGeosetCreateEx(uint32_t(3 * sizes.size()), GR_FVF_POSITION | GR_FVF_MATRIX_INDEX, v.data(),
                                           uint32_t(idx.size()), idx.data(), uint32_t(sizes.size()), sizes.data(),
                                           uint32_t(indices.size()), indices.data(), 0));
        return geosets.back();
    }

    // The geosets and materials stay in the fixture's lists; the new model goes into its own. An
    // empty colour list is passed as null and the parts then start out white, which is why the
    // half-colour test expects 0x7F7F7F7F.
    HGrModel Model(std::vector<HGrGeoset> geometry, std::vector<HGrMaterial> mats,
                   const std::vector<uint32_t>& colours = {})
    {
        if (mats.size() == 1 && geometry.size() > 1)
            mats.assign(geometry.size(), mats[0]);
        const HGrModel model = GrModelCreate(uint32_t(geometry.size()), geometry.data(), mats.data(), nullptr,
                                             colours.empty() ? nullptr : colours.data());
        models.push_back(model);
        return model;
    }

    // GrModelSetTransform takes its matrix from the top of the model stack, so it is loaded there
    // first and stays there afterwards. The index counts transforms as the palettes name them, not
    // parts or palette slots.
    void SetTransform(HGrModel model, uint32_t index, const GrMatrix& m)
    {
        GrTransLoad(GR_STACK_MODEL, &m);
        GrModelSetTransform(model, index);
    }

    // Attaches the view and renders the models; returns the decoded draw
    // batches of the submission.
    std::vector<std::vector<Rec>> Render(std::vector<HGrModel> list, uint32_t flags = 0)
    {
        // Ties the models to the camera now on the stacks. A test that moves a model between two
        // renders gets the new position considered because each Render attaches again.
        GrModelsAttachView(uint32_t(list.size()), list.data());
        // Drops what was recorded before, so the batches returned belong to the submission that
        // follows and not to earlier renders.
        ddirec::Reset();
        GrDeviceRender(device->Get(), uint32_t(list.size()), list.data(), flags);
        // Finishes the submission before the recording is decoded, and takes the models out of the
        // render queue so that they can be changed or closed again.
        GrDeviceFlush(device->Get());
        return Batches();
    }

    // Turns the decoder's text into one vector per batch. Element 0 of each is the DRAW_BATCH
    // record itself and the records inside it follow in stream order, so index 3 is the first draw
    // when one material and one texture set come before it.
    static std::vector<std::vector<Rec>> Batches()
    {
        std::vector<std::vector<Rec>> out;
        for (const std::string& line : ddirec::Decode()) {
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
            // Nesting shows in the indent alone: two blanks for a record of the stream, four for
            // one inside a batch. Other two-blank records are passed over.
            const bool inner = line.rfind("    ", 0) == 0;
            if (line.rfind("  DRAW_BATCH", 0) != 0 && !inner)
                continue;
            std::istringstream words(line);
            Rec rec;
            words >> rec.name >> rec.size;
            for (std::string w; words >> w;) {
                // Splits at the first equals sign, so a later one would stay in the value. Words
                // without one are skipped.
                const size_t eq = w.find('=');
                if (eq != std::string::npos)
                    rec.f[w.substr(0, eq)] = w.substr(eq + 1);
            }
            // An inner record goes to the batch opened last, so the first line kept has to be a
            // DRAW_BATCH; back() on an empty vector is undefined.
            if (!inner)
                out.emplace_back();
            out.back().push_back(rec);
        }
        return out;
    }

    // Reduces a batch to its sequence of record names, for checks of structure that should not
    // depend on ids or sizes.
    static std::vector<std::string> Names(const std::vector<Rec>& batch)
    {
        std::vector<std::string> names;
        for (const Rec& r : batch)
            names.push_back(r.name);
        return names;
    }

    // Held by pointer so that it can be opened after the base class is set up and closed before
    // that is torn down.
    std::unique_ptr<GrScopedDevice> device;
    std::vector<HGrTexture> textures;
    std::vector<HGrMaterial> materials;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrModel> models;
    std::vector<HGrLight> lights;
    std::vector<HGrLightZone> zones;
    std::vector<HGrMaterialProgram> programs;
    std::vector<HGrDynaset> dynasets;
};

// Combine --------------------------------------------------------------------------

TEST_F(GrModelTest, CombinedSlotsAreTheMeansOfTheirTransforms)
{
    // The fixed seed makes the same 40 models on each run. All questions go into a single oracle
    // run after the loop, and its answers are matched by position, one row per palette in the
    // order asked.
    GrRandom rng(76);
    GrOracle oracle("grmodel.py");
    struct Case {
        std::vector<uint32_t> sizes, indices;
        std::vector<GrMatrix> transforms;
        std::vector<GrMatrix> slots;
        std::vector<uint32_t> flags;
    };
    std::vector<Case> cases;
    for (uint32_t c = 0; c < 40; ++c) {
        Case k;
        const uint32_t palettes = 1 + rng.Below(5), transforms = 1 + rng.Below(6);
        for (uint32_t p = 0; p < palettes; ++p) {
            const uint32_t n = 1 + rng.Below(4);
            k.sizes.push_back(n);
            for (uint32_t i = 0; i < n; ++i)
                k.indices.push_back(rng.Below(transforms));
        }
        const HGrModel model = Model({Palettes(k.sizes, k.indices)}, {Material(2)});
        // An index may have been drawn from a larger range than was used, so the number of
        // transforms to set comes from the highest one that occurs. Indices {0, 2} give 3:
        // transform 1 is set as well, though no palette reads it.
        uint32_t count = 0;
        for (uint32_t t : k.indices)
            count = std::max(count, t + 1);
        k.transforms = grgeo::RandomMatrices(count, rng);
        for (GrMatrix& m : k.transforms) {
            // Random flag bits from 0 to 7, so that the flags of a slot can be checked apart from
            // its numbers.
            m.flags = rng.Below(8);
            SetTransform(model, uint32_t(&m - k.transforms.data()), m);
        }
        // Read back through service entry 40, as a back end does.
        const GrMatrix* slots = nullptr;
        GrDdiServices.modelGetTransforms(GrModelFromHandle(model)->Id(), 0, &slots);
        // Copied at once, because the comparison waits until the oracle has run and many more
        // models have been made by then.
        k.slots.assign(slots, slots + palettes);
        const uint32_t* at = k.indices.data();
        for (uint32_t p = 0; p < palettes; ++p) {
            // A transform that occurs twice in a palette is sent twice and so weighs double: {1,
            // 1, 0} expects two thirds of transform 1 and one third of transform 0.
            oracle.Ask("mean") << double(k.sizes[p]);
            uint32_t flags = 0;
            for (uint32_t i = 0; i < k.sizes[p]; ++i) {
                oracle << k.transforms[at[i]];
                // The flags expected of a blended slot are the union of those of its sources, so
                // flags 1 and 4 give 5.
                flags |= k.transforms[at[i]].flags;
            }
            k.flags.push_back(flags);
            at += k.sizes[p];
        }
        cases.push_back(k);
    }
    const auto expected = oracle.Run();
    size_t row = 0;
    for (const Case& k : cases) {
        // The row runs on across cases while p starts again for each, following the order in which
        // the questions were asked.
        for (size_t p = 0; p < k.sizes.size(); ++p, ++row) {
            EXPECT_LT(GrRelError(GrNumbers(k.slots[p]), expected[row]), 1e-6) << "palette " << p;
            EXPECT_EQ(k.slots[p].flags, k.flags[p]);
        }
    }
}

// Pins down a rule callers must respect: after a read, a slot may hold the blend where a source
// transform was, so all transforms of a palette have to be set again before the next read, not
// just the changed one.
TEST_F(GrModelTest, ABlendInPlaceIsBlendedAgainWithoutANewTransform)
{
    // Palettes {0, 1} only: transform 0 lives in the palette's slot, which
    // the blend overwrites.
    const HGrModel model = Model({Palettes({2}, {0, 1})}, {Material(2)});
    SetTransform(model, 0, Translation(4, 0, 0));
    SetTransform(model, 1, Translation(0, 0, 0));
    uint32_t count = 0;
    CGrModel* const object = GrModelFromHandle(model);
    EXPECT_FLOAT_EQ(GrModelGetPartTransforms(object, 0, &count)->m[0][3], 2.0f);
    SetTransform(model, 1, Translation(0, 0, 0));
    // The first read gave (4 + 0) / 2 = 2 and left that in the slot of transform 0. Setting
    // transform 1 alone makes the blend run again on 2 and 0, which gives 1.
    EXPECT_FLOAT_EQ(GrModelGetPartTransforms(object, 0, &count)->m[0][3], 1.0f);
    // Palettes {0}, {0}: transform 0 lives in the higher slot, copied down.
    const HGrModel twice = Model({Palettes({1, 1}, {0, 0})}, {Material(2)});
    SetTransform(twice, 0, Translation(0, 7, 0));
    const GrMatrix* slots = GrModelGetPartTransforms(GrModelFromHandle(twice), 0, &count);
    // The count is that of palette slots: two, although both draw on a single transform.
    ASSERT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(slots[0].m[1][3], 7.0f);
    EXPECT_FLOAT_EQ(slots[1].m[1][3], 7.0f);
}

TEST_F(GrModelTest, AnInvalidInstructionIsReportedAndTheProgramRebuilt)
{
    // Palettes {0, 1}, {1, 2}, {2, 3}, {0}: 4 palette slots plus extras.
    const HGrModel model = Model({Palettes({2, 2, 2, 1}, {0, 1, 1, 2, 2, 3, 0})}, {Material(2)});
    CGrModel* const object = GrModelFromHandle(model);
    // Kept as the reference for the rebuilt program, and also used to make the damaged one, so the
    // two differ in a single word.
    const TArray<int32_t> good = object->program;
    ASSERT_GE(good.Count(), 8u);
    // Sections 1 and 2 are empty: -1, -1, then the first two-source
    // instruction, whose first source becomes slot 7 of 5.
    TArray<int32_t> bad = good;
    ASSERT_EQ(bad[0], -1);
    ASSERT_EQ(bad[1], -1);
    bad[3] = 7;
    object->program = bad;
    // New transforms leave a blend pending, so the read below really runs the damaged program.
    for (uint32_t t = 0; t < 4; ++t)
        SetTransform(model, t, Translation(float(t), 0, 0));
    grtex::LogCapture log;
    uint32_t count = 0;
    GrModelGetPartTransforms(object, 0, &count);
    std::ostringstream first;
    first << "GrCombiner: Invalid combine instruction at 2 of " << good.Count() << " for model 0x0";
    ASSERT_GE(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0], first.str());
    std::string words = "GrCombiner: Instructions: ";
    // For a long program the log lists up to eight words, starting at the bad instruction and not
    // at the beginning. The expected text is formatted the same way, including the blank after the
    // last word.
    for (uint32_t i = 2; i < std::min(10u, bad.Count()); ++i) {
        char w[16];
        std::snprintf(w, sizeof w, "%08x ", uint32_t(bad[i]));
        words += w;
    }
    EXPECT_EQ(log.Lines()[1], words);
    // Rebuilt: the good program again, pending, and the next read blends.
    ASSERT_EQ(object->program.Count(), good.Count());
    for (uint32_t i = 0; i < good.Count(); ++i)
        EXPECT_EQ(object->program[i], good[i]);
    // The failed read leaves the blend pending, so the rebuilt program still gets its turn at a
    // later read.
    EXPECT_EQ(object->combinePending, 1u);
    for (uint32_t t = 0; t < 4; ++t)
        SetTransform(model, t, Translation(float(t), 0, 0));
    const GrMatrix* slots = GrModelGetPartTransforms(object, 0, &count);
    // Each transform t has x = t, so the palettes {0, 1}, {1, 2} and {2, 3} average to 0.5, 1.5
    // and 2.5.
    EXPECT_FLOAT_EQ(slots[0].m[0][3], 0.5f);
    EXPECT_FLOAT_EQ(slots[1].m[0][3], 1.5f);
    EXPECT_FLOAT_EQ(slots[2].m[0][3], 2.5f);

    // A short program is listed whole.
    const HGrModel small = Model({Palettes({2}, {0, 1})}, {Material(2)});
    CGrModel* const one = GrModelFromHandle(small);
    one->program[3] = 7;
    SetTransform(small, 0, Translation(0, 0, 0));
    log.Clear();
    GrModelGetPartTransforms(one, 0, &count);
    ASSERT_GE(log.Lines().size(), 2u);
    // Seven words in all: two empty sections, the instruction 0, 7, 1 with its damaged source in
    // the middle, and two closing words. Unlike the long listing, this one starts at the first
    // word.
    EXPECT_EQ(log.Lines()[1], "GrCombiner: All instructions: ffffffff ffffffff 00000000 00000007 00000001 ffffffff "
                              "ffffffff ");
}

TEST_F(GrModelTest, ReplacedGeometryKeepsTheTransformsByIndex)
{
    const HGrModel model = Model({Palettes({1, 1}, {0, 1})}, {Material(2)});
    SetTransform(model, 0, Translation(1, 0, 0));
    SetTransform(model, 1, Translation(2, 0, 0));
    // The new palettes read transforms 1, 2 and 0, so the old values must move to other slots:
    // transform 1 from slot 1 to slot 0, transform 0 from slot 0 to slot 2. Slot 1 is not checked,
    // since transform 2 was never set.
    GrModelSetGeoset(model, 0, Palettes({1, 1, 1}, {1, 2, 0}));
    uint32_t count = 0;
    const GrMatrix* slots = GrModelGetPartTransforms(GrModelFromHandle(model), 0, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(slots[0].m[0][3], 2.0f);   // transform 1
    EXPECT_FLOAT_EQ(slots[2].m[0][3], 1.0f);   // transform 0
}

// Transforms, arrays, constants, clones ----------------------------------------------------

TEST_F(GrModelTest, BadTransformsBecomeTheIdentityAndTheFirstEightAreLogged)
{
    // The limit on logged transforms needs a count that starts at zero, which a fresh process
    // guarantees. A translation of 1000000 is refused while 999999.9 is stored unchanged. One bad
    // translation and nine infinite matrices make ten refusals, but eight headers appear; the
    // ninth and tenth still become the identity. The model is closed by hand, so its list is
    // cleared afterwards.
    GR_IN_FRESH_PROCESS({
        const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
        GrModelSetTag(model, 0x5A);
        CGrModel* const object = GrModelFromHandle(model);
        grtex::LogCapture log;
        SetTransform(model, 0, Translation(999999.9f, 0, 0));
        EXPECT_FLOAT_EQ(object->slots[0].m[0][3], 999999.9f);
        EXPECT_TRUE(log.Lines().empty());
        SetTransform(model, 0, Translation(0, 1000000, 0));
        EXPECT_EQ(object->slots[0].m[1][3], 0.0f);
        EXPECT_EQ(object->slots[0].m[0][0], 1.0f);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   "Bad transform (index 0) set on model 0x5a. (1.000000, 1.000000, 1.000000)",
                                   "(1.000000, 0.000000, 0.000000, 0.000000)",
                                   "(0.000000, 1.000000, 0.000000, 1000000.000000)",
                                   "(0.000000, 0.000000, 1.000000, 0.000000)"}));
        GrMatrix infinite = Translation(0, 0, 0);
        infinite.m[2][0] = std::numeric_limits<float>::infinity();
        for (uint32_t i = 0; i < 9; ++i)
            SetTransform(model, 0, infinite);
        uint32_t headers = 0;
        for (const std::string& line : log.Lines())
            headers += line.rfind("Bad transform", 0) == 0;
        EXPECT_EQ(headers, 8u);
        EXPECT_EQ(object->slots[0].m[2][0], 0.0f);
        GrDeviceFlush(device->Get());
        HandleClose(model);
        models.clear();
    });
}

TEST_F(GrModelTest, TextureTransformsGrowWithZerosAndConstantsStaySorted)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    CGrModel* const object = GrModelFromHandle(model);
    // The growth checked below means something only if entry 3 does not exist yet.
    ASSERT_LE(object->texTransforms.Count(), 1u);
    GrMatrix t = ScaleTranslation(2, 0.5f, 0.25f, 0);
    GrTransLoad(GR_STACK_TEXTURE, &t);
    GrModelSetTexTransform(model, 0);
    // Changing and reloading the local matrix must not reach entry 0, which is expected to keep
    // its 0.5.
    t.m[0][3] = 9;
    GrTransLoad(GR_STACK_TEXTURE, &t);
    // Setting entry 3 stretches the array to four. The skipped entries 1 and 2 are filled with
    // zeros, not with the identity, so a caller has to set them before they are of use.
    const GrMatrix* entry = GrModelSetTexTransform(model, 3);
    uint32_t count = 0;
    const GrMatrix* all = GrModelGetTexTransformArray(object, &count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(entry, &all[3]);
    EXPECT_EQ(all[0].m[0][3], 0.5f);
    EXPECT_EQ(all[3].m[0][3], 9.0f);
    const GrMatrix zero{};
    for (uint32_t i : {1u, 2u})
        EXPECT_EQ(std::memcmp(&all[i], &zero, sizeof zero), 0) << i;

    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 9, 9, 9};
    GrModelSetPartConstant(model, 0, 30, a);
    GrModelSetPartConstant(model, 0, 10, b);
    GrModelSetPartConstant(model, 0, 20, a);
    // Key 10 is already there, so its values are replaced and no fourth entry appears. The keys
    // arrive as 30, 10, 20, 10 and are stored as 10, 20, 30.
    GrModelSetPartConstant(model, 0, 10, c);
    const TArray<GrPartConstant>& constants = object->parts[0].constants;
    ASSERT_EQ(constants.Count(), 3u);
    EXPECT_EQ(constants[0].key, 10u);
    EXPECT_EQ(constants[0].values[0], 9.0f);
    EXPECT_EQ(constants[1].key, 20u);
    EXPECT_EQ(constants[2].key, 30u);
    EXPECT_EQ(constants[2].values[3], 4.0f);
}

TEST_F(GrModelTest, ACloneStartsWithTagAndLayerZero)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    GrModelSetTag(model, 5);
    GrModelSetLayer(model, 3);
    SetTransform(model, 0, Translation(3, 0, 0));
    // The transforms are carried over, while the tag, layer and id are not: a caller who relies on
    // tag or layer must set them on the clone again.
    models.push_back(GrModelClone(model));
    CGrModel* const clone = GrModelFromHandle(models.back());
    CGrModel* const source = GrModelFromHandle(model);
    EXPECT_EQ(clone->tag, 0u);
    EXPECT_EQ(clone->layer, 0u);
    EXPECT_NE(clone->Id(), source->Id());
    // Each part records the id of its model. A clone whose parts kept the source's id would refer
    // to the wrong model once the source is closed.
    EXPECT_EQ(clone->parts[0].modelId, clone->Id());
    uint32_t count = 0;
    EXPECT_EQ(GrModelGetPartTransforms(clone, 0, &count)->m[0][3], 3.0f);
    // The clone holds its own references: the source can go first.
    HandleClose(model);
    // The source was the first model created, so it is the first entry; removing it stops TearDown
    // from closing it again.
    models.erase(models.begin());
    EXPECT_EQ(GrModelGetPartTransforms(clone, 0, &count)->m[0][3], 3.0f);
}

TEST_F(GrModelTest, SmallerCallsReachTheirFields)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    CGrModel* const object = GrModelFromHandle(model);
    SetTransform(model, 0, Translation(1, 2, 3));
    // Clears what SetTransform left on the stack, so that the 3 read next can only come from
    // GrModelLoadTransform.
    GrTransIdentity(GR_STACK_MODEL);
    GrModelLoadTransform(model, 0);
    EXPECT_EQ(GrTransGetTop(GR_STACK_MODEL)->m[2][3], 3.0f);
    GrModelObjResetTransform(object, 0);
    EXPECT_EQ(GrModelGetTransformMatrix(object, 0)->m[2][3], 0.0f);
    EXPECT_EQ(object->combinePending, 1u);
    GrModelShowPart(model, 1, 0);
    GrModelSetPartColor(model, 0, 0x11223344);
    // Replaces the top byte on all parts and keeps the rest: 0x11223344 becomes 0x80223344, and
    // the untouched white part becomes 0x80FFFFFF. GrModelSetColor below replaces all four bytes.
    GrModelSetAlpha(model, 0x80);
    EXPECT_EQ(object->parts[0].colour, 0x80223344u);
    EXPECT_EQ(object->parts[1].colour, 0x80FFFFFFu);
    EXPECT_EQ(object->parts[1].shown, 0u);
    GrModelSetColor(model, 0x01020304);
    EXPECT_EQ(object->parts[1].colour, 0x01020304u);
    // Expressions in a braced list are evaluated from left to right, so the second Box call made
    // geosets[1] and belongs to part 1.
    EXPECT_EQ(GrModelGetPartGeometry(object, 1), static_cast<CGrIdObject*>(GrGeosetFromHandle(geosets[1])));
    // The current light zone, and none.
    zones.push_back(GrLightZoneCreate(0));
    // The current zone is shared state outside the model, so it is reset below after the model has
    // taken it.
    GrLightZoneSetCurrent(zones[0]);
    GrModelsSetCurrentLightZone(1, &model);
    EXPECT_EQ(object->zone, GrLightZoneFromHandle(zones[0]));
    GrLightZoneResetCurrent();
    GrModelsSetLightZone(1, &model, nullptr);
    EXPECT_EQ(object->zone, nullptr);
    // Layers run from 0 to 8: 9 asserts here, and 8 is accepted for the bare model further down.
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "layer < kLayers", GrModelSetLayer(model, 9));
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "part < model->parts.size\\(\\)", GrModelShowPart(model, 2, 1));

    // A model object without a handle, as text models use.
    CGrIdObject* const geometry = GrGeosetFromHandle(geosets[0]);
    CGrMaterial* const material = GrMaterialFromHandle(materials[0]);
    // Made from object pointers, without a handle, so it does not go into the models list. The
    // caller holds the one reference and has to release it, as done at the end.
    CGrModel* const bare = GrModelCreateObject(1, &geometry, &material, nullptr, nullptr);
    EXPECT_EQ(bare->RefCount(), 1u);
    GrModelObjSetLayer(bare, 8);
    EXPECT_EQ(bare->layer, 8u);
    bare->RefRelease();
}

// Closing and the queue ------------------------------------------------------------------

TEST_F(GrModelTest, QueuedOrCachedModelsMustNotBeClosed)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    Render({model});
    // Renders a second time without a flush, which leaves the model in the queue. The view
    // attached by Render above still serves.
    GrDeviceRender(device->Get(), 1, &model, 0);
    EXPECT_EQ(GrModelFromHandle(model)->queuedCount, 1u);
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "Model closed while in render queue", HandleClose(model));
    GrDeviceFlush(device->Get());
    EXPECT_EQ(GrModelFromHandle(model)->queuedCount, 0u);
    GrModelsCache(1, &model);
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "Model closed while cached", HandleClose(model));
    // The cache count has to be back at zero before TearDown closes the model; one more call would
    // take it below zero, which asserts.
    GrModelsUncache(1, &model);
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "model cache count below 0", GrModelsUncache(1, &model));
}

TEST_F(GrModelTest, AModelOutsideTheLayerMaskIsStillQueued)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    GrModelSetLayer(model, 4);
    GrModelsAttachView(1, &model);
    GrRenderLists lists;
    float sums[9] = {};
    CGrModel* const object = GrModelFromHandle(model);
    // The mask has each bit set except that of layer 4. The model is counted as queued but adds no
    // entry to a list, so code that flushes must release it even when nothing was drawn.
    GrModelQueue(device->Slot(), object, sums, ~(1u << 4), 0, &lists);
    EXPECT_EQ(object->queuedCount, 1u);
    for (const auto& list : lists.lists)
        EXPECT_TRUE(list.Empty());
    GrModelQueue(device->Slot(), object, sums, 1u << 4, 0, &lists);
    // The count goes up with each call and not once per model, so queuing the same model twice
    // gives 2.
    EXPECT_EQ(object->queuedCount, 2u);
    EXPECT_EQ(lists.lists[2].Count(), 1u);
    // The sums are kept per layer. The 12 agrees with the six faces of two triangles each of the
    // box, added once: the masked call contributed nothing.
    EXPECT_EQ(sums[4], 12.0f);
    // The models were queued directly, without GrDeviceRender, so the queue is emptied directly as
    // well; otherwise the close in TearDown would assert.
    GrModelQueueFlush(device->Slot());
    EXPECT_EQ(object->queuedCount, 0u);
}

// Ray tests ----------------------------------------------------------------------------

TEST_F(GrModelTest, RaysMeetTheNearestBoxAsNumpySays)
{
    // Two box parts, both of transform 0.
    const HGrModel two = Model({Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {0.5f, 2, 0.5f})}, {Material(2)});
    // Scale 2 and offset 3 put the first box at (1, -2, -2) to (5, 2, 2) and the second at (2, -4,
    // -1) to (4, 4, 1). These are the corners handed to the oracle below.
    SetTransform(two, 0, ScaleTranslation(2, 3, 0, 0));
    GrRandom rng(11);
    GrOracle oracle("grmodel.py");
    struct Ray {
        Vec3 o, d;
        float slope;
        uint32_t hit;
        float distance;
    };
    std::vector<Ray> rays;
    for (uint32_t i = 0; i < 60; ++i) {
        Ray r{};
        r.o = {rng.Uniform(-6, 9), -15, rng.Uniform(-5, 5)};
        const Vec3 target = {rng.Uniform(-3, 6), 0, rng.Uniform(-3, 3)};
        // Aiming at a point near the boxes gives a mix of hits and misses. The result must be
        // normalized, since GrModelIntersectRay asserts on directions that are not of unit length.
        Vec3Normalize(&r.d, Vec3Sub(target, r.o));
        // The distance goes in as the farthest value and is replaced on a hit, so it has to be
        // reset before each call.
        r.distance = kFar;
        r.hit = GrModelIntersectRay(two, r.o, r.d, 0.0f, &r.distance, 0);
        rays.push_back(r);
        // Both parts share transform 0 (one palette of index 0 each).
        oracle.Ask("raybox") << r.o << r.d << 2.0 << Vec3{1, -2, -2} << Vec3{5, 2, 2} << Vec3{2, -4, -1}
                             << Vec3{4, 4, 1};
    }
    const auto expected = oracle.Run();
    uint32_t hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        // The oracle reports a miss as a very large number, so anything below 1e29 counts as a
        // hit.
        const bool want = expected[i][0] < 1e29;
        EXPECT_EQ(rays[i].hit != 0, want) << i;
        if (want && rays[i].hit) {
            EXPECT_NEAR(rays[i].distance, expected[i][0], 1e-3) << i;
            ++hits;
        } else {
            // On a miss the caller's distance must stay exactly as it was.
            EXPECT_EQ(rays[i].distance, kFar) << i;
        }
    }
    // Guards against a seed for which nearly all rays miss, where the distance checks would hardly
    // run.
    EXPECT_GT(hits, 10u);
    // A cone reaches what the thin ray misses, and a hidden part is skipped.
    float d = kFar;
    EXPECT_EQ(GrModelIntersectRay(two, {3, -15, 2.3f}, {0, 1, 0}, 0.0f, &d, 0), 0u);
    d = kFar;
    // The ray passes 0.3 above the first box, whose top is at z = 2. With slope 0.05 the cone is
    // 13 * 0.05 = 0.65 wide where it reaches the near face at y = -2, which is enough to touch it.
    EXPECT_EQ(GrModelIntersectRay(two, {3, -15, 2.3f}, {0, 1, 0}, 0.05f, &d, 0), 1u);
    GrModelShowAllParts(two, 0);
    d = kFar;
    // Through the middle of both boxes this ray would hit if they were shown, so the 0 comes from
    // the hidden parts alone.
    EXPECT_EQ(GrModelIntersectRay(two, {3, -15, 0}, {0, 1, 0}, 0.0f, &d, 0), 0u);
}

TEST_F(GrModelTest, RayDirectionsMustBeUnitVectors)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    SetTransform(model, 0, Translation(0, 0, 0));
    float d = kFar;
    // A length of 1.009 passes and 1.011 asserts, so the tolerance for a unit vector lies between
    // the two, at about one percent.
    EXPECT_EQ(GrModelIntersectRay(model, {0, 0, -10}, {0, 0, 1.009f}, 0.0f, &d, 0), 1u);
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "Invalid unit vector", {
        float far = kFar;
        GrModelIntersectRay(model, {0, 0, -10}, {0, 0, 1.011f}, 0.0f, &far, 0);
    });
    // The direction and its length are logged first.
    EXPECT_EXIT(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            LogAddSink(LogToStderr);
            float far = kFar;
            GrModelIntersectRay(model, {0, 0, -10}, {0, 0, 1.011f}, 0.0f, &far, 0);
        },
        ::testing::ExitedWithCode(1), "\\(0, 0, 1\\.011\\) magnitude 1\\.011");
}

// Merged models ----------------------------------------------------------------------

TEST_F(GrModelTest, MergedGeosetsArePlacedAndTooManyVerticesFail)
{
    const HGrGeoset a = Box({0, 0, 0}, {1, 1, 1});
    const HGrGeoset both[2] = {a, a};
    // Each array holds one row of the 3x4 placement for both sources. Source 0 keeps its size and
    // moves to x = 10; source 1 is doubled and moves by (-10, 0, 5).
    const Vec4 r0[2] = {{1, 0, 0, 10}, {2, 0, 0, -10}}, r1[2] = {{0, 1, 0, 0}, {0, 2, 0, 0}},
               r2[2] = {{0, 0, 1, 0}, {0, 0, 2, 5}};
    const Vec3 u[2] = {{1, 0, 0}, {1, 0, 0}}, v[2] = {{0, 1, 0}, {0, 1, 0}};
    const HGrMaterial mat = Material(2);
    models.push_back(GrModelCreateMerged(2, both, mat, r0, r1, r2, u, v, 0x21));
    ASSERT_NE(models.back(), nullptr);
    CGrModel* const merged = GrModelFromHandle(models.back());
    ASSERT_EQ(merged->parts.size(), 1u);
    const CGrGeoset* const g = merged->parts[0].geoset;
    EXPECT_EQ(g->vertices->vertexCount, 16u);
    EXPECT_EQ(g->indices.Count(), 72u);
    // The indices of the second copy start at 36 and must be moved past the 8 vertices of the
    // first, or both copies would draw the first box.
    EXPECT_EQ(g->indices[36], g->indices[0] + 8);
    // Texture set 0 holds the first source's translation, set 1 zeros.
    const GrFvf format = g->vertices->format;
    ASSERT_EQ(GrFvfGetTexSetCount(format), 2u);
    float pos[3], set0[2], set1[2];
    // Vertex 15 is corner 7 of the second copy, (1, 1, 1) before placement. Doubled and moved it
    // becomes (-8, 2, 7), of which x and z are checked.
    const uint8_t* last = g->vertices->bytes.Data() + 15 * g->vertexSize;
    std::memcpy(pos, last, 12);
    std::memcpy(set0, last + GrFvfGetTexSetOffset(format, 0), 8);
    std::memcpy(set1, g->vertices->bytes.Data() + GrFvfGetTexSetOffset(format, 1), 8);
    EXPECT_EQ(pos[0], -8.0f);
    EXPECT_EQ(pos[2], 7.0f);
    // The last vertex carries the x offset of the source it came from, here the second one with
    // -10.
    EXPECT_EQ(set0[0], -10.0f);
    EXPECT_EQ(set1[0], 0.0f);

    // Two sources of 40,000 vertices would wrap the 16-bit indices.
    std::vector<float> many(3 * 40000, 0.0f);
    // The content of the vertices does not matter here, just their number: 40,000 fit 16-bit
    // indices, but two copies need 80,000 and the limit is 65,536. The merge returns null and logs
    // the total.
    const uint16_t tri[3] = {0, 1, 2};
    geosets.push_back(GrGeosetCreate(40000, GR_FVF_POSITION, many.data(), 3, tri, 0));
    const HGrGeoset big[2] = {geosets.back(), geosets.back()};
    grtex::LogCapture log;
    EXPECT_EQ(GrModelCreateMerged(2, big, mat, r0, r1, r2, u, v, 0), nullptr);
    EXPECT_EQ(log.Count("GrModel: merged geometry too large (80000 vertices)"), 1u);

    // A source left with one active palette by an index change still holds
    // the vertices of its second: there is no placement matrix for them.
    const HGrGeoset stale[1] = {Palettes({1, 1}, {0, 1})};
    // All three indices stay within the first triangle, so one palette remains active while
    // vertices 3 to 5 still carry matrix index 1.
    const uint16_t first[3] = {0, 1, 1};
    ASSERT_TRUE(GrGeosetSetIndices(stale[0], 3, first, 2, 0));
    ASSERT_EQ(GrGeosetGetGroupCount(GrGeosetFromHandle(stale[0])), 1u);
    log.Clear();
    EXPECT_EQ(GrModelCreateMerged(1, stale, mat, r0, r1, r2, u, v, 0), nullptr);
    EXPECT_EQ(log.Count("GrModel: merged geoset has vertices beyond its one palette"), 1u);
}

// Service entries ------------------------------------------------------------------------

TEST_F(GrModelTest, ServiceEntriesReadTheCombinedSlots)
{
    const HGrModel model = Model({Palettes({2, 1}, {0, 1, 2})}, {Material(2)});
    GrRandom rng(3);
    const std::vector<GrMatrix> t = grgeo::RandomMatrices(3, rng);
    for (uint32_t i = 0; i < 3; ++i)
        SetTransform(model, i, t[i]);
    GrModelSetTag(model, 0xBEEF);
    CGrModel* const object = GrModelFromHandle(model);
    const uint32_t id = object->Id();
    EXPECT_EQ(GrDdiServices.modelGetTag(id), 0xBEEFu);

    uint32_t count = 0;
    const GrMatrix4* device4 = nullptr;
    GrDdiServices.modelGetDeviceTransforms(id, 0, &count, &device4);
    // Two palettes give two slots, although three transforms were set; service entries count
    // slots.
    ASSERT_EQ(count, 2u);
    const std::vector<GrMatrix4> got(device4, device4 + 2);
    const float* packed = nullptr;
    uint32_t packedCount = 0;
    GrModelGetPackedTransforms(id, 0, &packedCount, &packed);
    ASSERT_EQ(packedCount, 2u);
    GrOracle oracle("grmodel.py");
    oracle.Ask("mean") << 2.0 << t[0] << t[1];
    // Run separately because the second round of questions needs this mean as its input: the
    // expected device matrix is that of the blended slot.
    const auto mean = oracle.Run()[0];
    GrMatrix blend{};
    // Unpacks twelve numbers into three rows of four: number 7 goes to row 1, column 3.
    for (uint32_t k = 0; k < 12; ++k)
        blend.m[k / 4][k % 4] = float(mean[k]);
    oracle.Ask("device") << blend;
    oracle.Ask("device") << t[2];
    const auto want = oracle.Run();
    for (uint32_t s = 0; s < 2; ++s) {
        std::vector<double> d(&got[s].m[0][0], &got[s].m[0][0] + 16);
        EXPECT_LT(GrRelError(d, want[s]), 1e-6) << s;
        // Packed transforms are twelve floats each without a gap, so slot 1 starts at float 12. A
        // device matrix has sixteen.
        std::vector<double> p(packed + 12 * s, packed + 12 * s + 12);
        EXPECT_LT(GrRelError(p, s == 0 ? mean : GrNumbers(t[2])), 1e-6) << s;
    }

    // Depth rows: row . (p, 1) is the projected w of the point in slot space.
    CGrView* const view = GrModelsAttachView(1, &model);
    Vec4 rows[2];
    GrDdiServices.modelGetDepthRows(view->Id(), id, 0, rows);
    const GrMatrix* slots = GrModelGetPartTransforms(object, 0, &count);
    const Vec3 p = {0.5f, -1, 2};
    oracle.Ask("wdepth") << view->projection << view->view << slots[1] << p;
    const double w = oracle.Run()[0][0];
    // The tolerance grows with the depth, but stays at 1e-4 for depths below 1, where a purely
    // relative bound would be too strict.
    EXPECT_NEAR(rows[1].x * p.x + rows[1].y * p.y + rows[1].z * p.z + rows[1].w, w, 1e-4 * std::max(1.0, std::fabs(w)));

    // Entries 42 and 43: code -1 leaves the output alone; the flag chooses
    // the projected or the 2-D layout.
    GrMatrix tex = ScaleTranslation(2, 0.25f, 0.5f, 0);
    GrTransLoad(GR_STACK_TEXTURE, &tex);
    // The matrix is set at entry 1, and both codes below that are not GR_VIEW_CODE_NONE lead to
    // it.
    GrModelSetTexTransform(model, 1);
    GrTransLoad(GR_STACK_BUMP, &tex);
    GrModelSetBumpEnvMatrix(model, 0);
    const uint32_t codes[3] = {GR_VIEW_CODE_NONE, 1, 0x101};
    GrMatrix4 out[3];
    // A recognisable byte pattern shows whether an output was written. Zeros would not do, as they
    // could also be a result.
    std::memset(out, 0x5A, sizeof out);
    // The value 0x2 has just bit 1 set: output 1 comes in the projected layout and output 2 in the
    // 2-D one, though both are made from the same matrix.
    GrDdiServices.modelGetDeviceTexTransforms(id, 3, codes, 0x2, out);
    GrMatrix4 projected{}, flat{}, untouched{};
    std::memset(&untouched, 0x5A, sizeof untouched);
    GrMatrixToDevice(&tex, &projected);
    GrMatrixToDeviceTex2D(&tex, &flat);
    EXPECT_EQ(std::memcmp(&out[0], &untouched, sizeof untouched), 0);
    EXPECT_EQ(std::memcmp(&out[1], &projected, sizeof projected), 0);
    EXPECT_EQ(std::memcmp(&out[2], &flat, sizeof flat), 0);
    float bump[2][4];
    std::memset(bump, 0x5A, sizeof bump);
    const uint32_t bumpCodes[2] = {0, GR_VIEW_CODE_NONE};
    GrDdiServices.modelGetBumpEnvMatrices(id, 2, bumpCodes, bump);
    EXPECT_EQ(bump[0][0], 2.0f);
    // Compared as bits, so the check proves the memory was not touched, with no float comparison
    // in between.
    EXPECT_EQ(Bits(bump[1][0]), 0x5A5A5A5Au);
}

TEST_F(GrModelTest, BoundModelsReachTheSlotSpheres)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    SetTransform(model, 0, Translation(10, 0, 3));
    float reach = -1, z[2] = {0, 0};
    GrBoundModels(1, &model, 0, 0, &reach, z);
    // The bounding sphere of a box with half-size 1 has radius sqrt(3), about 1.73. At (10, 0, 3)
    // the reach from (0, 0) is 11.73, with z left out of the distance, and z runs from 1.27 to
    // 4.73.
    const float r = std::sqrt(3.0f);
    EXPECT_NEAR(reach, 10 + r, 0.05);   // fast square roots
    EXPECT_NEAR(z[0], 3 - r, 1e-2);
    EXPECT_NEAR(z[1], 3 + r, 1e-2);
    // With no models the z range is inverted, from plus to minus infinity, so taking the minimum
    // and maximum with another range gives back that other range.
    GrBoundModels(0, nullptr, 0, 0, &reach, z);
    EXPECT_EQ(reach, 0.0f);
    EXPECT_EQ(z[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(z[1], -std::numeric_limits<float>::infinity());
}

// Render lists --------------------------------------------------------------------------

TEST_F(GrModelTest, OneVisiblePartIsOneBatchOf104Bytes)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)}, {0x80402010});
    const auto batches = Render({model});
    ASSERT_EQ(batches.size(), 1u);
    const auto& b = batches[0];
    EXPECT_EQ(Names(b), (std::vector<std::string>{"DRAW_BATCH", "SET_MATERIAL", "SET_TEXTURES", "DRAW_GEOSET"}));
    EXPECT_EQ(b[0].size, 16u);
    // The batch size covers its own 16-byte header and the records inside: 16 + 56 for the draw
    // leaves 32 for the material and texture records.
    EXPECT_EQ(b[0].U("batch"), 104u);
    EXPECT_EQ(b[3].size, 56u);
    EXPECT_EQ(b[3].U("group"), 1u);
    EXPECT_EQ(b[3].U("model"), GrModelFromHandle(model)->Id());
    EXPECT_EQ(b[3].U("colour"), 0x80402010u);
    EXPECT_EQ(b[3].U("lights"), 0u);

    // Nothing visible: no batch at all.
    SetTransform(model, 0, Translation(0, -50, 0));
    // At y = -50 the box is behind the camera, which stands at y = -20 and looks along +y. A
    // submission with nothing to draw leaves out the batch header as well.
    EXPECT_TRUE(Render({model}).empty());
}

TEST_F(GrModelTest, ListModesGroupAndOrderTheDraws)
{
    // Mode 1 (list 1): one definition and collage, two parts -> one
    // material, one texture set, two draws of one group.
    const HGrMaterial m1 = Material(1);
    const HGrModel pair = Model({Box({-2, 0, 0}, {1, 1, 1}), Box({2, 0, 0}, {1, 1, 1})}, {m1});
    auto batches = Render({pair});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(Names(batches[0]),
              (std::vector<std::string>{"DRAW_BATCH", "SET_MATERIAL", "SET_TEXTURES", "DRAW_GEOSET", "DRAW_GEOSET"}));
    // Groups are numbered from 1. A shared number means the draws may come in any order, so parts
    // whose order matters need different ones.
    EXPECT_EQ(batches[0][3].U("group"), 1u);
    EXPECT_EQ(batches[0][4].U("group"), 1u);

    // Mode 2 (list 5): equal depths keep the order the parts were queued
    // in, whatever their definition ids, one group each.
    const HGrMaterial t1 = Material(5, 0, 0, {7}), t2 = Material(5, 0, 0, {3});
    const HGrModel a = Model({Box({0, 0, 0}, {1, 1, 1})}, {t1});
    const HGrModel b = Model({Box({0, 0, 0}, {1, 1, 1})}, {t2});
    batches = Render({a, b});
    ASSERT_EQ(batches.size(), 1u);
    std::vector<uint32_t> defs, groups;
    for (const Rec& r : batches[0]) {
        if (r.name == "SET_MATERIAL")
            defs.push_back(r.U("definition"));
        if (r.name == "DRAW_GEOSET")
            groups.push_back(r.U("group"));
    }
    ASSERT_EQ(defs.size(), 2u);
    // Model a was queued first and has the lower id, so this order alone could also come from
    // sorting by id. The swapped render below tells the two apart.
    EXPECT_LT(defs[0], defs[1]);
    EXPECT_EQ(groups, (std::vector<uint32_t>{1, 2}));
    // Queued the other way round, the higher definition id draws first.
    batches = Render({b, a});
    ASSERT_EQ(batches.size(), 1u);
    std::vector<uint32_t> swapped;
    for (const Rec& r : batches[0])
        if (r.name == "SET_MATERIAL")
            swapped.push_back(r.U("definition"));
    EXPECT_EQ(swapped, (std::vector<uint32_t>{defs[1], defs[0]}));

    // Mode 3 (list 12): by definition, then collage.
    const HGrMaterial o1 = Material(12, 0, 1, {0}), o2 = Material(12, 0, 0, {0}), o3 = Material(12, 0, 0, {1});
    // The parts are given in scrambled order: o3 differs from the others in its definition, and o1
    // from o2 just in its texture. The sorted result cannot be the order of queuing by accident.
    const HGrModel c = Model({Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1})},
                             {o3, o1, o2});
    batches = Render({c});
    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    // Material and texture records hold for the draws after them until the next such record, so
    // the last values seen are kept and paired with each draw.
    uint32_t def = 0, collage = 0;
    for (const Rec& r : batches[0]) {
        if (r.name == "SET_MATERIAL")
            def = r.U("definition");
        if (r.name == "SET_TEXTURES")
            collage = r.U("collage");
        if (r.name == "DRAW_GEOSET") {
            keys.emplace_back(def, collage);
            EXPECT_EQ(r.U("group"), 1u);
        }
    }
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // In a sorted list, different neighbours mean that all three pairs are different.
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);

    // Lists 1 and 12 together: list 1 first, a new group for the new list.
    batches = Render({c, pair});
    ASSERT_EQ(batches.size(), 1u);
    std::vector<uint32_t> all;
    for (const Rec& r : batches[0])
        if (r.name == "DRAW_GEOSET")
            all.push_back(r.U("group"));
    // Model c was queued first, yet the two draws of list 1 lead as group 1 and the three of list
    // 12 follow as group 2.
    EXPECT_EQ(all, (std::vector<uint32_t>{1, 1, 2, 2, 2}));
}

TEST_F(GrModelTest, HalfColourMaterialsSendHalfTheColour)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2, GR_MAT_HALF_COLOUR)});
    const auto batches = Render({model});
    ASSERT_EQ(batches.size(), 1u);
    // White is halved byte by byte, alpha included: 0xFF becomes 0x7F.
    EXPECT_EQ(batches[0][3].U("colour"), 0x7F7F7F7Fu);
    EXPECT_EQ(batches[0][3].U("flags") & GR_MAT_HALF_COLOUR, GR_MAT_HALF_COLOUR);
}

TEST_F(GrModelTest, FlagsChooseListSixteenAndKeepTheDepthTables)
{
    const HGrModel last = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(16, 0, 0, {3})});
    const HGrModel other = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    auto batches = Render({last, other});
    ASSERT_EQ(batches.size(), 1u);
    const std::vector<std::string> names = Names(batches[0]);
    // Without flag 2 the part in list 16 is left out, so the single draw is that of the other
    // model. With flag 2 it is the other way round.
    EXPECT_EQ(std::count(names.begin(), names.end(), "DRAW_GEOSET"), 1);
    const uint32_t otherId = GrModelFromHandle(other)->Id();
    EXPECT_EQ(batches[0][3].U("model"), otherId);
    batches = Render({last, other}, 2);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0][3].U("model"), GrModelFromHandle(last)->Id());
    // The texture record carries the nearest depth of its collage as its priority. It is kept here
    // to compare with the later calls.
    const float kept = std::stof(batches[0][2].f.at("priority"));
    // Flag 1: the collage's nearest depth is that of the earlier call, even
    // with the model moved farther.
    SetTransform(last, 0, Translation(0, 30, 0));
    // Flag 3 is flag 2, for list 16, together with flag 1, for the kept depths.
    batches = Render({last}, 3);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(std::stof(batches[0][2].f.at("priority")), kept);
    batches = Render({last}, 2);
    // Without flag 1 the depth is worked out again. The box moved from 20 to 50 units in front of
    // the camera, so the value must rise.
    EXPECT_GT(std::stof(batches[0][2].f.at("priority")), kept);
}

TEST_F(GrModelTest, AnEntryInListZeroAsserts)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    GrModelFromHandle(model)->parts[0].renderList = 0;
    GrModelsAttachView(1, &model);
    KV_EXPECT_ASSERTS("GrDeviceRender\\.cpp", "GrDev", GrDeviceRender(device->Get(), 1, &model, 0));
    // Puts the value back to what the material asks for, so the closing steps work on a consistent
    // model.
    GrModelFromHandle(model)->parts[0].renderList = 2;
}

TEST_F(GrModelTest, APartWhoseLightsDoNotFitStartsANewBatch)
{
    // Model a is lit by 32 lights of
    // its zone, b by one light of another zone: b's light finds no slot
    // beside a's, so b starts a new batch repeating material and textures.
    const HGrMaterial lit = LitMaterial(2);
    zones.push_back(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    zones.push_back(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    for (uint32_t i = 0; i < 33; ++i) {
        // Lights 0 to 31 go to the first zone and light 32 to the second. A draw names its lights
        // in a 32-bit mask, so model a alone fills all slots.
        lights.push_back(GrLightCreateInZone(zones[i == 32 ? 1 : 0], GR_LIGHT_DIRECTIONAL, 0x00FFFFFF, 1.0f));
        GrLightSetDirection(lights.back(), {0, 0, -1}, 0);
    }
    const HGrModel a = Model({Box({-2, 0, 0}, {1, 1, 1})}, {lit});
    const HGrModel b = Model({Box({2, 0, 0}, {1, 1, 1})}, {lit});
    GrModelsSetLightZone(1, &a, zones[0]);
    GrModelsSetLightZone(1, &b, zones[1]);
    const auto batches = Render({a, b});
    ASSERT_EQ(batches.size(), 2u);
    for (const auto& batch : batches) {
        EXPECT_EQ(Names(batch), (std::vector<std::string>{"DRAW_BATCH", "SET_MATERIAL", "SET_TEXTURES", "DRAW_GEOSET"}));
        EXPECT_EQ(batch[3].U("group"), 1u);
    }
    // The two models may come in either order, so one of the two batches must have the full mask,
    // no matter which.
    EXPECT_EQ(batches[0][3].U("lights") == 0xFFFFFFFFu || batches[1][3].U("lights") == 0xFFFFFFFFu, true);
    // Both sets of lights are sent in the one submission: 32 for a and 1 for b.
    EXPECT_EQ(ddirec::RecordsOf(DDI_OP_SET_LIGHT).size(), 33u);
}

TEST_F(GrModelTest, DynamicPartsDrawAsDynasetsWithTheirCurrentBounds)
{
    // A vertex set without normals: never lit, even by a lit material.
    dynasets.push_back(GrDynasetCreate(GR_FVF_POSITION, 0));
    const HGrDynaset dyn = dynasets.back();
    const float tri[9] = {-1, 0, -1, 1, 0, -1, 0, 0, 1};
    std::memcpy(GrDynasetLockVertices(dyn, 3), tri, sizeof tri);
    Vec3 lo = {-1, 0, -1}, hi = {1, 0, 1};
    // The bounds come from the caller and are not taken from the vertices. The last step uses this
    // to move the bounds alone.
    GrDynasetUnlockVertices(dyn, &lo, &hi);
    zones.push_back(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    lights.push_back(GrLightCreateInZone(zones[0], GR_LIGHT_DIRECTIONAL, 0x00FFFFFF, 1.0f));
    GrLightSetDirection(lights.back(), {0, 1, 0}, 0);
    const HGrModel model = Model({dyn}, {LitMaterial(2)});
    GrModelsSetLightZone(1, &model, zones[0]);
    SetTransform(model, 0, Translation(0, 0, 0));
    auto batches = Render({model});
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(Names(batches[0]), (std::vector<std::string>{"DRAW_BATCH", "SET_MATERIAL", "SET_TEXTURES", "DRAW_DYNASET"}));
    const Rec& draw = batches[0][3];
    EXPECT_EQ(draw.U("source"), GrDynResolve(dyn)->Id());
    // Compared as text, since the word none cannot be read as a number.
    EXPECT_EQ(draw.f.at("vertices"), "none");
    EXPECT_EQ(draw.U("lights"), 0u);
    // The source's bounds move behind the camera: the link carries them into
    // the model before the next cull, without a new transform.
    lo = {-1, -40, -1};
    hi = {1, -39, 1};
    // Nothing is written between lock and unlock; just the bounds change. With y from -40 to -39
    // they lie behind the camera at y = -20, so no batch is expected.
    GrDynasetLockVertices(dyn, 3);
    GrDynasetUnlockVertices(dyn, &lo, &hi);
    EXPECT_TRUE(Render({model}).empty());
}

TEST_F(GrModelTest, ModeOneListsFollowTheDefinitionsNearestDepth)
{
    // Two definitions in list 1; the one with the higher id is nearer, so
    // depth, not id, puts it first, and both its parts come before the other.
    const HGrMaterial m0 = Material(1, 0, 0, {0}), m1 = Material(1, 0, 0, {1});
    GrMaterialRenderInfo i0{}, i1{};
    GrMaterialGetRenderInfo(GrMaterialFromHandle(m0), &i0);
    GrMaterialGetRenderInfo(GrMaterialFromHandle(m1), &i1);
    ASSERT_NE(i0.definitionId, i1.definitionId);
    // Ids depend on how the definitions were made, so the roles are chosen by comparing them: the
    // higher id gets the near box, and an order by id would then fail the test.
    const HGrMaterial nearDef = i0.definitionId > i1.definitionId ? m0 : m1;
    const HGrMaterial farDef = nearDef == m0 ? m1 : m0;
    // Seen from the camera the boxes are at depths 30, 10 and 50. The near definition owns those
    // at 10 and 50, and both go before the one at 30, because a definition is placed by its
    // nearest part.
    const HGrModel model = Model({Box({0, 10, 0}, {1, 1, 1}), Box({0, -10, 0}, {1, 1, 1}), Box({0, 30, 0}, {1, 1, 1})},
                                 {farDef, nearDef, nearDef});
    SetTransform(model, 0, Translation(0, 0, 0));
    const auto batches = Render({model});
    ASSERT_EQ(batches.size(), 1u);
    std::vector<uint32_t> parts, defs;
    for (const Rec& r : batches[0]) {
        if (r.name == "DRAW_GEOSET")
            parts.push_back(r.U("part"));
        if (r.name == "SET_MATERIAL")
            defs.push_back(r.U("definition"));
    }
    ASSERT_EQ(parts.size(), 3u);
    // Part 0 is the only one of the far definition, so it comes last. The order of the other two
    // is left open.
    EXPECT_EQ(parts[2], 0u);
    EXPECT_EQ(defs.size(), 2u);
    EXPECT_GT(defs[0], defs[1]);
}

TEST_F(GrModelTest, ANewMaterialMovesThePartAndGrowsTheArrays)
{
    const HGrModel model = Model({Box({0, 0, 0}, {1, 1, 1})}, {Material(2)});
    SetTransform(model, 0, Translation(0, 0, 0));
    CGrModel* const object = GrModelFromHandle(model);
    const std::vector<uint32_t> ops = {0, 0, 0};
    std::vector<HGrTexture> t = {textures[0], textures[1], textures[2]};
    // The layers name transform indices with a gap, the highest being 5, so the model's array has
    // to grow to the count the material reports.
    const uint32_t indices[] = {0, 1, 5};
    materials.push_back(GrMaterialCreate(3, t.data(), ops.data(), nullptr, nullptr, indices, 0, 12));
    GrModelSetMaterial(model, 0, materials.back());
    // The render list belongs to the material's order, so a new material moves the part from list
    // 2 to list 12. A part left in its old list would be drawn at the wrong stage.
    EXPECT_EQ(object->parts[0].renderList, 12u);
    EXPECT_GE(object->texTransforms.Count(), GrMaterialGetTransformCount(GrMaterialFromHandle(materials.back())));
    const auto batches = Render({model});
    ASSERT_EQ(batches.size(), 1u);
    GrModelSetAllMaterials(model, materials[0]);
    EXPECT_EQ(object->parts[0].renderList, 2u);
    // Changes on a queued model are refused.
    GrModelsAttachView(1, &model);
    // Left without a flush, so the model stays queued and both calls below must refuse. TearDown
    // flushes before it closes the handles.
    GrDeviceRender(device->Get(), 1, &model, 0);
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "model is queued for render", GrModelSetAllMaterials(model, materials[0]));
    KV_EXPECT_ASSERTS("GrModel\\.cpp", "model is queued for render", GrModelAttachView(model));
}

// End to end --------------------------------------------------------------------------------

TEST_F(GrModelTest, ASceneRendersTheSameBatchesTwice)
{
    // Box models of two materials, a directional and a point light in a
    // partitioned zone, the camera of the fixture.
    zones.push_back(GrLightZoneCreate(0));
    const GrRectF area = {-50, -50, 50, 50};
    GrLightZoneSetBounds(zones[0], area, 2);
    lights.push_back(GrLightCreateInZone(zones[0], GR_LIGHT_DIRECTIONAL, 0x00FFFFFF, 1.0f));
    GrLightSetDirection(lights.back(), {0, 1, -1}, 0);
    lights.push_back(GrLightCreateInZone(zones[0], GR_LIGHT_POINT, 0x00FF0000, 1.0f));
    GrLightSetPosition(lights.back(), {4, 0, 0}, 0);
    GrLightSetRange(lights.back(), 1, 3);
    const HGrMaterial lit = LitMaterial(1, 0), plain = Material(2, 0, 1);
    std::vector<HGrModel> scene;
    for (uint32_t i = 0; i < 4; ++i) {
        scene.push_back(Model({Box({0, 0, 0}, {1, 1, 1})}, {i % 2 ? plain : lit}));
        // The four models stand at x = -6, -2, 2 and 6, with the lit ones at -6 and 2. The point
        // light at x = 4 reaches 3 units, so it takes in the model at 2, which is 2 away, but not
        // the one at -6, which is 10 away.
        SetTransform(scene.back(), 0, Translation(-6.0f + 4.0f * float(i), 0, 0));
    }
    GrModelsSetLightZone(uint32_t(scene.size()), scene.data(), zones[0]);
    const auto first = Render(scene);
    const auto second = Render(scene);
    ASSERT_EQ(first.size(), 1u);
    // Lit models first (list 1), then the plain ones (list 2); lights: both
    // for the model at x = 2 (the point light reaches it), the directional
    // one for the model at x = -6.
    std::vector<std::string> listing;
    for (const Rec& r : first[0]) {
        std::string text = r.name;
        if (r.name == "DRAW_GEOSET")
            text += " group=" + r.f.at("group") + " lights=" + std::to_string(__builtin_popcount(r.U("lights")));
        listing.push_back(text);
    }
    // Draws of equal keys come in no particular order within their group.
    for (size_t i = 0; i < listing.size();) {
        size_t j = i;
        // Moves j to the end of the run of draws that starts at i, and that run is sorted. If i is
        // not at a draw, j stays equal to i and the outer loop moves on by one.
        while (j < listing.size() && listing[j].rfind("DRAW_GEOSET", 0) == 0)
            ++j;
        std::sort(listing.begin() + long(i), listing.begin() + long(j));
        i = j == i ? i + 1 : j;
    }
    EXPECT_EQ(listing, (std::vector<std::string>{"DRAW_BATCH", "SET_MATERIAL", "SET_TEXTURES",
                                                 "DRAW_GEOSET group=1 lights=1", "DRAW_GEOSET group=1 lights=2",
                                                 "SET_MATERIAL", "SET_TEXTURES", "DRAW_GEOSET group=2 lights=0",
                                                 "DRAW_GEOSET group=2 lights=0"}));
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(second[0].size(), first[0].size());
    for (size_t i = 0; i < first[0].size(); ++i) {
        EXPECT_EQ(second[0][i].name, first[0][i].name);
        if (first[0][i].name == "DRAW_GEOSET") {
            EXPECT_EQ(second[0][i].f.at("group"), first[0][i].f.at("group"));
            // Here nothing is sorted: the second render must repeat the exact order of models,
            // even among draws of equal keys.
            EXPECT_EQ(second[0][i].f.at("model"), first[0][i].f.at("model"));
        }
    }
    // What a back end reads for each draw through the service table: the
    // collage's textures, the model's transform and its depth rows (numpy).
    GrOracle oracle("grmodel.py");
    std::vector<double> depths;
    const CGrView* const view = GrModelFromHandle(scene[0])->view;
    for (const Rec& r : second[0]) {
        if (r.name == "SET_TEXTURES") {
            uint32_t count = 0;
            const uint32_t* ids = nullptr;
            GrDdiServices.collageGetTextureIds(r.U("collage"), &count, &ids);
            ASSERT_EQ(count, 1u);
            EXPECT_TRUE(ids[0] == grtex::IdOf(textures[0]) || ids[0] == grtex::IdOf(textures[1]));
        }
        if (r.name != "DRAW_GEOSET")
            continue;
        EXPECT_EQ(r.U("view"), view->Id());
        // One row is enough room because each box has a single palette, and so a single slot.
        Vec4 row{};
        GrDdiServices.modelGetDepthRows(r.U("view"), r.U("model"), r.U("part"), &row);
        const GrMatrix* slot = nullptr;
        GrDdiServices.modelGetTransforms(r.U("model"), r.U("part"), &slot);
        // A corner of the box in its own coordinates, before the model's transform, as the depth
        // row expects.
        const Vec3 corner = {1, -1, 1};
        depths.push_back(row.x * corner.x + row.y * corner.y + row.z * corner.z + row.w);
        oracle.Ask("wdepth") << view->projection << view->view << *slot << corner;
        const GrMatrix* slots = nullptr;
        GrDdiServices.modelGetTransforms(r.U("model"), r.U("part"), &slots);
        // Finds the model by the id in the record, since draws do not come in the order of the
        // scene. If none matched, the result would equal the size of the scene, which the next
        // check catches.
        const uint32_t i = uint32_t(std::find_if(scene.begin(), scene.end(),
                                                 [&](HGrModel m) { return GrModelFromHandle(m)->Id() == r.U("model"); }) -
                                    scene.begin());
        ASSERT_LT(i, scene.size());
        EXPECT_EQ(slots[0].m[0][3], -6.0f + 4.0f * float(i));
    }
    const auto want = oracle.Run();
    // Depths and questions were added together, one pair per draw, so answer i belongs to depth i.
    // Equal counts make the index below valid for both.
    ASSERT_EQ(want.size(), depths.size());
    for (size_t i = 0; i < depths.size(); ++i)
        EXPECT_NEAR(depths[i], want[i][0], 1e-5) << i;
}

}  // namespace
