// Acting on a clicked agent: which core action a click, a double click, the
// act-on-target key or the forced attack runs, when the view's modifiers or
// a dead own character leave only the target call, and the town hint after
// five attack clicks in a town.
#include "Products/Kv/GameView/GmView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/Tests/Agent/AgentFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// One timed notice as the listener saw it. The text is copied during delivery, as code units
// without the closing zero, so a test can compare it after the sender's record is gone.
struct ActNotice {
    uint32_t kind;
    std::vector<uint16_t> text;
    uint32_t zero, ms, style;
};
std::vector<ActNotice> g_actNotices;

// Copies a notice out of its message and still hands each message on to the base procedure, so the
// listener otherwise behaves like an ordinary frame.
uint32_t ActNoticeListenProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_MSG_TIMED_NOTICE) {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        // The member order must match the record the sender passes. The text is a pointer, so
        // reading through a struct also gets the padding before it right where pointers are wider
        // than 32 bits.
        struct Record {
            uint32_t kind;
            EncodedText text;
            uint32_t zero, ms, style;
        };
        const auto* r = reinterpret_cast<const Record*>(words);
        std::vector<uint16_t> text;
        // A null text is recorded as an empty one; otherwise copying stops before the zero unit.
        for (EncodedText t = r->text; t != nullptr && *t != 0; ++t)
            text.push_back(*t);
        g_actNotices.push_back({r->kind, text, r->zero, r->ms, r->style});
    }
    return FrCallBaseProc(record, arg, out);
}

class GmViewActTest : public HudKitTest {
protected:
    // The base fixture comes first, then the globals are reset, then agent 1 becomes the own
    // character: category 1, alive, with weapon 900. Tests override single values from there.
    void SetUp() override
    {
        HudKitTest::SetUp();
        AgentFakeReset();
        GmViewGetState() = GmViewState{};
        g_actNotices.clear();
        AgentFake().ownAgent = 1;
        AddChar(1, Kind(219, 1));
        AgentFake().weapon = 900;
        AgentFake().weaponFlags = 1u << 25;
    }
    void TearDown() override
    {
        GmViewGetState() = GmViewState{};
        HudKitTest::TearDown();
    }
    static AgentFakeAvatar Kind(uint32_t type, uint32_t category, uint32_t flags = 0)
    {
        AgentFakeAvatar a;
        a.type = type;
        a.allegiance = category;
        a.flags = flags;
        return a;
    }
    // An agent needs both entries: its id among the HUD fake's avatars and its data in the agent
    // fake. Adding an id again replaces its data, which lets the table test reuse agent 5.
    static void AddChar(uint32_t agent, const AgentFakeAvatar& a)
    {
        HudFake().avatars.insert(agent);
        AgentFake().chars[agent] = a;
    }
    // The requests of one act (the selection changes an attack makes are
    // left out).
    static std::vector<std::string> Act(uint32_t agent, uint32_t forced, uint32_t flags)
    {
        AgentFake().calls.clear();
        GmViewActOnAgent(agent, forced, flags);
        std::vector<std::string> out;
        // Keeps "move order", calls starting with "walk" and calls with a two-character name:
        // "31(5, 0)" has its bracket at index 2 and stays, while "144(5)" would have it at 3 and
        // be dropped.
        for (const std::string& c : AgentFake().calls)
            if (c == "move order" || c.find('(') == 2 || c.rfind("walk", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST_F(GmViewActTest, ClicksRunTheDefaultActionOrTheTargetCall)
{
    // The flags are bits: 2 marks a click and 1 makes it a double one, so a double click is 2 | 1
    // = 3. The key acts without a click and passes 0.
    constexpr uint32_t kDouble = 3, kSingle = 2, kKey = 0;
    struct Case {
        const char* name;
        AgentFakeAvatar avatar;
        uint32_t forced, flags;
        bool callKey;
        uint32_t viewFlags;
        bool ownDead;
        std::vector<std::string> calls;
    };
    // The target is agent 5 in each row. In "31(5, 1)" the second number is the call, set only by
    // a double click with the call-out key held. In "27(10, 5)" the first number is the kind of
    // call and the second the target.
    const Case cases[] = {
        {"double click on an enemy attacks", Kind(219, 3), 0, kDouble, false, 0, false, {"move order", "31(5, 0)"}},
        {"with the call-out key the attack calls", Kind(219, 3), 0, kDouble, true, 0, false,
         {"move order", "31(5, 1)"}},
        {"a single click never calls", Kind(219, 3), 0, kSingle, true, 0, false, {"move order", "31(5, 0)"}},
        {"the key attacks without a move order", Kind(219, 3), 0, kKey, false, 0, false, {"31(5, 0)"}},
        {"a single click on an ally only selects", Kind(219, 1), 0, kSingle, true, 0, false, {}},
        {"a single click on category 5 only selects", Kind(219, 5), 0, kSingle, true, 0, false, {}},
        {"a double click on an ally talks and calls", Kind(219, 1), 0, kDouble, true, 0, false,
         {"move order", "44(5)", "27(3, 5)"}},
        {"forced attack on an enemy approaches", Kind(219, 3), 1, kSingle, true, 0, false,
         {"move order", "44(5)"}},
        {"forced attack on category 6 approaches", Kind(219, 6), 1, kDouble, false, 0, false,
         {"move order", "44(5)"}},
        {"forced attack on a gadget walks to it", Kind(512, 0), 1, kKey, false, 0, false, {"walk(50, 100, 2)"}},
        {"forced attack leaves the approach as it is", Kind(219, 1), 1, kDouble, false, 0, false,
         {"move order", "44(5)"}},
        {"no action: the target call", Kind(219, 7), 0, kDouble, true, 0, false, {"27(10, 5)"}},
        {"no action, no key: nothing", Kind(219, 7), 0, kDouble, false, 0, false, {}},
        {"hold modifier: the target call only", Kind(219, 3), 0, kDouble, true, GMVIEW_F_HOLD_MODIFIER, false,
         {"27(10, 5)"}},
        {"hold modifier on a dead character calls with 0", Kind(219, 3, 0x10), 0, kDouble, true,
         GMVIEW_F_HOLD_MODIFIER, false, {"27(0, 5)"}},
        {"single-click-no-act: a single click does nothing", Kind(219, 3), 0, kSingle, true,
         GMVIEW_F_SINGLE_CLICK_NO_ACT, false, {}},
        {"single-click-no-act: a double click acts", Kind(219, 3), 0, kDouble, false,
         GMVIEW_F_SINGLE_CLICK_NO_ACT, false, {"move order", "31(5, 0)"}},
        {"a dead own character only calls", Kind(219, 3), 0, kDouble, true, 0, true, {"27(10, 5)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each input is written again per row; a dead own character
        // or a view flag left over would change the next result.
        AddChar(5, c.avatar);
        AgentFake().callKey = c.callKey;
        AgentFake().chars[1].flags = c.ownDead ? 0x10 : 0;
        GmViewGetState().flags = c.viewFlags;
        EXPECT_EQ(Act(5, c.forced, c.flags), c.calls);
    }
    // The own agent: only the target call.
    AgentFake().callKey = true;
    // The last row left the own character dead, which alone would reduce the act to a target call.
    // It is revived so that the result comes from clicking oneself.
    AgentFake().chars[1].flags = 0;
    GmViewGetState().flags = 0;
    EXPECT_EQ(Act(1, 0, kDouble), (std::vector<std::string>{"27(10, 1)"}));
    // No avatar, or observing: nothing.
    EXPECT_TRUE(Act(8, 0, kDouble).empty());
    // Agent 5 is still the enemy of the last row and would be attacked, so the empty list can only
    // come from observing.
    AgentFake().observing = true;
    EXPECT_TRUE(Act(5, 0, kDouble).empty());
}

TEST_F(GmViewActTest, EveryFifthAttackClickInATownShowsTheTownHint)
{
    const HFrame listener = FrCreate(0, 0, 40, ActNoticeListenProc, 0, nullptr);
    FrRegisterMsg(listener, UI_MSG_TIMED_NOTICE);
    AddChar(5, Kind(219, 3));
    AddChar(6, Kind(219, 1));
    struct Case {
        const char* name;
        uint32_t kind, flags, target;
        bool hidden;
        size_t notices;
    };
    const Case cases[] = {
        {"kind 7", 7, 0, 5, false, 1},
        {"kind 11", 11, 0, 5, false, 1},
        {"another kind", 4, 0, 5, false, 0},
        {"flag 0x40000", 7, 0x40000, 5, false, 0},
        {"talking is no attack", 7, 0, 6, false, 0},
        {"hidden by the player", 7, 0, 5, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round ends with four clicks after the last notice. A count carried over would show
        // the hint on the next round's first click, so the state starts fresh; this also removes
        // the hiding bit.
        GmViewGetState() = GmViewState{};
        if (c.hidden) GmViewGetState().mask[94] = 1u << GMVIEW_HIDE_PLAYER;
        AgentFake().mapKind = c.kind;
        AgentFake().mapFlags = c.flags;
        g_actNotices.clear();
        for (int i = 0; i < 4; ++i) GmViewActOnAgent(c.target, 0, 3);
        EXPECT_TRUE(g_actNotices.empty());
        GmViewActOnAgent(c.target, 0, 3);
        ASSERT_EQ(g_actNotices.size(), c.notices);
        // The count starts again: four more clicks show nothing.
        for (int i = 0; i < 4; ++i) GmViewActOnAgent(c.target, 0, 3);
        EXPECT_EQ(g_actNotices.size(), c.notices);
    }
    g_actNotices.clear();
    AgentFake().mapKind = 7;
    AgentFake().mapFlags = 0;
    GmViewGetState() = GmViewState{};
    for (int i = 0; i < 5; ++i) GmViewActOnAgent(5, 0, 3);
    // Stops here on a wrong count, because the reference below needs an element.
    ASSERT_EQ(g_actNotices.size(), 1u);
    const ActNotice& n = g_actNotices[0];
    EXPECT_EQ(n.kind, 0x10000000u);
    // The expected text is cut at its length, without the closing zero, to match what the listener
    // stored.
    const EncodedText want = TextEncodeId(2243);
    EXPECT_EQ(n.text, std::vector<uint16_t>(want, want + TextLength(want)));
    EXPECT_EQ(n.zero, 0u);
    EXPECT_EQ(n.ms, 15000u);
    EXPECT_EQ(n.style, 18u);
    FrDestroy(listener);
}

TEST_F(GmViewActTest, CallerErrorsInTheClickFlagsAreDeathTests)
{
    AddChar(5, Kind(219, 3));
    // The death checks run the call in a child process, so the fixture here stays untouched. Flag
    // 1 without 2 claims a double click that was no click, and 4 is refused by itself.
    EXPECT_DEATH(GmViewActOnAgent(5, 0, 4), "") << "the no-act flag";
    EXPECT_DEATH(GmViewActOnAgent(5, 0, 1), "") << "a double click not clicked";
}

} // namespace
