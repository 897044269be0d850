// The character selector on the UI kit: portraits only for the cards in
// view, the eight rotating targets, the framing of a model without its head
// link point and the camera handed to the model layer, the plain cards without render-to-texture, the region
// backgrounds, and removing, renaming and selecting slots by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"
#include "Products/Kv/Ui/Tests/Select/SelectKit.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "Products/Kv/Ui/UiChSelect.h"
#include "Products/Kv/Ui/UiScreenNeighbours.h"

namespace {

// A summary of the packed form (version 6) on map, or the short form.
GcCharSummary Summary(const std::u16string& name, uint32_t map = 0, bool shortForm = true)
{
    GcCharSummary s{};
    for (size_t i = 0; i < name.size() && i < 19; ++i) s.name[i] = name[i];
    if (shortForm) {
        s.size = 8;
        return s;
    }
    s.size = 37;
    s.data[0] = 6;
    s.data[2] = uint8_t(map & 0xFF);
    s.data[3] = uint8_t(map >> 8);
    s.data[28] = 1;   // campaign 1
    return s;
}

class UiChSelectorTest : public SelectTest {
protected:
    void SetUp() override
    {
        SelectTest::SetUp();
        SelectSetRecordSize(21, 7, sizeof(UiChSelectorNote));
    }
    void RenderToTexture(bool on)
    {
        for (uint32_t set = 0; set < 3; ++set) GrFakeSetStateValue(set, 18, on ? 0x10000u : 0u);
    }
    void Make()
    {
        selector = FrCreate(parent, 128, 21, UiChSelectorProc, 0, nullptr);
        ASSERT_NE(selector, 0u);
        Step();
    }
    void Add(const GcCharSummary* summary)
    {
        const UiChSelectAdd add{summary, nullptr};
        FrSendMsg(selector, UI_CHSELECTOR_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
    }
    int32_t Selected() const
    {
        int32_t index = -2;
        FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECTED, 0, &index);
        return index;
    }
    // The portrait targets in the order they were rendered into.
    static std::vector<uint32_t> Rendered()
    {
        std::vector<uint32_t> out;
        for (uint32_t t : SelectFakes().renderTargets)
            if (t != 0) out.push_back(t);
        return out;
    }
    HFrame selector = 0;
};

TEST_F(UiChSelectorTest, PortraitsAreDrawnOnlyForCardsInViewIntoRotatingTargets)
{
    RenderToTexture(true);
    Make();
    // The eight targets, in creation order (each made the render target once).
    const std::vector<uint32_t> targets = Rendered();
    ASSERT_EQ(targets.size(), 8u);
    SelectFakes().renderTargets.clear();
    std::vector<GcCharSummary> summaries;
    for (int i = 0; i < 10; ++i) summaries.push_back(Summary(u"Hero" + std::u16string(1, char16_t(u'A' + i))));
    for (const GcCharSummary& s : summaries) Add(&s);
    Add(nullptr);   // an empty slot is never rendered
    SelectFakes().lookTargets.clear();
    SelectFakes().lookEyes.clear();
    SelectFakes().viewEyes.clear();
    Step();
    const HFrame cards = FrGetChildById(selector, 0);
    uint32_t inView = 0;
    for (uint32_t i = 0; i < 10; ++i) {
        uint32_t v = 0;
        FrSendMsg(cards, UI_CARD_MSG_IN_VIEW, i, &v);
        inView += v;
    }
    ASSERT_GT(inView, 0u);
    ASSERT_LT(inView, 10u) << "the row is wider than the track";
    // One render per card in view, the target index advancing once each
    // and wrapping after the eighth (the first rendered is target 1).
    std::vector<uint32_t> rendered = Rendered();
    ASSERT_EQ(rendered.size(), inView);
    Step();
    const std::vector<uint32_t> both = Rendered();
    ASSERT_EQ(both.size(), 2 * inView);
    for (size_t k = 0; k < both.size(); ++k) EXPECT_EQ(both[k], targets[(k + 1) % 8]) << k;
    // Without a model the view is framed around (0, 0, -60).
    ASSERT_FALSE(SelectFakes().lookTargets.empty());
    for (size_t k = 0; k < SelectFakes().lookTargets.size(); ++k) {
        const Vec3 t = SelectFakes().lookTargets[k], e = SelectFakes().lookEyes[k];
        EXPECT_EQ(t.x, 0.0f);
        EXPECT_EQ(t.y, 0.0f);
        EXPECT_EQ(t.z, -60.0f);
        EXPECT_FLOAT_EQ(e.y, 77.07708f);
        EXPECT_FLOAT_EQ(e.z, -60.0f + 27.727728f);
    }
    // Each portrait's camera goes to the model layer too: the eye and the
    // unit ray through the target's centre.
    ASSERT_EQ(SelectFakes().viewEyes.size(), SelectFakes().lookEyes.size());
    for (size_t k = 0; k < SelectFakes().viewEyes.size(); ++k) {
        const Vec3 e = SelectFakes().viewEyes[k], r = SelectFakes().viewRays[k], look = SelectFakes().lookEyes[k];
        EXPECT_EQ(e.x, look.x);
        EXPECT_EQ(e.y, look.y);
        EXPECT_EQ(e.z, look.z);
        EXPECT_NEAR(r.x, 0.0f, 1e-6);
        EXPECT_NEAR(r.y, -0.94096528f, 1e-6);
        EXPECT_NEAR(r.z, -0.33850309f, 1e-6);
    }
}

TEST_F(UiChSelectorTest, WithoutRenderToTextureNoTargetIsKeptAndNothingIsRendered)
{
    RenderToTexture(false);
    Make();
    const GcCharSummary s = Summary(u"Ann");
    Add(&s);
    Steps(3);
    EXPECT_TRUE(SelectFakes().renderTargets.empty());
}

TEST_F(UiChSelectorTest, AFailedFlushWhileMakingTheTargetsClosesThemAll)
{
    RenderToTexture(true);
    SelectFakes().flushFailAfter = 3;
    const uint32_t liveTextures = GrFakeLiveCount('t');
    Make();
    const GcCharSummary s = Summary(u"Ann");
    Add(&s);
    SelectFakes().renderTargets.clear();
    Steps(3);
    EXPECT_TRUE(Rendered().empty());
    FrDestroy(selector);
    EXPECT_EQ(GrFakeLiveCount('t'), liveTextures);
}

TEST_F(UiChSelectorTest, BackgroundsFollowTheRegionAndFallBackToRegionSeven)
{
    // The character fakes' mission records all lie in region 0.
    const GcCharSummary known = Summary(u"Ann", 5, false);
    EXPECT_EQ(UiChSelectorBackground(&known), 164400u);
    const GcCharSummary beyond = Summary(u"Ann", 900, false);
    EXPECT_EQ(UiChSelectorBackground(&beyond), 164404u);
    GcCharSummary broken = Summary(u"Ann", 5, false);
    broken.data[0] = 9;   // a version from the future
    EXPECT_EQ(UiChSelectorBackground(&broken), 164404u);
    GcCharSummary tooLong = known;
    tooLong.size = 200;
    EXPECT_EQ(UiChSelectorBackground(&tooLong), 164404u);
}

TEST_F(UiChSelectorTest, RemovingRenamingAndSelectingByNameSkipEmptySlots)
{
    RenderToTexture(false);
    Make();
    const GcCharSummary bo = Summary(u"Bo"), al = Summary(u"Al");
    Add(nullptr);
    Add(&bo);
    Add(nullptr);
    Add(&al);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Al"), nullptr);
    EXPECT_EQ(Selected(), 3);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, 0, nullptr);
    EXPECT_EQ(Selected(), -1);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_REMOVE, reinterpret_cast<uintptr_t>(u"Zed"), nullptr);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_REMOVE, reinterpret_cast<uintptr_t>(u"Al"), nullptr);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Al"), nullptr);
    EXPECT_EQ(Selected(), -1) << "a removed name is not found";
    UiChSelectRenamed names{};
    std::memcpy(names.oldName, u"Bo", 6);
    std::memcpy(names.newName, u"Cy", 6);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_RENAME, reinterpret_cast<uintptr_t>(&names), nullptr);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Bo"), nullptr);
    EXPECT_EQ(Selected(), -1);
    FrSendMsg(selector, UI_CHSELECTOR_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Cy"), nullptr);
    EXPECT_EQ(Selected(), 1);

    // The card control's choices reach the screen with the slot's name.
    const HFrame cards = FrGetChildById(selector, 0);
    UiCardNote empty{1, 2}, named{0, 1};
    FrNotifyParent(cards, UI_CARD_NOTE_CHOSEN, reinterpret_cast<uintptr_t>(&empty), 0);
    FrNotifyParent(cards, UI_CARD_NOTE_CHOSEN, reinterpret_cast<uintptr_t>(&named), 0);
    const std::vector<SelectNote> notes = Notes(21, 7);
    ASSERT_EQ(notes.size(), 2u);
    const auto first = SelectRecord<UiChSelectorNote>(notes[0]);
    EXPECT_EQ(first.name, nullptr);
    EXPECT_EQ(first.activate, 1u);
    EXPECT_EQ(first.slot, 2);
    const auto second = SelectRecord<UiChSelectorNote>(notes[1]);
    EXPECT_EQ(second.activate, 0u);
    EXPECT_EQ(second.slot, 1);
}

} // namespace
