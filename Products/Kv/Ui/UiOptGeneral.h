// UiOptGeneral: the general page of the options window (form
// "Options-General"): the text and spoken languages, the chat filter, the
// control, targeting and tip switches and the floating text size. Every
// switch writes its preference at once. The language lists stay disabled
// until each of the languages 0-10 has delivered its name as written in that
// language: the page asks for them by switching the text language, which
// each decode request keeps, and back. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : int32_t {
    UI_OPT_GEN_HEADER = 0,
    UI_OPT_GEN_LANG = 2,
    UI_OPT_GEN_AUDIO = 4,
    UI_OPT_GEN_FILTER = 6,
    UI_OPT_GEN_KOREAN_RATINGS = 10,
    UI_OPT_GEN_SCALE = 22,
    UI_OPT_GEN_REFUSAL = 30,        // the message dialog of a refused language
};

enum : uint32_t {
    UI_OPT_GEN_AUDIO_FOLLOWS = 0xFFFF,    // the audio item "follow the text language"
    UI_OPT_GEN_FLAG_AUDIO_FOLLOWS = 19,
    UI_OPT_GEN_VALUE_FLOATER_SCALE = 7,
    UI_OPT_GEN_NAMES = 11,                // languages 0-10 with an own-language name
};

// A check box of the page: child id, form name, caption, flag preference,
// inverted (checked while the flag is clear).
struct UiOptGenCheck {
    int32_t child;
    const char16_t* name;
    uint32_t text;
    uint32_t flag;
    bool inverted;
};
extern const UiOptGenCheck UI_OPT_GEN_CHECKS[15];

// The message text for a refused language (0: none): 1382 for reason 1,
// 40930 for reason 3.
uint32_t UiOptGenRefusalText(uint32_t reason);

// The page (a frame-list entry of tab 0); a non-zero creation parameter
// disables the chat filter list.
uint32_t UiOptGeneralPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
