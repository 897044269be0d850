// UiCtlWebLink: a one-line text button that opens a page of the game's web
// sites: a fixed web link by number, or a page of the reference site about a
// quest, a guild, a map, a skill or a profession. The address is built only
// when needed (the tooltip, a click), so a link follows a change of the
// text language.
//
// Child 0 is the engine's text button (caption string 3 until one is set).
// A new link targets web link 4. Targets outside their ranges from the game
// state are logged and the previous target kept. A click broadcasts the
// address (UiOpenUrlText). Notifications to the parent: 6 {1} when a target
// makes a hidden link shown again, 7 {argument} when the caption's display
// text arrived. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Control messages.
enum : uint32_t {
    UI_WEBLINK_LINK = 64,        // link number 1-51
    UI_WEBLINK_QUEST = 65,       // quest id 0-1438
    UI_WEBLINK_GUILD = 66,       // const char16_t* guild name, not empty (copied)
    UI_WEBLINK_MAP = 67,         // const UiWebLinkMap*
    UI_WEBLINK_SKILL = 68,       // skill id 0-3404
    UI_WEBLINK_PROFESSION = 69,  // profession 0-10
    UI_WEBLINK_GET_CAPTION = 70, // out: TArray<char16_t>* (terminated; empty caption: a lone zero)
    UI_WEBLINK_GET_SHOWN = 71,   // out: uint32_t
    UI_WEBLINK_SET_CAPTION = 72, // const char16_t* caption
};
// Argument of UI_WEBLINK_MAP: map id 0-876, variant 0 outpost or 1
// explorable area or mission.
struct UiWebLinkMap {
    uint32_t map;
    uint32_t variant;
};
// Style: the measured height grows by 8.
constexpr uint32_t UI_WEBLINK_STYLE_TALL = 0x400;

uint32_t UiCtlWebLinkProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The reference-site page text of a target (kind 1 quest, 2 guild, 3 map,
// 4 skill, 5 profession) into out (256 bytes); empty for other kinds.
void UiWebLinkPageText(uint32_t kind, uint32_t id, uint32_t variant, const char16_t* name, char* out);
// The tooltip text of an address: without a leading "http://", and for a
// reference-site address only what comes before its first "/".
void UiWebLinkTipText(const char* address, char* out, uint32_t n);
