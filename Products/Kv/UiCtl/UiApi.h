// UiApi: the front end's small API for the rest of the client: interface
// sounds, web links, the text of a district region, the current screen code,
// the default district of a mission, the image of a skill and the anchor of a
// floating window. No state of its own. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"

// UI messages.
// Screen code when no Game frame answers.
constexpr int32_t UI_SCREEN_NONE = 10;
// Link ids of UiOpenUrl.
constexpr uint32_t UI_URL_LINK_MAX = 51;
// The region of the international districts.
constexpr int32_t UI_REGION_INTERNATIONAL = -2;

// Anchor flags of UiChooseAnchor (0 on an axis: centred).
enum : uint32_t {
    UI_ANCHOR_LEFT = 0x02,
    UI_ANCHOR_TOP = 0x04,
    UI_ANCHOR_RIGHT = 0x08,
    UI_ANCHOR_BOTTOM = 0x10,
};

// The child of parent with id, 0 when there is none or it is being
// destroyed (a screen's children that may be gone by the time it asks).
HFrame UiLiveChild(HFrame parent, int32_t id);

// Plays a two-dimensional interface sound (flags 0x2062 when flag is set, else 0x2042).
void UiPlaySound(const char16_t* name, uint32_t flag);
// Opens web link 1..51 (others are caller errors).
void UiOpenUrl(uint32_t linkId);
// Broadcasts UI_MSG_OPEN_URL with address when it starts with "http://" or
// "https://" (any case); any other address is logged and dropped, as server
// texts reach it. Null or empty is a caller error.
void UiOpenUrlText(const char* address);
// UiOpenUrlText of the UTF-8 form of a wide address.
void UiOpenUrlW(const char16_t* address);
// Whether the address contains "wiki.".
bool UiIsWikiUrl(const char* address);
// Text id of a district region code (99835: no text).
uint32_t UiGetRegionTextId(int32_t region);
// The Game frame's screen code (UI_SCREEN_NONE without one).
int32_t UiGetScreenMode();
// The region and language to enter mission with by default.
void UiGetDistrictDefaults(uint32_t mission, int32_t* region, uint32_t* language);
// The image file id of a skill (the regional alternative in regions 5 and 6).
uint32_t UiGetSkillImageId(uint32_t skill);
// Anchor flags keeping a rectangle (position, size) where it stands in a
// container of the given size: per axis centred, near or far edge.
uint32_t UiChooseAnchor(const float* position, const float* size, const float* container);
