// UiCreate: the front end's creation and removal (see Ui.h).
//
// Order matters: the device exists before the frame framework starts on it,
// the languages are chosen before the text cache learns its files, and the
// fonts and forms are registered last, once the framework runs. At quit the
// interface's graphics objects are released while the engine still runs.
#include "Products/Kv/Ui/Ui.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "Base/platform/OsWindow.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/Alert.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstFont.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/ConstTxtStyle.h"
#include "Products/Kv/Ui/UiContext.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Model/MdlImpostorStartup.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/Ui/UiRoot.h"
#include "Products/Kv/UiCtl/UiLanguage.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/UiCtl/UiTabard.h"
#include "Engine/Agent/AvApi.h"

namespace {

// Built-in texts of the alerts.
enum : uint32_t {
    kTextQuestion = 56,
    kTextUnsupportedCard = 57,
    kTextDriverFailure = 58,
    kTextNo3d = 59,
};

// PCI ids: vendor, lowest and highest device id (both inclusive).
struct CardRange {
    uint32_t vendor, low, high;
};
// Matched before the vendor is looked at, so an entry here works even for a vendor missing from
// kKnownVendors, as 0x5333 is.
constexpr CardRange kAlwaysRefused[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// Cards of any other vendor are classed UI_CARD_OTHER_VENDOR without a look at their device id.
constexpr uint32_t kKnownVendors[] = {0x1002, 0x10DE, 0x8086};
constexpr CardRange kRefusedChips[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

// The fall-back full-screen modes, tried in order once both stored sets failed.
constexpr uint32_t kFallbacks[][3] = {{1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};

bool InRanges(const CardRange* ranges, size_t count, uint32_t vendor, uint32_t device)
{
    for (size_t i = 0; i < count; ++i)
        if (ranges[i].vendor == vendor && device >= ranges[i].low && device <= ranges[i].high) return true;
    return false;
}

// The front end's only state. The record is a copy of the login data, postProcess notes that
// PostProcInit ran, and device is the handle that UiShutdown must close.
struct State {
    MainLoginRecord record {};
    uint32_t created = 0;
    uint32_t postProcess = 0;
    HGrDevice device = nullptr;
};
State g_ui;

// Set 2 is the windowed set and set 0 the full-screen one, as UiSetUpDevice selects them. A value
// written to both holds whichever set is active.
void SetBothSets(HGrDevice device, uint32_t id, uint32_t value)
{
    GrDeviceSetState(device, 2, id, value);
    GrDeviceSetState(device, 0, id, value);
}

// The text language: the preference when usable, else the first usable of
// 0..10; the audio language likewise from its own preference (or the text
// one when it should match).
void ChooseLanguages()
{
    // If the preference is refused, the languages are tried upward from 0 and the first one
    // accepted stays. If all eleven are refused, no text language is set here.
    if (UiLanguageTrySet(PrefGetValue(UI_PREF_VALUE_LANGUAGE), UI_LANG_TEXT) == 0)
        for (uint32_t language = 0; language <= 10; ++language)
            if (UiLanguageTrySet(language, UI_LANG_TEXT) != 0) break;
    // Matching goes by the stored text preference, which can differ from the text language that
    // the search above settled on.
    const uint32_t audio = PrefGetFlag(UI_PREF_FLAG_AUDIO_MATCHES_TEXT) != 0 ? PrefGetValue(UI_PREF_VALUE_LANGUAGE)
                                                                            : PrefGetValue(UI_PREF_VALUE_LANGUAGE_AUDIO);
    if (UiLanguageTrySet(audio, UI_LANG_AUDIO) == 0)
        for (uint32_t language = 0; language <= 10; ++language)
            if (UiLanguageTrySet(language, UI_LANG_AUDIO) != 0) break;
}

// Fonts are defined before the text styles, because each style refers to a font. All fonts share
// one list of character ranges, copied once into the framework's own type.
void RegisterFonts()
{
    const ConstFontRange* const ranges = ConstGetFontRanges();
    FrFontRange frRanges[CONST_FONT_RANGE_COUNT];
    for (uint32_t r = 0; r < CONST_FONT_RANGE_COUNT; ++r) frRanges[r] = {ranges[r].first, ranges[r].last};
    for (uint32_t id = 0; id < CONST_FONT_COUNT; ++id) {
        const ConstFontRecord* const font = ConstGetFont(id);
        const uint32_t sizes[2] = {font->size1, font->size2};
        FrDefineFont(font->set, font->step, font->index, font->flags, sizes, CONST_FONT_RANGE_COUNT, font->files,
                     frRanges);
    }
    char16_t sheet[FILE_ID_NAME_CHARS];
    FileIdEncode(UI_MARKUP_IMAGES_FILE_ID, 0, sheet);
    const float art[2] = {16, 16}, view[2] = {0, 0}, size[2] = {16, 16}, offset[2] = {0, 3.0f};
    // UiShutdown takes this bullet back by passing nulls.
    CtlTextMlSetBullet(sheet, art, view, size, offset);
    for (uint32_t id = 0; id < CONST_TEXT_STYLE_COUNT; ++id) {
        const ConstTextStyle* const style = ConstGetTextStyle(id);
        // A style with an empty name is registered with a null name.
        FrDefineTextStyle(style->index, style->font, style->flags, ConstTextStyleColor(style),
                          style->name[0] != 0 ? style->name : nullptr);
    }
}

void ApplyStartSettings(const MainLoginRecord& r)
{
    MapSetDetailSetting(1, r.reflections);
    MapSetDetailSetting(2, r.terrainQuality);
    AvSetShadowSetting(r.shadowQuality);
    // Pairs of sound channel and volume from the login record. The channel numbers do not follow
    // the order of the fields, so each volume is written beside its channel.
    const std::pair<uint32_t, uint32_t> levels[] = {
        {3, r.volMusic}, {0, r.volBackground}, {1, r.volEffect}, {4, r.volDialog}, {2, r.volUi}};
    // The record holds volumes in percent: 75 becomes 0.75.
    for (const auto& [channel, value] : levels) SndSetLevel(channel, float(value) * 0.01f);
    SndSetQuality(int32_t(r.soundQuality));
    SndSetHardware3d(r.soundHardware3d != 0);
    SndSetEaxEnabled(r.soundEax != 0);
    SndSetPlayInBackground(r.soundGlobalFocus != 0);
    // There is no device handle at hand here, so null is passed; UiCreate has already made its
    // device the default one when this runs.
    SetBothSets(nullptr, GR_STATE_TEXTURE_DETAIL, r.textureLod);
}

// Ends the main context after a failed creation: the device made so far goes.
uint32_t Fail(HGrDevice device)
{
    // The device is null when it could not be created at all, and set when a later step failed.
    if (device != nullptr) HandleClose(device);
    EvtQuitContext();
    return 0;
}

} // namespace

// Takes the wanted size only if the adapter lists it with depth 24 and no display reset was asked
// for; otherwise the result is 800 x 600 x 24. A refresh of 0 means that no listed rate was
// chosen. With 1024 x 768 x 24 listed at 60 and 75, asking for 75 gives 75, while asking for 70
// keeps the size and gives 0.
UiDisplayMode UiChooseFullscreenMode(const UiDisplayMode* modes, uint32_t count, uint32_t width, uint32_t height,
                                     uint32_t refresh, uint32_t displayReset)
{
    // The adapter's modes keyed by size and depth, each with its distinct
    // refresh rates in ascending order.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint32_t>> table;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint32_t>& rates = table[{modes[i].width, modes[i].height, modes[i].depth}];
        // Inserting at the lower bound keeps the rates sorted, which the binary search below
        // relies on, and drops repeated rates.
        const auto at = std::lower_bound(rates.begin(), rates.end(), modes[i].refresh);
        if (at == rates.end() || *at != modes[i].refresh) rates.insert(at, modes[i].refresh);
    }
    const auto found = table.find({width, height, 24});
    if (found == table.end() || displayReset != 0) return {800, 600, 24, 0};
    const bool listed = std::binary_search(found->second.begin(), found->second.end(), refresh);
    return {width, height, 24, listed ? refresh : 0};
}

// The order of the tests matters: the always-refused list comes first, then the vendor, then the
// refused chips. Vendor 0x10DE with device 0x0105 lies within 0x0100-0x010F and is a refused chip;
// 0x0200 of the same vendor lies in no range and is accepted.
uint32_t UiClassifyVideoCard(uint32_t vendor, uint32_t device)
{
    if (InRanges(kAlwaysRefused, std::size(kAlwaysRefused), vendor, device)) return UI_CARD_ALWAYS_REFUSED;
    if (std::find(std::begin(kKnownVendors), std::end(kKnownVendors), vendor) == std::end(kKnownVendors))
        return UI_CARD_OTHER_VENDOR;
    return InRanges(kRefusedChips, std::size(kRefusedChips), vendor, device) ? UI_CARD_REFUSED_CHIP
                                                                             : UI_CARD_ACCEPTED;
}

// Returns 1 once a state set has been validated. On 0 the out handle may still hold a device,
// which the caller has to close; UiCreate does so through Fail.
uint32_t UiSetUpDevice(const MainLoginRecord* record, HGrDevice* out)
{
    *out = nullptr;
    const HGrDevice device = GrDeviceCreate(ParamGetFlag(PARAM_DX8) != 0 ? 2 : 0, 0, nullptr);
    if (device == nullptr) return 0;
    *out = device;
    std::vector<UiDisplayMode> modes;
    // The adapter's modes are read by rising index until one is refused. An empty list is fine:
    // the choice below then falls to 800 x 600.
    for (uint32_t mode = 0;; ++mode) {
        UiDisplayMode m {};
        if (!GrDeviceGetAdapterInfo(GrDeviceGetBackEnd(device), 0, mode, &m.width, &m.height, &m.depth, &m.refresh))
            break;
        modes.push_back(m);
    }
    // The record's modifiers serve as the display reset, so any nonzero value gives the 800 x 600
    // mode whatever the preferences say.
    const UiDisplayMode full = UiChooseFullscreenMode(modes.data(), uint32_t(modes.size()),
                                                      PrefGetValue(UI_PREF_VALUE_SCREEN_SIZE_X),
                                                      PrefGetValue(UI_PREF_VALUE_SCREEN_SIZE_Y),
                                                      PrefGetValue(UI_PREF_VALUE_REFRESH), record->modifiers);
    // The windowed set takes its place and size straight from the preferences, while the
    // full-screen set takes the mode chosen from the adapter's list.
    GrDeviceSetState(device, 2, GR_STATE_WINDOW_X, PrefGetValue(UI_PREF_VALUE_WINDOW_POS_X));
    GrDeviceSetState(device, 2, GR_STATE_WINDOW_Y, PrefGetValue(UI_PREF_VALUE_WINDOW_POS_Y));
    GrDeviceSetState(device, 2, GR_STATE_WIDTH, PrefGetValue(UI_PREF_VALUE_WINDOW_SIZE_X));
    GrDeviceSetState(device, 2, GR_STATE_HEIGHT, PrefGetValue(UI_PREF_VALUE_WINDOW_SIZE_Y));
    GrDeviceSetState(device, 0, GR_STATE_WIDTH, full.width);
    GrDeviceSetState(device, 0, GR_STATE_HEIGHT, full.height);
    GrDeviceSetState(device, 0, GR_STATE_REFRESH_RATE, full.refresh);
    GrDeviceSetState(device, 0, GR_STATE_COLOUR_DEPTH, full.depth);
    // These go to both sets, so they hold whichever set is selected below.
    SetBothSets(device, GR_STATE_GAMMA, PrefGetValue(UI_PREF_VALUE_FULLSCREEN_GAMMA));
    SetBothSets(device, GR_STATE_VSYNC, PrefGetFlag(UI_PREF_FLAG_VERTICAL_SYNC));
    SetBothSets(device, GR_STATE_MULTISAMPLE, uint32_t(PrefGetOption(UI_PREF_OPTION_MULTISAMPLE)));
    SetBothSets(device, GR_STATE_MATERIAL_LEVEL, uint32_t(PrefGetOption(UI_PREF_OPTION_SHADER_QUALITY)));
    SetBothSets(device, GR_STATE_TEXTURE_OPTION, PrefGetValue(UI_PREF_VALUE_TEX_FILTER_MODE));
    GrDeviceSetWindowTitle(device, u"Kavrenth");

    // PARAM_MCE overrides both the preference and the parameter for a window.
    const bool windowed =
        (PrefGetFlag(UI_PREF_FLAG_WINDOWED) != 0 || ParamGetFlag(PARAM_WINDOWED) != 0) && ParamGetFlag(PARAM_MCE) == 0;
    GrDeviceSelectStateSet(device, windowed ? 2 : 0);
    if (GrDeviceValidate(device)) return 1;
    // A full-screen set that fails is followed by the windowed one. If the window was tried first
    // and failed, the full-screen set from the preferences is not tried; the fall-back modes come
    // next.
    if (!windowed) {
        GrDeviceSelectStateSet(device, 2);
        if (GrDeviceValidate(device)) return 1;
    }
    // The fall-back modes are tried without multisampling and with refresh 0, so that neither
    // preference can make them fail.
    SetBothSets(device, GR_STATE_MULTISAMPLE, 0);
    GrDeviceSetState(device, 0, GR_STATE_REFRESH_RATE, 0);
    // Each try overwrites the full-screen set, so the first mode that validates is also the one
    // left in it.
    for (const auto& mode : kFallbacks) {
        GrDeviceSetState(device, 0, GR_STATE_WIDTH, mode[0]);
        GrDeviceSetState(device, 0, GR_STATE_HEIGHT, mode[1]);
        GrDeviceSetState(device, 0, GR_STATE_COLOUR_DEPTH, mode[2]);
        GrDeviceSelectStateSet(device, 0);
        if (GrDeviceValidate(device)) return 1;
    }
    return 0;
}

// Returns 1 when the start may go on. An accepted card passes without a question; other kinds are
// asked about when their device id differs from the stored one, and an always-refused card is
// asked about on each call.
uint32_t UiCheckVideoCard(HGrDevice device)
{
    const uint32_t id = GrDeviceGetState(device, GR_STATE_DEVICE_ID);
    const uint32_t vendor = GrDeviceGetState(device, GR_STATE_VENDOR_ID);
    const uint32_t kind = UiClassifyVideoCard(vendor, id);
    if (kind != UI_CARD_ALWAYS_REFUSED) {
        if (PrefGetValue(UI_PREF_VALUE_LAST_DEVICE) == id) return 1;
        // The id is stored before the question is put, so a later check that finds the same id
        // returns 1 without asking, whatever the answer was.
        PrefSetValue(UI_PREF_VALUE_LAST_DEVICE, id);
        if (kind == UI_CARD_ACCEPTED) return 1;
    }
    const HHostWnd window = GrDeviceGetWindow(device);
    // The game window is minimised while the question is open and restored only if the user goes
    // on. The device is then validated again, since the window has changed in between.
    if (window != nullptr) OsWindowMinimize(window);
    if (AlertAsk(ConstGetTxtEmb(kTextUnsupportedCard), ConstGetTxtEmb(kTextQuestion), UI_LINK_UNSUPPORTED_HARDWARE) ==
        0)
        return 0;
    if (window != nullptr) OsWindowRestore(window);
    return GrDeviceValidate(device) ? 1 : 0;
}

void UiOnDriverError(const EvtEvent*, const void*)
{
    AlertShow(ConstGetTxtEmb(kTextDriverFailure), UI_LINK_DRIVER_FAILURE);
    LogMsg(LOG_LEVEL_ERROR, "Driver internal error encountered.");
    EvtQuitContext();
}

// Returns 1 with the interface ready, or 0 after Fail has closed the device and ended the context.
// The steps that need a matching one at shutdown come after the last failure exit, except for
// UiContextCreate.
uint32_t UiCreate(uint32_t, const void* loginRecord)
{
    ED_ASSERT_MSG(g_ui.created == 0, "UiCreate: a second interface");
    UiContextCreate();
    // With no login record the fields keep their zero values, and the start settings are applied
    // from those.
    if (loginRecord != nullptr) std::memcpy(&g_ui.record, loginRecord, sizeof g_ui.record);
    HGrDevice device = nullptr;
    if (UiSetUpDevice(&g_ui.record, &device) == 0) {
        AlertShow(ConstGetTxtEmb(kTextNo3d), UI_LINK_3D_INIT_FAILURE);
        return Fail(device);
    }
    if (UiCheckVideoCard(device) == 0) return Fail(device);
    // The game window now stands in for the start-up update's status window,
    // which would otherwise stay open beside it until the client ends.
    DnCloseSplash();
    // Registered only now that no failure exit remains, so Fail has nothing to unregister;
    // UiShutdown removes it.
    EvtRegisterHandler(UI_EVT_DRIVER_ERROR, UiOnDriverError, 0);
    // Made the default before the steps that pass no device, such as the texture detail in
    // ApplyStartSettings.
    GrDeviceSetDefault(device);
    if (ParamGetFlag(PARAM_NOSHADERS) != 0) GrDeviceDisableCaps(device, 0x181000);
    FrInitialize(device);
    ChooseLanguages();
    UiLanguageRegisterFiles();
    // There is no automatic text size step: "automatic" (-1) is step 0.
    FrSetTextSizeStep(std::max<int32_t>(0, PrefGetOption(UI_PREF_OPTION_UI_SCALE)));
    // UiShutdown sets this window back to null before the device that owns it is closed.
    SndSetWindow(GrDeviceGetWindow(device));
    // The engine's default device holds no reference of its own: the
    // interface keeps the creator's handle until it is removed.
    g_ui.device = device;
    if (ParamGetFlag(PARAM_NOUI) != 0) {
        FrShowInterface(0);
        AvSuspend();
    }
    FrKeyMapSet(CONST_KEY_TABLE_COUNT, ConstGetKeyTable());
    if (g_ui.record.postProcess != 0) {
        PostProcInit();
        // Noted so that UiShutdown calls PostProcShutdown only when the initialisation ran.
        g_ui.postProcess = 1;
    }
    ApplyStartSettings(g_ui.record);
    ModelImpostorsStart();
    ModelEffectsLoad(UI_MODEL_EFFECTS_FILE_ID, nullptr);
    RegisterFonts();
    char16_t forms[FILE_ID_NAME_CHARS];
    FileIdEncode(UI_FORM_FILE_ID, 0, forms);
    FrLoadFormFile(forms);
    // Set last: UiShutdown takes the interface apart only when creation got this far.
    g_ui.created = 1;
    return 1;
}

// Kept apart from UiCreate and called after it, because the root frame needs the running framework
// and the form file that is loaded there.
void UiCreateRoot()
{
    const HFrame root = FrCreate(0, 0, 0, UiRootProc, 0, u"Root");
    FrApplyForm(root, u"SCREEN");
}

// A second call, or one after a failed creation, skips the block and only repeats the tabard
// shutdown and the wiping of the password.
void UiShutdown()
{
    if (g_ui.created != 0) {
        CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
        EvtUnregisterHandler(UI_EVT_DRIVER_ERROR, UiOnDriverError);
        SndSetWindow(nullptr);
        if (g_ui.postProcess != 0) PostProcShutdown();
        g_ui.postProcess = 0;
        ModelImpostorsStop();
        // The icon textures and the overlay list close while the graphics
        // engine still runs.
        UiIconReleaseAll();
        // The frames go before the context record, and the device handle after both, because the
        // earlier steps still need the engine.
        FrShutdown();
        UiContextDestroy();
        if (g_ui.device != nullptr) HandleClose(g_ui.device);
        g_ui.device = nullptr;
        g_ui.created = 0;
    }
    // The tabard materials close while the graphics engine still runs.
    UiTabardShutdown();
    UiWipeStartPassword();
}

// Points into the static state, so it stays valid for the whole run, and a change made through it
// changes the stored record. It can be called before UiCreate, when the fields are still zero.
MainLoginRecord* UiGetStartRecord() { return &g_ui.record; }

void UiWipeStartPassword()
{
    // Volatile keeps the compiler from dropping writes to memory that may not be read again. The
    // whole array is cleared, not just the part up to the terminator, so no rest of a longer
    // password stays behind.
    volatile char16_t* const password = g_ui.record.password;
    for (uint32_t i = 0; i < std::size(g_ui.record.password); ++i) password[i] = 0;
}
