// Palette lookup tables. The nearest-colour search is bounded by a grid of
// 15 x 15 x 15 overlapping cells over 8-bit RGB: each opaque palette entry is
// listed in every cell that covers its colour (cell c of a channel covers the
// values 16c..16c + 31), an empty cell gets the one entry nearest to its
// centre, and each of the 65536 RGB 565 colours is matched only against the
// list of the cell whose centre is nearest to it.

#include "Engine/Img/ImgPal.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgPrec.h"

namespace {

constexpr uint32_t kCellsPerChannel = 15;
constexpr uint32_t kCells = kCellsPerChannel * kCellsPerChannel * kCellsPerChannel;
// Every entry in up to 8 cells, plus one item per cell for the empty ones.
constexpr uint32_t kItems = 256 * 8 + kCells;
constexpr int16_t kNone = -1;
constexpr uint32_t kOpaqueAlpha = 128;

struct Item {
    uint8_t entry;
    int16_t next;
};

// The build-time grid: one list per cell, items added at the front.
struct Grid {
    int16_t head[kCells];
    Item items[kItems];
    uint32_t used;
};

struct Rgb {
    uint32_t r, g, b;
};

uint32_t AlphaOf(uint32_t word)
{
    return word >> 24;
}

Rgb ColourOf(uint32_t word)
{
    return {(word >> 16) & 255, (word >> 8) & 255, word & 255};
}

uint32_t Distance(const Rgb& a, const Rgb& b)
{
    const int32_t dr = static_cast<int32_t>(a.r) - static_cast<int32_t>(b.r);
    const int32_t dg = static_cast<int32_t>(a.g) - static_cast<int32_t>(b.g);
    const int32_t db = static_cast<int32_t>(a.b) - static_cast<int32_t>(b.b);
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

uint32_t CellIndex(uint32_t r, uint32_t g, uint32_t b)
{
    return r * kCellsPerChannel * kCellsPerChannel + g * kCellsPerChannel + b;
}

void AddToCell(Grid* grid, uint32_t cell, uint32_t entry)
{
    ED_ASSERT(grid->used < kItems);
    Item& item = grid->items[grid->used];
    item.entry = static_cast<uint8_t>(entry);
    item.next = grid->head[cell];
    grid->head[cell] = static_cast<int16_t>(grid->used);
    ++grid->used;
}

// The cells of one channel that cover the value v: one for v < 16 and for
// v >= 240, two otherwise.
uint32_t FirstCoveringCell(uint32_t v)
{
    return v / 16 - (v > 15 ? 1 : 0);
}
uint32_t LastCoveringCell(uint32_t v)
{
    return v / 16 - (v >= 240 ? 1 : 0);
}

// The cell whose centre is nearest to the value v (0-23 give 0, each next 16
// values the next cell, 232-255 give 14).
uint32_t LookupCell(uint32_t v)
{
    return (v + 8) / 16 - (v > 7 ? 1 : 0) - (v > 247 ? 1 : 0);
}

// Lists every opaque entry in each cell covering its colour. Returns whether
// there was any.
bool RegisterOpaqueEntries(Grid* grid, const uint32_t* palette)
{
    bool any = false;
    for (uint32_t i = 0; i < 256; ++i) {
        if (AlphaOf(palette[i]) < kOpaqueAlpha)
            continue;
        any = true;
        const Rgb c = ColourOf(palette[i]);
        for (uint32_t r = FirstCoveringCell(c.r); r <= LastCoveringCell(c.r); ++r) {
            for (uint32_t g = FirstCoveringCell(c.g); g <= LastCoveringCell(c.g); ++g) {
                for (uint32_t b = FirstCoveringCell(c.b); b <= LastCoveringCell(c.b); ++b)
                    AddToCell(grid, CellIndex(r, g, b), i);
            }
        }
    }
    return any;
}

// Gives every empty cell the opaque entry nearest to its centre (the later
// entry on equal distance).
void FillEmptyCells(Grid* grid, const uint32_t* palette)
{
    for (uint32_t cell = kCells; cell-- > 0;) {
        if (grid->head[cell] != kNone)
            continue;
        const Rgb centre = {16 * (cell / 225) + 16, 16 * ((cell % 225) / 15) + 16, 16 * (cell % 15) + 16};
        uint32_t best = 0;
        uint32_t bestDistance = UINT32_MAX;
        for (uint32_t i = 0; i < 256; ++i) {
            if (AlphaOf(palette[i]) < kOpaqueAlpha)
                continue;
            const uint32_t d = Distance(centre, ColourOf(palette[i]));
            if (d <= bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        AddToCell(grid, cell, best);
    }
}

// The nearest entry of a cell's list (the later item on equal distance).
uint8_t NearestInCell(const Grid& grid, uint32_t cell, const Rgb& colour, const uint32_t* palette)
{
    uint8_t best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (int16_t at = grid.head[cell]; at != kNone; at = grid.items[at].next) {
        const uint8_t entry = grid.items[at].entry;
        const uint32_t d = Distance(colour, ColourOf(palette[entry]));
        if (d <= bestDistance) {
            bestDistance = d;
            best = entry;
        }
    }
    return best;
}

// Index of the entry with the smallest alpha (the lowest index on ties).
uint8_t MostTransparentEntry(const uint32_t* palette)
{
    uint32_t best = 0;
    for (uint32_t i = 1; i < 256; ++i) {
        if (AlphaOf(palette[i]) < AlphaOf(palette[best]))
            best = i;
    }
    return static_cast<uint8_t>(best);
}

}  // namespace

ImgPalTable* ImgPalBuild(const uint32_t* palette)
{
    ED_ASSERT(palette);
    ImgPalTable* const table = static_cast<ImgPalTable*>(MEM_ALLOC(sizeof(ImgPalTable), 0));
    const uint8_t transparent = MostTransparentEntry(palette);
    table->index[IMG_PAL_TRANSPARENT] = transparent;

    Grid* const grid = static_cast<Grid*>(MEM_ALLOC(sizeof(Grid), 0));
    for (uint32_t cell = 0; cell < kCells; ++cell)
        grid->head[cell] = kNone;
    grid->used = 0;

    if (!RegisterOpaqueEntries(grid, palette)) {
        // No entry is opaque enough to stand for a colour: every colour maps
        // to the transparent entry, so the table still holds valid indices.
        MemFill(table->index, transparent, IMG_PAL_TRANSPARENT);
        MemFree(grid);
        return table;
    }
    FillEmptyCells(grid, palette);

    for (uint32_t k = 0; k < IMG_PAL_TRANSPARENT; ++k) {
        const Rgb colour = {ImgPrec5To8[k >> 11], ImgPrec6To8[(k >> 5) & 63], ImgPrec5To8[k & 31]};
        const uint32_t cell = CellIndex(LookupCell(colour.r), LookupCell(colour.g), LookupCell(colour.b));
        table->index[k] = NearestInCell(*grid, cell, colour, palette);
    }
    MemFree(grid);
    return table;
}

void ImgPalFree(ImgPalTable* table)
{
    ED_ASSERT(table);
    MemFree(table);
}

bool ImgPalHasAlpha(const uint32_t* palette)
{
    ED_ASSERT(palette);
    for (uint32_t i = 0; i < 256; ++i) {
        if (AlphaOf(palette[i]) != 255)
            return true;
    }
    return false;
}
