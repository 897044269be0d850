// FntDefault: the font the executable carries, used to build the default
// font: 94 glyphs for code points 33-126 in an 18 x 21 pixel cell.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// Gives the built-in font's first code point, its range data (constant data
// of the program), the data's length in bytes and the cell size. Outputs may
// be null.
void FntDefaultGetInfo(uint32_t* first, const uint8_t** data, uint32_t* length, ImgSize* cell);
// Sets the cell size; run at static initialisation.
void FntDefaultInit();
