// The interface's device set-up and video-card check on the UI kit's
// graphics fake: the adapter's display modes and the validations are
// scripted here; the alerts are the kit's recording fakes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/Ui.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/Ui/Tests/Flow/UiFlowKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// The script and the record for the graphics functions defined below: tests fill in the modes and
// the verdict, the functions write down what was asked of them. SetUp replaces it whole, so
// nothing carries over between tests of that fixture.
struct Adapter {
    std::vector<UiDisplayMode> modes;
    uint32_t backEnd = 0;             // the back end GrDeviceCreate was asked for
    // Which selected state validates: (set, width, height, depth) -> ok.
    std::function<bool(uint32_t, uint32_t, uint32_t, uint32_t)> validates;
    std::vector<std::string> tried;   // "set:w x h x d" of each validation
};
// Global because the graphics functions are free functions and have no way to reach a fixture.
Adapter g_adapter;

uint32_t StateOf(uint32_t set, uint32_t id) { return GrDeviceGetStateOf(GrFakeDevice(), set, id); }

} // namespace

// These functions stand outside the unnamed namespace, since the interface code can link only to
// names with external linkage.
HGrDevice GrDeviceCreate(uint32_t backEnd, uint32_t, HGrDevice)
{
    g_adapter.backEnd = backEnd;
    return GrFakeDevice();
}
// Fixed, whatever was asked for; tests read the requested back end from g_adapter instead.
uint32_t GrDeviceGetBackEnd(HGrDevice) { return 3; }
void GrDeviceSetWindowTitle(HGrDevice, const char16_t*) {}
bool GrDeviceGetAdapterInfo(uint32_t, uint32_t, uint32_t mode, uint32_t* w, uint32_t* h, uint32_t* d, uint32_t* r)
{
    // A failure past the last entry tells the caller that the list has ended. With no modes
    // scripted, mode 0 already fails.
    if (mode >= g_adapter.modes.size()) return false;
    *w = g_adapter.modes[mode].width;
    *h = g_adapter.modes[mode].height;
    *d = g_adapter.modes[mode].depth;
    *r = g_adapter.modes[mode].refresh;
    return true;
}
// The scripted validation: which selected state validates.
bool Validate()
{
    const uint32_t set = GrDeviceGetStateSet(nullptr);
    const uint32_t w = StateOf(set, GR_STATE_WIDTH), h = StateOf(set, GR_STATE_HEIGHT);
    const uint32_t d = StateOf(set, GR_STATE_COLOUR_DEPTH);
    // Recorded before the verdict, so refused states are listed too, in the order tried, for
    // example 0:800x600x24.
    g_adapter.tried.push_back(std::to_string(set) + ":" + std::to_string(w) + "x" + std::to_string(h) + "x" +
                              std::to_string(d));
    // SetUp leaves validates empty, and calling an empty std::function throws, so a test that
    // installs this callback sets the verdict before it sets up a device.
    return g_adapter.validates(set, w, h, d);
}

namespace {

class UiCreateTest : public UiFlowTest {
protected:
    void SetUp() override
    {
        UiFlowTest::SetUp();
        g_adapter = Adapter {};
        record = MainLoginRecord {};
        // Each test begins full screen with 1024 by 768 stored and no modes listed, so a test that
        // wants its stored size accepted must list it.
        PrefSetFlag(UI_PREF_FLAG_WINDOWED, 0);
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_X, 1024);
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_Y, 768);
        PrefSetValue(UI_PREF_VALUE_REFRESH, 0);
    }

    uint32_t SetUpDevice(HGrDevice* device = nullptr)
    {
        HGrDevice made = nullptr;
        const uint32_t ok = UiSetUpDevice(&record, &made);
        // Handed out on failure too, because the device exists even when no state validated.
        if (device != nullptr) *device = made;
        return ok;
    }

    MainLoginRecord record {};
};

TEST(UiDisplayModes, TheStoredSizeStartsOnlyWhenListedAndTheRefreshOnlyWhenListedToo)
{
    // The 60 Hz entry is there twice, so the choice has to cope with duplicates.
    const UiDisplayMode modes[] = {{1600, 1200, 24, 60}, {1600, 1200, 24, 75}, {1600, 1200, 24, 60},
                                   {1024, 768, 16, 85}, {1024, 768, 24, 0}};
    struct Case {
        const char* what;
        uint32_t width, height, refresh, reset;
        UiDisplayMode want;
    };
    // A listed size keeps its refresh only if that is listed with it: 75 stays, 85 becomes 0 while
    // 1600 by 1200 remains. An unlisted size or a display reset gives 800 by 600 at refresh 0.
    for (const Case& c : {Case{"listed with its refresh", 1600, 1200, 75, 0, {1600, 1200, 24, 75}},
                          Case{"listed without the refresh", 1600, 1200, 85, 0, {1600, 1200, 24, 0}},
                          Case{"not listed", 1280, 1024, 60, 0, {800, 600, 24, 0}},
                          Case{"listed only at depth 16", 1024, 768, 85, 1, {800, 600, 24, 0}},
                          Case{"display reset", 1600, 1200, 75, 1, {800, 600, 24, 0}}}) {
        const UiDisplayMode got = UiChooseFullscreenMode(modes, 5, c.width, c.height, c.refresh, c.reset);
        EXPECT_EQ(got.width, c.want.width) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
        EXPECT_EQ(got.refresh, c.want.refresh) << c.what;
        EXPECT_EQ(got.depth, 24u) << c.what;
    }
}

TEST(UiVideoCards, TheTablesClassifyByVendorAndRange)
{
    struct Case {
        uint32_t vendor, device, kind;
    };
    // A device outside the refused ranges is accepted only for a vendor the tables accept. So
    // 0x712B under 0x8086 passes, while 0x8D05 under 0x5333, one past a refused id, still counts
    // as another vendor.
    for (const Case c : {Case{0x10DE, 0x0020, UI_CARD_ALWAYS_REFUSED}, Case{0x10DE, 0x002C, UI_CARD_ALWAYS_REFUSED},
                         Case{0x5333, 0x8D04, UI_CARD_ALWAYS_REFUSED}, Case{0x5333, 0x8D05, UI_CARD_OTHER_VENDOR},
                         Case{0x10DE, 0x0105, UI_CARD_REFUSED_CHIP}, Case{0x8086, 0x7125, UI_CARD_REFUSED_CHIP},
                         Case{0x8086, 0x712B, UI_CARD_ACCEPTED}, Case{0x1002, 0x4C5B, UI_CARD_ACCEPTED},
                         Case{0xF0F0, 0x0001, UI_CARD_OTHER_VENDOR},
                         // The Host's default adapter (HostGfxProfile.cpp): no question at a first start.
                         Case{0x1002, 0x0001, UI_CARD_ACCEPTED}})
        EXPECT_EQ(UiClassifyVideoCard(c.vendor, c.device), c.kind) << std::hex << c.vendor << " " << c.device;
}

TEST_F(UiCreateTest, StoredSizeAndSwitchesChooseTheFirstStateSet)
{
    // Only 60 is listed while 75 is stored below, so the size is taken and the refresh falls to 0.
    g_adapter.modes = {{1600, 1200, 24, 60}};
    PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_X, 1600);
    PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_Y, 1200);
    PrefSetValue(UI_PREF_VALUE_REFRESH, 75);
    ASSERT_EQ(SetUpDevice(), 1u);
    EXPECT_EQ(GrDeviceGetStateSet(nullptr), 0u);
    EXPECT_EQ(StateOf(0, GR_STATE_WIDTH), 1600u);
    EXPECT_EQ(StateOf(0, GR_STATE_REFRESH_RATE), 0u);
    EXPECT_EQ(g_adapter.backEnd, 0u);

    // Windowed asked for: the window set; with mce full screen all the same.
    PrefSetFlag(UI_PREF_FLAG_WINDOWED, 1);
    ASSERT_EQ(SetUpDevice(), 1u);
    // Set 0 is the full-screen set and set 2 the window set.
    EXPECT_EQ(GrDeviceGetStateSet(nullptr), 2u);
    // The windowed preference is still on, so this shows that the parameter wins over it.
    ParamSetFlag(PARAM_MCE, 1);
    ASSERT_EQ(SetUpDevice(), 1u);
    EXPECT_EQ(GrDeviceGetStateSet(nullptr), 0u);
    // dx8 asks for back end 2.
    ParamSetFlag(PARAM_DX8, 1);
    ASSERT_EQ(SetUpDevice(), 1u);
    EXPECT_EQ(g_adapter.backEnd, 2u);
}

TEST_F(UiCreateTest, RefusedSetsFallBackDownTheListOrFail)
{
    PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_X, 1280);
    PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_Y, 1024);
    // Only the width is stored here, and the window set is tried at 1000 by 768.
    PrefSetValue(UI_PREF_VALUE_WINDOW_SIZE_X, 1000);
    // Set beforehand, so that the zeros checked at the end show the fallback switched
    // multisampling off.
    GrDeviceSetState(GrFakeDevice(), 0, GR_STATE_MULTISAMPLE, 2);
    GrFakeScriptValidate(Validate);
    // Accepts only the last entry of the fallback list, which forces a walk through all of it.
    g_adapter.validates = [](uint32_t set, uint32_t w, uint32_t h, uint32_t d) {
        return set == 0 && w == 640 && h == 480 && d == 16;
    };
    ASSERT_EQ(SetUpDevice(), 1u);
    // The chosen full-screen mode comes first, 800 by 600 because no modes are listed. Then the
    // window set, then full screen with falling sizes, 32 bits before 16, and 640 by 480 at 16
    // only.
    EXPECT_EQ(g_adapter.tried, (std::vector<std::string>{"0:800x600x24", "2:1000x768x0", "0:1024x768x32",
                                                         "0:1024x768x16", "0:800x600x32", "0:800x600x16",
                                                         "0:640x480x16"}));
    EXPECT_EQ(StateOf(0, GR_STATE_MULTISAMPLE), 0u);
    EXPECT_EQ(StateOf(2, GR_STATE_MULTISAMPLE), 0u);
    EXPECT_EQ(StateOf(0, GR_STATE_REFRESH_RATE), 0u);

    g_adapter.tried.clear();
    g_adapter.validates = [](uint32_t, uint32_t, uint32_t, uint32_t) { return false; };
    HGrDevice device = nullptr;
    EXPECT_EQ(SetUpDevice(&device), 0u);
    EXPECT_NE(device, nullptr);   // given back for the caller to close
    // The same seven attempts, each made once, before giving up.
    EXPECT_EQ(g_adapter.tried.size(), 7u);
}

TEST_F(UiCreateTest, AnotherVendorWarnsOncePerDeviceAnAlwaysRefusedCardEveryTime)
{
    // Counts from the start of the recording, so the totals below add up: 1 after the first check,
    // still 1 after the second, 3 after two more.
    const auto asks = [] {
        uint32_t n = 0;
        for (const UiKitCall& c : UiKitSessionCalls()) n += c.fn == "AlertAsk" ? 1 : 0;
        return n;
    };
    // Differs from the device id 1 used below, so the first check meets a device it has not warned
    // about.
    PrefSetValue(UI_PREF_VALUE_LAST_DEVICE, 0);
    GrDeviceSetState(GrFakeDevice(), 0, GR_STATE_VENDOR_ID, 0xF0F0);
    GrDeviceSetState(GrFakeDevice(), 0, GR_STATE_DEVICE_ID, 0x0001);
    GrDeviceSelectStateSet(GrFakeDevice(), 0);
    // One answer for each question in order. The second check asks nothing and uses none up, so
    // the final 0 is left for the last check.
    UiKitScriptAlertAnswers({1, 1, 1, 0});
    EXPECT_EQ(UiCheckVideoCard(GrFakeDevice()), 1u);
    EXPECT_EQ(asks(), 1u);
    // The device id is remembered once the warning is accepted, which keeps the next check silent.
    EXPECT_EQ(PrefGetValue(UI_PREF_VALUE_LAST_DEVICE), 1u);
    EXPECT_EQ(UiCheckVideoCard(GrFakeDevice()), 1u);
    EXPECT_EQ(asks(), 1u);

    GrDeviceSetState(GrFakeDevice(), 0, GR_STATE_VENDOR_ID, 0x10DE);
    GrDeviceSetState(GrFakeDevice(), 0, GR_STATE_DEVICE_ID, 0x0020);
    // The remembered id does not help here: this kind of card is asked about on both checks.
    EXPECT_EQ(UiCheckVideoCard(GrFakeDevice()), 1u);
    EXPECT_EQ(UiCheckVideoCard(GrFakeDevice()), 1u);
    EXPECT_EQ(asks(), 3u);
    // "No" refuses.
    EXPECT_EQ(UiCheckVideoCard(GrFakeDevice()), 0u);
}

} // namespace

namespace {

TEST_F(UiCreateTest, ADriverErrorShowsItsAlert)
{
    UiOnDriverError(nullptr, nullptr);
    std::vector<std::string> alert;
    for (const UiKitCall& c : UiKitSessionCalls())
        if (c.fn == "AlertShow") alert = c.args;
    // Stops the test here if no alert was shown, since the two arguments are indexed next.
    ASSERT_EQ(alert.size(), 2u);
    EXPECT_NE(alert[0].find("unrecoverable graphics driver error"), std::string::npos) << alert[0];
    // The second argument is the link's number written as text.
    EXPECT_EQ(alert[1], std::to_string(UI_LINK_DRIVER_FAILURE));
    // (The main context's end follows from its quit event; the kit's
    // context is not stepped to it here.)
}

} // namespace
