// DlgDev: two developer tool windows of the game view.
//
// The text-style dialog (DlgDevTextProc, title "DlgDevText") lists the
// fifteen text styles, each written in its own font with a description of
// its font, effects, colour and height, and the fifteen named colours of the
// marked-up text, each written in its own colour.
//
// The sound dialog (DlgDevSoundProc, title "DlgDevSound") sets the 3D sound
// distance model (SndSetDistanceModel) with four sliders and keeps a level
// slider for each of 23 sound categories. Its values are kept for the life
// of the program, so reopening it shows the values set last; only one may
// exist at a time (a second is a programming error).
//
// Main event context's thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Controls/Fr.h"

enum : uint32_t {
    DLG_DEV_STYLE_COUNT = 15,
    DLG_DEV_COLOUR_COUNT = 15,
    DLG_DEV_SETTING_COUNT = 4,
    DLG_DEV_CATEGORY_COUNT = 23,
    DLG_DEV_TEXT_DIALOG_FLAGS = 89,
    DLG_DEV_SOUND_FORM_CONTROLS = 83,
};

// Sound dialog children.
enum : int32_t {
    DLG_DEV_SOUND_FALLOFF = 0,     // label 0, slider 1, value 2
    DLG_DEV_SOUND_MINDIST = 1,     // 3, 4, 5
    DLG_DEV_SOUND_MAXDIST = 2,     // 6, 7, 8
    DLG_DEV_SOUND_DEFDIST = 3,     // 9, 10, 11
    DLG_DEV_SOUND_DEF_MIN = 12,    // "DefMinDist: %.2f'"
    DLG_DEV_SOUND_DEF_MAX = 13,    // "DefMaxDist: %.2f'"
    DLG_DEV_SOUND_FIRST_CATEGORY = 14,   // category k: label 14 + 3k, slider 15 + 3k, value 16 + 3k
};

// The description of text style index (0-14) as the dialog shows it, with
// the height of the style's font given.
std::string DlgDevDescribeStyle(uint32_t index, float fontHeight);
// The effects line of a style's effect bits ("    * Effects: %#x ...\n").
std::string DlgDevDescribeEffects(uint32_t bits);
// The colour line of a style's red, green and blue ("    * Color (RGB): ...\n").
std::string DlgDevDescribeColour(uint32_t red, uint32_t green, uint32_t blue);
// Names of styles (0-11) and fonts (0-7); "?" for others.
const char* DlgDevStyleName(uint32_t index);
const char* DlgDevFontName(uint32_t font);

// The distance model settings (FallOff, MinDist, MaxDist, DefDist) and the
// category levels, as the sound dialog keeps them.
struct DlgDevSoundSetting {
    const char* name;
    int32_t minimum, maximum, start;
};
extern const DlgDevSoundSetting DLG_DEV_SOUND_SETTINGS[DLG_DEV_SETTING_COUNT];
extern const char* const DLG_DEV_SOUND_CATEGORIES[DLG_DEV_CATEGORY_COUNT];
int32_t DlgDevSoundGetSetting(uint32_t index);
int32_t DlgDevSoundGetLevel(uint32_t category);
// The value text of a setting's value, and the two derived texts.
std::string DlgDevSoundSettingText(uint32_t index, int32_t value);
std::string DlgDevSoundDerivedText(bool maximum);
// Restores the starting values (tests).
void DlgDevSoundReset();

uint32_t DlgDevTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t DlgDevSoundProc(const FrMsgRecord* record, uintptr_t arg, void* out);
