// GmNpc: the NPC dialogue window ("NPCInteract"): the speaker's name, the
// page's marked-up text, the answer options as a list of icon buttons
// (server options newest first, then the options of the links in the text)
// and, when the page asks for one, a push button below. Choosing sends the
// option's value once per page (game message 52 to a character, 76 to an
// object); value 128 closes the window; a web-link option sends its value
// after the front end's link confirmation ends.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// The window's and the body's creation record: the game view's page
// {speaker kind (0 object, 1 character), agent, page text}.
struct GmNpcPage {
    uint32_t speakerKind;
    uint32_t agent;
    const uint16_t* text;
};

// An option as the character client broadcasts it (0x100000a0).
struct GmNpcOption {
    uint32_t iconKind;
    const char16_t* caption;   // encoded
    uint32_t value;
    uint32_t extra;            // skill id (kind 27) or web link id (kind 28)
};

enum : int32_t {
    GM_NPC_CHILD_NAME = 0,
    GM_NPC_CHILD_BUTTON = 1,
    GM_NPC_CHILD_VIEW = 2,
    GM_NPC_BODY_CHILD_TEXT = 0,
    GM_NPC_OPTION_SERVER = 1,      // option frames' child ids
    GM_NPC_OPTION_LINK = 2,
    GM_NPC_OPTION_CHILD_CAPTION = 0,
    GM_NPC_OPTION_CHILD_IMAGE = 1,
    GM_NPC_OPTION_CHILD_SKILL = 2,
};

enum : uint32_t {
    GM_NPC_MSG_BUTTON_VALUE = 64,     // window -> body: the push button's value
    GM_NPC_NOTIFY_CLOSE = 6,          // body -> window
    GM_NPC_NOTIFY_BUTTON = 7,         // body -> window: a kind-12 option
    GM_NPC_NOTIFY_CHOSEN = 6,         // option -> body: its record
    GM_NPC_CLOSE_VALUE = 128,
    GM_NPC_ART_SHEET_A = 144536,
    GM_NPC_ART_SHEET_B = 144537,
    GM_NPC_ART_BORDER = 134696,
    GM_NPC_ART_BORDER_HOVER = 134698,
    GM_NPC_CAPTION_FONT = 3,
    GM_NPC_CAPTION_FONT_HOVER = 5,
};

// The icon of an option kind: sheet 0 (A, 32x32 cells), 1 (B, 16x16) or -1
// for none, and its cell.
struct GmNpcIcon {
    int32_t sheet;
    uint32_t cell;
};
GmNpcIcon GmNpcIconOf(uint32_t iconKind);
// The icon kind of a link value in the page text.
uint32_t GmNpcLinkIconKind(uint32_t value);

// Sends the page's answer unless the page was answered already.
void NpcDialogAnswer(HFrame body, uint32_t value);

uint32_t NpcInteractWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t NpcDialogBodyProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t NpcDialogOptionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
