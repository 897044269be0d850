// UiCtlDlg: the dialog frame every front-end screen and game window wears,
// and the front end's look for the engine's message dialog and text view.
//
// UiCtlDlgProc is pushed on a frame (FrAddProc) with the dialog flags as its
// parameter, or given to FrCreate as the frame's only procedure. It draws
// the border art, the title band with the title and its key hint, the close
// box; answers the non-client insets and hit codes (move, close, resize);
// fills the background with the colour set by UI_CTL_DLG_MSG_COLOUR; and
// keeps the close key (key 9) registered while the dialog has a close box
// and flag preference 69 is clear. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

// Dialog flags (the procedure's parameter). RESIZE_W or RESIZE_H imply TITLE.
enum : uint32_t {
    UI_CTL_DLG_CLOSE_BOX = 0x01,
    UI_CTL_DLG_NO_CLOSE_KEY = 0x02,
    UI_CTL_DLG_NO_PLACEMENT = 0x04,   // no UI_CTL_DLG_MSG_PLACED after a move or resize
    UI_CTL_DLG_RESIZE_W = 0x08,
    UI_CTL_DLG_RESIZE_H = 0x10,
    UI_CTL_DLG_COMPACT = 0x20,
    UI_CTL_DLG_TITLE = 0x40,
    UI_CTL_DLG_TINTED = 0x80,         // plain style only: border tinted 0x50FFFFFF
};

enum : uint32_t {
    // Set-value message: argument = ARGB background colour (alpha 0: no fill).
    UI_CTL_DLG_MSG_COLOUR = 0x7FFFFFFF,
    // Broadcast after a move or resize ended: argument = pointer to the HFrame.
    // The key that closes a dialog, and the flag preference that turns it off.
    UI_CTL_DLG_CLOSE_KEY = 9,
    UI_CTL_DLG_PREF_NO_CLOSE_KEY = 69,
};

// Archive texture ids of the dialog art.
enum : uint32_t {
    UI_CTL_DLG_ART_PLAIN = 134710,        // 128 x 128
    UI_CTL_DLG_ART_RESIZE_BOTH = 134711,  // 128 x 128
    UI_CTL_DLG_ART_BODY = 134712,         // 128 x 128
    UI_CTL_DLG_ART_TITLE = 134731,        // 128 x 32
    UI_CTL_DLG_ART_CLOSE_BOX = 134733,    // 4 cells of 16 x 16 in 64 x 16
    UI_CTL_DLG_ART_RESIZE_FILLED = 158484,
    UI_CTL_DLG_ART_RESIZE_W = 293020,
    UI_CTL_DLG_ART_RESIZE_H = 293021,
};

uint32_t UiCtlDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The title text (with its hint as "%s  [%s]", at most 63 characters) in
// layer 3 over the title band of the frame rectangle {x0, y0, x1, y1}.
void UiCtlDlgDrawTitle(HFrame frame, uint32_t flags, const float* rect);
// Registers key 9 for the frame when it has a close box, the key is allowed
// and flag preference 69 is clear; unregisters it otherwise.
void UiCtlDlgUpdateCloseKey(HFrame frame, uint32_t hasCloseBox, uint32_t closeKeyAllowed);
// The close box's cell: 2 hovered and pressed, 1 hovered, else 0.
uint32_t UiCtlDlgCloseBoxCell(uint32_t pressed, uint32_t hovered);
// The parts the dialog shares with the framed panels (UiCtlPanel.h): the
// close box's hit code, and the layers of the background fill, the border
// and the close box.
enum : uint32_t {
    UI_CTL_DLG_HIT_CLOSE = 2,
    UI_CTL_DLG_LAYER_FILL = 0,
    UI_CTL_DLG_LAYER_BORDER = 1,
    UI_CTL_DLG_LAYER_CLOSE_BOX = 2,
};
// Whether a hit test's point lies in a close box that spans [w + x0, w + x1)
// by [h + y0, h + y1) of the frame's size; and message 35, which builds the
// close box's layer again when the box's hover or pressed state changed.
bool UiCtlDlgInCloseBox(const FrHitTestMsg* hit, float x0, float x1, float y0, float y1);
void UiCtlDlgCloseBoxState(HFrame frame, uintptr_t arg);
// The title text UiCtlDlgDrawTitle draws, into a buffer of 64 characters.
void UiCtlDlgFormatTitle(const char16_t* title, const char16_t* hint, char16_t* out);

// The base of front-end message dialogs: the engine message dialog with the
// front end's button and text view skins.
uint32_t UiCtlDlgMsgProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The front end's text view: the engine view with skinned scroll bars.
uint32_t UiCtlViewProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The captions of a yes/no question's buttons (string ids).
enum : uint32_t { UI_CTL_DLG_TEXT_YES = 25, UI_CTL_DLG_TEXT_NO = 26 };
// A yes/no question: a child `id` of `parent` with `style`, made of
// UiCtlDlgMsgProc showing `text` with UiCtlDlgProc pushed on it, its button 6
// captioned "yes" and button 4 "no". A child already there with that id is
// destroyed first. Returns the dialog, or 0 when it could not be made.
HFrame UiCtlDlgAskYesNo(HFrame parent, int32_t id, uint32_t style, EncodedText text);
