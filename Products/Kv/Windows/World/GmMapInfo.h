// GmMapInfo: the outpost information and travel panel (GmMapInfoProc), the
// world map panel's child 5, opened beside a picked location: its title,
// picture and description, for a location held by a guild the holder's
// name, side and cape (GmMapInfoTabardProc), a district chooser and the
// Travel and Cancel buttons. A port lists the ports of the other worlds
// instead and describes the selected one. A translucent wedge points from
// the panel to the location's tag. The world map panel sends the travel: it
// asks this panel for the chosen destination (message 64). Main context.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The creation parameter: the location and the point the wedge points at
// (the parent's coordinates).
struct GmMapInfoParam {
    uint32_t location;
    float calloutX, calloutY;
};

// The destination chosen (message 64's answer).
struct GmMapInfoChoice {
    uint32_t language;
    int32_t district;
    uint32_t location;
    int32_t region;
};

// Message 64: out GmMapInfoChoice.
constexpr uint32_t GM_MAP_INFO_MSG_CHOICE = FR_MSG_CONTROL;
// Notification 6: travel (the Travel button or a double click on a port).
constexpr uint32_t GM_MAP_INFO_NOTIFY_TRAVEL = FR_NOTIFY_CONTROL;

// Child ids (the forms' control names in the comments).
enum : int32_t {
    GM_MAP_INFO_BORDER_THUMB = 0,   // "BorderThumb"
    GM_MAP_INFO_CANCEL = 1,         // "BtnCancel"
    GM_MAP_INFO_TRAVEL = 2,         // "BtnTravel"
    GM_MAP_INFO_DISTRICT = 3,       // "District": not for a guild hall
    GM_MAP_INFO_GAP_PORTS = 4,      // "GapPorts": ports only
    GM_MAP_INFO_PORTS = 5,          // "ListPorts": ports only
    GM_MAP_INFO_THUMB = 6,          // "ImgThumb"
    GM_MAP_INFO_TABARD = 7,         // "TabardAlliance"
    GM_MAP_INFO_DESC = 8,           // "TxtDesc"
    GM_MAP_INFO_PORTS_TEXT = 9,     // "TxtPorts": ports only
    GM_MAP_INFO_TITLE = 10,         // "TxtTitle"
};

// Strings: the buttons, the port list's heading and the holder's texts.
constexpr uint32_t GM_MAP_INFO_CANCEL_STRING = 24;
constexpr uint32_t GM_MAP_INFO_TRAVEL_STRING = 687;
constexpr uint32_t GM_MAP_INFO_PORTS_STRING = 697;
constexpr uint32_t GM_MAP_INFO_HELD_STRING = 692;       // parameter 10: the holder
constexpr uint32_t GM_MAP_INFO_HOLDER_STRING = 510;     // 7: the guild's name, 8: its tag
constexpr uint32_t GM_MAP_INFO_UNKNOWN_STRING = 693;    // held, the holder not known
constexpr uint32_t GM_MAP_INFO_SIDE_STRING = 694;       // 11: the side's text, 1: the count
constexpr uint32_t GM_MAP_INFO_LINE_STRING = 2;
constexpr uint32_t GM_MAP_INFO_PARAGRAPH_STRING = 7;
// The wedge's colour (black, alpha 96) and the cape frame's border image
// (the front end's own id, 32 x 32).
constexpr uint32_t GM_MAP_INFO_WEDGE_COLOUR = 0x60000000;
constexpr uint32_t GM_MAP_INFO_TABARD_BORDER_FILE = 900002;

uint32_t GmMapInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The cape frame: the front end's cape control with a border and margins {8, 5, 8, 8}.
uint32_t GmMapInfoTabardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
