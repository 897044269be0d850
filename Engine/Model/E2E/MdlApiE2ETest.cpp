// The model instance API end to end: linking and unlinking with each link
// option, opacity through children that share it, the alpha's material
// sets, blit textures, the impostor distance, the file-data queries and
// the surface-mesh queries against numpy's vertical casts (api_fixtures.py),
// on models written by Tools/MdlWrite.py and the real graphics engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/grint.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLink.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "TestSupport/KvTest.h"

namespace {

using mdle2e::Encoded;
using mdle2e::LoggedCount;

constexpr uint32_t kParent = 7300;
constexpr uint32_t kChild = 7301;
constexpr uint32_t kTwoSlots = 7302;
constexpr uint32_t kEmitting = 7303;
constexpr uint32_t kBlit = 7304;
constexpr uint32_t kBlitSlot = 2;
constexpr uint32_t kPlaceholder = 7200;
constexpr uint32_t kSlotKey = 0x64B0B3FA;
// The flags the link options set on a child.
constexpr uint32_t kOptionFlags = MDL_INST_LINK_FINISH | MDL_INST_UPDATE_UNLINKED | MDL_INST_PLACED_BY_LINK;
constexpr uint32_t kShareFollow = MDL_INST_SHARES_OPACITY | MDL_INST_FOLLOWS;
constexpr uint32_t kPending = MDL_INST_COLOURS_PENDING | MDL_INST_CHANGED;

// How log lines name an archive model: "%#08x" of its id.
std::u16string Shown(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof(text), "%#08x", id);
    return std::u16string(text, text + std::strlen(text));
}

class MdlApiE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        mdle2e::LogLines().clear();
        LogAddSink(mdle2e::LogSink);
        EdSetCrashDialogHook(KvReportOnStderr);
    }
    void TearDown() override {
        LogRemoveSink(mdle2e::LogSink);
        if (HasFailure())
            for (const std::u16string& line : mdle2e::LogLines())
                ADD_FAILURE() << std::string(line.begin(), line.end());
        EXPECT_EQ(ModelInstanceCount(), 0u);
        Fixture::TearDown();
    }
    static HModel Create(uint32_t id, const float* at = nullptr) {
        const float origin[3] = {0, 0, 0};
        return ModelCreate(Encoded(id).c_str(), at ? at : origin, 0x20, nullptr);
    }
    static CModelInstance* Of(HModel model) { return ModelInstanceOf(model); }
    // The engine material of part 0 of the model's graphics model.
    static CGrMaterial* Part0(const CModelInstance* m) { return GrModelFromHandle(m->grModel)->parts[0].material; }
    static CGrMaterial* SetMaterial(const CModelInstance* m, uint32_t set) {
        return GrMaterialFromHandle(m->sets[set]->materials[m->geometry->geometry.geosets[0].material]);
    }
};

TEST_F(MdlApiE2E, EachLinkOptionSetsItsChildFlagsAndUnlinkingClearsThemButTheUnlinkedUpdate) {
    struct Case {
        uint32_t options;
        uint32_t set;          // flags the link sets on the child (besides 0x800000)
        uint32_t slotFlags;    // the followed sequence's slot flags (0: not followed)
    };
    const Case cases[] = {
        {0x00, kShareFollow, MDL_SLOT_CUT},
        {0x01, kShareFollow | MDL_INST_LINK_FINISH, MDL_SLOT_CUT | MDL_SLOT_ONCE},
        {0x04, kShareFollow | MDL_INST_UPDATE_UNLINKED, MDL_SLOT_CUT},
        {0x08, kShareFollow | MDL_INST_PLACED_BY_LINK, MDL_SLOT_CUT},
        {0x12, 0, 0},
        {0x0F, MDL_INST_FOLLOWS | kOptionFlags, MDL_SLOT_CUT | MDL_SLOT_ONCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const HModel parent = Create(kParent);
        ModelSetSequenceById(parent, 2, MDL_SLOT_CUT);   // sequence index 1
        const HModel child = Create(kChild);
        CModelInstance* const p = Of(parent);
        CModelInstance* const k = Of(child);
        p->flags &= ~MDL_INST_CHANGED;
        ModelLinkModels(parent, 0x20, child, c.options);
        EXPECT_EQ(k->flags & (kShareFollow | kOptionFlags | MDL_INST_LINKED), c.set | MDL_INST_LINKED);
        EXPECT_EQ(p->flags & MDL_INST_CHANGED, MDL_INST_CHANGED);
        EXPECT_EQ(p->linkedChildren, 1);
        ASSERT_EQ(p->links[0].children.size(), 1u);   // the first location with the key
        EXPECT_EQ(Of(p->links[0].children[0]), k);
        EXPECT_EQ(k->slots[0].sequence, c.slotFlags ? 1 : 0);
        if (c.slotFlags) {
            EXPECT_EQ(k->slots[0].flags, c.slotFlags);
        }
        // The link holds its own reference: the child outlives its handle.
        HandleClose(child);
        EXPECT_EQ(ModelInstanceCount(), 2u);
        const uint32_t kept = k->flags & MDL_INST_UPDATE_UNLINKED;
        // Another key or another model: nothing is unlinked.
        const HModel other = Create(kChild);
        ModelUnlinkModels(parent, 0x40, p->links[0].children[0]);
        ModelUnlinkModels(parent, 0x20, other);
        EXPECT_EQ(p->linkedChildren, 1);
        HandleClose(other);
        k->flags &= ~MDL_INST_CHANGED;
        const HModel again = HandleDuplicate(p->links[0].children[0]);
        ModelUnlinkModels(parent, 0x20, again);
        EXPECT_EQ(k->flags & (kShareFollow | kOptionFlags | MDL_INST_LINKED), kept);
        EXPECT_EQ(k->flags & MDL_INST_CHANGED, MDL_INST_CHANGED);
        EXPECT_EQ(p->linkedChildren, 0);
        EXPECT_TRUE(p->links[0].children.empty());
        // Unlinking dropped the link's reference: the last handle ends it.
        HandleClose(again);
        EXPECT_EQ(ModelInstanceCount(), 1u);
        HandleClose(parent);
    }
}

// The parent's update runs a linked child with the parent's units when its
// link point is live, or when the child has flag 0x200000 (option 0x04) or
// its skeleton flag 4; a child placed by the link point (0x8000) is left to
// it. Each case: a parent placed off the origin, a child on its own
// sequence linked at 0x20 without sharing or following.
TEST_F(MdlApiE2E, TheParentsUpdateRunsItsChildrenByLinkPointAndFlags) {
    struct Case {
        const char* what;
        int32_t live;
        uint32_t options;
        uint32_t skeletonFlags;   // added to the child's skeleton flags
        bool updated;
    };
    const Case cases[] = {
        {"live", 1, 0, 0, true},
        {"not live", 0, 0, 0, false},
        {"not live, option 0x04", 0, 0x04, 0, true},
        {"not live, skeleton flag 4", 0, 0, MDL_SKEL_FLAG_0x01, true},
        {"live, placed by the link point", 1, 0x08, 0, false},
    };
    const Vec3 at = {100, 50, -5}, forward = {1, 0, 0}, up = {0, 0, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HModel parent = Create(kParent);
        const HModel child = Create(kChild);
        CModelInstance* const p = Of(parent);
        CModelInstance* const k = Of(child);
        ModelSetPosition(parent, at, forward, up);
        ModelSetSequenceById(child, 1, MDL_SLOT_CUT);
        ModelLinkModels(parent, 0x20, child, 0x12 | c.options);
        ModelSetSequenceById(child, 1, MDL_SLOT_CUT);
        ModelUpdateAnimation(parent, nullptr, 0, 0);   // posed: the link points are placed
        p->links[0].live = c.live;
        uint32_t& flags = k->skeleton->skeleton.flags;
        const uint32_t kept = flags;
        flags |= c.skeletonFlags;
        const int32_t before = k->slots[0].time;
        ModelUpdateAnimation(parent, nullptr, 0.25f, 0);
        flags = kept;
        EXPECT_EQ(k->slots[0].time - before, c.updated ? 25000 : 0);
        if (c.updated) {
            EXPECT_EQ(k->position[0], at.x);
            EXPECT_EQ(k->position[1], at.y);
            EXPECT_EQ(k->position[2], at.z);
        }
        HandleClose(child);
        HandleClose(parent);
    }
}

// A child's skeleton option flag 0x40 makes its transform 0 a translation
// to the parent's position, flags from 0x80 up the parent's placement rows
// (side r = f x u; row i = (-a.x, a.y, -a.z, p_i) for the axes a = r, f, u).
TEST_F(MdlApiE2E, AChildsOptionFlagsTakeThePlacementFromTheParent) {
    const Vec3 at = {100, 50, -5}, forward = {0, 0.6f, 0.8f}, up = {0, -0.8f, 0.6f};
    const float r[3] = {forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z,
                        forward.x * up.y - forward.y * up.x};
    const float f[3] = {forward.x, forward.y, forward.z}, u[3] = {up.x, up.y, up.z}, p[3] = {at.x, at.y, at.z};
    const float* const axes[3] = {r, f, u};
    for (const uint32_t options : {0x40u, 0x80u, 0x100u}) {
        SCOPED_TRACE(options);
        const HModel parent = Create(kParent);
        const HModel child = Create(kChild);
        CModelInstance* const k = Of(child);
        ModelSetPosition(parent, at, forward, up);
        ModelLinkModels(parent, 0x20, child, 0x12);
        uint32_t& flags = k->skeleton->skeleton.optionFlags;
        const uint32_t kept = flags;
        flags = options;
        ModelUpdateAnimation(parent, nullptr, 0.1f, 0);
        flags = kept;
        const GrMatrix* const t = GrModelGetTransformMatrix(GrModelFromHandle(k->grModel), 0);
        ASSERT_NE(t, nullptr);
        for (uint32_t i = 0; i < 3; ++i) {
            const float want[4] = {options == 0x40 ? float(i == 0) : -axes[i][0],
                                   options == 0x40 ? float(i == 1) : axes[i][1],
                                   options == 0x40 ? float(i == 2) : -axes[i][2], p[i]};
            for (uint32_t j = 0; j < 4; ++j)
                EXPECT_NEAR(t->m[i][j], want[j], 1e-4f) << "row " << i << " column " << j;
        }
        HandleClose(child);
        HandleClose(parent);
    }
}

// A child linked with option 0x01 plays its sequence once; the update that
// finds it finished with nothing left to emit unlinks it, and the link's
// reference was its last.
TEST_F(MdlApiE2E, AFinishedChildOfOption1IsUnlinkedByTheUpdate) {
    const HModel parent = Create(kParent);
    ModelSetSequenceById(parent, 1, MDL_SLOT_CUT);
    const HModel child = Create(kChild);
    ModelLinkModels(parent, 0x20, child, 0x01 | 0x02);
    HandleClose(child);
    CModelInstance* const p = Of(parent);
    ASSERT_EQ(p->linkedChildren, 1);
    EXPECT_EQ(ModelInstanceCount(), 2u);
    // The child's sequence lasts 1 s: within 2 s of updates it has left
    // (the bound only keeps a fault from running on).
    for (int i = 0; i < 8 && p->linkedChildren != 0; ++i) {
        TArray<HGrModel> list;
        ModelUpdateAnimation(parent, &list, 0.25f, 0);
    }
    EXPECT_EQ(p->linkedChildren, 0);
    EXPECT_TRUE(p->links[0].children.empty());
    EXPECT_EQ(ModelInstanceCount(), 1u);
    HandleClose(parent);
}

TEST_F(MdlApiE2E, RefusedLinksAreLoggedAndChangeNothing) {
    const HModel parent = Create(kParent);
    const HModel child = Create(kChild);
    const HModel blank = Create(kPlaceholder);
    ModelLinkModels(parent, 0x20, child, 0);
    ModelLinkModels(parent, 0x40, child, 0);
    EXPECT_EQ(LoggedCount(u"ModelLink(): Trying to link model that is already linked"), 1u);
    EXPECT_EQ(Of(parent)->linkedChildren, 1);
    EXPECT_TRUE(Of(parent)->links[3].children.empty());

    const HModel second = Create(kChild);
    ModelLinkModels(parent, 0x99, second, 0);
    const std::u16string missing = u"Model " + Shown(kParent) + u" missing link location 0x99 for model " +
                                   Shown(kChild);
    EXPECT_EQ(LoggedCount(missing), 1u);
    EXPECT_EQ(Of(second)->flags & MDL_INST_LINKED, 0u);

    // Option 0x01 asks for a child that can be drawn.
    ModelLinkModels(parent, 0x40, blank, 0x01);
    EXPECT_EQ(LoggedCount(u"Model " + Shown(kPlaceholder) + u": invalid model file cannot be linked"), 1u);
    EXPECT_EQ(Of(blank)->flags & MDL_INST_LINKED, 0u);
    EXPECT_EQ(Of(parent)->linkedChildren, 1);
    // Without it the placeholder links.
    ModelLinkModels(parent, 0x40, blank, 0);
    EXPECT_EQ(Of(parent)->links[3].children.size(), 1u);
    for (HModel h : {second, blank, child, parent})
        HandleClose(h);
}

TEST_F(MdlApiE2E, SurfaceShapesEmitFromTheParentWhileLinked) {
    // The cloud holds a reference on the graphics model it emits from.
    const HModel parent = Create(kParent);
    const HModel child = Create(kEmitting);
    ASSERT_EQ(Of(child)->flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    ASSERT_EQ(Of(child)->clouds.size(), 1u);
    const CGrModel* const gr = GrModelFromHandle(Of(parent)->grModel);
    const uint32_t refs = gr->RefCount();
    ModelLinkModels(parent, 0x20, child, 0);
    EXPECT_EQ(gr->RefCount(), refs + 1);
    ModelUnlinkModels(parent, 0x20, child);
    EXPECT_EQ(gr->RefCount(), refs);
    HandleClose(child);
    HandleClose(parent);
}

TEST_F(MdlApiE2E, AChildThatOutlivesItsParentIsNoLongerLinkedAndLinksAgain) {
    const HModel parent = Create(kParent);
    const HModel child = Create(kChild);
    ModelLinkModels(parent, 0x20, child, 0);
    HandleClose(parent);
    EXPECT_EQ(Of(child)->flags & MDL_INST_LINKED, 0u);
    const HModel other = Create(kParent);
    ModelLinkModels(other, 0x40, child, 0);
    EXPECT_EQ(Of(other)->linkedChildren, 1);
    EXPECT_EQ(LoggedCount(u"already linked"), 0u);
    HandleClose(child);
    HandleClose(other);
}

TEST_F(MdlApiE2E, OpacityReachesOnlyTheChildrenThatShareItAndOnlyWhenItChanges) {
    const HModel parent = Create(kParent);
    const HModel child = Create(kChild);
    const HModel grandchild = Create(kChild);
    const HModel own = Create(kChild);
    ModelLinkModels(parent, 0x20, child, 0);
    ModelLinkModels(child, 0x30, grandchild, 0);
    ModelLinkModels(parent, 0x40, own, 0x02);
    const HModel all[] = {parent, child, grandchild, own};
    for (HModel h : all)
        Of(h)->flags &= ~kPending;
    ModelSetOpacity(parent, 255);   // the current opacity: nothing at all
    for (HModel h : all)
        EXPECT_EQ(Of(h)->flags & kPending, 0u);
    ModelSetOpacity(parent, 0x180);   // the low 8 bits
    for (HModel h : {parent, child, grandchild}) {
        EXPECT_EQ(Of(h)->opacity, 0x80);
        EXPECT_EQ(Of(h)->flags & kPending, kPending);
    }
    EXPECT_EQ(Of(own)->opacity, 255);
    EXPECT_EQ(Of(own)->flags & kPending, 0u);
    // A child linked later takes the parent's opacity at once.
    const HModel late = Create(kChild);
    ModelLinkModels(parent, 0x40, late, 0);
    EXPECT_EQ(Of(late)->opacity, 0x80);
    for (HModel h : {late, own, grandchild, child, parent})
        HandleClose(h);
}

TEST_F(MdlApiE2E, TheAlphaSwitchesMaterialSetsOnlyWhenItCrossesOpaque) {
    const HModel parent = Create(kParent);
    CModelInstance* const m = Of(parent);
    ASSERT_NE(SetMaterial(m, 0), SetMaterial(m, 1));
    EXPECT_EQ(Part0(m), SetMaterial(m, 0));
    ModelSetInstanceAlpha(m, 254);
    EXPECT_EQ(Part0(m), SetMaterial(m, 1));
    // 254 -> 200 re-applies nothing: a material put on by hand stays.
    GrModelSetMaterial(m->grModel, 0, m->sets[0]->materials[0]);
    m->flags &= ~kPending;
    ModelSetInstanceAlpha(m, 200);
    EXPECT_EQ(Part0(m), SetMaterial(m, 0));
    EXPECT_EQ(m->flags & kPending, kPending);
    ModelSetInstanceAlpha(m, 255);
    EXPECT_EQ(Part0(m), SetMaterial(m, 0));
    ModelSetInstanceAlpha(m, 10);
    EXPECT_EQ(Part0(m), SetMaterial(m, 1));
    HandleClose(parent);
}

TEST_F(MdlApiE2E, BlitTexturesAreHandedOutAsNewReferencesAndReplacedWithBothSets) {
    const HModel model = Create(kParent);
    CModelInstance* const m = Of(model);
    HGrTexture own = reinterpret_cast<HGrTexture>(1);
    HGrTexture alternate = reinterpret_cast<HGrTexture>(1);
    ModelGetTexture(model, 3, &own, &alternate);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(alternate, nullptr);
    const ImgSize size = {4, 4};
    const HGrTexture texture = GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, 0);
    ASSERT_NE(texture, nullptr);
    const MdlMaterialSet* const before[2] = {m->sets[0], m->sets[1]};
    ModelSetTexture(model, 3, texture);
    EXPECT_NE(m->sets[0], before[0]);
    EXPECT_NE(m->sets[1], before[1]);
    EXPECT_EQ(m->sets[0]->blits[3] != nullptr, true);
    ModelGetTexture(model, 3, &own, &alternate);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, texture);   // a new reference, the caller's to close
    EXPECT_NE(own, m->textures[3]);
    HandleClose(own);
    // The props' recolouring asks for the instance's texture alone.
    HGrTexture only = nullptr;
    ModelGetTexture(model, 3, &only, nullptr);
    ASSERT_NE(only, nullptr);
    HandleClose(only);
    HandleClose(texture);
    // No file texture for the slot: the instance texture stays.
    ModelRestoreTexture(model, 3);
    EXPECT_NE(m->textures[3], nullptr);
    HandleClose(model);
}

// Level 0 of an 8 x 8 texture as bytes B, G, R, A, read through the back
// ends' service entry.
static std::vector<uint8_t> ApiBlitTexels(HGrTexture texture) {
    std::vector<uint8_t> out(8 * 8 * 4);
    const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, 8 * 4, 0};
    DdiTextureBlt(GrTextureGetId(texture), out.data(), &args);
    return out;
}

// The instance texture of a blit slot, red after ModelSetTexture, takes
// the file texture's texels when it is restored; the file texture is the
// fixture's colour (200, 40, 40) within the steps of its 565 block colours.
TEST_F(MdlApiE2E, RestoringABlitTextureCopiesTheFileTexelsOverTheInstanceTexture) {
    const HModel model = Create(kBlit);
    CModelInstance* const m = Of(model);
    const HGrTexture file = m->geometry->tex.defaults[kBlitSlot];
    ASSERT_NE(file, nullptr);
    GrTextureRefFinish(GrTextureGetRef(file));
    ASSERT_TRUE(GrTextureIsReady(GrTextureGetRef(file)));
    const std::vector<uint8_t> want = ApiBlitTexels(file);
    for (size_t i = 0; i < want.size(); i += 4) {
        EXPECT_NEAR(want[i + 2], 200, 4);
        EXPECT_NEAR(want[i + 1], 40, 2);
        EXPECT_NEAR(want[i], 40, 4);
    }
    std::vector<uint8_t> red(8 * 8 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i + 2] = 255;
        red[i + 3] = 255;
    }
    uint8_t* image = red.data();
    const ImgSize size = {8, 8};
    const HGrTexture own = GrTextureCreateFromImage(&image, IMG_FORMAT_ARGB_8888, &size, 1, GR_TEX_DYNAMIC);
    ASSERT_NE(own, nullptr);
    ModelSetTexture(model, kBlitSlot, own);
    ASSERT_NE(m->textures[kBlitSlot], nullptr);
    EXPECT_EQ(ApiBlitTexels(m->textures[kBlitSlot]), red);
    ModelRestoreTexture(model, kBlitSlot);
    EXPECT_EQ(ApiBlitTexels(m->textures[kBlitSlot]), want);
    HandleClose(own);
    HandleClose(model);
}

TEST_F(MdlApiE2E, TheImpostorDistanceIsTheFilesForZeroAndInfinityStandsTheImpostorDown) {
    const HModel model = Create(kParent);
    CModelInstance* const m = Of(model);
    struct Case {
        float distance, squared;
    };
    for (const Case c : {Case{0, 500.0f * 500.0f}, Case{30, 900}, Case{-3, -9}}) {
        ModelSetImpostorDistance(model, c.distance);
        EXPECT_FLOAT_EQ(m->impostorDistance2, c.squared) << c.distance;
    }
    m->flags = (m->flags | MDL_INST_IMPOSTOR) & ~MDL_INST_CHANGED;
    ModelSetImpostorDistance(model, INFINITY);
    EXPECT_TRUE(std::isinf(m->impostorDistance2));
    EXPECT_EQ(m->flags & (MDL_INST_IMPOSTOR | MDL_INST_CHANGED), MDL_INST_CHANGED);
    // Not drawable: nothing changes.
    const HModel blank = Create(kPlaceholder);
    const float before = Of(blank)->impostorDistance2;
    ModelSetImpostorDistance(blank, 30);
    EXPECT_EQ(Of(blank)->impostorDistance2, before);
    HandleClose(blank);
    HandleClose(model);
}

TEST_F(MdlApiE2E, FileDataQueriesReadTheSkeletonAndGeometry) {
    const float at[3] = {1, 2, 3};
    const HModel parent = Create(kParent, at);
    const HModel child = Create(kChild);
    const HModel two = Create(kTwoSlots);
    const HModel blank = Create(kPlaceholder);

    float r, top, bottom;
    ModelGetVector(parent, 2, &r, &top, &bottom);
    EXPECT_EQ(std::vector<float>({r, top, bottom}), std::vector<float>({9, 5, 0}));
    ModelGetVector(parent, 1, &r, &top, &bottom);   // absent: the default cylinder
    EXPECT_EQ(std::vector<float>({r, top, bottom}), std::vector<float>({36, 72, 0}));

    TArray<uint32_t> keys;
    ModelListLinkKeys(parent, &keys);
    EXPECT_EQ(std::vector<uint32_t>(keys.begin(), keys.end()), std::vector<uint32_t>({0x20, kSlotKey, 0x20, 0x40}));
    EXPECT_EQ(ModelGetAttachKey(child), 0x20u);
    EXPECT_EQ(ModelGetFlags(parent), 0x0203u);
    EXPECT_EQ(ModelGetSkeletonFlags(parent), 0x48u);
    EXPECT_FLOAT_EQ(ModelGetFileScale(parent), 1.0f);
    EXPECT_FLOAT_EQ(ModelGetFileScale(child), 2.5f);
    EXPECT_EQ(ModelIsRenderable(parent), 1u);
    EXPECT_EQ(ModelIsRenderable(blank), 0u);
    EXPECT_EQ(ModelIsPosed(parent), 0u);

    char16_t name[8];
    ModelGetFileName(parent, 8, name);
    EXPECT_EQ(std::u16string(name), Encoded(kParent));
    ModelGetFileName(parent, 2, name);   // truncated, with its end
    EXPECT_EQ(std::u16string(name), Encoded(kParent).substr(0, 1));

    // Never posed: the model's own position and forward once per location.
    TArray<Vec3> points, directions;
    ModelGetLinkPoints(parent, 0x20, &points, &directions);
    ASSERT_EQ(points.Count(), 2u);
    ASSERT_EQ(directions.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::vector<float>({points[i].x, points[i].y, points[i].z}), std::vector<float>({1, 2, 3}));
        EXPECT_EQ(std::vector<float>({directions[i].x, directions[i].y, directions[i].z}),
                  std::vector<float>({0, 1, 0}));
    }
    ModelGetLinkPoints(blank, 0x20, &points, nullptr);
    ModelGetLinkPoints(parent, 0x99, &points, nullptr);
    EXPECT_EQ(points.Count(), 2u);

    struct Slot {
        HModel model;
        uint32_t slot, result;
    };
    for (const Slot s : {Slot{parent, 2, 1}, Slot{parent, 1, 0}, Slot{two, 2, 0}}) {
        Vec3 p = {-1, -1, -1};
        float radius = -1;
        EXPECT_EQ(ModelGetSlotPoint(s.model, s.slot, &p, &radius), s.result);
        if (s.result) {
            EXPECT_EQ(std::vector<float>({p.x, p.y, p.z}), std::vector<float>({1, 2, 3}));
            EXPECT_FLOAT_EQ(radius, 9);
        }
    }

    struct Sounds {
        uint32_t key;
        std::vector<std::u16string> names;
    };
    for (const Sounds& s : {Sounds{3, {u"a.wav"}}, Sounds{4, {}}, Sounds{5, {u"b.wav", u"c.wav"}},
                            Sounds{9, {u"d.wav"}}, Sounds{10, {}}}) {
        TArray<const char16_t*> names;
        ModelGetEventSounds(parent, s.key, &names);
        std::vector<std::u16string> got;
        for (const char16_t* n : names)
            got.emplace_back(n);
        EXPECT_EQ(got, s.names) << s.key;
    }
    for (HModel h : {blank, two, child, parent})
        HandleClose(h);
}

TEST_F(MdlApiE2E, SurfaceHeightsMatchNumpysVerticalCastOnThePlacedMesh) {
    const HModel model = Create(kParent);
    ModelSetPositionForward(model, {100, 50, -5}, {1, 0, 0});
    std::ifstream in(Folder() + "/api-heights.txt");
    ASSERT_TRUE(in.good());
    uint32_t lines = 0, hits = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        std::istringstream words(line);
        Vec3 p;
        int hit;
        float expected;
        words >> p.x >> p.y >> p.z >> hit >> expected;
        float height = 0;
        EXPECT_EQ(ModelQuerySurfaceHeight(model, p, 1, 0, &height), uint32_t(hit)) << line;
        if (hit) {
            EXPECT_NEAR(height, expected, 2e-3) << line;
            ++hits;
        }
    }
    EXPECT_EQ(lines, 15u);
    EXPECT_EQ(hits, 13u);
    float height = 0;
    EXPECT_EQ(ModelQuerySurfaceHeight(model, {100, 50, 0}, 3, 0, &height), 0u);   // beyond the meshes
    HandleClose(model);
}

TEST_F(MdlApiE2E, ASurfacePatchChangesOnlyWhenItsTrianglesDo) {
    const HModel model = Create(kParent);
    ModelSetPositionForward(model, {100, 50, -5}, {1, 0, 0});
    HGrGeoset patch = nullptr;
    uint32_t signature = 0, changed = 0;
    ModelQuerySurfacePatch(model, {105, 45, 0}, 1, 0, &patch, &signature, &changed);
    EXPECT_EQ(changed, 1u);
    ASSERT_NE(patch, nullptr);
    EXPECT_NE(signature, 0u);
    const HGrGeoset first = patch;
    const uint32_t firstSignature = signature;
    ModelQuerySurfacePatch(model, {105, 45, 0}, 1, 0, &patch, &signature, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(patch, first);
    EXPECT_EQ(signature, firstSignature);
    // The model moved: the same point crosses other triangles.
    ModelSetPositionForward(model, {110, 50, -5}, {1, 0, 0});
    ModelQuerySurfacePatch(model, {105, 45, 0}, 1, 0, &patch, &signature, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_NE(signature, firstSignature);
    // Off the mesh: no triangle closes the patch.
    ModelQuerySurfacePatch(model, {300, 300, 0}, 1, 0, &patch, &signature, &changed);
    EXPECT_EQ(patch, nullptr);
    EXPECT_EQ(signature, 0u);
    EXPECT_EQ(changed, 1u);
    HandleClose(model);
}

TEST_F(MdlApiE2E, ASegmentHitsTheFirstSurfaceMeshThatItCrosses) {
    const HModel model = Create(kParent);
    ModelSetPositionForward(model, {100, 50, -5}, {1, 0, 0});
    float height = 0;
    ASSERT_EQ(ModelQuerySurfaceHeight(model, {105, 45, 0}, 1, 0, &height), 1u);
    struct Case {
        Vec3 start, end;
        uint32_t surface;
        float fraction;
    };
    // Down through both meshes (the square at -55 above the field): the
    // first in order wins; above the field only the square; between them,
    // and beside both, nothing.
    const Case cases[] = {
        {{105, 45, -1000}, {105, 45, 1000}, 1, (height + 1000) / 2000},
        {{105, 45, -100}, {105, 45, -30}, 2, 45.0f / 70},
        {{105, 45, -50}, {105, 45, -20}, 0, 1},
        {{300, 50, -1000}, {300, 50, 1000}, 0, 1},
    };
    for (const Case& c : cases) {
        float fraction = 1;
        uint32_t surface = 99;
        EXPECT_EQ(ModelIntersectSurfaces(model, c.start, c.end, 0, &fraction, &surface), c.surface ? 1u : 0u);
        EXPECT_EQ(surface, c.surface);
        EXPECT_NEAR(fraction, c.fraction, 1e-4);
    }
    HandleClose(model);
}

}  // namespace
