// CompassMap: the compass's minimap, the ground around the player under the
// dots. A small DXT1 texture (128 x 128 texels, one texel 96 world units)
// holds a window of the map around the player; it is addressed with
// wrap-around (texel (x, y) of the map lives at (x mod 128, y mod 128)), so
// when the player crosses a 32-texel border only the newly exposed strips are
// copied in, block by block, and nothing already held moves. The texture is
// drawn on a black disc whose texture transform puts the ground 4,500 units
// away at its rim, turned with the view direction.
//
// The picture comes from the map's own minimap image (the mission record's
// second file), else from the world map's detail tiles (a cache of four
// decoded tiles, the oldest load evicted), else from the fallback pattern
// (file 9153, tiled; transparent black when it cannot be loaded). Parts of
// the window outside the map show the fallback too.
//
// Invariants: the held window's corners are multiples of 32 texels and its
// sides at most the texture's; the pixels are allocated on the first tick
// and a texture is made only when the held window changes. Main context.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"
#include "Products/Kv/Windows/World/Compass.h"
#include "Products/Kv/Windows/World/CompassWindow.h"

// World units a texel, the texture's side in texels, the strip width.
constexpr float COMPASS_MAP_TEXEL_UNITS = 96.0f;
constexpr uint32_t COMPASS_MAP_SIZE = 128;
constexpr int32_t COMPASS_MAP_STRIP = 32;
// The fallback pattern's file, and the side a world-map tile must have.
constexpr uint32_t COMPASS_MAP_FALLBACK_FILE = 9153;
constexpr uint32_t COMPASS_MAP_TILE_SIDE = 512;
constexpr uint32_t COMPASS_MAP_TILE_SLOTS = 4;

// A texel rectangle [x0, x1) x [y0, y1); texel y runs from the map's top.
struct CompassTexelRect {
    int32_t x0, y0, x1, y1;
};

// The window of texels a player at p needs on a map with rectangle
// {x0, y0, x1, y1}: the 4,500-unit reach around p, widened to multiples of
// 32 texels.
CompassTexelRect CompassMapNeededWindow(const Vec2& p, const float* mapRect);

// A DXT1 image held by the minimap: blocks of its first level and its size.
struct CompassMapImage {
    uint8_t** image = nullptr;
    ImgSize size = {0, 0};
};

class CompassMap final : public ICompassLayer {
public:
    explicit CompassMap(const CompassRect& disc);
    ~CompassMap() override;
    void SetDisc(const CompassRect& disc) override;
    void Build(HFrame frame) override;
    void Tick(const Vec2& centre, const Vec2& direction, float dt) override;

    // The texture's 8-byte block holding texel (x, y) of the map.
    const uint8_t* BlockAt(int32_t x, int32_t y) const;

    HGrModel disc = nullptr;
    CompassRect rect = {0, 0, 0, 0};
    uint8_t** pixels = nullptr;                      // the texture's blocks, size x size texels
    CompassTexelRect window = {0, 0, 0, 0};          // the texels held (empty before the first fill)
    uint32_t stamp = 0;                              // window changes so far
    uint32_t texturesMade = 0;
    int32_t grid[4] = {0, 0, 0, 0};                  // the map in texels
    float mapRect[4] = {0, 0, 0, 0};
    uint32_t world = 0;
    CompassMapImage fallback;
    CompassMapImage mapImage;
    bool mapImageTried = false;
    struct Tile {
        CompassMapImage picture;                     // null image: missing or refused
        int32_t column = -1, row = -1;
        uint32_t stamp = 0;
    };
    Tile tiles[COMPASS_MAP_TILE_SLOTS];

private:
    void Fill(const CompassTexelRect& r);
    // The block of map texel (x, y): the map image's, the tile's at the
    // explored-grid rectangle (null: none) or the fallback's.
    const uint8_t* SourceBlock(int32_t x, int32_t y, const uint32_t* explored);
    const uint8_t* FallbackBlock(int32_t x, int32_t y) const;
    const Tile& TileFor(int32_t column, int32_t row);
};
