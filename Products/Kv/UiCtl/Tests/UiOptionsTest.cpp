// The options window and its sound page over the kit's sound fake: tabs by
// style and the remembered tab, the customisation broadcast, the placement
// record, the volume sliders' channels and preferences, the check boxes, the
// defaults button, the music plug-in icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/UiOptions.h"
#include "Products/Kv/UiCtl/Tests/UiFrontTestKit.h"

namespace {

// The flags of the customisation broadcast (a single u32).
std::vector<uint32_t> g_tabFlags;
// The argument points at the flag, which is copied out at once: 1 when the customise tab is
// selected, 0 for another tab. The message ends here.
uint32_t TabListener(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == UI_OPTIONS_MSG_TAB) {
        g_tabFlags.push_back(*reinterpret_cast<const uint32_t*>(arg));
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

class UiOptionsTest : public UiFrontTest {
protected:
    // The remembered tab and the two window records outlive a window, so they are reset here and
    // again in TearDown to keep tests independent of order. The listener is registered before a
    // window opens, because a window already announces its tab while it is being opened.
    void SetUp() override
    {
        UiFrontTest::SetUp();
        PrefInitialize();
        PrefResetWindow(UI_OPTIONS_WINDOW);
        PrefResetWindow(UI_OPTIONS_WINDOW_PREGAME);
        UiOptionsSetLastTab(0);
        g_tabFlags.clear();
        FrRegisterMsg(FrCreate(0, 0, 901, TabListener, 0, nullptr), UI_OPTIONS_MSG_TAB);
    }
    void TearDown() override
    {
        PrefResetWindow(UI_OPTIONS_WINDOW);
        PrefResetWindow(UI_OPTIONS_WINDOW_PREGAME);
        UiOptionsSetLastTab(0);
        FrFlushTextureCache();
        UiFrontTest::TearDown();
    }
    // Gives the window a fixed place and size, then runs two steps before a test reads it. The
    // FrSetPos call comes after creation, so a test of the restored placement has to create its
    // window directly.
    HFrame Open(uint32_t style)
    {
        window = FrCreate(0, style, 30, UiOptionsProc, 0, u"UiOptions");
        const float pos[2] = {20, 20}, size[2] = {400, 560};
        FrSetPos(window, pos, size);
        pages = FrGetChildById(window, 1);
        Steps(2);
        return window;
    }
    // Starts at 0, so a message that goes unanswered reads as a disabled tab.
    uint32_t Enabled(int32_t tab) const
    {
        uint32_t on = 0;
        FrSendMsg(pages, CTL_PAGE_MSG_TAB_ENABLED, uint32_t(tab), &on);
        return on;
    }
    // Stays -1 when no tab is reported.
    int32_t Current() const
    {
        int32_t current = -1;
        FrSendMsg(pages, CTL_PAGE_MSG_CURRENT, 0, &current);
        return current;
    }
    // Walks from the tab control to the sound tab's view, to the list in that view, to the list's
    // first child. A missing view or list gives 0, which is why callers check the result first.
    // The handle belongs to the open window and must be fetched again after a reopen.
    HFrame Sound() const
    {
        HFrame view = 0;
        FrSendMsg(pages, CTL_PAGE_MSG_PAGE, UI_OPTIONS_TAB_SOUND, &view);
        const HFrame list = view != 0 ? CtlViewGetContent(view) : 0;
        return list != 0 ? FrGetChildById(list, 0) : 0;
    }
    std::vector<uint32_t> TabFlags() const { return g_tabFlags; }

    HFrame window = 0, pages = 0;
};

uint32_t Checked(HFrame button)
{
    uint32_t on = 0;
    FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &on);
    return on;
}

// Stays -1 if the slider does not answer, which no test expects as a value.
int32_t Value(HFrame slider)
{
    int32_t v = -1;
    FrSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, 0, &v);
    return v;
}

} // namespace

TEST_F(UiOptionsTest, PregameTabsAndTheRememberedTab)
{
    // The keys tab is remembered but disabled before the game, so the window has to settle on
    // another one, and it does so without a broadcast.
    UiOptionsSetLastTab(UI_OPTIONS_TAB_KEYS);
    Open(UI_OPTIONS_PREGAME);
    ASSERT_NE(pages, 0u);
    EXPECT_EQ(Enabled(UI_OPTIONS_TAB_KEYS), 0u);
    EXPECT_EQ(Enabled(UI_OPTIONS_TAB_CUSTOMISE), 0u);
    EXPECT_NE(Enabled(UI_OPTIONS_TAB_SOUND), 0u);
    EXPECT_NE(Current(), UI_OPTIONS_TAB_KEYS);
    EXPECT_TRUE(TabFlags().empty());
    FrDestroy(window);

    // The remembered sound tab is selected and announced.
    UiOptionsSetLastTab(UI_OPTIONS_TAB_SOUND);
    Open(0);
    EXPECT_EQ(Current(), UI_OPTIONS_TAB_SOUND);
    EXPECT_EQ(TabFlags(), std::vector<uint32_t>{0});
}

TEST_F(UiOptionsTest, CustomiseStyleSelectsTabFourWithoutRememberingIt)
{
    Open(UI_OPTIONS_CUSTOMISE);
    EXPECT_EQ(Current(), UI_OPTIONS_TAB_CUSTOMISE);
    EXPECT_EQ(TabFlags(), std::vector<uint32_t>{1});
    // A tab change in this style announces without remembering.
    FrNotifyParent(pages, CTL_PAGE_SWITCHED, UI_OPTIONS_TAB_SOUND, 0);
    // Still the 0 stored by SetUp, although both the style and the reported switch selected other
    // tabs.
    EXPECT_EQ(UiOptionsGetLastTab(), 0);
    EXPECT_EQ(TabFlags(), (std::vector<uint32_t>{1, 0}));
}

TEST_F(UiOptionsTest, PlacementRecord)
{
    // A stored record of other flags is ignored.
    const PrefWindowRecord odd{5, 1, 2, 3, 4};
    // Apart from the lowest bit, which is the shown bit, a stored placement has flags 12. This
    // record has 4 there, so its coordinates must not be used.
    PrefSetWindow(UI_OPTIONS_WINDOW, &odd);
    Open(0);
    FrAnchorRecord anchor{};
    FrGetAnchorRecord(window, &anchor);
    EXPECT_NE(anchor.flags, uint32_t(FR_ANCHOR_LEFT | FR_ANCHOR_TOP));

    // A move stores {12 | shown, x, ph - (y + h), x + w, ph - y}.
    PrefShowWindow(UI_OPTIONS_WINDOW, true);
    UiOptionsStorePlacement(window);
    float pos[2], size[2], parent[2];
    uint32_t flags = 0;
    FrGetGeometry(window, pos, size, parent, &flags);
    PrefWindowRecord stored{};
    PrefGetWindow(UI_OPTIONS_WINDOW, &stored);
    // 12 for the placement plus 1 for shown, which was switched on just before storing.
    EXPECT_EQ(stored.flags, 13u);
    EXPECT_FLOAT_EQ(stored.x0, pos[0]);
    // The record measures height from the parent's bottom edge, so top and bottom swap. In a
    // parent 768 high, a window at y 20 and 560 high gives y0 = 768 - 580 = 188 and y1 = 748.
    EXPECT_FLOAT_EQ(stored.y0, parent[1] - (pos[1] + size[1]));
    EXPECT_FLOAT_EQ(stored.x1, pos[0] + size[0]);
    EXPECT_FLOAT_EQ(stored.y1, parent[1] - pos[1]);
    FrDestroy(window);

    // Reopened, the record places the window (left and top anchors).
    window = FrCreate(0, 0, 30, UiOptionsProc, 0, u"UiOptions");
    // Read straight after creation, without Open, whose FrSetPos would follow the restored
    // placement.
    FrGetAnchorRecord(window, &anchor);
    EXPECT_EQ(anchor.flags, uint32_t(FR_ANCHOR_LEFT | FR_ANCHOR_TOP));
    EXPECT_FLOAT_EQ(anchor.x1, stored.x0);
    FrDestroy(window);

    // Pre-game the record is slot 69.
    Open(UI_OPTIONS_PREGAME);
    UiOptionsStorePlacement(window);
    PrefGetWindow(UI_OPTIONS_WINDOW_PREGAME, &stored);
    // The shown bit is masked out because this test never sets it for the pre-game slot.
    EXPECT_EQ(stored.flags & ~1u, 12u);
}

TEST_F(UiOptionsTest, SoundPageChannelsAndPreferences)
{
    // Set before the window opens, since the sliders take their start from the sound levels: 0.25
    // on channel 3 shows as 25 on child 2.
    UiKitSound().levels[3] = 0.25f;
    Open(0);
    const HFrame sound = Sound();
    ASSERT_NE(sound, 0u);
    EXPECT_EQ(Value(FrGetChildById(sound, 2)), 25);
    EXPECT_EQ(Value(FrGetChildById(sound, 4)), 50);
    // Entry i of both tables belongs to volume row i. Neither follows the row order, so a slider
    // wired to its own index would fail.
    const uint32_t channels[5] = {3, 0, 1, 4, 2};
    const uint32_t prefs[5] = {27, 24, 26, 25, 28};
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(UI_OPT_VOLUMES[i].channel, channels[i]);
        EXPECT_EQ(UI_OPT_VOLUMES[i].pref, prefs[i]);
        // The values 10, 30, 50, 70 and 90 all differ, so crossed channels show up. Row 1 sends
        // 30: channel 0 becomes 0.3 and preference 24 becomes 30.
        FrNotifyParent(FrGetChildById(sound, UI_OPT_VOLUMES[i].child), CTL_SLIDER_CHANGED, 10 + 20 * i, 0);
        EXPECT_FLOAT_EQ(UiKitSound().levels[channels[i]], float(10 + 20 * i) * 0.01f);
        EXPECT_EQ(PrefGetValue(prefs[i]), 10 + 20 * i);
    }
    // Unlike the volumes, this slider's value is passed on unscaled.
    FrNotifyParent(FrGetChildById(sound, UI_OPT_SOUND_OUTPUT), CTL_SLIDER_CHANGED, 3, 0);
    EXPECT_EQ(UiKitSound().quality, 3);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 3u);
    // Box 11 checked: the flag is clear.
    FrNotifyParent(FrGetChildById(sound, UI_OPT_SOUND_MUTE_UNFOCUSED), CTL_BTN_OFF, 0, 0);
    // The box is worded the other way round from the flag: unchecked means sound goes on in the
    // background and the flag is 1.
    EXPECT_TRUE(UiKitSound().background);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 1u);
    FrNotifyParent(FrGetChildById(sound, UI_OPT_SOUND_MUTE_UNFOCUSED), CTL_BTN_ON, 0, 0);
    EXPECT_FALSE(UiKitSound().background);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
}

TEST_F(UiOptionsTest, ThreeDimensionalSoundEffectsAndDefaults)
{
    // Set before opening, because the page decides from it whether the 3-D box can be used. The
    // effects box depends on the 3-D box in turn.
    UiKitSound().manyVoices = false;
    Open(0);
    HFrame sound = Sound();
    EXPECT_EQ(FrIsEnabled(FrGetChildById(sound, UI_OPT_SOUND_3D)), 0u);
    EXPECT_EQ(FrIsEnabled(FrGetChildById(sound, UI_OPT_SOUND_EFFECTS)), 0u);
    FrDestroy(window);

    UiKitSound().manyVoices = true;
    Open(0);
    sound = Sound();
    const HFrame box3d = FrGetChildById(sound, UI_OPT_SOUND_3D), effects = FrGetChildById(sound, UI_OPT_SOUND_EFFECTS);
    EXPECT_NE(FrIsEnabled(box3d), 0u);
    FrNotifyParent(box3d, CTL_BTN_ON, 0, 0);
    EXPECT_TRUE(UiKitSound().hardware3d);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D), 1u);
    EXPECT_NE(FrIsEnabled(effects), 0u);
    FrNotifyParent(effects, CTL_BTN_ON, 0, 0);
    EXPECT_TRUE(UiKitSound().eax);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_EAX), 1u);
    // Both boxes are ticked by hand so that the defaults button has checks to clear.
    FrSendMsg(box3d, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    FrSendMsg(effects, CTL_BTN_MSG_SET_CHECK, 1, nullptr);

    // The defaults: 3-D and effects off, flag 55 off, output 2, levels 0.7.
    UiKitSound().background = true;
    FrNotifyParent(FrGetChildById(sound, UI_OPT_SOUND_DEFAULTS), CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(Checked(box3d), 0u);
    EXPECT_EQ(Checked(effects), 0u);
    // Switching 3-D off by default also takes the effects box out of use.
    EXPECT_EQ(FrIsEnabled(effects), 0u);
    EXPECT_EQ(Value(FrGetChildById(sound, UI_OPT_SOUND_OUTPUT)), 2);
    EXPECT_EQ(Checked(FrGetChildById(sound, UI_OPT_SOUND_MUTE_UNFOCUSED)), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_EAX), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 2u);
    // Level 0.7 is stored as 70 in all five volume preferences, and the sliders must move to
    // match.
    for (uint32_t pref = 24; pref <= 28; ++pref) EXPECT_EQ(PrefGetValue(pref), 70u) << pref;
    for (const UiOptVolume& v : UI_OPT_VOLUMES) EXPECT_EQ(Value(FrGetChildById(sound, v.child)), 70);

    // Turning 3-D off disables and clears the effects box.
    FrNotifyParent(box3d, CTL_BTN_ON, 0, 0);
    // Ticked again first, so that the cleared check below is the work of switching 3-D off.
    FrSendMsg(effects, CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    FrNotifyParent(box3d, CTL_BTN_OFF, 0, 0);
    EXPECT_EQ(Checked(effects), 0u);
    EXPECT_EQ(FrIsEnabled(effects), 0u);
    EXPECT_FALSE(UiKitSound().hardware3d);
}

TEST_F(UiOptionsTest, MusicPluginIcon)
{
    // States 1 to 3 have an icon, while 0 and the out-of-range 4 have none. Cell 0 is a real
    // picture, so a hidden icon is told by cell -1 and not by 0.
    struct Case {
        uint32_t state;
        bool shown;
        uint32_t cell, tip;
    } cases[] = {{1, true, 1, 481}, {2, true, 3, 482}, {3, true, 0, 483}, {0, false, 0, 0}, {4, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // 99 is in no row, so a cell or tip left unwritten for a shown state fails.
        uint32_t cell = 99, tip = 99;
        EXPECT_EQ(UiOptMusicIcon(c.state, &cell, &tip), c.shown);
        if (c.shown) {
            EXPECT_EQ(cell, c.cell);
            EXPECT_EQ(tip, c.tip);
        }
        // The state is set before each opening, and the window is destroyed at the end of the
        // round, so each icon is built from its own state.
        UiKitSound().plugin = c.state;
        Open(0);
        const HFrame icon = FrGetChildById(Sound(), UI_OPT_SOUND_PLUGIN);
        // The icon's frame exists in every state; only its cell and tip change.
        ASSERT_NE(icon, 0u);
        EXPECT_EQ(CtlImageListGetCell(icon), c.shown ? int32_t(c.cell) : -1);
        EXPECT_EQ(FrHasTip(icon), c.shown ? 1u : 0u);
        FrDestroy(window);
    }
}
