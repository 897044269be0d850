// UiOptions: the options window (form "UiOptions"): the option pages on
// five tabs (general, graphics, sound, key bindings, interface
// customisation), its last tab and its placement kept; and the sound page
// with the music plug-in's status icon. Style 1024 marks the pre-game
// window (the key-binding and customisation tabs have no page there), style
// 2048 opens it on the customisation tab. A tab without a page is disabled:
// that is the key-binding and customisation tabs pre-game. The general page
// is UiOptGeneral.h's, the graphics page UiOptGraphics.h's, the key-binding
// page UiOptKeys.h's, the customisation page UiOptCustom.h's; what the pages
// share is UiOptPage.h's. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : uint32_t {
    UI_OPTIONS_PREGAME = 1024,
    UI_OPTIONS_CUSTOMISE = 2048,
    UI_OPTIONS_WINDOW = 68,            // window record in the game
    UI_OPTIONS_WINDOW_PREGAME = 69,    // window record pre-game
    UI_OPTIONS_BUILD = 36202,          // the program's build number in the window's corner
};

// Tabs and the sound page's children.
enum : int32_t {
    UI_OPTIONS_TAB_GENERAL = 0,
    UI_OPTIONS_TAB_GRAPHICS = 1,
    UI_OPTIONS_TAB_SOUND = 2,
    UI_OPTIONS_TAB_KEYS = 3,
    UI_OPTIONS_TAB_CUSTOMISE = 4,
    UI_OPT_SOUND_MUTE_UNFOCUSED = 11,  // checked: flag 55 clear
    UI_OPT_SOUND_OUTPUT = 15,
    UI_OPT_SOUND_3D = 16,
    UI_OPT_SOUND_EFFECTS = 17,
    UI_OPT_SOUND_DEFAULTS = 18,
    UI_OPT_SOUND_PLUGIN = 19,
};

// Volume sliders: child id, sound level channel, value preference.
struct UiOptVolume {
    int32_t child;
    uint32_t channel;
    uint32_t pref;
};
extern const UiOptVolume UI_OPT_VOLUMES[5];

// The music plug-in icon of a plug-in state: false for a state with no
// icon, else the cell of file 153578 and the tip's text id.
bool UiOptMusicIcon(uint32_t state, uint32_t* cell, uint32_t* tip);

// The last tab shown (for the life of the program).
int32_t UiOptionsGetLastTab();
void UiOptionsSetLastTab(int32_t tab);

// Stores the window's placement (after a move or resize): {12, plus the
// stored shown bit; x; ph - (y + h); x + w; ph - y} in record 68 (69 pre-game).
void UiOptionsStorePlacement(HFrame window);

uint32_t UiOptionsProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiOptSoundPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiOptMusicIconProc(const FrMsgRecord* record, uintptr_t arg, void* out);
