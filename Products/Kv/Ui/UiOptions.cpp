// The options window, the sound page and the music plug-in icon.
#include "Products/Kv/Ui/UiOptions.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiOptCustom.h"
#include "Products/Kv/Ui/UiOptGeneral.h"
#include "Products/Kv/Ui/UiOptGraphics.h"
#include "Products/Kv/Ui/UiOptKeys.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTabard.h"

// Builds the options window from a build text and five tabs, and supplies the sound page and the
// music plug-in icon on it. The window creates its pages, shows the tab used last and restores its
// placement, which it stores again after each move or resize. On the sound page a change goes to
// the sound engine and to the preferences together, while the controls are filled from the engine.
// This table ties each volume slider to its engine channel and its preference, and drives the
// notifications, the refresh and the defaults alike.
const UiOptVolume UI_OPT_VOLUMES[5] = {
    {2, 3, PREF_VALUE_VOL_MUSIC}, {4, 0, PREF_VALUE_VOL_BACKGROUND}, {6, 1, PREF_VALUE_VOL_EFFECT},
    {8, 4, PREF_VALUE_VOL_DIALOG}, {10, 2, PREF_VALUE_VOL_UI},
};

namespace {

// Shared by the windows of this process and kept after they close. Windows with the customise
// style neither read it nor write it.
int32_t g_lastTab = 0;

constexpr uint32_t kTextStyle = 768;
constexpr uint32_t kCheckStyle = 0x2300;
constexpr uint32_t kButtonStyle = 0x88300;
constexpr uint32_t kPluginArt = 153578;
constexpr float kSliderHeight = 32;
constexpr float kIndent = 20;

// Tab captions by index.
constexpr uint32_t kTabCaptions[5] = {38697, 38700, 38701, 38699, 38698};

// Natural size of a child at a limited width. The height offered, 100000, is in effect no limit,
// and the size is zeroed first so that a child that writes nothing counts as empty.
void Measure(HFrame child, float width, float* size)
{
    const float available[2] = {width, 100000};
    size[0] = size[1] = 0;
    FrMeasure(child, available, size);
}

// The sound page ------------------------------------------------------------------------------

class SoundPage : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    // Measuring and placing run the same Layout, so the height the page asks for matches the rows
    // it places later. Both messages are answered here without calling the base; creation goes
    // through the base first.
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_CLIENT_SIZE: {
            const auto* m = reinterpret_cast<const FrClientSizeMsg*>(arg);
            if (m != nullptr) Layout(m->width, m->height, true);
            *result = 0;
            return true;
        }
        case FR_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (m != nullptr && m->size != nullptr) {
                // At most 320 wide: an offer of 500 gives 320, an offer of 200 stays 200. The
                // height then follows from that width, since texts may wrap; the height passed to
                // Layout is unused when nothing is placed.
                const float width = std::min(m->width, 320.0f);
                m->size[0] = width;
                m->size[1] = Layout(width, 0, false);
            }
            *result = 0;
            return true;
        }
        default: return false;
        }
    }

    // Volume sliders are looked up in the table first, the other controls by their id after it.
    // The code is tested in each case because a control can send notifications other than the one
    // that matters here.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        for (const UiOptVolume& v : UI_OPT_VOLUMES) {
            if (n->childId != v.child) continue;
            if (n->code == CTL_SLIDER_CHANGED) {
                // The slider counts whole percent and the engine takes a fraction: position 75
                // sets the level to 0.75, while the preference keeps 75.
                SndSetLevel(v.channel, float(n->arg) * 0.01f);
                PrefSetValue(v.pref, uint32_t(n->arg));
            }
            // Leaves for any notification of a volume slider, also one that changed nothing, so
            // these ids do not reach the switch.
            return;
        }
        switch (n->childId) {
        case UI_OPT_SOUND_MUTE_UNFOCUSED:
            if (n->code == CTL_BTN_ON || n->code == CTL_BTN_OFF) {
                // The box says "mute", the engine and the preference say "play in background", so
                // the sense is inverted: ticking the box stores 0, clearing it stores 1. Refresh
                // and Defaults keep to the same meaning.
                const uint32_t flag = n->code == CTL_BTN_ON ? 0 : 1;
                SndSetPlayInBackground(flag != 0);
                PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, flag);
            }
            break;
        case UI_OPT_SOUND_OUTPUT:
            if (n->code == CTL_SLIDER_CHANGED) {
                SndSetQuality(int32_t(n->arg));
                PrefSetValue(PREF_VALUE_SOUND_QUALITY, uint32_t(n->arg));
            }
            break;
        case UI_OPT_SOUND_3D:
            if (n->code == CTL_BTN_ON) {
                // The effects box depends on this one: it can be used only while 3D is on and the
                // engine reports EAX.
                if (SndHasEax()) FrEnable(Child(UI_OPT_SOUND_EFFECTS), 1);
                SndSetHardware3d(true);
                PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, 1);
            } else if (n->code == CTL_BTN_OFF) {
                // Turning 3D off disables the effects box and clears its tick, so the page does
                // not show effects on without 3D.
                const HFrame effects = Child(UI_OPT_SOUND_EFFECTS);
                FrEnable(effects, 0);
                FrSendMsg(effects, CTL_BTN_MSG_SET_CHECK, 0, nullptr);
                SndSetHardware3d(false);
                PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, 0);
            }
            break;
        case UI_OPT_SOUND_EFFECTS:
            if (n->code == CTL_BTN_ON || n->code == CTL_BTN_OFF) {
                const bool on = n->code == CTL_BTN_ON;
                SndSetEaxEnabled(on);
                PrefSetFlag(PREF_FLAG_SOUND_EAX, on ? 1 : 0);
            }
            break;
        case UI_OPT_SOUND_DEFAULTS:
            if (n->code == CTL_BTN_CLICKED) Defaults();
            break;
        default: break;
        }
    }

private:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    // Creates a label from a text id. The font 0xFFFFFFFF is the mark for "leave the control's own
    // font"; the page passes another value only for its title.
    void Text(int32_t id, uint32_t textId, uint32_t font = 0xFFFFFFFF) const
    {
        const HFrame t =
            FrCreate(frame, kTextStyle, id, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(textId)), nullptr);
        if (font != 0xFFFFFFFF && FrIsValid(t) != 0) FrSetFont(t, font);
    }

    // The range always starts at 0. It must be set before Refresh sends a value, which is why
    // Build creates all sliders first and refreshes at its end.
    void Slider(int32_t id, int32_t maximum) const
    {
        const int32_t range[2] = {0, maximum};
        FrCreate(frame, kTextStyle, id, UiSliderProc, 0, nullptr);
        if (const HFrame s = Child(id)) FrSendMsg(s, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
    }

    void Check(int32_t id, uint32_t textId) const
    {
        const HFrame b = FrCreate(frame, kCheckStyle, id, UiCtlBtnProc, 0, nullptr);
        if (FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(textId));
    }

    // The ids given here are those Layout places by number, so a child added or renumbered here
    // needs the same change there. A child without a row in Layout is created but not positioned.
    void Build()
    {
        Text(0, 1410, 8);
        constexpr uint32_t labels[5] = {1413, 1411, 1412, 38705, 38706};
        for (uint32_t i = 0; i < 5; ++i) {
            // Labels get the odd ids and sliders the even ones after them: i = 2 gives label 5 and
            // slider 6. The slider ids must agree with the child column of UI_OPT_VOLUMES.
            Text(int32_t(1 + 2 * i), labels[i]);
            Slider(int32_t(2 + 2 * i), 100);
        }
        Check(UI_OPT_SOUND_MUTE_UNFOCUSED, 50543);
        Text(12, 1414);
        Text(13, 50541);
        Text(14, 50542);
        Slider(UI_OPT_SOUND_OUTPUT, 4);
        Check(UI_OPT_SOUND_3D, 38707);
        Check(UI_OPT_SOUND_EFFECTS, 38708);
        const HFrame b = FrCreate(frame, kButtonStyle, UI_OPT_SOUND_DEFAULTS, UiCtlBtnProc, 0, nullptr);
        if (FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(22));
        FrCreate(frame, 0, UI_OPT_SOUND_PLUGIN, UiOptMusicIconProc, 0, u"DirectSongStatus");
        // Creating children can run other code, so the page is tested before it is filled in.
        if (FrIsValid(frame) != 0) Refresh();
    }

    // Reads the state from the sound engine, not from the preferences. Children that do not exist
    // are skipped.
    void Refresh() const
    {
        for (const UiOptVolume& v : UI_OPT_VOLUMES)
            if (const HFrame s = Child(v.child))
                FrSendMsg(s, CTL_SLIDER_MSG_SET_VALUE, uint32_t(std::clamp(SndGetLevel(v.channel) * 100.0f, 0.0f, 100.0f)),
                          nullptr);
        if (const HFrame c = Child(UI_OPT_SOUND_MUTE_UNFOCUSED))
            FrSendMsg(c, CTL_BTN_MSG_SET_CHECK, SndGetPlayInBackground() ? 0 : 1, nullptr);
        if (const HFrame s = Child(UI_OPT_SOUND_OUTPUT))
            FrSendMsg(s, CTL_SLIDER_MSG_SET_VALUE, uint32_t(std::clamp(SndGetQuality(), 0, 4)), nullptr);
        const bool has3d = SndHasManyHardwareVoices();
        const bool on3d = SndGetHardware3d();
        if (const HFrame c = Child(UI_OPT_SOUND_3D)) {
            // Without enough hardware voices the box is disabled and shown clear, even if the
            // engine's 3D setting is on.
            FrEnable(c, has3d ? 1 : 0);
            FrSendMsg(c, CTL_BTN_MSG_SET_CHECK, on3d && has3d ? 1 : 0, nullptr);
        }
        if (const HFrame c = Child(UI_OPT_SOUND_EFFECTS)) {
            FrEnable(c, on3d && SndHasEax() ? 1 : 0);
            FrSendMsg(c, CTL_BTN_MSG_SET_CHECK, on3d && SndGetEaxEnabled() ? 1 : 0, nullptr);
        }
    }

    // Resets the engine first and then copies its resulting values into the preferences, so both
    // hold what the engine settled on and no second table of defaults is needed here. The refresh
    // comes last because it shows the engine's new state.
    void Defaults() const
    {
        SndResetOptions();
        PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, SndGetHardware3d() ? 1 : 0);
        PrefSetFlag(PREF_FLAG_SOUND_EAX, SndGetEaxEnabled() ? 1 : 0);
        PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetPlayInBackground() ? 1 : 0);
        PrefSetValue(PREF_VALUE_SOUND_QUALITY, uint32_t(std::clamp(SndGetQuality(), 0, 4)));
        for (const UiOptVolume& v : UI_OPT_VOLUMES)
            PrefSetValue(v.pref, uint32_t(std::clamp(SndGetLevel(v.channel) * 100.0f, 0.0f, 100.0f)));
        Refresh();
    }

    // One column from the top; returns the height used. With place, the
    // children are placed in a client area of width x height.
    float Layout(float width, float height, bool place) const
    {
        // Half a line of the page's font separates the groups, so the spacing grows with the font.
        const float gap = FrGetFontHeight(frame) / 2;
        float y = 0;   // distance from the top
        // Handles one row and returns its height; the caller adds that to y. With h above 0 the
        // child gets exactly w by h, as the sliders do. With h 0 its measured height counts and
        // its width is the measured one, kept between 1 and w: at w 300, a measured 120 stays 120
        // and 420 becomes 300. A missing child takes no space.
        auto row = [&](int32_t id, float x, float w, float h) {
            const HFrame c = Child(id);
            if (c == 0) return 0.0f;
            float size[2];
            Measure(c, w, size);
            const float rowHeight = h > 0 ? h : size[1];
            if (place) {
                // Positions count from the bottom edge while y counts from the top, hence the
                // flip: in a client height of 400, a row 32 high at y 50 is placed at 400 - 50 -
                // 32 = 318.
                const float pos[2] = {x, height - y - rowHeight};
                const float extent[2] = {h > 0 ? w : std::min(w, std::max(size[0], 1.0f)), rowHeight};
                FrSetPos(c, pos, extent);
            }
            return rowHeight;
        };
        y += row(0, 0, width, 0);
        for (int32_t i = 0; i < 5; ++i) {
            y += gap;
            y += row(1 + 2 * i, 0, width, 0);
            y += row(2 + 2 * i, 0, width, kSliderHeight);
        }
        y += gap;
        y += row(UI_OPT_SOUND_MUTE_UNFOCUSED, 0, width, 0);
        y += gap;
        y += row(12, 0, width, 0);
        // Children 13 and 14 share the line above the output slider, one at each end. The height
        // is added to y only after both are placed, so that they start at the same top.
        const float left = row(13, 0, width / 2, 0);
        if (place)
            if (const HFrame r = Child(14)) {
                float size[2];
                Measure(r, width / 2, size);
                // Right-aligned by its measured width: at width 300 a text 60 wide starts at 240.
                const float pos[2] = {width - size[0], height - y - size[1]};
                FrSetPos(r, pos, size);
            }
        y += left;
        y += row(UI_OPT_SOUND_OUTPUT, 0, width, kSliderHeight);
        y += gap;
        y += row(UI_OPT_SOUND_3D, 0, width, 0);
        // The indent shows that this box belongs to the one above. The width is reduced by the
        // same 20 so that the row ends at the right edge.
        y += row(UI_OPT_SOUND_EFFECTS, kIndent, width - kIndent, 0);
        // The defaults button and the icon, centred on one row.
        const HFrame b = Child(UI_OPT_SOUND_DEFAULTS), icon = Child(UI_OPT_SOUND_PLUGIN);
        float bs[2] = {0, 0}, is[2] = {0, 0};
        if (b != 0) Measure(b, width, bs);
        if (icon != 0) Measure(icon, width, is);
        // The taller of the two sets the row height, and it counts in the returned height even
        // when nothing is placed.
        const float rowHeight = std::max(bs[1], is[1]);
        if (place) {
            // An icon without a picture measures 0 and adds no gap, which leaves the button
            // centred alone. With width 300, button 100, icon 32 and gap 8 the total is 140: the
            // button starts at 80 and the icon at 188.
            const float total = bs[0] + (is[0] > 0 ? is[0] + gap : 0);
            float x = (width - total) / 2;
            if (b != 0) {
                const float pos[2] = {x, height - y - rowHeight};
                FrSetPos(b, pos, bs);
                x += bs[0] + gap;
            }
            if (icon != 0) {
                const float pos[2] = {x, height - y - rowHeight};
                FrSetPos(icon, pos, is);
            }
        }
        return y + rowHeight;
    }
};

// The music plug-in icon ----------------------------------------------------------------------

HFrameImageList g_pluginIcons = 0;

// Shows one cell of an image list according to the state of the music plug-in. The list belongs to
// the class, made at class startup and closed at class shutdown, so the icon frames share it and
// must not close it.
class MusicIcon : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlImageListProc; }
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_pluginIcons, kPluginArt, 64, 64, 128, 128, 4, "UiOptMusicIcon: image list made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_pluginIcons); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message == FR_MSG_CREATED) return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        if (record->message == FR_MSG_MEASURE) {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(arg);
            if (m != nullptr && m->size != nullptr) {
                // A cell index below 0 means that no picture was set. The size is then 0 by 0, and
                // the sound page leaves no room for the icon.
                const bool shown = CtlImageListGetCell(frame) >= 0;
                m->size[0] = m->size[1] = shown ? 32.0f : 0.0f;
            }
            *result = 0;
            return true;
        }
        return false;
    }

private:
    void Build()
    {
        uint32_t cell = 0, tip = 0;
        // With no icon for the plug-in state, or without the image list, the frame stays empty: no
        // cell, no hover and no tip.
        if (!UiOptMusicIcon(SndHasMusicPlugin(), &cell, &tip) || g_pluginIcons == 0) return;
        const CtlImageListCell set{g_pluginIcons, int32_t(cell)};
        FrSendMsg(frame, CTL_IMAGELIST_MSG_SET, reinterpret_cast<uintptr_t>(&set), nullptr);
        FrSetMouseFlags(frame, FR_MOUSE_HOVER, 0);
        const EncodedText text = TextEncodeId(tip);
        // The size is in bytes and includes the terminator, at two bytes a character: a text of
        // length 5 gives (5 + 1) * 2 = 12.
        FrSetTip(frame, 0, CtlTextProc, text, (TextLength(text) + 1) * 2);
    }
};

// The options window --------------------------------------------------------------------------

class Options : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [&] { Build(record->style); });
        case FR_MSG_CLIENT_SIZE: {
            const auto* m = reinterpret_cast<const FrClientSizeMsg*>(arg);
            if (m != nullptr) Layout(m->width, m->height);
            *result = 0;
            return true;
        }
        case FR_MSG_MOVE_END:
        case FR_MSG_SIZE_END:
            // Stored once the move or the resize has ended, not at every step of it, and after the
            // base has handled the message.
            return CtlAfterBase(record, arg, out, result, [this] { UiOptionsStorePlacement(frame); });
        default: return false;
        }
    }

    // Child 1 is the page control made in Build. Its switches are remembered for the next window,
    // unless this one has the customise style, and are announced in either case.
    void OnChildNotify(const FrNotifyRecord* n) override
    {
        if (n->childId != 1 || n->code != CTL_PAGE_SWITCHED) return;
        const uint32_t style = FrTestStyle(frame, 0xFFFFFFFF);
        if ((style & UI_OPTIONS_CUSTOMISE) == 0) {
            // Stays -1 if the page control reports no current page, and the remembered tab is then
            // kept.
            int32_t current = -1;
            FrSendMsg(n->frame, CTL_PAGE_MSG_CURRENT, 0, &current);
            if (current >= 0) g_lastTab = current;
        }
        Announce(int32_t(n->arg));
    }

private:
    // Broadcasts 1 when the customise tab is the one shown and 0 for any other tab, so that
    // listeners elsewhere in the interface can follow it.
    static void Announce(int32_t tab)
    {
        const uint32_t flag = tab == UI_OPTIONS_TAB_CUSTOMISE ? 1 : 0;
        FrUiBroadcast<UI_OPTIONS_MSG_TAB>({flag});
    }

    // The pre-game window and the in-game window have separate placement records, so moving one
    // does not move the other.
    uint32_t Slot(uint32_t style) const
    {
        return (style & UI_OPTIONS_PREGAME) != 0 ? UI_OPTIONS_WINDOW_PREGAME : UI_OPTIONS_WINDOW;
    }

    void Build(uint32_t style)
    {
        // Held in a local so that the tests below do not have to read the instance again. Creating
        // a child or showing a page can run code that destroys the window, and Build then stops.
        const HFrame self = frame;
        const EncodedText build = TextEncodeIdArgs(1346, 1, uint32_t(UI_OPTIONS_BUILD), 7, u"Kv", 0);
        FrCreate(self, 0, 0, CtlTextProc, reinterpret_cast<uintptr_t>(build), u"TxtBuild");
        const HFrame pages = FrCreate(self, CTL_PAGE_WRAP_TABS, 1, UiCtlPageProc, 0, u"Pages");
        if (FrIsValid(self) == 0 || FrIsValid(pages) == 0) return;
        for (int32_t tab = 0; tab < 5; ++tab) {
            const EncodedText caption = TextEncodeId(kTabCaptions[tab]);
            // The tabs up to the sound tab exist in both modes. Each puts its page into a frame
            // list inside a view, so the page proc is handed to the list and not to the tab
            // itself.
            if (tab <= UI_OPTIONS_TAB_SOUND) {
                const CtlViewFrameDesc content{0, CtlFrameListProc, 0};
                const HFrame view = CtlPageAddPage(pages, caption, 0x8000, tab, UiCtlViewProc,
                                                   reinterpret_cast<uintptr_t>(&content));
                const HFrame list = FrIsValid(view) != 0 ? CtlViewGetContent(view) : 0;
                if (list != 0) {
                    const FrProc page = tab == UI_OPTIONS_TAB_SOUND      ? UiOptSoundPageProc
                                        : tab == UI_OPTIONS_TAB_GRAPHICS ? UiOptGraphicsPageProc
                                                                         : UiOptGeneralPageProc;
                    const CtlFrameListAdd add{0, 0, page, 0};
                    FrSendMsg(list, CTL_FRAMELIST_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
                }
            } else if ((style & UI_OPTIONS_PREGAME) == 0) {
                CtlPageAddPage(pages, caption, 0, tab,
                               tab == UI_OPTIONS_TAB_KEYS ? UiOptKeysPageProc : UiOptCustomPageProc, 0);
            } else {
                // Pre-game the in-game pages are absent: the tab has no page.
                CtlPageAddPage(pages, caption, 0, tab, nullptr, 0);
                FrSendMsg(pages, CTL_PAGE_MSG_DISABLE_TAB, uint32_t(tab), nullptr);
            }
            if (FrIsValid(self) == 0) return;
        }
        if ((style & UI_OPTIONS_CUSTOMISE) != 0) {
            FrSendMsg(pages, CTL_PAGE_MSG_SHOW, UI_OPTIONS_TAB_CUSTOMISE, nullptr);
            Announce(UI_OPTIONS_TAB_CUSTOMISE);
        } else {
            // The remembered tab may be one that is disabled here: after the key page was used in
            // game, a pre-game window finds that tab disabled. It then shows and announces nothing
            // itself and leaves the page control's own choice.
            uint32_t enabled = 0;
            FrSendMsg(pages, CTL_PAGE_MSG_TAB_ENABLED, uint32_t(g_lastTab), &enabled);
            if (enabled != 0) {
                FrSendMsg(pages, CTL_PAGE_MSG_SHOW, uint32_t(g_lastTab), nullptr);
                Announce(g_lastTab);
            }
        }
        if (FrIsValid(self) == 0) return;
        PrefWindowRecord stored{};
        PrefGetWindow(Slot(style), &stored);
        // Only records marked as UiOptionsStorePlacement marks them are applied. A record still
        // zeroed, with flags 0, is ignored and the window gets no stored anchor.
        if (stored.flags == 12 || stored.flags == 13) {
            const FrAnchorRecord anchor{FR_ANCHOR_LEFT | FR_ANCHOR_TOP, stored.x0, stored.y0, stored.x1, stored.y1};
            FrSetAnchorRecord(self, &anchor);
        }
        FrApplyForm(self, u"UiOptions");
    }

    // The build text lies along the bottom edge, at its measured size, and the pages take the
    // height above it. Positions count from the bottom: with a height of 500 and a text 20 high,
    // the pages start at 20 and are 480 high.
    void Layout(float width, float height) const
    {
        const HFrame text = FrGetChildById(frame, 0), pages = FrGetChildById(frame, 1);
        float ts[2] = {0, 0};
        if (text != 0) {
            Measure(text, width, ts);
            const float pos[2] = {0, 0};
            FrSetPos(text, pos, ts);
        }
        if (pages != 0) {
            float ps[2] = {0, 0};
            Measure(pages, width, ps);
            const float pos[2] = {0, ts[1]};
            // Pages that measure no width get the full width. The height is kept from going
            // negative when the window is lower than the text.
            const float size[2] = {ps[0] > 0 ? std::min(ps[0], width) : width, std::max(height - ts[1], 0.0f)};
            FrSetPos(pages, pos, size);
        }
    }
};

} // namespace

// Maps a plug-in state to an image cell and a tip text id: state 2 gives cell 3 and text 482. For
// states other than 1 to 3 it returns false and leaves both outputs untouched, so the caller must
// test the result.
bool UiOptMusicIcon(uint32_t state, uint32_t* cell, uint32_t* tip)
{
    switch (state) {
    case 1: *cell = 1, *tip = 481; return true;
    case 2: *cell = 3, *tip = 482; return true;
    case 3: *cell = 0, *tip = 483; return true;
    default: return false;
    }
}

void UiOptionsStorePlacement(HFrame window)
{
    float pos[2], size[2], parent[2];
    uint32_t flags = 0;
    FrGetGeometry(window, pos, size, parent, &flags);
    const uint32_t slot =
        FrTestStyle(window, UI_OPTIONS_PREGAME) != 0 ? UI_OPTIONS_WINDOW_PREGAME : UI_OPTIONS_WINDOW;
    // The old record is read first because its shown bit must survive: storing a placement changes
    // where the window is, not whether it counts as shown.
    PrefWindowRecord old{};
    PrefGetWindow(slot, &old);
    // The vertical edges are turned from distances from the parent's bottom into distances from
    // its top, to suit the left and top anchor used in Build. With a parent 600 high, a window at
    // 100 and 300 high is stored as 200 to 500.
    const PrefWindowRecord record{12u | (old.flags & PREF_WINDOW_SHOWN), pos[0], parent[1] - (pos[1] + size[1]),
                                  pos[0] + size[0], parent[1] - pos[1]};
    PrefSetWindow(slot, &record);
}

int32_t UiOptionsGetLastTab() { return g_lastTab; }
// Takes the index unchecked. A window built later shows it only if the page control reports that
// tab as enabled; a window already open does not change.
void UiOptionsSetLastTab(int32_t tab) { g_lastTab = tab; }

uint32_t UiOptionsProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Options>::Proc(record, arg, out);
}

uint32_t UiOptSoundPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<SoundPage>::Proc(record, arg, out);
}

uint32_t UiOptMusicIconProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<MusicIcon>::Proc(record, arg, out);
}
