// FrImageList: image lists ("HFrameImageList"): small images of one size in
// the cells of a grid over sheet textures, in one or two layers of their own
// pixel formats at the same cell positions, shown through a material per
// sheet that combines the layers.
//
// Invariants: every sheet texture and material slot holds one reference or
// is null; a sheet's material, once made, samples the sheet textures that
// existed then, so creating a new sheet texture of that index drops it.
// Cells below nextCell have been handed out; the free stack holds no cell
// twice. Main event context's thread only.

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr uint32_t kSheetTextureFlags = 0x70;
constexpr uint32_t kLayerFlags = 0x180;
constexpr uint32_t kMaterialFlags = 0x3E0;
// Caps what SheetSide returns, not the sheets themselves: FrImageListCreateEx takes a larger side
// when the cell needs it.
constexpr uint32_t kMaxSheetSide = 512;
constexpr uint32_t kMaxLayers = 2;

// Entry n of sheets is this layer's texture of sheet n. Layers are filled independently, so one
// may have a texture at an index where the other has null or a shorter array.
struct ImageLayer {
    ImgFormat format;
    uint32_t op;
    uint32_t flags;
    TArray<HGrTexture> sheets{64};
};

class CFrameImageList : public CRefCounted {
public:
    // The arrays can hold null slots for sheets that were never written, hence HandleCloseSafe.
    // Layers at or above layerCount have no sheets, because TargetLayer keeps writes off them.
    ~CFrameImageList() override
    {
        for (uint32_t l = 0; l < layerCount; ++l) {
            for (HGrTexture texture : layers[l].sheets) HandleCloseSafe(texture);
        }
        for (HGrMaterial material : materials) HandleCloseSafe(material);
    }

    uint32_t layerCount = 1;
    ImageLayer layers[kMaxLayers];
    // Indexed by sheet number, like the sheets of a layer; null until FrImageListGetCell first
    // needs the sheet, and null again after SheetForWrite drops the material.
    TArray<HGrMaterial> materials{64};
    uint32_t cellSize[2] = {};
    uint32_t sheetSize[2] = {};
    uint32_t nextCell = 0;
    // Used as a stack: the cell freed last is handed out first.
    TArray<uint32_t> freeCells{64};
    uint32_t materialFlags = 0;
    uint32_t materialParam = 0;
};

CFrameImageList* Get(HFrameImageList list)
{
    ED_ASSERT_MSG(list != nullptr, "no image list");
    return HandleGetAs<CFrameImageList>(list, HANDLE_KEY_NONE);
}

// The side raised to a power of two, at most 512.
uint32_t SheetSide(uint32_t side)
{
    // Doubling stops at the cap, so 20 gives 32, 64 stays 64, and 600 gives 512, less than was
    // asked for.
    uint32_t p = 1;
    while (p < side && p < kMaxSheetSide) p <<= 1;
    return p;
}

// Counts whole cells only; a strip too narrow for another cell stays unused. A 100x64 sheet with
// 32x32 cells holds 3 * 2 = 6. The creation asserts (cell sides not 0, sheet not smaller than a
// cell) keep the result at 1 or more, which CellPlace needs for its division.
uint32_t CellsPerSheet(const CFrameImageList* list)
{
    return (list->sheetSize[0] / list->cellSize[0]) * (list->sheetSize[1] / list->cellSize[1]);
}

// The sheet of a cell and the cell's origin on it in pixels.
uint32_t CellPlace(const CFrameImageList* list, uint32_t cell, uint32_t* x, uint32_t* y)
{
    // Cells run left to right, then down, then on to the next sheet. With a 128x64 sheet and 32x32
    // cells there are 8 per sheet in 4 columns: cell 13 is number 5 of sheet 1, at x 32, y 32.
    const uint32_t perSheet = CellsPerSheet(list);
    const uint32_t columns = list->sheetSize[0] / list->cellSize[0];
    const uint32_t n = cell % perSheet;
    *x = n % columns * list->cellSize[0];
    *y = n / columns * list->cellSize[1];
    return cell / perSheet;
}

// Searches the whole free stack, so the cost of each check grows with the number of freed cells.
bool CellValid(const CFrameImageList* list, uint32_t cell)
{
    if (cell >= list->nextCell) return false;
    return std::find(list->freeCells.begin(), list->freeCells.end(), cell) == list->freeCells.end();
}

// The entry points that take a cell number come through here, so a cell that was freed or never
// allocated trips the assertion before any pixel or slot is touched.
CFrameImageList* GetWithCell(HFrameImageList handle, uint32_t cell)
{
    CFrameImageList* const list = Get(handle);
    ED_ASSERT_MSG(CellValid(list, cell), "image list cell not handed out");
    return list;
}

// Sets the slot to the value, growing the array with empty slots.
template <typename T>
T& Slot(TArray<T>& slots, uint32_t index)
{
    // Zero-filled slots read as null handles, meaning not made yet. The result refers into the
    // array, so use it before the same array can grow again.
    if (index >= slots.Count()) slots.GrowZero(index + 1);
    return slots[index];
}

// The sheet texture of a layer for writing, created empty when missing.
HGrTexture SheetForWrite(CFrameImageList* list, uint32_t layer, uint32_t sheet)
{
    // Held by reference so that the new texture lands in the list. If creation fails the slot
    // stays null, and the next write to the sheet tries again.
    HGrTexture& texture = Slot(list->layers[layer].sheets, sheet);
    if (texture == nullptr) {
        const ImgSize size = {list->sheetSize[0], list->sheetSize[1]};
        texture = GrTextureCreate(list->layers[layer].format, &size, 0, kSheetTextureFlags);
        // A material made while only the other layer had this sheet does not sample the new
        // texture. Closing it makes the next FrImageListGetCell build one from both layers.
        if (sheet < list->materials.Count() && list->materials[sheet] != nullptr) {
            HandleClose(list->materials[sheet]);
            list->materials[sheet] = nullptr;
        }
    }
    return texture;
}

uint32_t TargetLayer(const CFrameImageList* list, uint32_t option)
{
    // Bit 1 of the option selects the layer: 0 and 1 mean layer 0, 2 and 3 mean layer 1. Bit 0 is
    // left for the blit itself.
    const uint32_t layer = option >> 1 & 1;
    ED_ASSERT_MSG(layer < list->layerCount, "image list layer missing");
    return layer;
}

// The lookup for reading: unlike SheetForWrite it neither grows the array nor creates a texture,
// so null means nothing was stored for that sheet.
HGrTexture SheetIfAny(const CFrameImageList* list, uint32_t layer, uint32_t sheet)
{
    const TArray<HGrTexture>& sheets = list->layers[layer].sheets;
    return sheet < sheets.Count() ? sheets[sheet] : nullptr;
}

// A list of one layer and no cells (the caller sets the sheet size).
CFrameImageList* NewList(ImgFormat format, uint32_t op, uint32_t flags, const uint32_t* cellSize)
{
    auto* const list = new CFrameImageList();
    list->layers[0].format = format;
    list->layers[0].op = op;
    list->layers[0].flags = flags | kLayerFlags;
    list->cellSize[0] = cellSize[0];
    list->cellSize[1] = cellSize[1];
    return list;
}

HFrameImageList MakeHandle(CFrameImageList* list)
{
    return HandleCreate(list, u"HFrameImageList", HANDLE_KEY_NONE, nullptr, nullptr);
}

} // namespace

HFrameImageList FrImageListCreateEx(ImgFormat format, uint32_t op, uint32_t flags, const uint32_t* cellSize)
{
    ED_ASSERT_MSG(cellSize != nullptr && cellSize[0] != 0 && cellSize[1] != 0, "image list cell size");
    CFrameImageList* const list = NewList(format, op, flags, cellSize);
    // The power of two is below twice the cell side, so each sheet holds exactly one cell and the
    // cell number equals the sheet index. The maximum matters above the cap: a side of 600 gets
    // 512 from SheetSide and must go back to 600 to fit the cell.
    list->sheetSize[0] = std::max(SheetSide(cellSize[0]), cellSize[0]);
    list->sheetSize[1] = std::max(SheetSide(cellSize[1]), cellSize[1]);
    return MakeHandle(list);
}

HFrameImageList FrImageListCreate(ImgFormat format, uint32_t op, uint32_t flags, const uint32_t* cellSize,
                                  const uint32_t* sheetSize, const char16_t* name, uint32_t cellCount)
{
    ED_ASSERT_MSG(name != nullptr, "image list texture name required");
    ED_ASSERT_MSG(cellSize != nullptr && cellSize[0] != 0 && cellSize[1] != 0, "image list cell size");
    // At least one whole cell must fit, or CellsPerSheet would be 0 and CellPlace would divide by
    // it.
    ED_ASSERT_MSG(sheetSize != nullptr && sheetSize[0] >= cellSize[0] && sheetSize[1] >= cellSize[1],
                  "image list sheet smaller than a cell");
    CFrameImageList* const list = NewList(format, op, flags, cellSize);
    list->sheetSize[0] = sheetSize[0];
    list->sheetSize[1] = sheetSize[1];
    // Cells 0 to cellCount - 1 count as handed out from the start, since their images come with
    // the loaded texture; the first allocation returns cellCount.
    list->nextCell = cellCount;
    // Becomes sheet 0 of layer 0. Cells past its grid fall on later sheets, which SheetForWrite
    // creates at the first write.
    list->layers[0].sheets.Add(GrTextureLoad(name, kSheetTextureFlags));
    return MakeHandle(list);
}

void FrImageListAddLayer(HFrameImageList handle, ImgFormat format, uint32_t op, uint32_t flags)
{
    CFrameImageList* const list = Get(handle);
    ED_ASSERT_MSG(list->layerCount < kMaxLayers, "image list has two layers already");
    // Existing materials can stay: the new layer has no sheets yet, and SheetForWrite drops a
    // sheet's material when the layer gets its texture there.
    ImageLayer& layer = list->layers[list->layerCount++];
    layer.format = format;
    layer.op = op;
    layer.flags = flags | kLayerFlags;
}

void FrImageListSetMaterialParams(HFrameImageList handle, uint32_t materialFlags, uint32_t materialParam)
{
    // Read only when a material is made, so sheets that already have one keep the old values; set
    // these before the first FrImageListGetCell.
    CFrameImageList* const list = Get(handle);
    list->materialFlags = materialFlags;
    list->materialParam = materialParam;
}

void FrImageListGetCellSize(HFrameImageList handle, float* out)
{
    const CFrameImageList* const list = Get(handle);
    out[0] = static_cast<float>(list->cellSize[0]);
    out[1] = static_cast<float>(list->cellSize[1]);
}

uint32_t FrImageListAllocCell(HFrameImageList handle)
{
    CFrameImageList* const list = Get(handle);
    // Reusing freed cells first keeps the number of sheets down. Neither freeing nor allocating
    // clears pixels, so a reused cell shows its former image until it is written.
    if (!list->freeCells.Empty()) return list->freeCells.PopBack();
    return list->nextCell++;
}

void FrImageListFreeCell(HFrameImageList handle, uint32_t cell)
{
    // The check also rejects a second free of the same cell, which would put it on the stack twice
    // and hand it to two users.
    CFrameImageList* const list = GetWithCell(handle, cell);
    list->freeCells.Add(cell);
}

void FrImageListBlit(HFrameImageList handle, uint32_t cell, HGrTexture source, const uint32_t* origin,
                     uint32_t sourceLevel, uint32_t option)
{
    CFrameImageList* const list = GetWithCell(handle, cell);
    ED_ASSERT(origin != nullptr);
    // Covers exactly one cell: origin {64, 0} with 32x32 cells gives {64, 0, 96, 32}.
    const GrTexelRect rect = {origin[0], origin[1], origin[0] + list->cellSize[0], origin[1] + list->cellSize[1]};
    const uint32_t zero[2] = {0, 0};
    FrImageListBlitRect(handle, cell, zero, source, &rect, sourceLevel, option);
}

void FrImageListBlitRect(HFrameImageList handle, uint32_t cell, const uint32_t* offset, HGrTexture source,
                         const GrTexelRect* sourceRect, uint32_t sourceLevel, uint32_t option)
{
    CFrameImageList* const list = GetWithCell(handle, cell);
    ED_ASSERT(offset != nullptr && sourceRect != nullptr);
    const uint32_t layer = TargetLayer(list, option);
    uint32_t x = 0;
    uint32_t y = 0;
    const uint32_t sheet = CellPlace(list, cell, &x, &y);
    const HGrTexture target = SheetForWrite(list, layer, sheet);
    if (target == nullptr) return;
    // The offset counts from the cell's corner. Offset plus rectangle size must stay within the
    // cell, because neighbouring cells adjoin it on the sheet without a gap.
    const GrTexelPos pos = {x + offset[0], y + offset[1]};
    GrTextureBlt(target, &pos, source, sourceRect, sourceLevel, option & 1);
}

void FrImageListCopyCell(HFrameImageList handle, uint32_t cell, HFrameImageList sourceHandle, uint32_t sourceCell,
                         uint32_t option)
{
    CFrameImageList* const list = GetWithCell(handle, cell);
    CFrameImageList* const source = GetWithCell(sourceHandle, sourceCell);
    ED_ASSERT_MSG(list->cellSize[0] == source->cellSize[0] && list->cellSize[1] == source->cellSize[1],
                  "image lists of different cell sizes");
    uint32_t x = 0;
    uint32_t y = 0;
    const uint32_t sheet = CellPlace(source, sourceCell, &x, &y);
    // The source is read from its layer 0 whatever the option says; the option's layer bit applies
    // to the target. Without a source sheet the target cell keeps its pixels.
    const HGrTexture texture = SheetIfAny(source, 0, sheet);
    if (texture == nullptr) return;
    const GrTexelRect rect = {x, y, x + source->cellSize[0], y + source->cellSize[1]};
    const uint32_t zero[2] = {0, 0};
    FrImageListBlitRect(handle, cell, zero, texture, &rect, 0, option);
}

HGrMaterial FrImageListGetCell(HFrameImageList handle, uint32_t cell, float* uvSize, float* uvOrigin)
{
    CFrameImageList* const list = GetWithCell(handle, cell);
    ED_ASSERT_MSG(uvSize != nullptr && uvOrigin != nullptr, "image list cell outputs");
    uint32_t x = 0;
    uint32_t y = 0;
    const uint32_t sheet = CellPlace(list, cell, &x, &y);
    const float w = static_cast<float>(list->sheetSize[0]);
    const float h = static_cast<float>(list->sheetSize[1]);
    // Half a texel is taken off every edge so that filtered sampling does not pick up neighbouring
    // cells. For x 32, a cell 32 wide and a sheet 128 wide, u starts at 32.5/128 and spans 31/128,
    // ending at 63.5/128.
    uvOrigin[0] = (static_cast<float>(x) + 0.5f) / w;
    uvOrigin[1] = (static_cast<float>(y) + 0.5f) / h;
    uvSize[0] = static_cast<float>(list->cellSize[0] - 1) / w;
    uvSize[1] = static_cast<float>(list->cellSize[1] - 1) / h;

    HGrMaterial& material = Slot(list->materials, sheet);
    if (material == nullptr) {
        HGrTexture textures[kMaxLayers];
        uint32_t ops[kMaxLayers];
        uint32_t flags[kMaxLayers];
        uint32_t count = 0;
        for (uint32_t l = 0; l < list->layerCount; ++l) {
            const HGrTexture texture = SheetIfAny(list, l, sheet);
            // Layers without this sheet are skipped and the rest packed together, so a sheet
            // present only in layer 1 gives a material with one texture at entry 0.
            if (texture == nullptr) continue;
            textures[count] = texture;
            ops[count] = list->layers[l].op;
            flags[count] = list->layers[l].flags;
            ++count;
        }
        // The UV outputs are already set here, but the slot stays null, so a later call tries
        // again once a layer has the sheet.
        if (count == 0) return nullptr;
        material = GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr,
                                    list->materialFlags | kMaterialFlags, list->materialParam);
        if (material == nullptr) return nullptr;
    }
    // The caller gets a reference of its own to close; the list's stays in the slot for further
    // cells of the sheet.
    return HandleDuplicate(material);
}

HGrTexture FrImageListExtractCell(HFrameImageList handle, uint32_t cell, float* uvSize, float* uvOrigin)
{
    CFrameImageList* const list = GetWithCell(handle, cell);
    ED_ASSERT_MSG(uvSize != nullptr && uvOrigin != nullptr, "image list cell outputs");
    // The cell goes to the top left of a texture of its own, so the UVs relate to that size, not
    // the sheet's: a side of 20 gives a texture side of 32, origin 0.5/32 and size 19/32.
    const ImgSize size = {SheetSide(list->cellSize[0]), SheetSide(list->cellSize[1])};
    const float w = static_cast<float>(size.width);
    const float h = static_cast<float>(size.height);
    uvOrigin[0] = 0.5f / w;
    uvOrigin[1] = 0.5f / h;
    uvSize[0] = static_cast<float>(list->cellSize[0] - 1) / w;
    uvSize[1] = static_cast<float>(list->cellSize[1] - 1) / h;

    const HGrTexture result = GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, kSheetTextureFlags);
    if (result == nullptr) return nullptr;
    const HGrTexture scratch = GrTextureCreate(IMG_FORMAT_ARGB_8888, &size, 0, kSheetTextureFlags);
    if (scratch == nullptr) return result;
    uint32_t x = 0;
    uint32_t y = 0;
    const uint32_t sheet = CellPlace(list, cell, &x, &y);
    const GrTexelRect rect = {x, y, x + list->cellSize[0], y + list->cellSize[1]};
    const GrTexelPos origin = {0, 0};
    for (uint32_t l = 0; l < list->layerCount; ++l) {
        const HGrTexture sheetTexture = SheetIfAny(list, l, sheet);
        if (sheetTexture == nullptr) continue;
        // Scratch takes one layer at a time in the result's format and is then combined into the
        // result, with mode 0 for layer 0 and mode 1 for the layer above it.
        GrTextureBlt(scratch, &origin, sheetTexture, &rect, 0, 0);
        GrTextureCopy(result, &origin, scratch, l == 0 ? 0 : 1);
    }
    HandleClose(scratch);
    // The list keeps no reference to the result; it belongs to the caller, and later writes to the
    // cell do not reach it.
    return result;
}
