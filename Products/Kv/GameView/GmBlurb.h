// GmBlurb: the blurb panel, the standing content of the game view's "Blurb"
// frame queue. It shows the short game messages the character client
// collects (its blurb list: CharCliNextDamageMonitorEntry), one line per
// blurb, newest first, in a tooltip-looking box that fades in, stays 21
// seconds and fades out. The queue decides when it may show; the panel asks
// and reports with the frame queue's notification codes (UiFrameQueue.h).
//
// A line is the blurb's text and, for plain blurbs, a bullet in front; a
// highlighted blurb (flag GMBLURB_HIGHLIGHT) has a larger font, a warm text
// colour and no bullet. The line that opens a list has no bullet either.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/State/ChCliUiMsg.h"

// Blurb flags.
enum : uint32_t {
    GMBLURB_HIGHLIGHT = 0x01,   // font 8, colour GMBLURB_HIGHLIGHT_COLOUR, no bullet
    GMBLURB_REPLACE = 0x02,     // the blurb replaces every earlier line
};
// Panel state bits (GMBLURB_MSG_STATE answers them).
enum : uint32_t {
    GMBLURB_STATE_CLEAR_NEXT = 0x01,  // the next blurb starts a fresh list
    GMBLURB_STATE_SOUND = 0x02,       // play the blurb sound when next shown
};
// Control messages of a line.
enum : uint32_t {
    GMBLURB_LINE_MSG_BULLET = 64,  // 1 shows the bullet, 0 hides it
};
// Test hook of the panel: out uint32_t, the state bits.
constexpr uint32_t GMBLURB_MSG_STATE = 0x7FFF0001;

// The record of a new blurb (the character client's broadcast
// UI_MSG_BLURB_NEW): its encoded text and flags.
using GmBlurbRecord = StateMsgBlurb;

constexpr uint32_t GMBLURB_SOUND = 144773;
constexpr uint32_t GMBLURB_HIGHLIGHT_COLOUR = 0xFFFFEAB8;
constexpr float GMBLURB_MAX_WIDTH = 500;
constexpr float GMBLURB_SHOW_SECONDS = 21;
constexpr float GMBLURB_FADE_SECONDS = 1;

// The panel (queue child); creation parameter unused.
uint32_t GmBlurbProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A line; creation parameter: const GmBlurbRecord*.
uint32_t GmBlurbLineProc(const FrMsgRecord* record, uintptr_t arg, void* out);
