// UiOptGraphics: the graphics page of the options window (tab 1): display
// mode (resolution, refresh rate, multisampling), interface scale and an
// overall quality slider, with the advanced panel (form "DlgGraphics") of
// the single quality settings, gamma and device switches, and the countdown
// dialog that reverts an unconfirmed full-screen mode after 15 seconds.
// Every choice takes effect at once on the device, the map, the terrain or
// the avatars and is stored in the preferences. Main event context's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"

// Page children.
enum : int32_t {
    UI_OPT_GR_ADVANCED = 2,
    UI_OPT_GR_RESOLUTION = 5,
    UI_OPT_GR_REFRESH = 7,
    UI_OPT_GR_MULTISAMPLE = 9,
    UI_OPT_GR_QUALITY = 13,
    UI_OPT_GR_SCALE = 15,
    UI_OPT_GR_COUNTDOWN = 0,   // the countdown dialog
    UI_OPT_GR_FAILED = 1,      // the message dialog of a mode that failed
};
// Advanced panel children.
enum : int32_t {
    UI_OPT_GR_TERRAIN = 2,
    UI_OPT_GR_REFLECTION = 4,
    UI_OPT_GR_TEXTURE = 6,
    UI_OPT_GR_SHADOW = 8,
    UI_OPT_GR_SHADER = 10,
    UI_OPT_GR_GAMMA = 12,
    UI_OPT_GR_FILTERING = 13,
    UI_OPT_GR_POSTPROCESS = 14,
    UI_OPT_GR_VSYNC = 15,
    UI_OPT_GR_PLAYER_RESOLUTION = 16,
    UI_OPT_GR_INTERFACE = 17,
    UI_OPT_GR_AUTODETECT = 18,
};
enum : uint32_t {
    UI_OPT_GR_COUNTDOWN_SECONDS = 15,
    UI_OPT_GR_TEXT_COUNTDOWN = 1416,
    UI_OPT_GR_TEXT_CONFIRM = 1373,
    UI_OPT_GR_TEXT_FAILED = 1356,
    UI_OPT_GR_ALERT_TEXT = 60,           // built-in text: no usable display mode
    UI_OPT_GR_FLAG_PLAYER_RESOLUTION = 82,
    UI_OPT_GR_MSG_REFRESH = 64,          // to the advanced panel: refresh from the settings
};

// A display mode entry: state set (2 windowed, 0 full screen), size, and
// its refresh rates (rates[first .. first + count - 1], 0 = the default).
struct UiOptGrMode {
    uint32_t set, width, height, first, count;
};
struct UiOptGrModes {
    std::vector<UiOptGrMode> modes;
    std::vector<uint32_t> rates;
};
// Mode `index` of the adapter: false past the last.
using UiOptGrAdapterFn = bool (*)(uint32_t index, uint32_t* width, uint32_t* height, uint32_t* bits, uint32_t* rate);
// The mode list: entry 0 windowed; then the adapter's modes of more than 23
// bits per pixel, at least 800 x 600, one entry per size (by width, then
// height), each with its rates ascending after 0, a rate listed once however
// often the adapter reports it. Null fn: the device's adapter 0.
void UiOptGrBuildModes(UiOptGrAdapterFn fn, UiOptGrModes* out);
// The entry of the current mode: the first of that set that is windowed or
// of that size; 0 when none matches.
uint32_t UiOptGrFindMode(const UiOptGrModes& modes, uint32_t set, uint32_t width, uint32_t height);

// The multisample entries a device of these capability bits offers: value
// and text id of each, count returned (at most 4).
uint32_t UiOptGrMultisampleOffered(uint32_t caps, uint32_t* values, uint32_t* texts);

// The quality levels' settings.
struct UiOptGrQualityLevel {
    uint32_t terrain, reflection, shader, filtering, shadow, texture, postProcess, playerResolution;
};
extern const UiOptGrQualityLevel UI_OPT_GR_QUALITY_LEVELS[4];
// Applies a quality level (0-3) and stores each setting.
void UiOptGrApplyQuality(uint32_t level);
// The slider level of the current settings. A stored terrain detail outside
// 1-3 is clamped into it and logged.
uint32_t UiOptGrCurrentQuality(uint32_t terrain, bool postProcessing, uint32_t reflection, uint32_t shadow);

// Gamma: device state 4 (16.16, 0 = 1.0) to the slider (0-1000) and back.
uint32_t UiOptGrGammaToSlider(uint32_t gamma);
uint32_t UiOptGrSliderToGamma(uint32_t slider);

uint32_t UiOptGraphicsPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiOptGrAdvancedProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiOptGrCountdownProc(const FrMsgRecord* record, uintptr_t arg, void* out);
