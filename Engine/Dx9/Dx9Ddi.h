// Dx9Ddi: the entry of the Direct3D 9 back end.
#pragma once

#include <cstdint>

// Executes byteCount bytes of device command records (Engine/Gr/GrDdi.h) for
// the device slot (0 for records that need no device), in order, on the
// calling thread. Returns the result of the last record executed, with 2 and
// 3 folded into 0; 0 for no bytes.
uint32_t Dx9DdiProcess(uint32_t slot, uint32_t byteCount, const void* records);
