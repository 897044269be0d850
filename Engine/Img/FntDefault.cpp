// The built-in font.

#include "Engine/Img/FntDefault.h"

#include "Engine/Img/FntDefaultData.h"

namespace {

// Holds the cell size in a file-level object that a static constructor fills. It is zero until
// then, so another file's static initialiser must call FntDefaultInit before it asks for the cell.
ImgSize g_cell;

// Sets the cell size before main runs.
struct Init {
    Init() { FntDefaultInit(); }
} g_init;

}  // namespace

void FntDefaultInit()
{
    g_cell = ImgSize{FntDefaultDataCellWidth, FntDefaultDataCellHeight};
}

void FntDefaultGetInfo(uint32_t* first, const uint8_t** data, uint32_t* length, ImgSize* cell)
{
    if (first)
        *first = FntDefaultDataFirst;
    if (data)
        *data = FntDefaultData;
    if (length)
        *length = FntDefaultDataLength;
    if (cell)
        *cell = g_cell;
}
