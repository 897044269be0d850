// EvtGr: hands the user interface's graphics device to the event layer.
//
// The event layer keeps its own duplicate handle of the device from start-up
// until the main event context ends, when it calls EvtGrRelease back through
// its exit hook. Only one device is ever set.
//
// Main thread only. Misuse is an assertion.
#pragma once

#include "Engine/Gr/GrTypes.h"

// Keeps a duplicate handle of device (not null), registers EvtGrRelease as
// the event layer's exit hook and validates the device ("Failed to validate
// Gr device" when it cannot apply its state). Only one device may be set.
void EvtGrSetDevice(HGrDevice device);
// Closes the kept handle (the event layer ends); one must have been set.
void EvtGrRelease();
