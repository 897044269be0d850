// Dx9Cursor: the hardware mouse cursor of both back ends' game windows,
// built from the engine's cursor texture (always 32 x 32): an AND mask where
// the texture is transparent (alpha below 0x80) and a colour plane in the
// display's depth.
#pragma once

#include <cstdint>

#include "Host/HostCursor.h"

struct GrDdiServiceTable;

// The cursor's planes from the texture copied as 8-bit alpha and as colour
// (32-bit pixels, or 16-bit ones for 16-bit displays): pixels with alpha
// below 0x80 get colour 0 and AND bit 1. The AND plane has 4 bytes a row,
// most significant bit first.
void Dx9CursorPlanes(const uint8_t alpha[32 * 32], uint8_t* colour, bool colour32, uint8_t andMask[32 * 4]);
// Makes the cursor of texture `textureId` through the engine's texture copy
// for a display of `displayFormat`, with the hot spot (kept inside the
// cursor), and puts it in force for the window's class; null when it could
// not be made.
HHostCursor Dx9CursorBuild(const GrDdiServiceTable& services, uint32_t textureId, uint32_t displayFormat,
                           int32_t hotX, int32_t hotY, HHostWnd window);
// Destroys the cursor (none is null) and leaves no cursor in force nor as
// the window's class cursor.
void Dx9CursorRelease(HHostCursor* cursor, HHostWnd window);
