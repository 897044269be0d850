// The graphics options page, its advanced panel and the countdown dialog.
#include "Products/Kv/Ui/UiOptGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapContext.h"
#include "Products/Kv/Content/Alert.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiOptPage.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPlace.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiTabard.h"

// Applies display mode, interface scale and rendering quality to the running game and stores them
// as preferences. The page's quality slider sets a whole row of this table through
// UiOptGrApplyQuality and then refreshes the Advanced panel; a change in the panel goes through
// ApplyMask and notifies the page, which recalculates the slider. A display mode is applied as
// soon as it is chosen and, if it changed the full device state, is put on trial by the Countdown
// dialog. Remember keeps the accepted list positions in the lists' user values, and Revert applies
// them again when the trial fails.
const UiOptGrQualityLevel UI_OPT_GR_QUALITY_LEVELS[4] = {
    // terrain, reflection, shader, filtering, shadow, texture, post-processing, player resolution
    {1, 0, 1, 0, 1, 1, 0, 0},
    {2, 1, 2, 0, 2, 0, 0, 0},
    {3, 2, 3, 0, 2, 0, 1, 0},
    {3, 3, 3, 1, 3, 0, 1, 1},
};

namespace {

constexpr uint32_t kTextStyle = 768;
constexpr uint32_t kCheckStyle = 0x2300;
constexpr uint32_t kButtonStyle = 0x88000;
constexpr uint32_t kLabelStyle = 0x8000;
constexpr uint32_t kLabelColour = 0xFFFFEAB8;
constexpr uint32_t kHighStyle = 8192;
constexpr uint32_t kHeaderFont = 8;
constexpr uint32_t kDialogStyle = 0x22020;
constexpr uint32_t kCountdownStyle = 32;
constexpr float kPageWidth = 380;     // the design size of "Options-Graphics"
constexpr float kPageHeight = 560;

// Mask bits of the advanced panel's apply.
enum : uint32_t { kApplyGamma = 1, kApplyShader = 2, kApplyTexture = 4, kApplyChecks = 8, kApplyAll = 15 };

struct MultisampleRow {
    // A row is offered if need is 0 or shares a bit with the device's capability state; value is
    // what the device and the preference receive.
    uint32_t value, need, text;
};
constexpr MultisampleRow kMultisample[4] = {{0, 0, 1360}, {1, 0x100, 1361}, {2, 0x200, 1362}, {3, 0x400, 1363}};
// Paired by index with kScaleTexts. The -1 travels through the list as an unsigned item value and
// is cast back when chosen.
constexpr int32_t kScaleValues[4] = {-1, 0, 1, 2};
constexpr uint32_t kScaleTexts[4] = {1397, 1396, 1398, 1399};

bool DeviceAdapter(uint32_t index, uint32_t* width, uint32_t* height, uint32_t* bits, uint32_t* rate)
{
    return GrDeviceGetAdapterInfo(0, 0, index, width, height, bits, rate);
}

std::u16string Wide(const char* text)
{
    // Each char is widened by its value, which is right for the digits and spaces this is used on.
    std::u16string out;
    for (; *text != 0; ++text) out += char16_t(*text);
    return out;
}

void SetCheck(HFrame button, bool on)
{
    if (button != 0) FrSendMsg(button, CTL_BTN_MSG_SET_CHECK, on ? 1 : 0, nullptr);
}
uint32_t IsChecked(HFrame button)
{
    // Stays 0 if the button does not exist, so a missing box reads as not checked.
    uint32_t on = 0;
    if (button != 0) FrSendMsg(button, CTL_BTN_MSG_GET_CHECK, 0, &on);
    return on;
}

void SetBothSets(uint32_t id, uint32_t value)
{
    // Set 2 belongs to the windowed entry and set 0 to the listed sizes; writing both keeps the
    // setting when the player moves between them.
    GrDeviceSetState(FrGetDevice(), 2, id, value);
    GrDeviceSetState(FrGetDevice(), 0, id, value);
}

void SetPostProcessing(bool on)
{
    if (on) {
        // Starting and stopping are tied to the actual state, so repeating the same choice does
        // not initialise or shut down twice. The preference is written either way.
        if (PostProcIsInitialized() == 0) PostProcInit();
    } else if (PostProcIsInitialized() != 0) {
        PostProcShutdown();
    }
    PrefSetFlag(PREF_FLAG_POST_PROCESS, on ? 1 : 0);
}

// Settings of the advanced table.
void ApplyShader(uint32_t v) { SetBothSets(GR_STATE_MATERIAL_LEVEL, v); PrefSetOption(UI_PREF_OPTION_SHADER_QUALITY, int32_t(v)); }
void ApplyShadow(uint32_t v) { AvSetShadowSetting(v); PrefSetOption(PREF_OPTION_SHADOW_QUALITY, int32_t(v)); }
void ApplyTerrain(uint32_t v) { MapSetDetailSetting(2, v); PrefSetOption(PREF_OPTION_TERRAIN_QUALITY, int32_t(v)); }
void ApplyReflection(uint32_t v) { MapSetDetailSetting(1, v); PrefSetOption(PREF_OPTION_REFLECTIONS, int32_t(v)); }
void ApplyTexture(uint32_t v) { SetBothSets(GR_STATE_TEXTURE_DETAIL, v); PrefSetValue(PREF_VALUE_TEXTURE_LOD, v); }
void ApplyFiltering(uint32_t v) { SetBothSets(GR_STATE_TEXTURE_OPTION, v); PrefSetValue(UI_PREF_VALUE_TEX_FILTER_MODE, v); }
void ApplyPlayerResolution(uint32_t v) { PrefSetFlag(UI_OPT_GR_FLAG_PLAYER_RESOLUTION, v != 0 ? 1 : 0); }

uint32_t ClampTerrain(uint32_t terrain)
{
    if (terrain >= 1 && terrain <= 3) return terrain;
    // The setting has no level 0, so a stored 0 becomes 1 and a stored 7 becomes 3.
    const uint32_t clamped = terrain < 1 ? 1 : 3;
    LogMsg(LOG_LEVEL_WARNING, "UiOptGraphics: stored terrain detail %u is not 1-3; %u is used", terrain, clamped);
    return clamped;
}

// The advanced panel ------------------------------------------------------------------------------

struct ListRow {
    int32_t label, list;
    const char16_t* labelName;
    const char16_t* listName;
    uint32_t labelText;
    // Pairs of text id and item value. The pointer does not carry the array's length, so count has
    // to match it.
    const uint32_t (*entries)[2];
    uint32_t count;
};
constexpr uint32_t kTerrainEntries[3][2] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr uint32_t kReflectionEntries[4][2] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// These values run downward, so position 0 holds 2 and position 2 holds 0. The quality table
// agrees: its lowest level uses 1, the others 0.
constexpr uint32_t kTextureEntries[3][2] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr uint32_t kShadowEntries[4][2] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}};
constexpr uint32_t kShaderEntries[3][2] = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr ListRow kLists[5] = {
    {1, UI_OPT_GR_TERRAIN, u"TxtTerrainQlty", u"CboTerrainQlty", 1388, kTerrainEntries, 3},
    {3, UI_OPT_GR_REFLECTION, u"TxtReflectQlty", u"CboReflectQlty", 1383, kReflectionEntries, 4},
    {5, UI_OPT_GR_TEXTURE, u"TxtTextureQlty", u"CboTextureQlty", 1406, kTextureEntries, 3},
    {7, UI_OPT_GR_SHADOW, u"TxtShadowQlty", u"CboShadowQlty", 1400, kShadowEntries, 4},
    {9, UI_OPT_GR_SHADER, u"TxtShaderQlty", u"CboShaderQlty", 44168, kShaderEntries, 3},
};

class Advanced : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        if (record->message == FR_MSG_CREATED) return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        if (record->message == UI_OPT_GR_MSG_REFRESH) {
            // The page sends this after the quality slider has changed the settings beneath the
            // panel.
            Refresh();
            *result = 1;
            return true;
        }
        return false;
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        const bool changed = n->code == CTL_DROP_LIST_CHANGED;
        switch (n->childId) {
        // The mask adds the setting that changed to those ApplyMask applies on each call.
        case UI_OPT_GR_TEXTURE: if (changed) ApplyMask(kApplyTexture); break;
        case UI_OPT_GR_SHADER: if (changed) ApplyMask(kApplyShader); break;
        case UI_OPT_GR_GAMMA: if (n->code == CTL_SLIDER_CHANGED) ApplyMask(kApplyGamma); break;
        case UI_OPT_GR_FILTERING:
        case UI_OPT_GR_POSTPROCESS:
        case UI_OPT_GR_VSYNC:
        case UI_OPT_GR_PLAYER_RESOLUTION:
            // The bit is needed for the vertical sync box alone; the other three are applied
            // whatever the mask.
            if (n->code == CTL_BTN_ON || n->code == CTL_BTN_OFF) ApplyMask(kApplyChecks);
            break;
        case UI_OPT_GR_TERRAIN:
        case UI_OPT_GR_REFLECTION:
        // These three settings are outside the mask, so a mask of 0 is enough to apply them.
        case UI_OPT_GR_SHADOW: if (changed) ApplyMask(0); break;
        case UI_OPT_GR_AUTODETECT: if (n->code == CTL_BTN_CLICKED) AutoDetect(); break;
        default: break;
        }
    }

private:
    // Set once in Build: post-processing can be switched only on back end 3.
    bool postAllowed = false;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void Label(int32_t id, uint32_t textId, const char16_t* name) const
    {
        const HFrame t = FrCreate(frame, kLabelStyle | kTextStyle, id, CtlTextProc,
                                  reinterpret_cast<uintptr_t>(TextEncodeId(textId)), name);
        if (t != 0 && FrIsValid(t) != 0) {
            const uint32_t colour = kLabelColour;
            FrSendMsg(t, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
        }
    }
    void Check(int32_t id, uint32_t textId, const char16_t* name) const
    {
        const HFrame b = FrCreate(frame, kCheckStyle, id, UiCtlBtnProc, 0, name);
        if (b != 0 && FrIsValid(b) != 0) CtlButtonSetText(b, TextEncodeId(textId));
    }

    void Build()
    {
        const uint32_t backEnd = GrDeviceGetBackEnd(FrGetDevice());
        postAllowed = backEnd == 3;
        const HFrame header = FrCreate(frame, kTextStyle, 0, CtlTextProc,
                                       reinterpret_cast<uintptr_t>(TextEncodeId(1366)), u"TxtHeader");
        if (header != 0) FrSetFont(header, kHeaderFont);
        for (const ListRow& row : kLists) {
            Label(row.label, row.labelText, row.labelName);
            const HFrame list = FrCreate(frame, kTextStyle, row.list, UiCtlDropListProc, 0, row.listName);
            for (uint32_t i = 0; list != 0 && i < row.count; ++i)
                UiOptListAdd(list, TextEncodeId(row.entries[i][0]), row.entries[i][1]);
        }
        Label(11, 1368, u"TxtGamma");
        const HFrame gamma = FrCreate(frame, kTextStyle, UI_OPT_GR_GAMMA, UiSliderProc, 0, u"SliderGamma");
        if (gamma != 0) {
            const int32_t range[2] = {0, 1000};
            FrSendMsg(gamma, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
        }
        Check(UI_OPT_GR_FILTERING, 73189, u"ChkForceFiltering");
        Check(UI_OPT_GR_POSTPROCESS, 1365, u"ChkPostProcess");
        // The box is created all the same but disabled, and Refresh keeps it unmarked.
        if (!postAllowed) FrEnable(Child(UI_OPT_GR_POSTPROCESS), 0);
        Check(UI_OPT_GR_VSYNC, 1369, u"ChkVsync");
        Check(UI_OPT_GR_PLAYER_RESOLUTION, 94122, u"ChkPlayerResolution");
        // Other back ends have no name text here and get no label.
        if (backEnd == 2 || backEnd == 3) {
            // The back end's name in the placement label's font.
            const EncodedText name = TextEncodeId(backEnd == 2 ? 1371 : 1372);
            FrCreate(frame, kTextStyle, UI_OPT_GR_INTERFACE, UiCtlPlaceTextProc,
                     reinterpret_cast<uintptr_t>(TextEncodeIdArgs(1370, 10, name, 0)), u"TxtInterface");
        }
        const HFrame button = FrCreate(frame, kButtonStyle, UI_OPT_GR_AUTODETECT, UiCtlBtnProc, 0, u"BtnAutoDetect");
        if (button != 0 && FrIsValid(button) != 0) CtlButtonSetText(button, TextEncodeId(1367));
        if (FrIsValid(frame) == 0) return;
        FrSetTitle(frame, TextEncodeId(1349));
        FrApplyForm(frame, u"DlgGraphics");
        // Has to follow the filling of the lists, because items are chosen by their value.
        Refresh();
    }

    // Shows what the device, map and shadow code are using at this moment, not the stored
    // preferences; the player resolution flag is the exception and is read from its preference.
    void Refresh() const
    {
        UiOptListChooseValue(Child(UI_OPT_GR_SHADER), GrDeviceGetState(FrGetDevice(), GR_STATE_MATERIAL_LEVEL));
        UiOptListChooseValue(Child(UI_OPT_GR_SHADOW), AvGetShadowSetting());
        UiOptListChooseValue(Child(UI_OPT_GR_TERRAIN), MapGetDetailSetting(2));
        UiOptListChooseValue(Child(UI_OPT_GR_REFLECTION), MapGetDetailSetting(1));
        UiOptListChooseValue(Child(UI_OPT_GR_TEXTURE), GrDeviceGetState(FrGetDevice(), GR_STATE_TEXTURE_DETAIL));
        SetCheck(Child(UI_OPT_GR_FILTERING), GrDeviceGetState(FrGetDevice(), GR_STATE_TEXTURE_OPTION) != 0);
        SetCheck(Child(UI_OPT_GR_POSTPROCESS), postAllowed && PostProcIsInitialized() != 0);
        SetCheck(Child(UI_OPT_GR_PLAYER_RESOLUTION), PrefGetFlag(UI_OPT_GR_FLAG_PLAYER_RESOLUTION) != 0);
        SetCheck(Child(UI_OPT_GR_VSYNC), GrDeviceGetState(FrGetDevice(), GR_STATE_VSYNC) != 0);
        if (const HFrame g = Child(UI_OPT_GR_GAMMA))
            FrSendMsg(g, CTL_SLIDER_MSG_SET_VALUE, UiOptGrGammaToSlider(GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_GAMMA)),
                      nullptr);
    }

    uint32_t ChosenValue(int32_t id) const
    {
        const HFrame list = Child(id);
        const int32_t index = UiOptListChosen(list);
        // A list without a choice gives 0, which callers cannot tell from an item whose value is
        // 0.
        return index >= 0 ? UiOptListValueAt(list, index) : 0;
    }

    // Reads the controls and applies what they show. The mask gates only shader, texture, vertical
    // sync and gamma; the rest is applied again on each call, so the controls must match the
    // settings in force before a change comes in. A control left out of date would overwrite its
    // setting when another one is touched.
    void ApplyMask(uint32_t mask)
    {
        if ((mask & kApplyShader) != 0) ApplyShader(ChosenValue(UI_OPT_GR_SHADER));
        ApplyShadow(ChosenValue(UI_OPT_GR_SHADOW));
        ApplyTerrain(ChosenValue(UI_OPT_GR_TERRAIN));
        ApplyReflection(ChosenValue(UI_OPT_GR_REFLECTION));
        if ((mask & kApplyTexture) != 0) ApplyTexture(ChosenValue(UI_OPT_GR_TEXTURE));
        ApplyFiltering(IsChecked(Child(UI_OPT_GR_FILTERING)));
        // Without this test the disabled, unmarked box would clear the stored preference on back
        // ends that do not allow post-processing.
        if (postAllowed) SetPostProcessing(IsChecked(Child(UI_OPT_GR_POSTPROCESS)) != 0);
        // Comes after the terrain and reflection settings so that it works with their new values.
        MapApplyTerrainDetail();
        if ((mask & kApplyChecks) != 0) {
            const uint32_t on = IsChecked(Child(UI_OPT_GR_VSYNC));
            SetBothSets(GR_STATE_VSYNC, on);
            PrefSetFlag(UI_PREF_FLAG_VERTICAL_SYNC, on);
        }
        if ((mask & kApplyGamma) != 0) {
            int32_t slider = 0;
            if (const HFrame g = Child(UI_OPT_GR_GAMMA)) FrSendMsg(g, CTL_SLIDER_MSG_GET_VALUE, 0, &slider);
            // The slider value is clamped before the cast, so the result stays between 32768 and
            // 229376.
            const uint32_t g = UiOptGrSliderToGamma(uint32_t(std::clamp(slider, 0, 1000)));
            GrDeviceSetState(FrGetDevice(), 0, GR_STATE_GAMMA, g);
            GrDeviceSetState(FrGetDevice(), 2, GR_STATE_GAMMA, g);
            PrefSetValue(UI_PREF_VALUE_FULLSCREEN_GAMMA, g);
        }
        ApplyPlayerResolution(IsChecked(Child(UI_OPT_GR_PLAYER_RESOLUTION)));
        // Sent last, because the page answers by working out its quality slider from the settings
        // just applied.
        FrNotifyParent(frame, FR_NOTIFY_CONTROL, 0, 0);
    }

    void AutoDetect()
    {
        PrefGraphics r{};
        // The recommendation is only put into the controls here; ApplyMask then reads them back
        // and makes it effective.
        PrefRecommendGraphics(true, &r);
        UiOptListChooseValue(Child(UI_OPT_GR_SHADOW), r.shadowQuality);
        UiOptListChooseValue(Child(UI_OPT_GR_TERRAIN), r.terrainQuality);
        UiOptListChooseValue(Child(UI_OPT_GR_REFLECTION), r.reflections);
        UiOptListChooseValue(Child(UI_OPT_GR_TEXTURE), r.textureLod);
        SetCheck(Child(UI_OPT_GR_FILTERING), r.texFilterMode != 0);
        SetCheck(Child(UI_OPT_GR_POSTPROCESS), r.postProcess != 0);
        // Vertical sync on, player resolution off and the gamma position are fixed choices, not
        // part of the recommendation.
        SetCheck(Child(UI_OPT_GR_VSYNC), true);
        SetCheck(Child(UI_OPT_GR_PLAYER_RESOLUTION), false);
        // Position 170 is a gamma of 170 * 0.003 + 0.5 = 1.01, or 66191 in the device's units.
        if (const HFrame g = Child(UI_OPT_GR_GAMMA)) FrSendMsg(g, CTL_SLIDER_MSG_SET_VALUE, 170, nullptr);
        // The shader quality is left as it is.
        ApplyMask(kApplyAll & ~kApplyShader);
        // Writes the level in force back, so that both state sets and the preference hold the same
        // one.
        ApplyShader(GrDeviceGetState(FrGetDevice(), GR_STATE_MATERIAL_LEVEL));
    }
};

// The page -------------------------------------------------------------------------------------

class Page : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_MEASURE: return UiOptPageMeasure(arg, kPageWidth, kPageHeight, result);
        case FR_MSG_CLIENT_SIZE:
            return CtlAfterBase(record, arg, out, result, [this] {
                SelectCurrentMode();
                // During a trial the remembered positions must remain those of the last accepted
                // mode. Remembering on the size change that the trial itself can cause would leave
                // Revert nothing to go back to.
                if (Child(UI_OPT_GR_COUNTDOWN) == 0) Remember();
            });
        default:
            if (record->message == kMsgDeviceChanged) {
                const auto* type = reinterpret_cast<const uint32_t*>(arg);
                if (type != nullptr && *type == 3) SelectMultisample();
            } else if (record->message == kMsgScaleChanged) {
                SelectScale();
            }
            return false;
        }
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        switch (n->childId) {
        case UI_OPT_GR_RESOLUTION:
            if (n->code == CTL_DROP_LIST_CHANGED) {
                // The rates depend on the size, so the refresh list is refilled before
                // OnModeChosen reads it. Asking for rate 0 selects the first item, which stands
                // for no particular rate.
                FillRefresh(uint32_t(std::max(UiOptListChosen(Child(UI_OPT_GR_RESOLUTION)), 0)), 0);
                OnModeChosen();
            }
            break;
        case UI_OPT_GR_REFRESH:
        case UI_OPT_GR_MULTISAMPLE:
            if (n->code == CTL_DROP_LIST_CHANGED) OnModeChosen();
            break;
        case UI_OPT_GR_SCALE:
            if (n->code == CTL_DROP_LIST_CHANGED) {
                const int32_t index = UiOptListChosen(Child(UI_OPT_GR_SCALE));
                if (index >= 0) {
                    // Undoes the unsigned cast made when the list was filled, so the item for -1
                    // gives -1 again.
                    const int32_t step = int32_t(UiOptListValueAt(Child(UI_OPT_GR_SCALE), index));
                    FrSetTextSizeStep(step);
                    PrefSetOption(UI_PREF_OPTION_UI_SCALE, step);
                }
            }
            break;
        case UI_OPT_GR_QUALITY:
            if (n->code == CTL_SLIDER_CHANGED) {
                UiOptGrApplyQuality(uint32_t(std::clamp(int32_t(n->arg), 0, 3)));
                // The slider has changed settings the panel displays, and the panel would write
                // its old values back at the next change there.
                if (const HFrame a = Child(UI_OPT_GR_ADVANCED)) FrSendMsg(a, UI_OPT_GR_MSG_REFRESH, 0, nullptr);
            }
            break;
        case UI_OPT_GR_ADVANCED:
            if (n->code == FR_NOTIFY_CONTROL) SelectControls();
            break;
        case UI_OPT_GR_COUNTDOWN:
            // Button 6 accepts the mode on trial and button 4 rejects it; a countdown that runs
            // out reports button 4 as well.
            if (n->code == DLG_MSG_CHOSE_6) Remember();
            else if (n->code == DLG_MSG_CHOSE_4) Revert();
            break;
        default: break;
        }
    }

private:
    static constexpr uint32_t kMsgDeviceChanged = 56;
    static constexpr uint32_t kMsgScaleChanged = 63;
    // Item positions in the resolution list are indexes into modes.modes, with the windowed entry
    // at 0.
    UiOptGrModes modes;
    // Maps a multisample value to its position in the list. Values the device does not offer keep
    // 0 and so lead to the first item.
    uint32_t multisampleItem[4] = {};
    // The start value matches no entry, so the first call of FillRefresh does fill the list.
    mutable uint32_t filledEntry = ~0u;   // the entry whose rates the refresh list holds

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void Text(int32_t id, uint32_t textId, const char16_t* name, uint32_t style = kTextStyle) const
    {
        FrCreate(frame, style, id, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeId(textId)), name);
    }

    void Build()
    {
        Text(3, 1349, u"TxtHeader");
        if (const HFrame h = Child(3)) FrSetFont(h, kHeaderFont);
        Text(4, 1350, u"TxtResolution");
        FrCreate(frame, kTextStyle, UI_OPT_GR_RESOLUTION, UiCtlDropListProc, 0, u"DropResolution");
        Text(6, 1353, u"TxtRefresh");
        FrCreate(frame, kTextStyle, UI_OPT_GR_REFRESH, UiCtlDropListProc, 0, u"DropRefresh");
        Text(8, 1364, u"TxtMultiSample");
        FrCreate(frame, kTextStyle, UI_OPT_GR_MULTISAMPLE, UiCtlDropListProc, 0, u"DropMultiSample");
        Text(14, 1395, u"TxtScale");
        FrCreate(frame, kTextStyle, UI_OPT_GR_SCALE, UiCtlDropListProc, 0, u"DropScale");
        Text(10, 1357, u"TxtQualityLabel");
        Text(11, 1358, u"TxtQualityLow");
        Text(12, 1359, u"TxtQualityHigh", kTextStyle | kHighStyle);
        const HFrame slider = FrCreate(frame, kTextStyle, UI_OPT_GR_QUALITY, UiSliderProc, 0, u"SliderQuality");
        if (slider != 0) {
            const int32_t range[2] = {0, 3};
            FrSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
        }
        FrCreate(frame, kTextStyle, UI_OPT_GR_ADVANCED, UiOptGrAdvancedProc, 0, u"Advanced");
        if (FrIsValid(frame) == 0) return;
        FrApplyForm(frame, u"Options-Graphics");
        FrRegisterMsg(frame, kMsgDeviceChanged);
        FrRegisterMsg(frame, kMsgScaleChanged);

        // Multisample list.
        const HFrame ms = Child(UI_OPT_GR_MULTISAMPLE);
        uint32_t values[4], texts[4];
        const uint32_t n = UiOptGrMultisampleOffered(GrDeviceGetState(FrGetDevice(), GR_STATE_CAPS), values, texts);
        for (uint32_t i = 0; i < n; ++i) {
            if (ms != 0) UiOptListAdd(ms, TextEncodeId(texts[i]), values[i]);
            // With capabilities 0x500 the values 0, 1 and 3 are offered, so value 3 is found at
            // position 2.
            multisampleItem[values[i]] = i;
        }
        // Interface scale list.
        if (const HFrame scale = Child(UI_OPT_GR_SCALE))
            for (uint32_t i = 0; i < 4; ++i)
                UiOptListAdd(scale, TextEncodeId(kScaleTexts[i]), uint32_t(kScaleValues[i]));
        SelectScale();
        // Mode list.
        UiOptGrBuildModes(nullptr, &modes);
        if (const HFrame res = Child(UI_OPT_GR_RESOLUTION)) {
            // The windowed entry has no size to print and gets its own text. Adding it first and
            // starting the loop at 1 keeps positions and mode indexes equal.
            UiOptListAdd(res, TextEncodeId(1351), 0);
            // Two unsigned numbers of ten digits, the separator and the terminator need 24
            // characters, so the text is never cut short.
            char size[32];
            for (uint32_t i = 1; i < modes.modes.size(); ++i) {
                std::snprintf(size, sizeof size, "%u x %u", modes.modes[i].width, modes.modes[i].height);
                const std::u16string wide = Wide(size);
                UiOptListAdd(res, TextEncodeIdArgs(1352, 7, wide.c_str(), 0), i);
            }
        }
        SelectControls();
        // After the current mode has been selected, so the mode the page opened with is the first
        // one to fall back on.
        Remember();
    }

    void SelectScale() const
    {
        const HFrame scale = Child(UI_OPT_GR_SCALE);
        if (scale == 0) return;
        UiOptListChooseValue(scale, uint32_t(FrGetTextSizeStep()));
        // Both limits are exclusive: at 800 x 600 the list is disabled, at 1024 x 768 it is
        // enabled unless the text size is automatic.
        const bool big = GrDeviceGetState(FrGetDevice(), GR_STATE_WIDTH) > 800 && GrDeviceGetState(FrGetDevice(), GR_STATE_HEIGHT) > 600;
        FrEnable(scale, big && FrIsTextSizeAuto() == 0 ? 1 : 0);
    }

    void SelectMultisample() const
    {
        const uint32_t value = GrDeviceGetState(FrGetDevice(), GR_STATE_MULTISAMPLE);
        UiOptListChoose(Child(UI_OPT_GR_MULTISAMPLE), int32_t(value < 4 ? multisampleItem[value] : 0));
    }

    void FillRefresh(uint32_t entry, uint32_t current) const
    {
        const HFrame list = Child(UI_OPT_GR_REFRESH);
        if (list == 0 || entry >= modes.modes.size()) return;
        const UiOptGrMode& m = modes.modes[entry];
        ED_ASSERT(m.count > 0);
        // When the list already holds this entry's rates, only the choice is moved. The count is
        // compared too, so a list with a different number of items is refilled.
        if (entry == filledEntry && UiOptListCount(list) == m.count) {
            if (!UiOptListChooseValue(list, current)) UiOptListChoose(list, 0);
            return;
        }
        filledEntry = entry;
        FrSendMsg(list, CTL_DROP_LIST_MSG_CLEAR, 0, nullptr);
        for (uint32_t i = 0; i < m.count; ++i) {
            // The rates of all modes share one array; first and count mark the part that belongs
            // to this entry.
            const uint32_t r = modes.rates[m.first + i];
            UiOptListAdd(list, r == 0 ? TextEncodeId(1355) : TextEncodeIdArgs(1354, 1, r, 0), r);
        }
        FrEnable(list, m.set == 0 ? 1 : 0);
        // A rate this size does not have falls back to the first item, rate 0.
        if (!UiOptListChooseValue(list, current)) UiOptListChoose(list, 0);
    }

    void SelectCurrentMode()
    {
        const uint32_t set = GrDeviceGetStateSet(FrGetDevice());
        const uint32_t width = GrDeviceGetState(FrGetDevice(), GR_STATE_WIDTH);
        const uint32_t height = GrDeviceGetState(FrGetDevice(), GR_STATE_HEIGHT);
        // An unlisted size gives entry 0, so a valid index comes back in each case.
        const uint32_t entry = UiOptGrFindMode(modes, set, width, height);
        UiOptListChoose(Child(UI_OPT_GR_RESOLUTION), int32_t(entry));
        FillRefresh(entry, GrDeviceGetState(FrGetDevice(), GR_STATE_REFRESH_RATE));
        SelectMultisample();
        // Matches ApplyMode, which does not write set 0's multisample value while this option is
        // on.
        FrEnable(Child(UI_OPT_GR_MULTISAMPLE), set == 0 && GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_DX9_OPTION) != 0 ? 0 : 1);
    }

    void SelectControls()
    {
        SelectCurrentMode();
        if (const HFrame q = Child(UI_OPT_GR_QUALITY))
            FrSendMsg(q, CTL_SLIDER_MSG_SET_VALUE,
                      UiOptGrCurrentQuality(MapGetDetailSetting(2), PostProcIsInitialized() != 0, MapGetDetailSetting(1),
                                            AvGetShadowSetting()),
                      nullptr);
    }

    // Stores list positions, not values. The refresh position therefore has a meaning only
    // together with the resolution position, and Revert restores them in that order.
    void Remember() const
    {
        for (int32_t id : {UI_OPT_GR_RESOLUTION, UI_OPT_GR_REFRESH, UI_OPT_GR_MULTISAMPLE})
            if (const HFrame list = Child(id)) FrSetUserValue(list, uint32_t(std::max(UiOptListChosen(list), 0)));
    }

    // Applies the chosen mode: {validated, changed}.
    std::pair<bool, bool> ApplyMode() const
    {
        const int32_t index = UiOptListChosen(Child(UI_OPT_GR_RESOLUTION));
        // Reported as not validated, which makes OnModeChosen go back to the remembered mode.
        if (index < 0 || uint32_t(index) >= modes.modes.size()) return {false, false};
        const UiOptGrMode& m = modes.modes[uint32_t(index)];
        bool changed = false;
        // Only listed sizes are written to the device; the windowed entry has no size of its own.
        if (m.set == 0) {
            // Set 0 is asked by number because set 2 may be the one selected now, and the plain
            // getter would not name which set it reads.
            if (GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_WIDTH) != m.width) {
                GrDeviceSetState(FrGetDevice(), 0, GR_STATE_WIDTH, m.width);
                changed = true;
            }
            if (GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_HEIGHT) != m.height) {
                GrDeviceSetState(FrGetDevice(), 0, GR_STATE_HEIGHT, m.height);
                changed = true;
            }
            const HFrame refresh = Child(UI_OPT_GR_REFRESH);
            const int32_t r = UiOptListChosen(refresh);
            const uint32_t rate = r >= 0 ? UiOptListValueAt(refresh, r) : 0;
            if (GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_REFRESH_RATE) != rate) {
                GrDeviceSetState(FrGetDevice(), 0, GR_STATE_REFRESH_RATE, rate);
                PrefSetValue(UI_PREF_VALUE_REFRESH, rate);
                changed = true;
            }
        }
        // The set is selected after its size and rate have been written, so it is complete when
        // the device turns to it.
        if (GrDeviceGetStateSet(FrGetDevice()) != m.set) {
            GrDeviceSelectStateSet(FrGetDevice(), m.set);
            // Going to the windowed entry does not count as a change, so it starts no countdown.
            if (m.set == 0) changed = true;
        }
        const HFrame ms = Child(UI_OPT_GR_MULTISAMPLE);
        const int32_t msIndex = UiOptListChosen(ms);
        if (msIndex >= 0) {
            const uint32_t value = UiOptListValueAt(ms, msIndex);
            // A new multisample value does not count as a change either: it is remembered straight
            // away if the device validates it and reverted if not.
            if (value != GrDeviceGetState(FrGetDevice(), GR_STATE_MULTISAMPLE)) {
                GrDeviceSetState(FrGetDevice(), 2, GR_STATE_MULTISAMPLE, value);
                if (GrDeviceGetStateOf(FrGetDevice(), 0, GR_STATE_DX9_OPTION) == 0)
                    GrDeviceSetState(FrGetDevice(), 0, GR_STATE_MULTISAMPLE, value);
                PrefSetOption(UI_PREF_OPTION_MULTISAMPLE, int32_t(value));
            }
        }
        // Validation comes last, when size, rate, state set and multisampling are all in place.
        return {GrDeviceValidate(FrGetDevice()), changed};
    }

    void OnModeChosen()
    {
        // Three outcomes: a rejected mode is reverted, a changed one goes on trial, and one that
        // needs no trial is remembered at once.
        const auto [ok, changed] = ApplyMode();
        if (!ok) {
            Revert();
        } else if (changed) {
            // A countdown still running for an earlier choice would otherwise go on and revert the
            // new mode. The remembered positions are not touched, so a second trial still falls
            // back to the last accepted mode.
            if (const HFrame old = Child(UI_OPT_GR_COUNTDOWN)) FrDestroy(old);
            const DlgMsgCreate create{TextEncodeId(UI_OPT_GR_TEXT_CONFIRM)};
            FrCreate(frame, kCountdownStyle, UI_OPT_GR_COUNTDOWN, UiOptGrCountdownProc,
                     reinterpret_cast<uintptr_t>(&create), nullptr);
        } else {
            Remember();
        }
    }

    void Revert()
    {
        const HFrame res = Child(UI_OPT_GR_RESOLUTION);
        const HFrame refresh = Child(UI_OPT_GR_REFRESH);
        const uint32_t entry = res != 0 ? FrGetUserValue(res) : 0;
        UiOptListChoose(res, int32_t(entry));
        // The refresh list may still hold the rates of the rejected size, so it is refilled before
        // the remembered position is chosen in it.
        FillRefresh(entry, 0);
        UiOptListChoose(refresh, int32_t(refresh != 0 ? FrGetUserValue(refresh) : 0));
        if (const HFrame ms = Child(UI_OPT_GR_MULTISAMPLE)) UiOptListChoose(ms, int32_t(FrGetUserValue(ms)));
        // The changed result is ignored here, so going back never starts another countdown.
        if (!ApplyMode().first) {
            LogMsg(LOG_LEVEL_WARNING, "UiOptGraphics: the remembered display mode failed too");
            AlertShow(ConstGetTxtEmb(UI_OPT_GR_ALERT_TEXT), 0);
            EvtRequestQuit();
        }
        // Shown whenever the mode is taken back, whether the device rejected it, the player
        // declined it or time ran out. The id is fixed, so an earlier dialog goes first.
        if (const HFrame old = Child(UI_OPT_GR_FAILED)) FrDestroy(old);
        const DlgMsgCreate create{TextEncodeId(UI_OPT_GR_TEXT_FAILED)};
        const HFrame d = FrCreate(frame, kDialogStyle, UI_OPT_GR_FAILED, UiCtlDlgMsgProc,
                                  reinterpret_cast<uintptr_t>(&create), nullptr);
        if (d != 0 && FrIsValid(d) != 0) {
            FrAddProc(d, UiCtlDlgProc, 0);
            FrSendMsg(d, DLG_MSG_MSG_CAPTION_2, reinterpret_cast<uintptr_t>(TextEncodeId(23)), nullptr);
        }
    }
};

// The countdown dialog ---------------------------------------------------------------------------

// The countdown's own word: a copy of the message text.
uint32_t CountdownTimer(HFrame frame, const std::basic_string<uint16_t>& message, const FrTimerMsg* timer)
{
    // The timer's id is the number of seconds left, so the countdown needs no counter of its own.
    const int32_t n = std::max(timer->id, 0);
    // The next timer gets a different id, so this one has to be stopped by hand.
    FrKillTimer(frame, timer->id);
    // The elapsed time is rounded and limited to what is left: id 10 after 1.0 seconds gives 9,
    // after a delay of 2.6 it gives 7, and id 2 after 5 seconds gives 0, not a negative number.
    const int32_t k = std::min(int32_t(std::lround(timer->elapsed)), n);
    const uint32_t left = uint32_t(n - k);
    static const uint16_t kEmpty[1] = {0};
    const EncodedText kept = !message.empty() ? message.c_str() : kEmpty;
    const EncodedText text = kept[0] != 0 ? TextEncodeIdArgs(UI_OPT_GR_TEXT_COUNTDOWN, 10, kept, 1, left, 0)
                                          : TextEncodeIdArgs(UI_OPT_GR_TEXT_COUNTDOWN, 1, left, 0);
    FrSendMsg(frame, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), nullptr);
    if (left == 0) {
        // Running out counts as pressing button 4, on which the page reverts.
        FrNotifyParent(frame, DLG_MSG_CHOSE_4, 0, 0);
        // The parent may have removed the dialog while handling the notification. The message text
        // belongs to the dialog's instance and must not be used from here on.
        if (FrIsValid(frame) != 0) FrDestroy(frame);
    } else {
        FrSetTimer(frame, int32_t(left), 1.0f);
    }
    return 0;
}

// The dialog that asks to keep a new display mode: the message dialog with
// the dialog look, its text (the creation record's, kept) counting down the
// seconds left.
class Countdown : public CtlInstanceOps {
public:
    // Builds on the message dialog and adds its button bits to the creation style, so 32 becomes
    // 0x5020. It is an addition, not an or, so the caller must not pass these bits already set.
    static void ClassInfo(FrClassInfo* info)
    {
        info->base = UiCtlDlgMsgProc;
        // Buttons 6, 4 and 2 of the message dialog.
        if (info->style != nullptr) *info->style += 0x5000;
    }

    void OnAttach(const uintptr_t* param) override
    {
        // The creation record is a local of OnModeChosen, while the text is needed on each tick,
        // so it is copied into the instance.
        const auto* create = param != nullptr ? reinterpret_cast<const DlgMsgCreate*>(*param) : nullptr;
        if (create != nullptr && create->text != nullptr)
            text.assign(create->text, create->text + TextLength(create->text));
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED: return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case FR_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrTimerMsg*>(arg);
            if (timer == nullptr) return false;
            // The last tick destroys the frame, and this instance with it.
            *result = CountdownTimer(frame, text, timer);
            return true;
        }
        default: return false;
        }
    }

private:
    void Build()
    {
        FrAddProc(frame, UiCtlDlgProc, 0);
        FrSendMsg(frame, DLG_MSG_MSG_CAPTION_4, reinterpret_cast<uintptr_t>(TextEncodeId(30)), nullptr);
        FrSendMsg(frame, DLG_MSG_MSG_CAPTION_6, reinterpret_cast<uintptr_t>(TextEncodeId(1374)), nullptr);
        // The delay of 0 makes the first tick come at once with next to nothing elapsed, so the
        // dialog starts by showing the full number of seconds.
        FrSetTimer(frame, int32_t(UI_OPT_GR_COUNTDOWN_SECONDS), 0.0f);
    }

    std::basic_string<uint16_t> text;
};

} // namespace

void UiOptGrBuildModes(UiOptGrAdapterFn fn, UiOptGrModes* out)
{
    ED_ASSERT(out != nullptr);
    if (fn == nullptr) fn = DeviceAdapter;
    out->modes.clear();
    out->rates.clear();
    // Entry 0 is the windowed one: state set 2, no size, and a single rate of 0 at the start of
    // the shared array.
    out->rates.push_back(0);
    out->modes.push_back({2, 0, 0, 0, 1});
    // The map gathers the rates of one size however the adapter orders them, and sorts the sizes
    // by width, then height.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> groups;
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    // The limit ends the loop even if the function never returns false.
    for (uint32_t i = 0; i < 4096 && fn(i, &width, &height, &bits, &rate); ++i) {
        // Keeps modes of at least 24 bits and 800 x 600.
        if (bits <= 23 || width <= 799 || height <= 599) continue;
        auto [it, made] = groups.try_emplace({width, height});
        // Each size starts with rate 0, which the sort below leaves in front, so the first item of
        // a refresh list is the one without a fixed rate.
        if (made) it->second.push_back(0);
        // A rate the adapter reports twice for one size is listed once.
        if (std::find(it->second.begin(), it->second.end(), rate) == it->second.end()) it->second.push_back(rate);
    }
    for (auto& [size, rates] : groups) {
        std::sort(rates.begin(), rates.end());
        // The start index is taken before the rates are appended. For 800 x 600 at 60 and 75 and
        // 1024 x 768 at 60 the array becomes 0, 0, 60, 75, 0, 60; the first size starts at 1 with
        // 3 rates, the second at 4 with 2.
        out->modes.push_back({0, size.first, size.second, uint32_t(out->rates.size()), uint32_t(rates.size())});
        out->rates.insert(out->rates.end(), rates.begin(), rates.end());
    }
}

uint32_t UiOptGrFindMode(const UiOptGrModes& modes, uint32_t set, uint32_t width, uint32_t height)
{
    for (uint32_t i = 0; i < modes.modes.size(); ++i) {
        const UiOptGrMode& m = modes.modes[i];
        // In set 2 the size is not compared, since a window can have any.
        if (m.set == set && (m.set == 2 || (m.width == width && m.height == height))) return i;
    }
    // Current gr device mode matches no enumerated mode: the windowed entry.
    return 0;
}

// Both arrays need room for four entries, as the first row is always offered and the other three
// may be. Returns the number written.
uint32_t UiOptGrMultisampleOffered(uint32_t caps, uint32_t* values, uint32_t* texts)
{
    uint32_t n = 0;
    for (const MultisampleRow& row : kMultisample) {
        if (row.need != 0 && (caps & row.need) == 0) continue;
        values[n] = row.value;
        texts[n] = row.text;
        ++n;
    }
    return n;
}

void UiOptGrApplyQuality(uint32_t level)
{
    ED_ASSERT(level < 4);
    // The limit repeats the assertion so that the table is not read past its end where assertions
    // do nothing.
    const UiOptGrQualityLevel& q = UI_OPT_GR_QUALITY_LEVELS[std::min(level, 3u)];
    ApplyTerrain(q.terrain);
    ApplyReflection(q.reflection);
    ApplyShader(q.shader);
    ApplyFiltering(q.filtering);
    ApplyShadow(q.shadow);
    ApplyTexture(q.texture);
    SetPostProcessing(q.postProcess != 0);
    ApplyPlayerResolution(q.playerResolution);
    // Follows the terrain and reflection settings, as in the panel's ApplyMask.
    MapApplyTerrainDetail();
}

uint32_t UiOptGrCurrentQuality(uint32_t terrain, bool postProcessing, uint32_t reflection, uint32_t shadow)
{
    // Terrain alone gives 0 to 2. Post-processing lifts the level to at least 2, and reflection
    // and shadow both at 3 make it 3 whatever the terrain: terrain 2 gives 1, or 2 with
    // post-processing. Each row of the quality table leads back to its own level.
    uint32_t level = ClampTerrain(terrain) - 1;
    if (level < 2 && postProcessing) level = 2;
    if (reflection == 3 && shadow == 3) level = 3;
    return level;
}

uint32_t UiOptGrGammaToSlider(uint32_t gamma)
{
    // Gamma is stored in units of 1/65536, and 0 is taken as 1.0. The slider covers 0.5 to 3.5, so
    // 65536 gives 0.5 / 3 * 1000 = 166 after truncation.
    const double g = gamma == 0 ? 1.0 : double(gamma) / 65536.0;
    const double slider = (g - 0.5) / 3.0 * 1000.0;
    // Gamma below 0.5 would be negative and has to stop at 0 before the cast.
    return slider <= 0 ? 0 : uint32_t(slider);
}

uint32_t UiOptGrSliderToGamma(uint32_t slider)
{
    // Position 0 gives 32768 and 1000 gives 229376. Both directions truncate, so a round trip is
    // not exact: 65536 becomes 166, and 166 becomes 65404.
    return uint32_t((double(slider) * 3.0 * 0.001 + 0.5) * 65536.0);
}

uint32_t UiOptGraphicsPageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Page>::Proc(record, arg, out);
}

uint32_t UiOptGrAdvancedProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Advanced>::Proc(record, arg, out);
}

uint32_t UiOptGrCountdownProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Countdown>::Proc(record, arg, out);
}
