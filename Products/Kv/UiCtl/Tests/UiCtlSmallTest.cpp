// The small shared controls on the kit's framework: a table of measures and
// insets, and their behaviour: the shy text's fades driven by real pointer
// events and the manual clock, the toggle box's notifications, the stat
// line's numbers, the panel button's forwarding, the group header's codes,
// the focus-dropping edit box and the suggestion frame's turned insets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

// Drives small controls through the frame framework and reads back insets, measured sizes, alpha,
// focus, drawn texts and notifications. The fixture makes one owner frame, and
// UiSmallTestOwnerProc puts the control codes sent by the controls below it into g_smallHeard. The
// tests share that list, so it is cleared before a sequence whose exact entries are compared.
// Sizes, rectangles and drawn texts are read after a step, which lets the framework lay the frames
// out first.
std::vector<std::pair<uint32_t, uintptr_t>> g_smallHeard;

// Records code and argument of notifications from FR_NOTIFY_CONTROL up. Lower codes are taken here
// as well but leave no entry, so they do not disturb an exact comparison. Other messages go on to
// the base procedure.
uint32_t UiSmallTestOwnerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (note->code >= FR_NOTIFY_CONTROL) g_smallHeard.emplace_back(note->code, note->arg);
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// Copies the bits of the float instead of converting its value, because the pointer event carries
// its coordinates in 32-bit words: 0.5f becomes 0x3F000000, not 0.
uint32_t UiSmallTestWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class UiCtlSmallTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        g_smallHeard.clear();
        owner = FrCreate(0, 0, 60, UiSmallTestOwnerProc, 0, u"SmallOwner");
        Place(owner, 0, 0, float(kWidth), float(kHeight));
    }
    static void Place(HFrame frame, float x, float y, float w, float h)
    {
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrSetPos(frame, pos, size);
    }
    // Divides the point by the screen size, since the event holds fractions of the screen: x = 300
    // on a screen 1200 wide is sent as 0.25. The callers step the clock afterwards to see the
    // effect.
    static void PointerTo(float x, float y)
    {
        float screen[2];
        FrGetScreenSize(screen);
        const uint32_t words[6] = {5, 0, UiSmallTestWord(x / screen[0]), UiSmallTestWord(y / screen[1]), 0, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof words, &consumed, nullptr};
        FrMouseOnEvent(&event, words);
    }
    // Aims at the middle of the resolved client rectangle, so the frame must have been laid out by
    // a step before.
    static void PointerOver(HFrame frame)
    {
        const float* const r = FrResolve(frame)->rect.client;
        PointerTo((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    }
    // The measured client size (insets taken off) for an offered size.
    static std::array<float, 2> Client(HFrame frame, float w, float h)
    {
        float insets[4] = {};
        FrGetInsets(frame, insets);
        // The insets are added to the offer and taken off the result, so w and h are what the
        // control has for its content. For the vertical separator, with insets of 3u left and
        // right, an offer of 50 is passed on as 50 + 6u.
        const float available[2] = {w + insets[0] + insets[2], h + insets[1] + insets[3]};
        float size[2] = {};
        FrMeasure(frame, available, size);
        return {size[0] - insets[0] - insets[2], size[1] - insets[1] - insets[3]};
    }
    static std::array<float, 4> Insets(HFrame frame)
    {
        std::array<float, 4> insets{};
        FrGetInsets(frame, insets.data());
        return insets;
    }

    HFrame owner = 0;
};

// The toggle rows expect a square: an offer of 100 by 18 gives 18 by 18, limited by the height,
// and 40 by 40 gives 24 by 24. The separator rows are written in pixel units, so they follow the
// unit the framework reports.
TEST_F(UiCtlSmallTest, MeasuresAndInsets)
{
    const float u = FrGetPixelUnit();
    struct Case {
        const char* what;
        FrProc proc;
        uint32_t style;
        std::array<float, 2> offered, client;
        std::array<float, 4> insets;
    } const cases[] = {
        {"toggle, wide offer", UiCtlToggleProc, 0, {100, 18}, {18, 18}, {0, 0, 0, 0}},
        {"toggle, square offer", UiCtlToggleProc, 0, {40, 40}, {24, 24}, {0, 0, 0, 0}},
        {"vertical separator", UiCtlSeparatorProc, UI_CTL_SEPARATOR_VERTICAL, {50, 50}, {u, 0}, {3 * u, 0, 3 * u, 0}},
        {"separator line", UiCtlSeparatorProc, 0, {50, 50}, {0, u}, {0, 3 * u, 0, 4 * u}},
        {"separator bar", UiCtlSeparatorProc, UI_CTL_SEPARATOR_BAR, {50, 50}, {0, 12 * u}, {0, 0, 0, 0}},
        {"bullet", UiCtlBulletProc, 0, {50, 50}, {10, 10}, {0, 0, 2, 0}},
        {"title band", UiCtlTitleBandProc, 0, {50, 50}, {0, 0}, {0, 0, 0, 20}},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        const HFrame frame = FrCreate(owner, c.style, id++, c.proc, 0, nullptr);
        Place(frame, 10, 10, 60, 60);
        Step();
        EXPECT_EQ(Insets(frame), c.insets) << c.what;
        EXPECT_EQ(Client(frame, c.offered[0], c.offered[1]), c.client) << c.what;
        FrDestroy(frame);
    }

    const HFrame stat = FrCreate(owner, 0, id++, UiCtlStatProc, 0, nullptr);
    const HFrame heading = FrCreate(owner, UI_CTL_HEADING_SPACED, id++, UiCtlHeadingProc, 0, nullptr);
    const HFrame plain = FrCreate(owner, 0, id++, UiCtlHeadingProc, 0, nullptr);
    Step();
    EXPECT_EQ(Insets(stat), (std::array<float, 4>{0, 2, 0, 2}));
    const float half = FrGetFontHeight(heading) / 2;
    // Without this check the next line would also pass for a font height of 0, when spaced and
    // plain headings could not be told apart.
    EXPECT_GT(half, 0);
    EXPECT_EQ(Insets(heading), (std::array<float, 4>{0, half, 0, half}));
    EXPECT_EQ(Insets(plain), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(FrGetFontIndex(heading), 8u);
}

// The clock moves in steps of 16 ms, so the step counts below give the fade times. Alpha falls
// from 1 to 0.2 while the pointer is over Watched or its child Inner, and climbs back when it
// leaves both.
TEST_F(UiCtlSmallTest, ShyTextFadesWhileThePointerIsOverItsSibling)
{
    const HFrame watched = FrCreate(owner, 0, 3, nullptr, 0, u"Watched");
    Place(watched, 10, 10, 100, 100);
    const HFrame inner = FrCreate(watched, 0, 1, nullptr, 0, u"Inner");
    Place(inner, 50, 50, 40, 40);
    const HFrame shy = FrCreate(owner, 0, 4, UiCtlShyTextProc, 0, u"Shy");
    Place(shy, 200, 200, 60, 20);
    // The argument 3 is the child id of Watched under the owner, not its frame handle.
    FrSendMsg(shy, UI_CTL_SHY_MSG_WATCH, 3, nullptr);
    PointerTo(300, 10);
    Step();
    EXPECT_FLOAT_EQ(FrGetAlpha(shy), 1.0f);

    // w points into the resolved frame and is used again further down, so Watched has to live
    // until then. Five units in from the corner is over Watched but not over Inner, which starts
    // 50 in.
    const float* const w = FrResolve(watched)->rect.client;
    PointerTo(w[0] + 5, w[1] + 5);
    Steps(7, 16);   // 112 ms of 200
    const float midway = FrGetAlpha(shy);
    EXPECT_LT(midway, 1.0f);
    EXPECT_GT(midway, 0.2f);
    Steps(6, 16);   // 208 ms
    EXPECT_FLOAT_EQ(FrGetAlpha(shy), 0.2f) << "faded within 0.2 s";

    PointerOver(inner);
    Steps(2, 16);
    EXPECT_FLOAT_EQ(FrGetAlpha(shy), 0.2f) << "moving onto the sibling's child starts no fade";
    PointerTo(w[0] + 5, w[1] + 5);
    Steps(2, 16);
    EXPECT_FLOAT_EQ(FrGetAlpha(shy), 0.2f) << "nor back onto the sibling";

    PointerTo(300, 10);
    Steps(19, 16);  // 304 ms of 600
    // On a straight line from 0.2 to 1 over 600 ms, 304 ms would give about 0.61; the bounds leave
    // room for the step at which the fade starts.
    const float back = FrGetAlpha(shy);
    EXPECT_GT(back, 0.45f);
    EXPECT_LT(back, 0.75f);
    Steps(21, 16);  // 640 ms: the fade starts with the step that sees the pointer leave
    EXPECT_FLOAT_EQ(FrGetAlpha(shy), 1.0f) << "back over 0.6 s";

    PointerOver(inner);
    Steps(13, 16);
    EXPECT_FLOAT_EQ(FrGetAlpha(shy), 0.2f) << "entering through a child counts";
    // The pointer stays on Inner and this test creates no frame with id 5, so it is the change of
    // the watched id that brings the text back. 38 steps are 608 ms, just over the 600 needed.
    FrSendMsg(shy, UI_CTL_SHY_MSG_WATCH, 5, nullptr);
    Steps(38, 16);
    EXPECT_FLOAT_EQ(FrGetAlpha(shy), 1.0f) << "watching another sibling lets it come back";
}

TEST_F(UiCtlSmallTest, ControlsNotifyAndForward)
{
    // Toggle box: a left click toggles and reports 7 on, 6 off.
    const HFrame toggle = FrCreate(owner, 0, 1, UiCtlToggleProc, 0, nullptr);
    Place(toggle, 10, 10, 20, 20);
    Step();
    FrMouseRecord release{0, 0, 5, 5, 1, 0, 0};
    FrSendFrameMsg(FrResolve(toggle), FR_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&release), nullptr);
    FrSendFrameMsg(FrResolve(toggle), FR_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&release), nullptr);
    release.over = 0;
    FrSendFrameMsg(FrResolve(toggle), FR_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&release), nullptr);
    EXPECT_EQ(g_smallHeard, (std::vector<std::pair<uint32_t, uintptr_t>>{{7, 0}, {6, 0}}));

    // Panel button: control messages reach the inner button, whose
    // notifications come out of the panel.
    g_smallHeard.clear();
    const HFrame panel = FrCreate(owner, 0, 2, UiCtlPanelButtonProc, 0, nullptr);
    Step();
    const HFrame inner = FrGetChildById(panel, 0);
    ASSERT_NE(inner, 0u);
    EXPECT_NE(FrHasProc(inner, UiCtlBtnProc), 0u);
    FrSendMsg(panel, CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(g_smallHeard, (std::vector<std::pair<uint32_t, uintptr_t>>{{CTL_BTN_CLICKED, 0}}));
    FrEnable(panel, 0);
    EXPECT_EQ(FrIsEnabled(inner), 0u);

    // Stat line: a negative number shows string 5 with its magnitude.
    const HFrame stat = FrCreate(owner, 0, 3, UiCtlStatProc, 0, nullptr);
    const HFrame reference = FrCreate(owner, 0, 4, CtlTextProc, 0, nullptr);
    // uint32_t(-12) is 0xFFFFFFF4; the control has to read it as signed to arrive at string 5 with
    // 12. The positive 12 below takes string 4.
    FrSendMsg(stat, UI_CTL_STAT_MSG_VALUE, uint32_t(-12), nullptr);
    CtlTextSetText(reference, TextEncodeIdArgs(5, 1, 12u, 0));
    Step();
    const std::vector<std::u16string> shown = UiKitDrawnTexts(FrGetChildById(stat, 1));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown, UiKitDrawnTexts(reference));
    EXPECT_EQ(shown[0].rfind(u"T5{", 0), 0u);
    FrSendMsg(stat, UI_CTL_STAT_MSG_VALUE, 12, nullptr);
    CtlTextSetText(reference, TextEncodeIdArgs(4, 1, 12u, 0));
    Step();
    EXPECT_EQ(UiKitDrawnTexts(FrGetChildById(stat, 1)), UiKitDrawnTexts(reference));

    // Group header: the expand button's states become code 6 with 1 or 0.
    g_smallHeard.clear();
    const HFrame header = FrCreate(owner, 0, 5, UiCtlGroupHeaderProc, reinterpret_cast<uintptr_t>(TextEncodeId(300)),
                                   nullptr);
    Step();
    const HFrame expand = FrGetChildById(header, 0);
    ASSERT_NE(expand, 0u);
    FrSendMsg(expand, CTL_BTN_MSG_CLICK, 0, nullptr);
    uint32_t open = 0;
    FrSendMsg(header, UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 1u);
    // The second click closes the group, then the message opens it again without notifying the
    // owner. Three changes of state thus leave two entries, 1 and 0.
    FrSendMsg(expand, CTL_BTN_MSG_CLICK, 0, nullptr);
    FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, 1, nullptr);
    std::vector<std::pair<uint32_t, uintptr_t>> toggled;
    for (const auto& heard : g_smallHeard)
        if (heard.first == UI_CTL_GROUP_TOGGLED) toggled.push_back(heard);
    EXPECT_EQ(toggled, (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_CTL_GROUP_TOGGLED, 1},
                                                                     {UI_CTL_GROUP_TOGGLED, 0}}));
    // A click on the caption toggles the expand button too.
    FrSendMsg(FrGetChildById(header, 1), CTL_TEXTBTN_MSG_CLICK, 0, nullptr);
    FrSendMsg(header, UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(g_smallHeard.back(), (std::pair<uint32_t, uintptr_t>{UI_CTL_GROUP_TOGGLED, 0}));
    FrSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, 1, nullptr);
    FrSendMsg(header, UI_CTL_GROUP_MSG_GET_OPEN, 0, &open);
    EXPECT_EQ(open, 1u) << "set without notification";
}

TEST_F(UiCtlSmallTest, EditLetsGoOfTheFocusUnlessItsParameterKeepsIt)
{
    // 0x2 is the create parameter with bit 1 set. Code 10 is tried before code 11, because the
    // second check needs an edit box that still has the focus.
    const HFrame edit = FrCreate(owner, 0, 1, UiCtlEditBlurProc, 0x2, nullptr);
    Place(edit, 10, 10, 100, 24);
    Step();
    FrSetFocus(edit);
    ASSERT_NE(FrHasFocus(edit), 0u);
    FrNotifyParent(edit, 10, 0, 0);
    EXPECT_NE(FrHasFocus(edit), 0u) << "bit 1 keeps the focus on code 10";
    FrNotifyParent(edit, 11, 0, 0);
    EXPECT_EQ(FrHasFocus(edit), 0u) << "code 11 drops it";

    // The suggestion frame turns its insets when it lies above its parent's centre.
    const HFrame low = FrCreate(owner, 0, 2, UiCtlSuggestFrameProc, 0, nullptr);
    Place(low, 10, 10, 100, 40);
    const HFrame high = FrCreate(owner, 0, 3, UiCtlSuggestFrameProc, 0, nullptr);
    Place(high, 10, 180, 100, 40);
    Step();
    // The two frames differ in their vertical position and id; the insets swap entries 1 and 3,
    // giving 4 and 2 at y = 10 but 2 and 4 at y = 180.
    EXPECT_EQ(Insets(low), (std::array<float, 4>{4, 4, 4, 2}));
    EXPECT_EQ(Insets(high), (std::array<float, 4>{4, 2, 4, 4}));
}

} // namespace
