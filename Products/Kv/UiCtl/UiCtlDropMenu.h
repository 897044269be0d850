// UiCtlDropMenu: a button that opens a small pop-up list of entries below
// it (UiCtlDropMenuProc), and the default menu entry (UiCtlMenuEntryProc,
// module UiCtlDropMenuEntry): an optional icon and a caption whose colour
// follows the entry's state, with a hover frame.
//
// The owner gives the button's procedure and parameter (a toggle button:
// turning it on opens the menu, turning it off closes it). When the menu
// opens (or is emptied by message 68) the drop menu notifies its parent 6,
// and the parent fills it with messages 64 to 66; choosing an entry closes
// the menu and notifies the parent 7 with the entry's value. A click outside
// the pop-up closes it; the button's frame value (FrSetUserValue) is 1 from
// then to the next tick, so the click that closed the menu on the button
// itself does not reopen it. Adding to a closed menu is a programming
// error. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The creation record (FrCreate's parameter is its address).
struct UiCtlDropMenuCreate {
    FrProc buttonProc;
    uintptr_t buttonParam;
};

// An entry: its value and the entry procedure's own record, whose address
// is the entry frame's creation parameter. The default entry (proc null)
// reads icon and caption from it.
struct UiCtlMenuEntryFields {
    FrProc proc;                // null: UiCtlMenuEntryProc
    FrProc iconProc;            // null: no icon
    uintptr_t iconParam;
    const uint16_t* caption;    // encoded text, or null
};
struct UiCtlMenuEntry {
    uint32_t value;
    UiCtlMenuEntryFields fields;
};

// Control messages of the drop menu.
enum : uint32_t {
    UI_CTL_DROP_MSG_ADD = 64,           // arg: UiCtlMenuEntry*; out: HFrame, the entry (optional)
    UI_CTL_DROP_MSG_ADD_DISABLED = 65,  // arg: UiCtlMenuEntry*; out: HFrame, the entry (optional)
    UI_CTL_DROP_MSG_ADD_SEPARATOR = 66, // arg: FrProc or null; out: HFrame (optional)
    UI_CTL_DROP_MSG_BUTTON = 67,        // out: HFrame
    UI_CTL_DROP_MSG_REFILL = 68,
    UI_CTL_DROP_MSG_BUTTON_CHECK = 69,  // arg: passed to the button as its message 65
};

// Notifications of the drop menu.
enum : uint32_t {
    UI_CTL_DROP_FILL = 6,     // the menu opened or was emptied: fill it
    UI_CTL_DROP_CHOSEN = 7,   // arg: the chosen entry's value
};

// The pop-up list's child id and style.
constexpr int32_t UI_CTL_DROP_LIST_ID = 1;
constexpr uint32_t UI_CTL_DROP_LIST_STYLE = 0x1028;

// The default entry's caption colours.
enum : uint32_t {
    UI_CTL_MENU_DISABLED = 0xFFA0A0A0,
    UI_CTL_MENU_HOVER = 0xFFFFEAB8,
    UI_CTL_MENU_NORMAL = 0xFFF0F0F0,
};

// The art of a toggle-box drop button and of its entries' icons, shared by
// every button of one class: list 0 the two backgrounds (open, closed),
// list 1 the icons in two states (open, closed), list 2 the highlight. The
// class makes it on its start-up and closes it on its shutdown.
struct UiCtlDropArt {
    uint32_t backgroundFile;
    uint32_t iconFile;
    uint32_t iconCells;
    HFrameImageList lists[3];
};
void UiCtlDropArtCreate(UiCtlDropArt* art);
void UiCtlDropArtClose(UiCtlDropArt* art);
// Draws the toggle box's part: 1 the open background, 2 the closed one, 3
// the highlight, 4 and 5 the icon `icon` open and closed (a negative icon
// draws nothing).
void UiCtlDropArtDraw(const UiCtlDropArt* art, HFrame frame, const FrElementRecord* element, int32_t icon);

uint32_t UiCtlDropMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlMenuEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
