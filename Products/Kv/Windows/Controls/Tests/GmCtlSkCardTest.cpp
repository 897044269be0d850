// The skill card on the frame framework: the texts and figures it shows for
// a skill, the tag line and the form it picks, the description at the
// agent's rank that follows preference 50, and the drag its parent allows.
// Texts decode through the kit to "T<id>{params}".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/GameView/GmSkHelpers.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Controls/GmCtlSkCard.h"
#include "Products/Kv/Windows/Kit/WinKit.h"
#include "TestSupport/KvTest.h"

namespace skcard_tests {

struct ParentLog {
    uint32_t allow = 0;          // the answer to notification 7
    float size[2] = {0, 0};      // written into notification 6's size when set
    std::vector<uint32_t> codes;
};
ParentLog g_parent;

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CLASS_INFO) {
        reinterpret_cast<FrClassInfo*>(arg)->base = CtlDefProc;
        return 0;
    }
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        g_parent.codes.push_back(n->code);
        if (n->code == 7) *reinterpret_cast<uint32_t*>(n->data) = g_parent.allow;
        if (n->code == 6) {
            auto* size = reinterpret_cast<float*>(n->data);
            EXPECT_EQ(size[0], 56.0f);
            EXPECT_EQ(size[1], 56.0f);
            if (g_parent.size[0] > 0) {
                size[0] = g_parent.size[0];
                size[1] = g_parent.size[1];
            }
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// The kit's decoding of an encoded text, as a drawn text shows it.
std::u16string Decoded(EncodedText text)
{
    std::u16string out;
    TextDecodeRequest(text, [](uintptr_t c, const char16_t* t) { *reinterpret_cast<std::u16string*>(c) = t; },
                      reinterpret_cast<uintptr_t>(&out));
    return out;
}

ConstSkillRecord& Skill(uint32_t id)
{
    ConstSkillRecord& s = WinKit().skills[id];
    s = ConstSkillRecord{};
    s.id = id;
    s.icon = 600000 + id;
    s.name = 700 + id;
    s.desc = 800 + id;
    s.desc2 = 900 + id;
    s.attribute = 46;
    s.title = 48;
    s.linked = CONST_SKILL_NONE;
    return s;
}

class GmCtlSkCardTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        PrefInitialize();
        WinKitReset();
        g_parent = ParentLog{};
        // The two forms the card switches between, told apart by the hash
        // they leave on a frame they are applied to.
        const uint32_t design[2] = {300, 145};
        const FrFormControlDef desc{GMCTL_SKCARD_CHILD_DESC, 4, 64, 292, 77, FR_FORM_BY_ID | 0xF, 0, 0};
        for (const char16_t* form : {GMCTL_SKCARD_FORM_TAG, GMCTL_SKCARD_FORM_NO_TAG}) {
            const HFrame scratch = FrCreate(root, 0, 99, CtlDefProc, 0, nullptr);
            FrDefineForm(scratch, form, design, 1, &desc);
            (form == GMCTL_SKCARD_FORM_TAG ? tagForm : noTagForm) = FrResolve(scratch)->form.applied;
            FrDestroy(scratch);
        }
        parent = FrCreate(root, 0, 1, ParentProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {300, 145};
        FrSetPos(parent, pos, size);
        card = FrCreate(parent, 0, 4, GmCtlSkCardProc, 0, nullptr);
        FrSetPos(card, pos, size);
        Step();
    }
    void TearDown() override
    {
        UiKitTest::TearDown();
        WinKitReset();
    }

    HFrame Child(int32_t id) const { return FrGetChildById(card, id); }
    // The decoded text a text control (or the multi-line one) shows.
    std::u16string Shown(HFrame frame, uint32_t message = CTL_TEXT_MSG_GET_DISPLAY)
    {
        Step();
        TArray<char16_t> display;
        FrSendMsg(frame, message, 0, &display);
        std::u16string out;
        for (uint32_t i = 0; i < display.Count() && display[i] != 0; ++i) out.push_back(display[i]);
        return out;
    }
    std::u16string Description()
    {
        HFrame content = 0;
        FrSendMsg(Child(GMCTL_SKCARD_CHILD_DESC), CTL_VIEW_MSG_GET_CONTENT, 0, &content);
        return Shown(content, CTL_TEXTML_MSG_GET_DISPLAY);
    }
    // The parent's notifications of the card's own (codes 6 and up).
    static std::vector<uint32_t> CardCodes()
    {
        std::vector<uint32_t> out;
        for (const uint32_t c : g_parent.codes)
            if (c >= FR_NOTIFY_CONTROL) out.push_back(c);
        return out;
    }
    uint32_t Form() const { return FrResolve(card)->form.applied; }

    HFrame parent = 0, card = 0;
    uint32_t tagForm = 0, noTagForm = 0;
};

TEST_F(GmCtlSkCardTest, WithoutASkillTheCardShowsStringOneAndNoFigures)
{
    EXPECT_EQ(Shown(Child(GMCTL_SKCARD_CHILD_NAME)), u"T1{}");
    EXPECT_EQ(Description(), u"T1{}");
    for (int32_t id = GMCTL_SKCARD_CHILD_COST; id <= GMCTL_SKCARD_CHILD_EXTRA; ++id) EXPECT_EQ(Child(id), 0u) << id;
    EXPECT_EQ(Form(), noTagForm);
    EXPECT_EQ(FrIsShown(Child(GMCTL_SKCARD_CHILD_TAG)), 0u);
    // A skill beyond the table shows none either.
    FrSendMsg(card, GMCTL_SKCARD_MSG_SKILL, CONST_SKILL_COUNT, nullptr);
    EXPECT_EQ(Shown(Child(GMCTL_SKCARD_CHILD_NAME)), u"T1{}");
}

// Each skill gets the figures its record has, and a new skill replaces them.
// The extra figure's value text names its kind: 7 "T5", 4 "T858", 9 "T4".
TEST_F(GmCtlSkCardTest, TheFiguresFollowTheSkillsCostsAndTimes)
{
    struct Case {
        const char* what;
        void (*set)(ConstSkillRecord&);
        bool cost, time, recharge;
        const char16_t* extra;   // the extra figure's value text prefix, null for none
    };
    const Case cases[] = {
        {"nothing", [](ConstSkillRecord&) {}, false, false, false, nullptr},
        {"energy", [](ConstSkillRecord& r) { r.costStep = 5; }, true, false, false, nullptr},
        {"adrenaline", [](ConstSkillRecord& r) { r.costScaled = 100; }, true, false, false, nullptr},
        {"activation and recharge", [](ConstSkillRecord& r) { r.time1 = 0.75f; r.value19 = 12; }, false, true, true,
         nullptr},
        {"recharge that never ends", [](ConstSkillRecord& r) { r.value19 = 0x7FFFFFFF; }, false, false, false, nullptr},
        {"kind-7 marker", [](ConstSkillRecord& r) { r.values20[1] = 0x20000; r.cost = 3; r.flags = 1; }, false, false,
         false, u"T5{"},
        {"kind-4 value", [](ConstSkillRecord& r) { r.costText = 4; }, false, false, false, u"T858{"},
        {"kind-9 value with flag bit 0", [](ConstSkillRecord& r) { r.cost = 3; r.flags = 1; }, false, false, false,
         u"T4{"},
        {"kind-9 value without the flag", [](ConstSkillRecord& r) { r.cost = 3; }, false, false, false, nullptr},
    };
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(Skill(++id));
        FrSendMsg(card, GMCTL_SKCARD_MSG_SKILL, id, nullptr);
        Step();
        EXPECT_EQ(Child(GMCTL_SKCARD_CHILD_COST) != 0, c.cost);
        EXPECT_EQ(Child(GMCTL_SKCARD_CHILD_TIME) != 0, c.time);
        EXPECT_EQ(Child(GMCTL_SKCARD_CHILD_RECHARGE) != 0, c.recharge);
        const HFrame extra = Child(GMCTL_SKCARD_CHILD_EXTRA);
        ASSERT_EQ(extra != 0, c.extra != nullptr);
        if (extra != 0) EXPECT_EQ(Shown(FrGetChildById(extra, 1)).rfind(c.extra, 0), 0u) << "the extra figure's value";
        EXPECT_EQ(Shown(Child(GMCTL_SKCARD_CHILD_NAME)), Decoded(TextEncodeId(700 + id)));
    }
}

// Flags 2 and 4 show the tag line in the tag form; 2 -> 4 only changes its
// text, 4 -> 0 hides it in the form without a tag.
TEST_F(GmCtlSkCardTest, TheTagLineChoosesTheForm)
{
    Skill(50);
    FrSendMsg(card, GMCTL_SKCARD_MSG_SKILL, 50, nullptr);
    struct Step_ {
        uint32_t flags;
        const char16_t* tag;   // null: hidden
    };
    const Step_ steps[] = {{2, u"T903{}"}, {4, u"T904{}"}, {6, u"T903{}"}, {0, nullptr}, {1, nullptr}};
    for (const Step_& s : steps) {
        SCOPED_TRACE(s.flags);
        FrSendMsg(card, GMCTL_SKCARD_MSG_FLAGS, s.flags, nullptr);
        const HFrame tag = Child(GMCTL_SKCARD_CHILD_TAG);
        EXPECT_EQ(FrIsShown(tag) != 0, s.tag != nullptr);
        EXPECT_EQ(Form(), s.tag != nullptr ? tagForm : noTagForm);
        if (s.tag != nullptr) EXPECT_EQ(Shown(tag), s.tag);
    }
}

// The description: the skill's own without an agent, at the agent's rank
// with one, and written again when preference 50 (concise texts) changes.
TEST_F(GmCtlSkCardTest, TheDescriptionFollowsTheAgentAndTheConcisePreference)
{
    ConstSkillRecord& r = Skill(60);
    r.attribute = 2;
    r.scale1[0] = 5;
    r.scale1[1] = 20;
    FrSendMsg(card, GMCTL_SKCARD_MSG_SKILL, 60, nullptr);
    EXPECT_EQ(Description(), Decoded(GmSkDescribe(60)));
    WinKit().playerAgent = 7;
    FrSendMsg(card, GMCTL_SKCARD_MSG_AGENT, 7, nullptr);
    EXPECT_EQ(Description(), Decoded(GmSkDescribeAtRank(60, GmSkGetSkillRank(60, 7))));
    const std::u16string full = Description();
    PrefSetFlag(50, PrefGetFlag(50) != 0 ? 0 : 1);
    const std::u16string concise = Description();
    EXPECT_EQ(concise, Decoded(GmSkDescribeAtRank(60, GmSkGetSkillRank(60, 7))));
    EXPECT_NE(concise, full);
}

// A press drags the skill only when the parent allows it, with an image of
// the size the parent gives.
TEST_F(GmCtlSkCardTest, APressDragsTheSkillWhenTheParentAllows)
{
    Skill(70);
    FrMouseRecord mouse{};
    FrSendFrameMsg(FrResolve(card), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    EXPECT_TRUE(CardCodes().empty()) << "no skill: no drag";
    FrSendMsg(card, GMCTL_SKCARD_MSG_SKILL, 70, nullptr);
    FrSendFrameMsg(FrResolve(card), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    EXPECT_EQ(CardCodes(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(FrGetDragSource(), 0u);
    g_parent.allow = 1;
    g_parent.size[0] = g_parent.size[1] = 40;
    g_parent.codes.clear();
    FrSendFrameMsg(FrResolve(card), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    EXPECT_EQ(CardCodes(), (std::vector<uint32_t>{7, 6}));
    EXPECT_EQ(FrGetDragSource(), card);
    const HFrame image = FrGetChildById(0, -2);
    ASSERT_NE(image, 0u);
    Step();
    float at[2] = {0, 0}, size[2] = {0, 0};
    FrGetGeometry(image, at, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(size[0], 40.0f);
    EXPECT_FLOAT_EQ(size[1], 40.0f);
    FrEndDrag();
    EXPECT_EQ(FrGetChildById(0, -2), 0u) << "the drag's end takes the image away";
}

} // namespace skcard_tests
