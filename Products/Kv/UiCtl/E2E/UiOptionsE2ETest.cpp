// The options window's sound page and an error dialog on the real engine:
// the page is drawn on the headless device with the slider skin's track and
// thumb matching the pixel model of Tools/UiContent's pictures; a volume
// thumb dragged with injected mouse input sets its channel of the sound
// module and its value preference; an error dialog for a suspended login
// shows and its button, clicked, closes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Sound/Snd.h"
#include "Host/HostInput.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Shell/PrInt.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/UiOptions.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2ESession.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"
#include "Products/Kv/UiCtl/UiTabard.h"

// The session, map and guild clients, which this harness does not link:
// doubles answering as before a login.
void GcLogin(const char16_t*, const char16_t*, const char16_t*, const char16_t*, uint32_t) {}
void GcLogout() {}
void GcCancelRequestType(uint32_t) {}
void GcGetAccountName(char16_t* buffer, uint32_t count)
{
    if (count > 0) buffer[0] = 0;
}
const char16_t* GcGetCharacterName() { return u""; }
void GcSetPasswordLength(uint32_t) {}
int32_t GcGetMotdGroup(int32_t* out)
{
    *out = -1;
    return 1;
}
void MsCliGetGameServerAddress(uint8_t out[24]) { std::memset(out, 0, 24); }
void MsCliResetChapters() {}
int32_t GcGetTerritory() { return 0; }
uint32_t MsCliGetDistrictLanguage() { return 0; }
const uint32_t* GuCliGetGuildCape(uint32_t) { return nullptr; }
// The language module's calls into the session and the map client (the
// general page reaches it): nothing to tell before a login.
void GcSetLanguage(uint32_t) {}
bool MsCliIsMapFlag3() { return false; }
void MsCliSetLanguage(uint32_t) {}
void MsCliSetVoiceLanguage(uint32_t) {}

namespace {

HFrame g_window = 0;

void BuildOptions()
{
    // The install layer, as the program sets it up before any window (the
    // general page's language module asks it for the install territory).
    UiE2EInitInstallOnce();
    PrefInitialize();
    UiOptionsSetLastTab(UI_OPTIONS_TAB_SOUND);
    SndSetLevel(3, 0.2f);
    g_window = FrCreate(0, FR_STYLE_TOP_LEVEL, 1, UiOptionsProc, 0, u"UiOptionsE2E");
    const float pos[2] = {100, 20}, size[2] = {420, 560};
    FrSetPos(g_window, pos, size);
}

HFrame SoundPage()
{
    const HFrame pages = FrGetChildById(g_window, 1);
    HFrame view = 0;
    FrSendMsg(pages, CTL_PAGE_MSG_PAGE, UI_OPTIONS_TAB_SOUND, &view);
    const HFrame list = view != 0 ? CtlViewGetContent(view) : 0;
    return list != 0 ? FrGetChildById(list, 0) : 0;
}

// The archive is Tools/UiContent alone, packed once per process with the
// dialog tests' key.
class UiOptionsE2E : public UiE2E {
protected:
    std::string Sample(const char* name, const char* kind, uint32_t id, const std::array<float, 4>& r, float x,
                       float y) const
    {
        const auto [px, py] = Pixel(x, y);
        char text[320];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"kind\": \"%s\", \"id\": %u, \"cell\": 0, "
                      "\"rect\": [%g, %g, %g, %g]}",
                      name, px, py, kind, id, r[0], r[1], r[2], r[3]);
        return text;
    }
};

TEST_F(UiOptionsE2E, SoundPageSliderArtAndDrag)
{
    Start(PackArchive("uictldlg", "", "", ""), BuildOptions);
    if (HasFatalFailure()) return;
    Frames(4);
    const HFrame slider = InContext([] { return FrGetChildById(SoundPage(), 2); });
    ASSERT_NE(slider, 0u);
    EXPECT_EQ(InContext([slider] {
                  int32_t v = -1;
                  FrSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, 0, &v);
                  return v;
              }),
              20);

    // The track (16 units through the middle) and the thumb (32 x 32 at the value).
    const std::array<float, 4> o = Outer(slider);
    const float w = o[2] - o[0], mid = (o[1] + o[3]) / 2;
    const float thumbX = o[0] + 0.2f * (w - 32);
    const std::array<float, 4> track = {o[0], mid - 8, o[2], mid + 8};
    const std::array<float, 4> thumb = {thumbX, mid - 16, thumbX + 32, mid + 16};
    const std::string samples =
        Sample("track right", "solid", UI_SLIDER_ART_TRACK, track, o[0] + 0.8f * w, mid) + ", " +
        Sample("track left", "solid", UI_SLIDER_ART_TRACK, track, o[0] + 0.1f * w, mid - 6) + ", " +
        Sample("thumb bottom-left corner", "nine", UI_SLIDER_ART_THUMB, thumb, thumbX + 5, mid - 13) + ", " +
        Sample("thumb bottom-right corner", "nine", UI_SLIDER_ART_THUMB, thumb, thumbX + 27, mid - 13);
    // The tabs of the page control (child ~p of page p): the sound tab is selected.
    const HFrame soundTab = InContext([] { return FrGetChildById(FrGetChildById(g_window, 1), ~UI_OPTIONS_TAB_SOUND); });
    const HFrame generalTab =
        InContext([] { return FrGetChildById(FrGetChildById(g_window, 1), ~UI_OPTIONS_TAB_GENERAL); });
    ASSERT_NE(soundTab, 0u);
    ASSERT_NE(generalTab, 0u);
    const std::array<float, 4> st = Outer(soundTab), gt = Outer(generalTab);
    const std::string tabs =
        Sample("sound tab corner", "nine", UI_CTL_ART_PAGE_TAB_SELECTED, st, st[0] + 5, st[1] + 5) + ", " +
        Sample("general tab corner", "nine", UI_CTL_ART_PAGE_TAB, gt, gt[0] + 5, gt[1] + 5);
    EXPECT_EQ(RunModel(Capture("options-sound"), PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"},
                       samples + ", " + tabs),
              "");

    // Drag the thumb to three quarters of the track.
    const auto [fromX, fromY] = Pixel(thumbX + 16, mid);
    const auto [toX, toY] = Pixel(o[0] + 16 + 0.75f * (w - 32), mid);
    ASSERT_TRUE(HostInjectMouseMove(wnd, fromX, fromY));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, fromX, fromY, false));
    Frames();
    ASSERT_TRUE(HostInjectMouseMove(wnd, (fromX + toX) / 2, toY));
    Frames();
    ASSERT_TRUE(HostInjectMouseMove(wnd, toX, toY));
    Frames();
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, toX, toY, false));
    Frames();
    const int32_t value = InContext([slider] {
        int32_t v = -1;
        FrSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, 0, &v);
        return v;
    });
    EXPECT_NEAR(value, 75, 2);
    EXPECT_EQ(InContext([] { return PrefGetValue(PREF_VALUE_VOL_MUSIC); }), uint32_t(value));
    EXPECT_NEAR(InContext([] { return SndGetLevel(3); }), float(value) * 0.01f, 0.01f);
    // The harness's archive is read-only: the preference writes are dropped.
    InContext([] {
        for (uint32_t store = 0; store < PREF_STORES; ++store) PrefClearPending(store);
        return 0;
    });
}

TEST_F(UiOptionsE2E, ErrorDialogShowsAndItsButtonClosesIt)
{
    Start(PackArchive("uictldlg", "", "", ""), [] { PrefInitialize(); });
    if (HasFatalFailure()) return;
    InContext([] {
        GcLoginResult r{};
        r.result = 45;
        r.values[0] = 90;
        r.values[1] = 5;
        const FrOsEventMsg event{{14, 0, uint32_t(sizeof r)}, &r};
        UiErrorShow(0, 77, &event);
        return 0;
    });
    Frames(4);
    const HFrame dlg = InContext([] { return FrGetChildById(0, 77); });
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(InContext([dlg] { return FrIsVisible(dlg) != 0; }));
    const HFrame ok = InContext([dlg] { return FrGetChildById(FrGetChildById(dlg, 0), DLG_MSG_BUTTON_5); });
    ASSERT_NE(ok, 0u);
    const std::array<float, 4> r = Outer(ok);
    ClickRect(r.data());
    Frames(2);
    EXPECT_FALSE(InContext([dlg] { return FrIsValid(dlg) != 0; }));
}

} // namespace
