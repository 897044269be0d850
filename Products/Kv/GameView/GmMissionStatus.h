// GmMissionStatus: the mission status panel, the content of the HUD's
// placement container "MissionStatus" (game view child 84). Along its upper
// edge it shows up to three rows - the party row (child 1), the mission
// message row (child 2) and the mission clock row (child 3) - and under
// them the score box area (child 0), which shows only while neither the
// party row nor the mission row exists. A row carries a label, a clock
// (countdown, count-up or the server's mission clock, stepped by the row's
// own 0.25 s timer) and up to three buttons; every change destroys and
// re-creates the row. Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

enum : int32_t {
    GMSTATUS_ROW_SCORE = 0,
    GMSTATUS_ROW_PARTY = 1,
    GMSTATUS_ROW_MISSION = 2,
    GMSTATUS_ROW_CLOCK = 3,
};

// Row children.
enum : int32_t {
    GMSTATUS_ROW_BUTTON_0 = 0,   // text 1210: broadcasts GMSTATUS_MSG_BUTTON_0
    GMSTATUS_ROW_BUTTON_1 = 1,   // text 24: cancels the pending party request
    GMSTATUS_ROW_BUTTON_2 = 2,   // text 63139: broadcasts GMSTATUS_MSG_BUTTON_2
    GMSTATUS_ROW_CLOCK_TEXT = 3,
    GMSTATUS_ROW_LABEL = 4,
};

// Row flags.
enum : uint32_t {
    GMSTATUS_FLAG_WARNING = 0x01,   // the look tinted 0x40FF0000
    GMSTATUS_FLAG_BUTTON_0 = 0x02,
    GMSTATUS_FLAG_PULSE = 0x04,     // button 0 pulses (the last 30 s of a countdown)
    GMSTATUS_FLAG_BUTTON_1 = 0x08,
    GMSTATUS_FLAG_TIP_LOOK = 0x10,
    GMSTATUS_FLAG_WAITING = 0x20,
    GMSTATUS_FLAG_BUTTON_2 = 0x40,
};

// Clock kinds.
enum : int32_t {
    GMSTATUS_CLOCK_NONE = 0,
    GMSTATUS_CLOCK_DOWN = 1,
    GMSTATUS_CLOCK_UP = 2,
    GMSTATUS_CLOCK_MISSION = 3,
};

// Message 64 to a row: its content.
constexpr uint32_t GMSTATUS_MSG_CONTENT = 64;
struct GmMissionStatusContent {
    uint32_t seconds;          // start seconds of a countdown
    uint32_t zero;
    uint32_t flags;
    const uint16_t* text;      // encoded label, null or empty: none
    int32_t kind;              // clock kind
    uint32_t extra;            // passed with the button broadcasts
};
// Messages 65 and 66 to a row: its clock's seconds (out a double) and its
// flags (out a uint32_t).
constexpr uint32_t GMSTATUS_MSG_SECONDS = 65;
constexpr uint32_t GMSTATUS_MSG_FLAGS = 66;
// Message 64 to the panel: the party waits (arg 1) or no longer (0), as the
// party's activity broadcast says.
constexpr uint32_t GMSTATUS_MSG_PARTY_WAITING = 64;

// The tint of a warning row.
constexpr uint32_t GMSTATUS_WARNING_TINT = 0x40FF0000;

uint32_t GmMissionStatusProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmMissionStatusRowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The row's clock seconds and flags (tests).
double GmMissionStatusRowSeconds(HFrame row);
uint32_t GmMissionStatusRowFlags(HFrame row);
