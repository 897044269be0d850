// SndStop: stopping one playing sound.
#pragma once

#include "Base/rtl/Handle.h"

#include <cstdint>

// Stops the sound of handle with a fade of fadeMs milliseconds (0 stops at
// once); the caller still owns the handle and closes it.
void SndStop(HHandle sound, uint32_t fadeMs);
