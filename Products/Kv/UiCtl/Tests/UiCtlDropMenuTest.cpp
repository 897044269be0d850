// The drop menu on the kit's framework with pointer events as the mouse
// module receives them: opening and filling, the entries' look, choosing,
// closing by a click outside or on the button (which must not reopen it in
// the same tick), disabling, refilling and the closed menu's assertions.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiCtlDropMenu.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"

namespace {

std::vector<std::pair<uint32_t, uintptr_t>> g_dropHeard;   // the owner's notifications {code, arg}
HFrame g_dropSeparator = 0;
// UiDropMenuTestCopy fills these in SetUp. The entries below point straight at them, so they have
// static storage and keep the same address for every test.
uint16_t g_dropCaptionA[16], g_dropCaptionB[16];
// The first field, 11 here and 22 below, comes back as the entry frame's user value and as the
// argument of UI_CTL_DROP_CHOSEN, so it identifies an entry in the checks.
UiCtlMenuEntry g_dropEntryA{11, {nullptr, nullptr, 0, g_dropCaptionA}};
UiCtlMenuEntry g_dropEntryB{22, {nullptr, nullptr, 0, g_dropCaptionB}};
// The entries the additions answered.
HFrame g_dropAddedA = 0, g_dropAddedB = 0;

// The owner fills the menu whenever it asks (code 6): A enabled, B disabled,
// then a separator.
uint32_t UiDropMenuTestOwnerProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // Child 1 is the menu created in SetUp. Codes below FR_NOTIFY_CONTROL are left unrecorded,
        // so the tests can compare g_dropHeard exactly.
        if (note->childId == 1 && note->code >= FR_NOTIFY_CONTROL) {
            g_dropHeard.emplace_back(note->code, note->arg);
            if (note->code == UI_CTL_DROP_FILL) {
                // The additions are sent from inside the fill notification, while the menu is
                // open; a closed menu asserts on them. Their order gives the list indices: A is 0
                // and B is 1.
                FrSendMsg(note->frame, UI_CTL_DROP_MSG_ADD, reinterpret_cast<uintptr_t>(&g_dropEntryA), &g_dropAddedA);
                FrSendMsg(note->frame, UI_CTL_DROP_MSG_ADD_DISABLED, reinterpret_cast<uintptr_t>(&g_dropEntryB),
                          &g_dropAddedB);
                FrSendMsg(note->frame, UI_CTL_DROP_MSG_ADD_SEPARATOR, 0, &g_dropSeparator);
            }
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// A toggle button.
uint32_t UiDropMenuTestButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The class derives from CtlBtnProc. The toggle bit is OR-ed in so that style bits already set
    // survive.
    if (record->message == FR_MSG_CLASS_INFO) {
        auto* const info = reinterpret_cast<FrClassInfo*>(arg);
        info->base = CtlBtnProc;
        *info->style |= CTL_BTN_TOGGLE;
        return 0;
    }
    // Answered here, so neither message is passed on to CtlBtnProc.
    if (record->message == FR_MSG_CLASS_STARTUP || record->message == FR_MSG_CLASS_SHUTDOWN) return 0;
    return FrCallBaseProc(record, arg, out);
}

// Copies at most 15 words and always terminates: a text of 20 words is cut to its first 15, with
// the zero in to[15].
void UiDropMenuTestCopy(uint16_t (&to)[16], const uint16_t* text)
{
    size_t n = 0;
    while (n + 1 < 16 && text[n] != 0) {
        to[n] = text[n];
        ++n;
    }
    to[n] = 0;
}

// Gives the bit pattern of the float, not its rounded value: 0.5f becomes 0x3F000000. Pointer()
// needs this to put coordinates into an array of integer words.
uint32_t UiDropMenuTestWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class UiCtlDropMenuTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        g_dropHeard.clear();
        g_dropSeparator = 0;
        g_dropAddedA = g_dropAddedB = 0;
        UiDropMenuTestCopy(g_dropCaptionA, TextEncodeId(201));
        UiDropMenuTestCopy(g_dropCaptionB, TextEncodeId(202));
        owner = FrCreate(0, 0, 50, UiDropMenuTestOwnerProc, 0, u"DropOwner");
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(owner, pos, size);
        // Static because the menu is handed only its address, which thus stays valid after SetUp
        // returns.
        static const UiCtlDropMenuCreate create{UiDropMenuTestButtonProc, 0};
        menu = FrCreate(owner, 0, 1, UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&create), u"Drop");
        const float mpos[2] = {20, 150}, msize[2] = {80, 20};
        FrSetPos(menu, mpos, msize);
        // The menu itself answers its button's handle; the tests click and query the button
        // through it.
        FrSendMsg(menu, UI_CTL_DROP_MSG_BUTTON, 0, &button);
        Step();
    }

    // A pointer event at a root point, as the mouse module receives it.
    static void Pointer(uint32_t type, uint32_t buttonIndex, float x, float y, uint32_t held)
    {
        float screen[2];
        FrGetScreenSize(screen);
        // Positions travel as fractions of the screen size, so a point halfway across is sent as
        // 0.5.
        const uint32_t words[6] = {buttonIndex, 0, UiDropMenuTestWord(x / screen[0]), UiDropMenuTestWord(y / screen[1]),
                                   held, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, type, sizeof words, &consumed, nullptr};
        FrMouseOnEvent(&event, words);
    }
    // Reads the client rectangle from the last layout, so a newly opened or refilled list needs a
    // Step() first.
    static std::pair<float, float> Centre(HFrame frame)
    {
        const float* const r = FrResolve(frame)->rect.client;
        return {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    }
    void ClickAt(float x, float y)
    {
        // The move comes first so that the pointer is already over the target when the button goes
        // down. The held mask is 1 during the press and 0 again on release.
        Pointer(EVT_MOUSE_MOVE, 5, x, y, 0);
        Pointer(EVT_BUTTON_DOWN, 0, x, y, 1);
        Pointer(EVT_BUTTON_UP, 0, x, y, 0);
    }
    void Click(HFrame frame)
    {
        // The centre is taken once, before any event, because the click may close the menu and
        // destroy the frame.
        const auto [x, y] = Centre(frame);
        ClickAt(x, y);
    }
    // Answers 0 while the menu is closed, which is how the tests tell open from closed.
    HFrame List() const { return FrGetChildById(menu, UI_CTL_DROP_LIST_ID); }
    static HFrame Entry(HFrame list, int32_t id)
    {
        HFrame entry = 0;
        FrSendMsg(list, CTL_FRAMELIST_MSG_FRAME, uint32_t(id), &entry);
        return entry;
    }
    static uint32_t CaptionColour(HFrame entry)
    {
        // The colour is read from the entry's child 1, its caption, and stays 0 if nothing
        // answers.
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(entry, 1), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }
    uint32_t Fills() const
    {
        uint32_t n = 0;
        for (const auto& [code, arg] : g_dropHeard) n += code == UI_CTL_DROP_FILL ? 1 : 0;
        return n;
    }

    HFrame owner = 0, menu = 0, button = 0;
};

TEST_F(UiCtlDropMenuTest, OpensFillsColoursAndChooses)
{
    ASSERT_NE(button, 0u);
    FrSendMsg(menu, UI_CTL_DROP_MSG_REFILL, 0, nullptr);
    EXPECT_TRUE(g_dropHeard.empty()) << "a closed menu is not refilled";
    // The statement runs in a child process, so its abort leaves this menu usable for the rest of
    // the test.
    EXPECT_DEATH(FrSendMsg(menu, UI_CTL_DROP_MSG_ADD, reinterpret_cast<uintptr_t>(&g_dropEntryA), nullptr), "");

    Click(button);
    Step();
    const HFrame list = List();
    ASSERT_NE(list, 0u) << "the click opened the menu";
    EXPECT_EQ(g_dropHeard, (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_CTL_DROP_FILL, 0}}));
    const HFrame a = Entry(list, 0), b = Entry(list, 1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(g_dropSeparator, 0u);
    EXPECT_NE(FrHasProc(g_dropSeparator, UiCtlSeparatorProc), 0u);
    EXPECT_EQ(FrGetUserValue(a), 11u);
    EXPECT_EQ(g_dropAddedA, a) << "an addition answers its entry";
    EXPECT_EQ(g_dropAddedB, b);
    EXPECT_EQ(FrIsEnabled(b), 0u);
    EXPECT_EQ(CaptionColour(a), UI_CTL_MENU_NORMAL);
    EXPECT_EQ(CaptionColour(b), UI_CTL_MENU_DISABLED);

    const auto [ax, ay] = Centre(a);
    Pointer(EVT_MOUSE_MOVE, 5, ax, ay, 0);
    Step();
    EXPECT_EQ(CaptionColour(a), UI_CTL_MENU_HOVER) << "hovered";
    const auto [bx, by] = Centre(b);
    Pointer(EVT_MOUSE_MOVE, 5, bx, by, 0);
    Step();
    EXPECT_EQ(CaptionColour(a), UI_CTL_MENU_NORMAL);
    EXPECT_EQ(CaptionColour(b), UI_CTL_MENU_DISABLED) << "a disabled entry does not light up";

    Click(b);
    Step();
    // The same handle shows that the list was neither closed nor rebuilt.
    EXPECT_EQ(List(), list) << "a disabled entry cannot be chosen";
    EXPECT_EQ(g_dropHeard.size(), 1u);

    FrSendMsg(menu, UI_CTL_DROP_MSG_REFILL, 0, nullptr);
    Step();
    EXPECT_EQ(Fills(), 2u) << "message 68 empties the open menu and asks again";
    EXPECT_NE(Entry(list, 0), 0u);

    // Looked up again by index, since the refill emptied the list and the handle in a may be
    // stale.
    Click(Entry(list, 0));
    Step();
    EXPECT_EQ(List(), 0u) << "choosing closes the menu";
    ASSERT_FALSE(g_dropHeard.empty());
    EXPECT_EQ(g_dropHeard.back(), (std::pair<uint32_t, uintptr_t>{UI_CTL_DROP_CHOSEN, 11}));
    // Starts at 1 so that an unanswered query would fail the check.
    uint32_t checked = 1;
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &checked);
    EXPECT_EQ(checked, 0u) << "the button lets go";
}

TEST_F(UiCtlDropMenuTest, ClosingClicksDoNotReopenInTheSameTick)
{
    Click(button);
    Step();
    ASSERT_NE(List(), 0u);
    // No Step() follows this click, so the next checks see the state within the same tick. The
    // guard is the button's user value: 1 after the closing click, 0 once Step() has run.
    Click(button);
    EXPECT_EQ(List(), 0u) << "a click on the button closes the open menu";
    EXPECT_EQ(FrGetUserValue(button), 1u) << "guarded until the next tick";
    EXPECT_EQ(Fills(), 1u) << "and does not reopen it";
    Step();
    EXPECT_EQ(FrGetUserValue(button), 0u);
    EXPECT_EQ(List(), 0u);
    Click(button);
    Step();
    EXPECT_NE(List(), 0u) << "the next click opens it again";

    // The menu covers x 20 to 100 and y 150 to 170, so this point is well clear of its button.
    ClickAt(300, 10);
    EXPECT_EQ(List(), 0u) << "a click outside closes it";
    Click(button);
    EXPECT_EQ(List(), 0u) << "the button click of the same tick does not reopen it";
    // Ends the tick, and with it the guard; without this the next click would not open the menu.
    Step();
    Click(button);
    Step();
    ASSERT_NE(List(), 0u);

    // Checked without a Step(): the list goes at once, and the button is disabled and enabled
    // along with the menu.
    FrEnable(menu, 0);
    EXPECT_EQ(List(), 0u) << "disabling closes the menu";
    EXPECT_EQ(FrIsEnabled(button), 0u);
    FrEnable(menu, 1);
    EXPECT_NE(FrIsEnabled(button), 0u);
}

} // namespace
