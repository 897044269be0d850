// The tabard design cache and control on the kit's framework over the
// graphics fake: shared ids and materials, the overlay style's own entry,
// last-in first-out ids, the last release closing the material, the own
// guild's cape following the guild's status; the measure and image
// rectangle tables; the slider skin's textures by enabled state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "TestSupport/KvTest.h"

namespace {

class UiTabardTest : public UiKitTest {
protected:
    // Some tests end with ids or frames still held, while others expect the first id to be 1 or
    // the count to be 0. Shutting the cache down after the kit's own teardown keeps one test's
    // entries out of the next.
    void TearDown() override
    {
        FrFlushTextureCache();
        UiKitTest::TearDown();
        UiTabardShutdown();
    }
    HFrame Tabard(uint32_t style, const uint32_t* cape, int32_t id)
    {
        // The set lives only until this function returns, so the proc has to take what it needs
        // from it while FrCreate runs. The 3 is the number that turns up as the last argument of
        // the dye call. Without a cape the parameter is 0, as the own-guild style uses it.
        const UiTabardSet set{3, cape};
        const HFrame f = FrCreate(0, style, id, UiTabardProc, cape != nullptr ? reinterpret_cast<uintptr_t>(&set) : 0,
                                  nullptr);
        const float pos[2] = {10.0f * float(id), 10}, size[2] = {40, 80};
        FrSetPos(f, pos, size);
        return f;
    }
};

// Gives the texture name that belongs to a file id, in the form the graphics fake records, so that
// tests can compare by id.
std::u16string NameOf(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return name;
}

// The materials and texture names of one content layer's models.
struct Layer {
    // The two lists need not run in parallel: a model whose material has no texture adds a
    // material but no name.
    std::vector<uint32_t> materials;
    std::vector<std::u16string> textures;
};
// Looks only at the first material of each model and at that material's first texture; models
// without materials are passed over. The tabard's picture is on layer 5.
Layer LayerOf(HFrame frame, uint32_t layer)
{
    Layer out;
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    for (HGrModel model : models) {
        const GrFakeModel& m = GrFakeModelRec(GrFakeIdOf(model));
        if (m.materials.empty()) continue;
        out.materials.push_back(m.materials[0]);
        const GrFakeMaterial& material = GrFakeMaterialRec(m.materials[0]);
        if (!material.textures.empty()) out.textures.push_back(GrFakeTextureRec(material.textures[0]).name);
    }
    return out;
}

} // namespace

// Three frames show the same cape, the third with the overlay style. The first two have to share
// an entry, the third needs its own because its material differs, so there are two entries and two
// dye calls for three frames.
TEST_F(UiTabardTest, EqualDesignsShareOneIdAndMaterial)
{
    UiKitGuild().dye = true;
    const uint32_t cape[7] = {11, 12, 13, 14, 15, 16, 17};
    const HFrame a = Tabard(0, cape, 1);
    const HFrame b = Tabard(0, cape, 2);
    const HFrame c = Tabard(UI_TABARD_STYLE_OVERLAY, cape, 3);
    Steps(2);
    EXPECT_EQ(UiTabardCount(), 2u);
    EXPECT_EQ(UiKitGuild().dyeCalls, 2u);   // one material per entry
    const Layer la = LayerOf(a, 5), lb = LayerOf(b, 5), lc = LayerOf(c, 5);
    ASSERT_EQ(la.materials.size(), 1u);
    ASSERT_EQ(lb.materials.size(), 1u);
    ASSERT_EQ(lc.materials.size(), 1u);
    EXPECT_EQ(la.materials, lb.materials);
    EXPECT_NE(la.materials, lc.materials);
    // The overlay entry has the overlay texture as its second stage.
    const GrFakeMaterial& overlay = GrFakeMaterialRec(lc.materials[0]);
    ASSERT_EQ(overlay.textures.size(), 2u);
    EXPECT_EQ(GrFakeTextureRec(overlay.textures[1]).name, NameOf(UI_TABARD_ART_OVERLAY));
    // The dye asks for the 64-texel cape of the design, variant 1 without style 2048.
    bool saw = false;
    // Each dye call is checked, so both entries have to ask for the same thing: 11 is the cape's
    // first word and 3 the number from the set. The flag makes the test fail if no dye call was
    // recorded at all.
    for (const UiKitCall& call : UiKitSessionCalls())
        if (call.fn == "CompositeDyeTexture") {
            EXPECT_EQ(call.args, (std::vector<std::string>{"64", "1", "11", "3"}));
            saw = true;
        }
    EXPECT_TRUE(saw);

    // The second frame still holds the shared entry, so destroying the first changes nothing in
    // the count.
    FrDestroy(a);
    EXPECT_EQ(UiTabardCount(), 2u);
    // Taken just before the last holder goes, so that the drop in live handles can only come from
    // that release.
    const uint32_t live = HandleLiveCount();
    FrDestroy(b);
    EXPECT_EQ(UiTabardCount(), 1u);
    EXPECT_LT(HandleLiveCount(), live);   // the last release closed the material
    FrDestroy(c);
    EXPECT_EQ(UiTabardCount(), 0u);
}

// Ids 1, 2 and 3 are handed out and the first design is acquired twice. Releasing 2, 3 and 1 frees
// only 2 and 3, as 1 keeps a reference. The next designs get 3, then 2, and with no free id left,
// 4.
TEST_F(UiTabardTest, IdsComeBackLastInFirstOut)
{
    UiTabardDesign d[5] = {};
    // A different first word is enough to make the designs distinct; the other words stay zero.
    for (uint32_t i = 0; i < 5; ++i) d[i].words[0] = i + 1;
    EXPECT_EQ(UiTabardAcquire(&d[0]), 1u);
    EXPECT_EQ(UiTabardAcquire(&d[1]), 2u);
    EXPECT_EQ(UiTabardAcquire(&d[2]), 3u);
    EXPECT_EQ(UiTabardAcquire(&d[0]), 1u);
    UiTabardRelease(2);
    UiTabardRelease(3);
    UiTabardRelease(1);
    EXPECT_EQ(UiTabardCount(), 1u);
    EXPECT_EQ(UiTabardAcquire(&d[3]), 3u);
    EXPECT_EQ(UiTabardAcquire(&d[4]), 2u);
    // This design held id 3 before, but nothing of it was kept after its release: it comes back as
    // a new entry under a new id.
    EXPECT_EQ(UiTabardAcquire(&d[2]), 4u);
    EXPECT_EQ(UiTabardGetDesign(3)->words[0], 4u);
    // Acquiring a design does not create its material, so an entry that no frame has drawn has
    // none.
    EXPECT_EQ(UiTabardGetMaterial(3), nullptr);
}

TEST_F(UiTabardTest, CallerErrorsAssert)
{
    // The threadsafe style starts the test program afresh for each death check instead of only
    // forking it, which matters when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UiTabardDesign d{};
    const uint32_t id = UiTabardAcquire(&d);
    UiTabardRelease(id);
    KV_EXPECT_ASSERTS("UiTabard\\.cpp", "UiTabardRelease: id not in use", UiTabardRelease(id));
    // The ids handed out start at 1, so 0 is refused like a released one.
    KV_EXPECT_ASSERTS("UiTabard\\.cpp", "UiTabardGetDesign: id not in use", UiTabardGetDesign(0));
}

// With the own-guild style the frame gets no cape from its creator and reads the guild's instead.
// At status 19 it holds no entry and draws nothing; at 20 it acquires one after the broadcast.
TEST_F(UiTabardTest, OwnGuildFollowsTheGuildStatus)
{
    UiKitGuild().dye = true;
    UiKitGuild().status = 19;
    for (uint32_t i = 0; i < 7; ++i) UiKitGuild().cape[i] = 40 + i;
    const HFrame own = Tabard(UI_TABARD_OWN_GUILD, nullptr, 1);
    Steps(2);
    EXPECT_EQ(UiTabardCount(), 0u);
    EXPECT_TRUE(LayerOf(own, 5).materials.empty());
    UiKitGuild().status = 20;
    FrBroadcastMsg(UI_TABARD_MSG_GUILD_CHANGED, nullptr, nullptr);
    Steps(2);
    EXPECT_EQ(UiTabardCount(), 1u);
    EXPECT_EQ(LayerOf(own, 5).materials.size(), 1u);
    // The cape's words start at word 2 of the design, so cape[0] = 40 is found there.
    EXPECT_EQ(UiTabardGetDesign(1)->words[2], 40u);
    // One changed word makes a different design: the frame acquires a new entry, which costs a
    // second dye call, and lets go of the old one, so the count stays at 1.
    UiKitGuild().cape[0] = 99;
    FrBroadcastMsg(UI_TABARD_MSG_GUILD_CHANGED, nullptr, nullptr);
    Steps(2);
    EXPECT_EQ(UiTabardCount(), 1u);   // the old design went with its last reference
    EXPECT_EQ(UiKitGuild().dyeCalls, 2u);
}

// Both functions keep a shape of one to two. The measure is also limited to 64 by 128, so its
// width is the least of w, h / 2 and 64: 100 by 100 gives 50 by 100, and 100 by 1000 gives 64 by
// 128.
TEST_F(UiTabardTest, MeasureAndImageRectangle)
{
    struct Case {
        float w, h, sw, sh;
    } measures[] = {{40, 1000, 40, 80}, {100, 100, 50, 100}, {100, 1000, 64, 128}, {64, 128, 64, 128}, {10, 10, 5, 10}};
    for (const Case& c : measures) {
        float size[2];
        UiTabardMeasure(c.w, c.h, size);
        EXPECT_FLOAT_EQ(size[0], c.sw) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(size[1], c.sh) << c.w << "x" << c.h;
    }
    // The picture is the largest one-to-two rectangle that fits, centred on the axis with room to
    // spare. In 100 by 100 it is 50 wide and starts at (100 - 50) / 2 = 25; in 20 by 100 it is 40
    // high and runs from 30 to 70.
    struct Rect {
        float w, h, r[4];
    } rects[] = {{100, 100, {25, 0, 75, 100}}, {20, 100, {0, 30, 20, 70}}, {50, 100, {0, 0, 50, 100}}};
    for (const Rect& c : rects) {
        float r[4];
        UiTabardImageRect(c.w, c.h, r);
        EXPECT_EQ(std::vector<float>(r, r + 4), std::vector<float>(c.r, c.r + 4)) << c.w << "x" << c.h;
    }
}

TEST_F(UiTabardTest, SliderSkinTexturesFollowTheEnabledState)
{
    const int32_t range[2] = {0, 100};
    const HFrame slider = FrCreate(0, 0, 1, UiSliderProc, reinterpret_cast<uintptr_t>(range), nullptr);
    const float pos[2] = {10, 10}, size[2] = {200, 32};
    FrSetPos(slider, pos, size);
    Steps(2);
    float metrics[3] = {};
    FrSendMsg(slider, CTL_SLIDER_MSG_METRICS, 0, metrics);
    EXPECT_EQ(std::vector<float>(metrics, metrics + 3), (std::vector<float>{16, 32, 32}));
    // Gathers the names from layers 0 to 9, sorted and without repeats, so the result does not
    // depend on which layer a part is drawn on or how many models share a texture.
    auto textures = [&] {
        std::vector<std::u16string> all;
        for (uint32_t layer = 0; layer < 10; ++layer)
            for (const std::u16string& t : LayerOf(slider, layer).textures) all.push_back(t);
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    };
    // The expected names are sorted as well, since the order of the constants says nothing about
    // the order of the encoded names.
    std::vector<std::u16string> enabled = {NameOf(UI_SLIDER_ART_THUMB), NameOf(UI_SLIDER_ART_TRACK)};
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(textures(), enabled);
    FrEnable(slider, 0);
    Steps(2);
    std::vector<std::u16string> disabled = {NameOf(UI_SLIDER_ART_THUMB_DISABLED), NameOf(UI_SLIDER_ART_TRACK_DISABLED)};
    std::sort(disabled.begin(), disabled.end());
    // Comparing the whole list shows both that the disabled pictures have arrived and that the
    // enabled ones are gone.
    EXPECT_EQ(textures(), disabled);
}
