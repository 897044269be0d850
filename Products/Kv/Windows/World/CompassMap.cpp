// CompassMap: see the header.
#include "Products/Kv/Windows/World/CompassMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapPath.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Windows/World/GmMapTile.h"

namespace {

constexpr uint32_t kBlockBytes = 8;
constexpr int32_t kBlock = 4;
constexpr int32_t kBlocksPerSide = int32_t(COMPASS_MAP_SIZE) / kBlock;
// The disc: 16 segments of the rim's radius, texture coordinates on the unit
// circle (any mode but 1), opaque black, drawn in model layer 6 on content
// layer 4 (under the dots, which the compass adds after it).
constexpr uint32_t kDiscSegments = 16;
constexpr uint32_t kUnitCircleCoords = 0;
constexpr uint32_t kDiscColour = 0xFF000000u;
constexpr uint32_t kRenderLayer = 6;
constexpr uint32_t kDiscContent = 4;
// The window's texture and the disc's material over it: replace (op 0) with
// the texture transform, no clamping (the window wraps).
constexpr uint32_t kTextureFlags = 16;
constexpr uint32_t kOp = 0;
constexpr uint32_t kLayerFlags = 3584;
constexpr uint32_t kMaterialFlags = 992, kSort = 0;
// A fallback that cannot be loaded: one block whose colours are equal (the
// three-colour mode), every index 3: transparent black.
constexpr uint32_t kClearBlock[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
constexpr int32_t kTileBlocks = int32_t(COMPASS_MAP_TILE_SIDE) / kBlock;

std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

int32_t FloorTo(int32_t v, int32_t step) { return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step; }
int32_t CeilTo(int32_t v, int32_t step) { return -FloorTo(-v, step); }

// Loads an image file as one level of DXT1, converting any other format
// (logged for the map's pictures, not for the fallback); false when it does
// not load or decode.
bool LoadDxt1(const char16_t* name, CompassMapImage* out, bool logConversion)
{
    uint8_t** image = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    ImgSize size = {0, 0};
    uint32_t levels = 0;
    if (GrImageLoadFile(name, &image, nullptr, &format, &size, &levels) == 0 || image == nullptr) return false;
    if (size.width == 0 || size.height == 0) {
        GrImageFree(image);
        return false;
    }
    if (format != IMG_FORMAT_DXT1) {
        if (logConversion) LogMsg(LOG_LEVEL_WARNING, "Converting world minimap texture to DXT1.");
        uint8_t** const converted = GrImageAlloc(IMG_FORMAT_DXT1, &size, 1, nullptr);
        GrImageBlt(converted, nullptr, IMG_FORMAT_DXT1, image, nullptr, format, &size, 1, 0);
        GrImageFree(image);
        image = converted;
    }
    out->image = image;
    out->size = size;
    return true;
}

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The block of an image at block (bx, by), both taken modulo the image's
// blocks (the image repeats).
const uint8_t* WrappedBlock(const CompassMapImage& image, int32_t bx, int32_t by)
{
    const int32_t w = int32_t((image.size.width + 3) / 4), h = int32_t((image.size.height + 3) / 4);
    const int32_t x = ((bx % w) + w) % w, y = ((by % h) + h) % h;
    return image.image[0] + (size_t(y) * size_t(w) + size_t(x)) * kBlockBytes;
}

// The texture's block holding texel (x, y) of the map (texels wrap at the
// texture's side).
uint8_t* WindowBlock(uint8_t** pixels, int32_t x, int32_t y)
{
    const int32_t m = int32_t(COMPASS_MAP_SIZE) - 1;
    return pixels[0] + (size_t((y & m) / kBlock) * kBlocksPerSide + size_t((x & m) / kBlock)) * kBlockBytes;
}

void FreeImage(CompassMapImage* image)
{
    GrImageFree(image->image);
    *image = CompassMapImage{};
}

} // namespace

CompassTexelRect CompassMapNeededWindow(const Vec2& p, const float* r)
{
    // The player's position comes from the server: one far beyond any map
    // (or not a number) is held to a finite distance, where the window
    // holds only the fallback's texels.
    constexpr float kFar = 1.0e8f;
    const float x = std::fmin(std::fmax(p.x - r[0], -kFar), kFar);
    const float y = std::fmin(std::fmax(r[3] - p.y, -kFar), kFar);
    const int32_t x0 = int32_t(std::floor((x - COMPASS_RANGE) / COMPASS_MAP_TEXEL_UNITS));
    const int32_t x1 = int32_t(std::ceil((x + COMPASS_RANGE) / COMPASS_MAP_TEXEL_UNITS));
    const int32_t y0 = int32_t(std::floor((y - COMPASS_RANGE) / COMPASS_MAP_TEXEL_UNITS));
    const int32_t y1 = int32_t(std::ceil((y + COMPASS_RANGE) / COMPASS_MAP_TEXEL_UNITS));
    return {FloorTo(x0, COMPASS_MAP_STRIP), FloorTo(y0, COMPASS_MAP_STRIP), CeilTo(x1, COMPASS_MAP_STRIP),
            CeilTo(y1, COMPASS_MAP_STRIP)};
}

CompassMap::CompassMap(const CompassRect& d) : rect(d)
{
    const uint32_t map = MsCliGetMapId();
    // The world of the map's mission record; no world (7, which has no
    // tiles) without one.
    world = map < CONST_MISSION_COUNT ? ConstGetMission(map)->value1 : 7;
    if (!LoadDxt1(IdName(COMPASS_MAP_FALLBACK_FILE).c_str(), &fallback, false) || !PowerOfTwo(fallback.size.width) ||
        !PowerOfTwo(fallback.size.height)) {
        FreeImage(&fallback);
        // One block (a 4 x 4 image: the same block as a 1 x 1 one).
        const ImgSize block = {4, 4};
        fallback.image = GrImageAlloc(IMG_FORMAT_DXT1, &block, 1, nullptr);
        std::memcpy(fallback.image[0], kClearBlock, kBlockBytes);
        fallback.size = block;
    }
    const float centre[3] = {0, 0, 0};
    HGrMaterial black = GrBuildSolidMaterialEx(&kDiscColour, kMaterialFlags, kTextureFlags);
    disc = GrBuildDiscModel(centre, kDiscSegments, COMPASS_RIM, kUnitCircleCoords, black);
    HandleCloseSafe(black);
    if (disc != nullptr) GrModelSetLayer(disc, kRenderLayer);
    SetDisc(d);
}

CompassMap::~CompassMap()
{
    GrImageFree(pixels);
    FreeImage(&fallback);
    FreeImage(&mapImage);
    for (Tile& t : tiles) FreeImage(&t.picture);
    HandleCloseSafe(disc);
}

void CompassMap::SetDisc(const CompassRect& d)
{
    rect = d;
    if (disc == nullptr) return;
    const float s = std::min(d.x1 - d.x0, d.y1 - d.y0);
    GrTransPush(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, Vec4{s, 0, 0, 0.5f * (d.x0 + d.x1)}, Vec4{0, s, 0, 0.5f * (d.y0 + d.y1)},
                    Vec4{0, 0, s, 0});
    GrModelSetTransform(disc, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

void CompassMap::Build(HFrame f)
{
    if (disc != nullptr) FrAddModels(f, 1, &disc, kDiscContent);
}

const uint8_t* CompassMap::BlockAt(int32_t x, int32_t y) const
{
    return pixels != nullptr ? WindowBlock(pixels, x, y) : nullptr;
}

const uint8_t* CompassMap::FallbackBlock(int32_t x, int32_t y) const
{
    return WrappedBlock(fallback, FloorTo(x, kBlock) / kBlock, FloorTo(y, kBlock) / kBlock);
}

const CompassMap::Tile& CompassMap::TileFor(int32_t column, int32_t row)
{
    Tile* oldest = &tiles[0];
    for (Tile& t : tiles) {
        if (t.column == column && t.row == row) return t;
        if (t.stamp < oldest->stamp) oldest = &t;
    }
    FreeImage(&oldest->picture);
    oldest->column = column;
    oldest->row = row;
    oldest->stamp = stamp;
    const char16_t* const name = MapTileName(world, uint32_t(column), uint32_t(row));
    if (name != nullptr && LoadDxt1(name, &oldest->picture, true) &&
        (oldest->picture.size.width != COMPASS_MAP_TILE_SIDE || oldest->picture.size.height != COMPASS_MAP_TILE_SIDE)) {
        // Archive data of the wrong size: the fallback shows there.
        LogMsg(LOG_LEVEL_ERROR, "CompassMap: world map tile %d, %d of world %u is %u x %u, not 512 x 512", column, row,
               world, oldest->picture.size.width, oldest->picture.size.height);
        FreeImage(&oldest->picture);
    }
    return *oldest;
}

const uint8_t* CompassMap::SourceBlock(int32_t x, int32_t y, const uint32_t* explored)
{
    if (x < grid[0] || y < grid[1] || x >= grid[2] || y >= grid[3]) return FallbackBlock(x, y);
    if (mapImage.image != nullptr) return WrappedBlock(mapImage, x / kBlock, y / kBlock);
    if (explored == nullptr) return FallbackBlock(x, y);
    // The world map's texels: the map's texels moved to its explored-grid
    // rectangle's corner, in tiles of 512.
    const int64_t wx = int64_t(x) + explored[0], wy = int64_t(y) + explored[1];
    const int32_t column = int32_t(wx / COMPASS_MAP_TILE_SIDE), row = int32_t(wy / COMPASS_MAP_TILE_SIDE);
    const Tile& tile = TileFor(column, row);
    if (tile.picture.image == nullptr) return FallbackBlock(x, y);
    const int32_t bx = int32_t(wx % COMPASS_MAP_TILE_SIDE) / kBlock, by = int32_t(wy % COMPASS_MAP_TILE_SIDE) / kBlock;
    return tile.picture.image[0] + (size_t(by) * kTileBlocks + size_t(bx)) * kBlockBytes;
}

void CompassMap::Fill(const CompassTexelRect& r)
{
    // The source is chosen once a fill from the current map's mission
    // record: its image (loaded on first need), else its explored-grid
    // rectangle's tiles, else (no record, an empty rectangle, an image that
    // does not load) the fallback.
    const uint32_t map = MsCliGetMapId();
    const ConstMissionRecord* const mission = map < CONST_MISSION_COUNT ? ConstGetMission(map) : nullptr;
    const uint32_t* explored = nullptr;
    if (mission != nullptr && mission->fileId2 != 0) {
        if (!mapImageTried) {
            mapImageTried = true;
            LoadDxt1(IdName(mission->fileId2).c_str(), &mapImage, true);
        }
    } else if (mission != nullptr) {
        const uint32_t* const rect = MsCliGetInstanceType() != 0 ? mission->rect2 : mission->rect1;
        if (rect[0] != rect[2]) explored = rect;
    }
    for (int32_t y = r.y0; y < r.y1; y += kBlock)
        for (int32_t x = r.x0; x < r.x1; x += kBlock)
            std::memcpy(WindowBlock(pixels, x, y), SourceBlock(x, y, explored), kBlockBytes);
}

void CompassMap::Tick(const Vec2& p, const Vec2& d, float)
{
    if (pixels == nullptr) {
        const ImgSize size = {COMPASS_MAP_SIZE, COMPASS_MAP_SIZE};
        pixels = GrImageAlloc(IMG_FORMAT_DXT1, &size, 1, nullptr);
        std::memset(pixels[0], 0, size_t(kBlocksPerSide) * kBlocksPerSide * kBlockBytes);
        if (!MapGetRect(mapRect)) std::fill(std::begin(mapRect), std::end(mapRect), 0.0f);
        grid[2] = int32_t(std::lround((mapRect[2] - mapRect[0]) / COMPASS_MAP_TEXEL_UNITS));
        grid[3] = int32_t(std::lround((mapRect[3] - mapRect[1]) / COMPASS_MAP_TEXEL_UNITS));
        window = {0, 0, 0, 0};
    }
    const CompassTexelRect need = CompassMapNeededWindow(p, mapRect);
    const CompassTexelRect& held = window;
    const bool inside = held.x0 < held.x1 && need.x0 >= held.x0 && need.y0 >= held.y0 && need.x1 <= held.x1 &&
                        need.y1 <= held.y1;
    if (!inside) {
        ++stamp;
        const CompassTexelRect overlap = {std::max(need.x0, held.x0), std::max(need.y0, held.y0),
                                          std::min(need.x1, held.x1), std::min(need.y1, held.y1)};
        if (overlap.x0 >= overlap.x1 || overlap.y0 >= overlap.y1) {
            Fill(need);
        } else {
            // The rows above and below the overlap across the new width, then
            // the columns beside it over its height.
            if (need.y0 < overlap.y0) Fill({need.x0, need.y0, need.x1, overlap.y0});
            if (overlap.y1 < need.y1) Fill({need.x0, overlap.y1, need.x1, need.y1});
            if (need.x0 < overlap.x0) Fill({need.x0, overlap.y0, overlap.x0, overlap.y1});
            if (overlap.x1 < need.x1) Fill({overlap.x1, overlap.y0, need.x1, overlap.y1});
        }
        window = need;
        const ImgSize size = {COMPASS_MAP_SIZE, COMPASS_MAP_SIZE};
        HGrTexture texture = GrTextureCreateFromImage(pixels, IMG_FORMAT_DXT1, &size, 1, kTextureFlags);
        ++texturesMade;
        HGrMaterial material =
            texture != nullptr ? GrMaterialCreate(1, &texture, &kOp, &kLayerFlags, nullptr, nullptr, kMaterialFlags, kSort)
                               : nullptr;
        if (material != nullptr && disc != nullptr) GrModelSetMaterial(disc, 0, material);
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
    }
    if (disc == nullptr) return;
    // The disc's unit-circle coordinates scaled to the reach and turned with
    // the view, around the player's place in the texture.
    const float span = float(COMPASS_MAP_SIZE) * COMPASS_MAP_TEXEL_UNITS;
    const float tx = (p.x - mapRect[0]) / span, ty = (mapRect[3] - p.y) / span;
    const float k = COMPASS_RANGE / span;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransLoadAxes(GR_STACK_TEXTURE, Vec4{d.y, d.x, 0, tx}, Vec4{d.x, -d.y, 0, ty}, Vec4{0, 0, 1, 0});
    GrTransScale(GR_STACK_TEXTURE, k, k, k);
    GrModelSetTexTransform(disc, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}
