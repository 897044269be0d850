// GrDevice: the graphics device calls other areas make before and after a
// device exists.
#pragma once

#include <cstdint>

struct CGrDevice;

// The value of render-state id (< 24) in the current state set of device
// (null: the current device); 0 when never set.
uint32_t GrDeviceGetState(CGrDevice* device, uint32_t id);
// Asks back end (0 = choose) about adapter: fills the capability word and the
// video memory in bytes (zeroed first; name filled when nameChars and name
// are given); true when the back end answered.
bool GrDeviceQueryCaps(uint32_t backEnd, uint32_t adapter, uint32_t nameChars, char16_t* name, uint32_t* caps,
                       uint32_t* videoMemory);
