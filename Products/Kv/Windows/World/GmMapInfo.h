// GmMapInfo: the outpost information and travel panel (GmMapInfoProc), the
// world map panel's child 5, opened beside a picked location: its title,
// picture and description, for a location held by a guild the holder's
// name, side and cape (GmMapInfoTabardProc), a district chooser and the
// Travel and Cancel buttons. A port lists the ports of the other worlds
// instead and describes the selected one. A translucent wedge points from
// the panel to the location's tag. The world map panel sends the travel: it
// asks this panel for the chosen destination (message 64). Main context.
// Not built yet: GmMapWorldPlaceholder.cpp holds an empty frame in its place.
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

uint32_t GmMapInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out);
