// The effect monitor: sort groups, the timers and blinking of skill
// effects, the special effects, layout and measure, and clicks.
#include "Products/Kv/GameView/GmEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Products/Kv/GameView/GmEffectFloater.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Tip/TipFakes.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstSkill.h"

namespace {

// The agent that Monitor() watches and Effect() addresses; kAgent + 1 serves as the stranger.
constexpr uint32_t kAgent = 40;

// Searches upwards from the id behind after, so passing the last result gives the next skill of
// the same type. Skill 0 is not considered.
uint32_t EffSkillOfType(uint32_t type, uint32_t after = 0)
{
    // The map-progress skill is left out because its icon has a fixed child id and the first
    // place, while the tests expect skill + 4 and the place of the type's group.
    for (uint32_t skill = after + 1; skill < CONST_SKILL_COUNT; ++skill)
        if (ConstGetSkill(skill)->type == type && skill != GMEFFECT_SKILL_MAP_PROGRESS) return skill;
    // The failure is recorded, but a usable skill id is still returned, so the calling test runs
    // on to its own checks.
    ADD_FAILURE() << "no skill of type " << type;
    return 1;
}

std::string EffDump(HFrame text)
{
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    std::vector<uint16_t> w;
    // Stops at the first zero and closes the text with one terminator, so an empty text is dumped
    // as a lone zero.
    for (uint32_t i = 0; i < words.Count() && words[i] != 0; ++i) w.push_back(static_cast<uint16_t>(words[i]));
    w.push_back(0);
    return HudTextDump({w}).at(0);
}

// The selection broadcasts a frame received: {flags, agent}.
std::vector<std::pair<uint32_t, uint32_t>> g_effSelections;
// Stands in for a frame interested in selections: it registers for the broadcast when attached and
// notes the two words of each one. The list is global because a frame procedure has no fixture to
// write to.
uint32_t EffSelectRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrRegisterMsg(record->frame, 0x100000B0);
    if (record->message == 0x100000B0) {
        const auto* const w = reinterpret_cast<const uint32_t*>(arg);
        g_effSelections.push_back({w[0], w[1]});
    }
    return FrCallBaseProc(record, arg, out);
}

class GmEffectTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        TipFakeReset();
        // The global list outlives a test, so selections of an earlier one are dropped here.
        g_effSelections.clear();
    }
    // The agent is told right after creation, since the monitor ignores effect records of any
    // agent but its own.
    HFrame Monitor(uint32_t style = 0)
    {
        const HFrame m = FrCreate(parent, style, 74, GmEffectProc, 0, nullptr);
        FrSendMsg(m, GMEFFECT_MSG_AGENT, kAgent, nullptr);
        return m;
    }
    void Effect(uint32_t skill, uint32_t effect, uint32_t caster = 0, uint32_t durationMs = 0, int32_t level = 0)
    {
        // The message carries only a pointer to the record, so the fixture keeps each record
        // alive. Holding them by unique_ptr keeps their addresses fixed while the vector grows.
        // Note the order: the record has the level second, this method takes it last.
        entries.push_back(std::make_unique<ChCliBuffTarget>(
            ChCliBuffTarget{skill, uint32_t(level), effect, caster, durationMs, TimeGetMs()}));
        HudBroadcast(UI_MSG_BUFF_TARGET_ADDED, StateMsgBuffTarget{kAgent, entries.back().get()});
    }
    static std::vector<int32_t> Icons(HFrame monitor)
    {
        // Lists the child ids in the order of the frame relation, which is what the tests compare
        // with the expected sort order.
        std::vector<int32_t> ids;
        for (HFrame c = FrGetRelated(monitor, FR_REL_FIRST_CREATED); c != 0; c = FrGetRelated(monitor, FR_REL_NEXT_CREATED, c))
            ids.push_back(FrGetChildId(c));
        return ids;
    }
    // The framework's time broadcast (only the timed icons are registered for it).
    static void Tick(HFrame, float dt) { FrBroadcast(FR_MSG_TIME, reinterpret_cast<uintptr_t>(&dt), nullptr); }
    static void Click(HFrame icon, uint32_t doubleClick = 0, uint32_t modifiers = 0)
    {
        // The press goes straight to the icon's frame without a pointer position being looked up,
        // so it works wherever the layout has put the icon.
        FrMouseRecord mouse{0, doubleClick, 1, 1, 1, 0, modifiers};
        FrSendFrameMsg(FrResolve(icon), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&mouse), nullptr);
    }
    std::vector<std::unique_ptr<ChCliBuffTarget>> entries;
};

TEST_F(GmEffectTest, IconsRunInSortGroupsInTheOrderOfTheirActivation)
{
    const uint32_t t8 = EffSkillOfType(8);
    const uint32_t t8b = EffSkillOfType(8, t8);
    const uint32_t t4 = EffSkillOfType(4);
    const uint32_t t3 = EffSkillOfType(3);
    const HFrame m = Monitor();
    // The effects arrive as types 3, 4, 8 but must stand as 8, 4, 3, so mere order of arrival
    // would not pass.
    Effect(t3, 1);
    Effect(t4, 2);
    Effect(t8, 3);
    EXPECT_EQ(Icons(m), (std::vector<int32_t>{int32_t(t8 + 4), int32_t(t4 + 4), int32_t(t3 + 4)}));
    // The user value of an icon is its sort group: 4 for type 8, 5 for type 4 and 9 for type 3.
    // The child id is the skill plus 4, which leaves the lowest ids to the special icons.
    EXPECT_EQ(FrGetUserValue(FrGetChildById(m, int32_t(t8 + 4))), 4u);
    EXPECT_EQ(FrGetUserValue(FrGetChildById(m, int32_t(t4 + 4))), 5u);
    EXPECT_EQ(FrGetUserValue(FrGetChildById(m, int32_t(t3 + 4))), 9u);
    // A second effect of a group goes behind the first.
    Effect(t8b, 4);
    EXPECT_EQ(Icons(m), (std::vector<int32_t>{int32_t(t8 + 4), int32_t(t8b + 4), int32_t(t4 + 4), int32_t(t3 + 4)}));
    // A skill without a sort group (beyond the table: type 0) is logged and shown after every sorted icon.
    const uint32_t unknown = CONST_SKILL_COUNT + 5;
    Effect(unknown, 5);
    Effect(t4, 6);   // the same skill again: a second instance, no icon
    EXPECT_EQ(Icons(m).back(), int32_t(unknown + 4));
    EXPECT_EQ(FrGetUserValue(FrGetChildById(m, int32_t(unknown + 4))), GMEFFECT_UNSORTED);
    EXPECT_TRUE(HudLogged("GmEffect::ActivateEffect() ERROR: Skill type 0 could not be assigned to a sort group. (Skill: " +
                          std::to_string(unknown) + ") \n PLEASE REPORT THIS ERROR IN THE FORUMS!"));
    // Morale and counter take groups 1 and 2, before the skills.
    TipFake().counters[kAgent] = 3;
    TipFake().morale[kAgent] = 110;
    // The fake's answer and the broadcast carry the same number, so the icons come out the same
    // whichever of the two the monitor reads.
    HudBroadcast(UI_MSG_KEY_VALUE, StateMsgAgentValue{kAgent, 3});
    HudBroadcast(UI_MSG_MORALE, StateMsgAgentValue{kAgent, 110});
    const std::vector<int32_t> ids = Icons(m);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 2);
    // Records for another agent and skill ids above 0xFFFFFF are ignored.
    const size_t count = ids.size();
    entries.push_back(std::make_unique<ChCliBuffTarget>(ChCliBuffTarget{t3, 0, 9, 0, 0, 0}));
    HudBroadcast(UI_MSG_BUFF_TARGET_ADDED, StateMsgBuffTarget{kAgent + 1, entries.back().get()});
    // The agent is right and the id is the first one past 0xFFFFFF, so only the id can be the
    // reason that no icon appears.
    Effect(0x1000000, 10);
    EXPECT_EQ(Icons(m).size(), count);
}

TEST_F(GmEffectTest, TimedEffectsBlinkFasterTowardsTheirEndAndDimAfterIt)
{
    const HFrame m = Monitor();
    struct Case {
        uint32_t ms;
        float firstBlink;
    };
    // The blinking starts 4 s before the end for the 20 s and 30 s effects (16 and 26) and 2 s
    // before it for those of 5 s and 8 s (3 and 6). All cases use the same skill and effect id,
    // which works because each one removes its effect at the end.
    for (const Case& c : {Case{20000, 16}, Case{5000, 3}, Case{30000, 26}, Case{8000, 6}}) {
        const uint32_t skill = EffSkillOfType(8);
        Effect(skill, 1, 0, c.ms);
        const HFrame icon = FrGetChildById(m, int32_t(skill + 4));
        GmEffectTiming t{};
        ASSERT_TRUE(GmEffectGetTiming(icon, &t));
        EXPECT_NEAR(t.nextBlink, c.firstBlink, 0.01f) << c.ms;
        // The model of the blinking: each toggle at the blink time, the next after
        // (end - blink) / 8 clamped to 0.0625..0.333 s.
        const float end = t.end;
        float blink = t.nextBlink;
        float clock = 0;
        float alpha = 1;
        // Shorter than the smallest blink step of 0.0625 s, so at most one toggle falls into a
        // tick and the model needs no inner loop.
        const float dt = 0.01f;
        // Stops about 0.02 s before the end, because the look after the end follows another rule
        // and is checked below.
        while (clock + dt < end - 0.02f) {
            Tick(icon, dt);
            clock += dt;
            GmEffectGetTiming(icon, &t);
            // Compared with the icon's own elapsed time rather than clock, so rounding in the two
            // sums cannot shift a toggle by a tick.
            if (t.elapsed >= blink) {
                alpha = alpha > 0.25f ? 0.25f : 1.0f;
                // With 4 s left an eighth is 0.5 s, cut to 0.333, so a blink at 16 is followed by
                // one at 16.333. With 1 s left the step is 0.125 s, and from 0.5 s on it stays at
                // 0.0625.
                blink += std::clamp((end - blink) * 0.125f, 0.0625f, 0.333f);
            }
            ASSERT_FLOAT_EQ(FrGetAlpha(icon), alpha) << c.ms << " at " << t.elapsed;
            ASSERT_NEAR(t.nextBlink, blink, 1e-3f);
        }
        // This tick passes the end, where the icon must be dim whichever way the last toggle left
        // it; the second tick shows that the blinking does not resume.
        Tick(icon, 1.0f);
        EXPECT_FLOAT_EQ(FrGetAlpha(icon), 0.25f);
        Tick(icon, 1.0f);
        EXPECT_FLOAT_EQ(FrGetAlpha(icon), 0.25f);
        // The last instance going takes the icon.
        StateMsgBroadcastValue(UI_MSG_BUFF_TARGET_REMOVED, 1);
        EXPECT_EQ(FrGetChildById(m, int32_t(skill + 4)), 0u);
    }
}

TEST_F(GmEffectTest, RenewalsAndTheWrappingClock)
{
    // The clock wraps between start and now: 0x800 - 0xFFFFF000 is 0x1800 in 32 bits, or 6144 ms,
    // leaving 13.856 s of the 20.
    EXPECT_NEAR(GmEffectRemaining(20000, 0xFFFFF000u, 0x800u), 20.0f - 6.144f, 1e-4f);
    EXPECT_NEAR(GmEffectRemaining(20000, 1000, 4000), 17.0f, 1e-4f);
    // 3 s have passed of a 2 s effect: the result goes below zero and must not wrap to a huge
    // unsigned time.
    EXPECT_LT(GmEffectRemaining(2000, 1000, 4000), 0.0f);

    const HFrame m = Monitor();
    const uint32_t skill = EffSkillOfType(4);
    // Effect instance 7 with 10 s and level 3; the renewals below name the instance, not the
    // skill.
    Effect(skill, 7, 0, 10000, 3);
    const HFrame icon = FrGetChildById(m, int32_t(skill + 4));
    Tick(icon, 4);
    GmEffectTiming t{};
    GmEffectGetTiming(icon, &t);
    EXPECT_FLOAT_EQ(t.elapsed, 4);
    // A shorter timer than the remaining 6 s is ignored; a longer one restarts it.
    HudBroadcast(UI_MSG_BUFF_TARGET_RENEWED, StateMsgBuffRenewed{7, 105, 5000});
    // The 5 s renewal left the timer alone, yet its level was taken: the two parts of the message
    // are judged separately.
    GmEffectGetTiming(icon, &t);
    EXPECT_FLOAT_EQ(t.elapsed, 4);
    EXPECT_EQ(t.level, 5);   // the level key less 100
    // 12 s is more than the 6 s left, so elapsed returns to 0 and both end and total become 12. A
    // level key of 2, being below 100, is used as it is.
    HudBroadcast(UI_MSG_BUFF_TARGET_RENEWED, StateMsgBuffRenewed{7, 2, 12000});
    GmEffectGetTiming(icon, &t);
    EXPECT_FLOAT_EQ(t.elapsed, 0);
    EXPECT_FLOAT_EQ(t.end, 12);
    EXPECT_FLOAT_EQ(t.total, 12);
    EXPECT_EQ(t.level, 2);
}

TEST_F(GmEffectTest, MoraleAndCounterShowTheirValuesAndLeaveWhenNeutral)
{
    const HFrame m = Monitor();
    struct Case {
        uint32_t morale;
        const char* text;
        int32_t cell;
    };
    // Morale is a percentage around 100, so 115 reads +15% and 85 reads -15%; the image takes cell
    // 0 for a bonus and cell 1 for a penalty.
    for (const Case& c : {Case{115, "id(8, str7=\"+15%\")", 0}, Case{85, "id(8, str7=\"-15%\")", 1}}) {
        TipFake().morale[kAgent] = c.morale;
        HudBroadcast(UI_MSG_MORALE, StateMsgAgentValue{kAgent, c.morale});
        const HFrame icon = FrGetChildById(m, GMEFFECT_CHILD_MORALE);
        ASSERT_NE(icon, 0u);
        EXPECT_EQ(EffDump(FrGetChildById(icon, 2)), c.text);
        EXPECT_EQ(CtlImageListGetCell(FrGetChildById(icon, 1)), c.cell);
    }
    TipFake().morale[kAgent] = 100;
    HudBroadcast(UI_MSG_MORALE, StateMsgAgentValue{kAgent, 100});
    EXPECT_EQ(FrGetChildById(m, GMEFFECT_CHILD_MORALE), 0u);
    // 0 is the character client's answer for an agent without a morale
    // record: neutral, not a -100% penalty, on set-agent and on the broadcast.
    TipFake().morale[kAgent + 1] = 0;
    // A second monitor with its own child id, whose agent message must look the morale up itself,
    // as no broadcast is sent for this agent.
    const HFrame other = FrCreate(parent, 0, 75, GmEffectProc, 0, nullptr);
    FrSendMsg(other, GMEFFECT_MSG_AGENT, kAgent + 1, nullptr);
    EXPECT_EQ(FrGetChildById(other, GMEFFECT_CHILD_MORALE), 0u);
    TipFake().morale[kAgent] = 0;
    HudBroadcast(UI_MSG_MORALE, StateMsgAgentValue{kAgent, 0});
    EXPECT_EQ(FrGetChildById(m, GMEFFECT_CHILD_MORALE), 0u);
    FrDestroy(other);

    TipFake().counters[kAgent] = 4;
    HudBroadcast(UI_MSG_KEY_VALUE, StateMsgAgentValue{kAgent, 4});
    const HFrame counter = FrGetChildById(m, GMEFFECT_CHILD_COUNTER);
    ASSERT_NE(counter, 0u);
    EXPECT_EQ(EffDump(FrGetChildById(counter, 2)), "id(4, num1=4)");
    // A counter of 0 is the neutral value, so the icon goes instead of showing a zero.
    TipFake().counters[kAgent] = 0;
    HudBroadcast(UI_MSG_KEY_VALUE, StateMsgAgentValue{kAgent, 0});
    EXPECT_EQ(FrGetChildById(m, GMEFFECT_CHILD_COUNTER), 0u);
}

TEST_F(GmEffectTest, LayoutRunsFromTheCornerNearestTheMonitor)
{
    // A horizontal monitor right of and above the screen's middle.
    float rootPos[2], root[2], rootParent[2];
    uint32_t rootFlags = 0;
    // The root's size is read so that the monitor can be placed relative to the upper right corner
    // on any screen size.
    FrGetGeometry(0, rootPos, root, rootParent, &rootFlags);
    const HFrame m = Monitor(GMEFFECT_STYLE_FILL);
    const float pos[2] = {root[0] - 140, root[1] - 70};
    const float size[2] = {120, 50};
    FrSetPos(m, pos, size);
    Step();
    const uint32_t a = EffSkillOfType(8);
    const uint32_t b = EffSkillOfType(4);
    const uint32_t c = EffSkillOfType(3);
    Effect(a, 1);
    Effect(b, 2);
    Effect(c, 3);
    Step();
    // Icon size min(120, 50, 52) = 50; the first at the larger-x end, on the top edge, then towards smaller x.
    const float expect[3][2] = {{70, 0}, {20, 0}, {-30, 0}};
    const uint32_t skills[3] = {a, b, c};
    float mpos[2], msize[2], mparent[2];
    uint32_t flags = 0;
    // In a monitor 120 wide, icons of 50 start at 120 - 50 = 70, then 20, then -30. The third
    // stands past the edge: the row is neither wrapped nor shrunk to fit.
    for (int i = 0; i < 3; ++i) {
        float p[2], s[2], ps[2];
        FrGetGeometry(FrGetChildById(m, int32_t(skills[i] + 4)), p, s, ps, &flags);
        EXPECT_FLOAT_EQ(p[0], expect[i][0]) << i;
        EXPECT_FLOAT_EQ(p[1], expect[i][1]) << i;
        EXPECT_FLOAT_EQ(s[0], 50);
    }
    FrGetGeometry(m, mpos, msize, mparent, &flags);
    // Moved to the lower left: icons start at x = 0 and run towards larger x.
    const float low[2] = {10, 10};
    // No effect arrives after this move, so the change of position alone must make the monitor lay
    // its icons out again.
    FrSetPos(m, low, size);
    Step();
    float p[2], s[2], ps[2];
    FrGetGeometry(FrGetChildById(m, int32_t(b + 4)), p, s, ps, &flags);
    EXPECT_FLOAT_EQ(p[0], 50);
    EXPECT_FLOAT_EQ(p[1], 0);
}

TEST_F(GmEffectTest, MeasureFillsTheDepthFirst)
{
    struct Case {
        float w, h;
        uint32_t n;
        float want[2];
    };
    // The short side, divided by the 52-unit icon size, gives the icons across, and the count
    // divided by that, rounded up, gives the lines along. For 520 x 104 and 5 icons: 104 / 52 = 2
    // across, 3 along, so 3 * 52 = 156 by 104.
    const Case cases[] = {
        {520, 52, 3, {156, 52}},     // one line along x
        {520, 104, 5, {156, 104}},   // two deep: ceil(5 / 2) along
        {52, 520, 3, {52, 156}},     // vertical
        {104, 520, 3, {104, 104}},   // two across, ceil(3 / 2) along
        {520, 0.5f, 2, {2, 1}},      // a short side below one unit: 1-unit icons, one across
        {520, 52, 0, {0, 0}},        // no icons: nothing across, no line along
    };
    for (const Case& c : cases) {
        const HFrame m = Monitor();
        uint32_t after = 0;
        for (uint32_t i = 0; i < c.n; ++i) {
            // Each icon needs a skill of its own, since a repeated skill only adds an instance to
            // the icon that is there.
            after = EffSkillOfType(8, after);
            Effect(after, i + 1);
        }
        const float available[2] = {c.w, c.h};
        float out[2] = {0, 0};
        FrMeasure(m, available, out);
        EXPECT_FLOAT_EQ(out[0], c.want[0]) << c.w << "x" << c.h << " n=" << c.n;
        EXPECT_FLOAT_EQ(out[1], c.want[1]) << c.w << "x" << c.h << " n=" << c.n;
        // Removed so that the next case's broadcasts reach only the new monitor.
        FrDestroy(m);
    }
    // With the fill style the answer is the available size itself, even though this monitor has no
    // icons.
    const HFrame fill = Monitor(GMEFFECT_STYLE_FILL);
    const float available[2] = {300, 40};
    float out[2] = {0, 0};
    FrMeasure(fill, available, out);
    EXPECT_FLOAT_EQ(out[0], 300);
    EXPECT_FLOAT_EQ(out[1], 40);
}

TEST_F(GmEffectTest, ClicksSelectCastersAndSendTheCallOuts)
{
    FrCreate(parent, 0, 900, EffSelectRecorder, 0, nullptr);
    const HFrame m = Monitor();
    const uint32_t skill = EffSkillOfType(8);
    // Only agent 51 gets an avatar. The click must therefore pass over 52, the later caster, and
    // select 51.
    HudFake().avatars.insert(51);
    Effect(skill, 1, 51, 0, 1);
    Effect(skill, 2, 52, 0, 2);   // the most recent caster has no avatar
    const HFrame icon = FrGetChildById(m, int32_t(skill + 4));
    Click(icon);
    Click(icon, 1);
    // The first word tells the clicks apart, 6 for the single and 7 for the double one. Without
    // the call key neither of them sends a request.
    EXPECT_EQ(g_effSelections, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 51}, {7, 51}}));
    EXPECT_TRUE(TipFake().requests.empty());
    // From here on the call key counts as held, also for the upkeep monitor below, and clicks
    // become call-outs: request 26 names the skill, request 27 a kind, which is 6 for the counter,
    // 7 for morale and 8 for skill 2854.
    TipFake().callKey = true;
    Click(icon);
    TipFake().morale[kAgent] = 90;
    TipFake().counters[kAgent] = 2;
    HudBroadcast(UI_MSG_MORALE, StateMsgAgentValue{kAgent, 90});
    HudBroadcast(UI_MSG_KEY_VALUE, StateMsgAgentValue{kAgent, 2});
    Click(FrGetChildById(m, GMEFFECT_CHILD_COUNTER));
    Click(FrGetChildById(m, GMEFFECT_CHILD_MORALE));
    Effect(GMEFFECT_SKILL_KIND8, 3);
    Click(FrGetChildById(m, int32_t(GMEFFECT_SKILL_KIND8 + 4)));
    // Skill 2854's type is not 8: the help guide hears of it when it arrives.
    ASSERT_NE(ConstGetSkill(GMEFFECT_SKILL_KIND8)->type, 8u);
    EXPECT_EQ(TipFake().requests,
              (std::vector<std::string>{"Request26(40," + std::to_string(skill) + ")", "Request27(6,40)", "Request27(7,40)",
                                        "HelpGuide(2854)", "Request27(8,40)"}));

    // Maintained effects: a modified click drops the upkeep; a plain one selects its target and calls it out.
    const HFrame up = Monitor(GMEFFECT_STYLE_UPKEEP);
    // Upkeep 12 on target 60. The icon's child id is built from the upkeep number and not from the
    // skill, as the lookup below shows.
    const ChCliBuffSource source{skill, 0, 12, 60};
    HudBroadcast(UI_MSG_BUFF_SOURCE_ADDED, StateMsgBuffSource{kAgent, &source});
    HudBroadcast(UI_MSG_BUFF_SOURCE_ADDED, StateMsgBuffSource{kAgent, &source});   // a second record: logged, ignored
    EXPECT_TRUE(HudLogged("upkeep 12 has an icon already"));
    const HFrame upIcon = FrGetChildById(up, int32_t(12 + GMEFFECT_CHILD_UPKEEP));
    ASSERT_NE(upIcon, 0u);
    TipFake().requests.clear();
    // Dropping needs no avatar of the target, so this click already sends request 34 while the
    // plain one after it sends nothing.
    Click(upIcon, 0, 1);
    Click(upIcon);   // the target has no avatar: nothing
    HudFake().avatars.insert(60);
    Click(upIcon);
    // Of the three clicks only the first and the last sent something; the last also made the
    // single avatar call.
    EXPECT_EQ(TipFake().requests, (std::vector<std::string>{"Request34(12)", "Request25(40,12)"}));
    EXPECT_EQ(TipFake().avCalls.size(), 1u);
    HudBroadcast(UI_MSG_BUFF_SOURCE_REMOVED, StateMsgAgentValue{kAgent, 12});
    EXPECT_EQ(FrGetChildById(up, int32_t(12 + GMEFFECT_CHILD_UPKEEP)), 0u);
}

TEST_F(GmEffectTest, Preference51HidesTheEffectTooltips)
{
    const HFrame m = Monitor();
    const uint32_t skill = EffSkillOfType(8);
    Effect(skill, 1);
    const HFrame icon = FrGetChildById(m, int32_t(skill + 4));
    EXPECT_NE(FrHasTip(icon), 0u);
    // The stored flag is changed before the broadcast announces it. The icon exists already, so
    // its tip has to be taken away and not merely left out at creation.
    HudFake().prefFlags[51] = 1;
    const PrefMsgValue pref{51, 1};
    FrBroadcastMsg(PREF_MSG_FLAG, &pref, nullptr);
    EXPECT_EQ(FrHasTip(icon), 0u);
}

TEST_F(GmEffectTest, MapProgressLooksFollowItsTests)
{
    struct Case {
        GmEffectMapTests t;
        uint32_t open, done;
        bool complete;
        uint32_t tip;
    };
    const Case cases[] = {
        {{false, false, false, false}, 3, 2, true, 64878},   // no finished test: complete
        {{true, false, false, false}, 3, 2, false, 64880},   // m with open ones: not complete
        {{true, false, false, false}, 0, 2, true, 64879},
        {{false, true, false, true}, 1, 0, true, 64875},
        {{false, true, true, false}, 1, 0, false, 64876},
        {{false, true, false, false}, 0, 0, false, 64877},
    };
    for (const Case& c : cases) {
        // The look depends only on the tests and the two counts, so it can be checked without a
        // monitor.
        const GmEffectMapLook look = GmEffectMapProgressLook(c.t, c.open, c.done);
        EXPECT_EQ(look.complete, c.complete) << c.tip;
        // The cell and the bar colour follow completeness alone. The text needs something open and
        // the bar something open or done: with 0 open and 2 done the bar stands without text, with
        // 0 and 0 both are hidden.
        EXPECT_EQ(look.cell, c.complete ? 1u : 0u);
        EXPECT_EQ(look.barColour, c.complete ? 0xFFCCAA00u : 0xFFCC0000u);
        EXPECT_EQ(look.tip, c.tip);
        EXPECT_EQ(look.textShown, c.open != 0);
        EXPECT_EQ(look.barShown, c.open + c.done != 0);
    }
    // Skill 1912 is the map-progress icon, child 1, first of all; its call-out is request 27 {4}.
    const HFrame m = Monitor();
    // An ordinary effect comes first, so the map-progress icon has to move ahead of it and cannot
    // lead merely by having arrived earlier.
    Effect(EffSkillOfType(8), 1);
    Effect(GMEFFECT_SKILL_MAP_PROGRESS, 2);
    EXPECT_EQ(Icons(m).front(), int32_t(GMEFFECT_CHILD_MAP_PROGRESS));
    EXPECT_EQ(FrGetUserValue(FrGetChildById(m, GMEFFECT_CHILD_MAP_PROGRESS)), 0u);
    TipFake().callKey = true;
    TipFake().requests.clear();
    Click(FrGetChildById(m, GMEFFECT_CHILD_MAP_PROGRESS));
    EXPECT_EQ(TipFake().requests, (std::vector<std::string>{"Request27(4,40)"}));
}

TEST_F(GmEffectTest, ArrivingIconsPlayTheFloaterBeforeTheyShow)
{
    // Builds a unit square of two triangles, its texture coordinates equal to its corners, as the
    // model the fake hands out for skill icons.
    const uint32_t colour = 0xFF20A040;
    HGrTexture texture = GrBuildSolidTextureEx(&colour, 0);
    const uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    const float vertices[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, 0x101, vertices, 6, indices, 0);
    TipFake().iconModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The parts are closed once the model is made; from here the test holds only the model, which
    // it closes at the end.
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    {
        const HFrame m = Monitor();
        const uint32_t skill = EffSkillOfType(8);
        Effect(skill, 1);
        const HFrame icon = FrGetChildById(m, int32_t(skill + 4));
        const HFrame floater = FrGetChildById(icon, 1);
        ASSERT_NE(floater, 0u);
        // While the floater (child 1) plays, the icon's image (child 0) is hidden, so the two are
        // not seen together.
        EXPECT_EQ(FrIsShown(FrGetChildById(icon, 0)), 0u);
        GmEffectFloaterState state{};
        ASSERT_TRUE(GmEffectFloaterGetState(floater, &state));
        EXPECT_FLOAT_EQ(state.end, 0.5f);
        EXPECT_FLOAT_EQ(state.scale, 0.25f);
        Tick(icon, 0.35f);
        ASSERT_TRUE(GmEffectFloaterGetState(floater, &state));
        EXPECT_NEAR(state.scale, 3.625f, 1e-4f);   // the 4.0 swell of a monitor without style 0x400
        // 0.35 + 0.3 = 0.65 s is past the floater's end at 0.5 s: the floater goes and the image
        // takes its place.
        Tick(icon, 0.3f);
        EXPECT_EQ(FrGetChildById(icon, 1), 0u);
        EXPECT_NE(FrIsShown(FrGetChildById(icon, 0)), 0u);
        FrDestroy(m);
    }
    Step();
    // Closed only after the monitor is destroyed and a step has run, so no frame is left that
    // draws it; the fake's handle is then cleared so that nothing can fetch the closed one.
    HandleCloseSafe(TipFake().iconModel);
    TipFake().iconModel = 0;
}

// The quad of the model a frame's content layer draws first: {x0, y0, x1,
// y1, u0, v0, u1, v1} from the graphics fake (vertices 0 and 3 are opposite
// corners); empty without one.
std::vector<float> EffFirstQuad(HFrame frame, uint32_t layer)
{
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    if (models.Count() == 0) return {};
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(models[0]));
    const std::vector<float>& v = GrFakeGeosetRec(model.geosets.at(0)).vertices;
    // A vertex is five floats, x, y, z, u, v, so vertex 3 starts at 15 and its u and v are at 18
    // and 19. Fewer than 20 floats are no quad.
    if (v.size() < 20) return {};
    // Taking the smaller and larger of the opposite corners makes the result independent of the
    // corner the quad starts from.
    return {std::min(v[0], v[15]), std::min(v[1], v[16]), std::max(v[0], v[15]), std::max(v[1], v[16]),
            std::min(v[3], v[18]), std::min(v[4], v[19]), std::max(v[3], v[18]), std::max(v[4], v[19])};
}

TEST_F(GmEffectTest, SpecialIconsArriveInAFloaterOfTheirImageCell)
{
    const HFrame m = Monitor();
    // The open count is set before the effect arrives, so the new icon finds it.
    TipFake().mapOpen = 2;
    Effect(GMEFFECT_SKILL_MAP_PROGRESS, 9);
    TipFake().morale[kAgent] = 85;
    HudBroadcast(UI_MSG_MORALE, StateMsgAgentValue{kAgent, 85});
    TipFake().counters[kAgent] = 3;
    HudBroadcast(UI_MSG_KEY_VALUE, StateMsgAgentValue{kAgent, 3});
    struct Case {
        uint32_t child;
        int32_t order;
    };
    std::vector<HFrame> floaters;
    // In these icons the child numbers are the reverse of a skill icon's: there the image is child
    // 0 and the floater child 1.
    for (const Case c : {Case{GMEFFECT_CHILD_MAP_PROGRESS, 3}, Case{GMEFFECT_CHILD_MORALE, 1}, Case{GMEFFECT_CHILD_COUNTER, 1}}) {
        const HFrame icon = FrGetChildById(m, int32_t(c.child));
        ASSERT_NE(icon, 0u) << c.child;
        // The floater is child 0 (child 1 is the image, hidden while it plays).
        const HFrame floater = FrGetChildById(icon, 0);
        ASSERT_NE(floater, 0u) << c.child;
        EXPECT_EQ(FrIsShown(FrGetChildById(icon, 1)), 0u) << c.child;
        EXPECT_EQ(FrResolve(floater)->rel.order, c.order) << c.child;
        GmEffectFloaterState state{};
        ASSERT_TRUE(GmEffectFloaterGetState(floater, &state));
        EXPECT_FLOAT_EQ(state.end, 0.5f);
        // Kept in the order of the cases, so floaters[1] below is the morale icon's.
        floaters.push_back(floater);
    }
    Step();
    // The morale floater draws the penalty cell (1) of the image control's list.
    const HFrame morale = FrGetChildById(m, GMEFFECT_CHILD_MORALE);
    const CtlImageListCell cell = CtlImageListGet(FrGetChildById(morale, 1));
    ASSERT_EQ(cell.cell, 1);
    float uvSize[2] = {0, 0};
    float uvOrigin[2] = {0, 0};
    // Only the cell's texture rectangle is wanted; the material and the list handle that came with
    // it are closed straight away.
    HGrMaterial material = FrImageListGetCell(cell.list, 1, uvSize, uvOrigin);
    HandleCloseSafe(material);
    HandleClose(cell.list);
    const std::vector<float> quad = EffFirstQuad(floaters[1], 5);
    ASSERT_EQ(quad.size(), 8u);
    // The floater's quad must span exactly the cell's rectangle, from its origin to origin plus
    // size, and so shows the penalty image rather than the whole texture.
    EXPECT_NEAR(quad[4], uvOrigin[0], 1e-6f);
    EXPECT_NEAR(quad[5], uvOrigin[1], 1e-6f);
    EXPECT_NEAR(quad[6], uvOrigin[0] + uvSize[0], 1e-6f);
    EXPECT_NEAR(quad[7], uvOrigin[1] + uvSize[1], 1e-6f);
    // Past the end the images show and the floaters go; a new value does not
    // play the arrival again.
    Tick(m, 0.6f);
    for (const uint32_t child : {GMEFFECT_CHILD_MAP_PROGRESS, GMEFFECT_CHILD_MORALE, GMEFFECT_CHILD_COUNTER}) {
        const HFrame icon = FrGetChildById(m, int32_t(child));
        EXPECT_EQ(FrGetChildById(icon, 0), 0u) << child;
        EXPECT_NE(FrIsShown(FrGetChildById(icon, 1)), 0u) << child;
    }
    // Going from 85 to 120 turns a penalty into a bonus, but the icon stays the same frame and
    // must not get a new floater.
    TipFake().morale[kAgent] = 120;
    HudBroadcast(UI_MSG_MORALE, StateMsgAgentValue{kAgent, 120});
    EXPECT_EQ(FrGetChildById(morale, 0), 0u);
}

TEST_F(GmEffectTest, TheMapProgressBarFlashesWhenTheDoneCountRises)
{
    // The thin bar's fill model (layer 1, kept for the bar's life): white at
    // a flash, else the bar colour.
    uint32_t fill = 0;
    // Takes fill by reference because the id is only found further down, and reads the colour from
    // the fake at each call, so it sees later changes.
    const auto fillColour = [&fill] { return GrFakeModelRec(fill).colour; };
    const HFrame m = Monitor();
    TipFake().mapOpen = 3;
    Effect(GMEFFECT_SKILL_MAP_PROGRESS, 9);
    const HFrame icon = FrGetChildById(m, GMEFFECT_CHILD_MAP_PROGRESS);
    ASSERT_NE(icon, 0u);
    const HFrame bar = FrGetChildById(icon, 2);
    // One step lets the bar build its content before the layer is read.
    Step();
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(bar), 1, &models);
    ASSERT_EQ(models.Count(), 1u);
    // The id is kept for the whole test, so the colour must be changed on this same model; a bar
    // that built a new one would leave the checks below looking at the old.
    fill = GrFakeIdOf(models[0]);
    const GmEffectMapLook look = GmEffectMapProgressLook(GmEffectMapProgressTests(), 3, 0);
    EXPECT_EQ(fillColour(), look.barColour);   // nothing done: no flash
    // Both start at 9, which neither answer should be, so a message left unanswered shows up. The
    // maximum is open plus done, 3 + 0.
    uint32_t value = 9, maximum = 9;
    FrSendMsg(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, &value);
    FrSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, 0, &maximum);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(maximum, 3u);

    // One of the three moves from open to done: the sum stays 3, only the done count rises, and
    // that sets off the flash.
    TipFake().mapOpen = 2;
    TipFake().mapDone = 1;
    HudBroadcast(UI_MSG_EFFECT_VALUES, StateMsgPair{2, 1});
    EXPECT_EQ(fillColour(), 0xFFFFFFFFu);
    FrSendMsg(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, &value);
    EXPECT_EQ(value, 1u);
    // The flash eases back to the bar colour; the same count again does not
    // flash.
    for (int i = 0; i < 40; ++i) Tick(m, 0.1f);
    // After 40 ticks of 0.1 s the flash is over, so the colour must equal the plain look for 2
    // open and 1 done.
    const uint32_t settled = GmEffectMapProgressLook(GmEffectMapProgressTests(), 2, 1).barColour;
    EXPECT_EQ(fillColour(), settled);
    // The done count is still 1, so this repeat is no rise and the colour must stay settled.
    HudBroadcast(UI_MSG_EFFECT_VALUES, StateMsgPair{2, 1});
    EXPECT_EQ(fillColour(), settled);
}

} // namespace
