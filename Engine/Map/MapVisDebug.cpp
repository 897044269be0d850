// MapVisDebug: the visibility grids' debug display: a picture of the
// window's cells laid flat over the map, and wire-frame boxes of the cells
// around the camera coloured by what the last cast saw. Built by the view
// passes while detail setting 0 is 1, released at map unload.
//
// The graphics engine binds weakly, as for the environment (EnvGr.h): a
// program without it computes the picture and the boxes but makes no
// models.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Map/EnvGr.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapVis.h"

// Turns the state of the last ray cast, read through MapVisGetView, MapVisGetBounds and
// MapVisGetCast, into a 16-bit picture and a list of coloured boxes, and those into two graphics
// models. MapVisDebugDisplay runs the whole path and leaves the handles in g_models, from where
// MapVisDebugModels hands them out until the next display or MapVisRelease closes them. The
// picture and box functions call nothing of the graphics engine, so their results do not depend on
// it.
#define VIS_WEAK(f) extern decltype(f) f __attribute__((weak))
VIS_WEAK(GrBuildQuadModel);
#undef VIS_WEAK

namespace {

constexpr uint32_t kPicture = 256;
// (272 - 256) / 2 = 8, so the picture covers rows and columns 8 to 263 of the window.
constexpr uint32_t kFirst = (MAP_VIS_SIDE - kPicture) / 2;   // the picture's first row and column
constexpr int32_t kReach = 16;
constexpr uint16_t kBackground = 0x5555;

// Owned here: 0 is the picture, 1 the boxes, null where none was made.
HHandle g_models[2] = {nullptr, nullptr};

// Rows are 9 words apart, so column 40 of row 2 is bit 8 of word 19. Row and column must be below
// MAP_VIS_SIDE, as nothing checks them here.
bool Seen(const uint32_t* cast, uint32_t row, uint32_t column)
{
    return cast[row * MAP_VIS_ROW_WORDS + column / 32] >> (column % 32) & 1u;
}

void Release()
{
    for (HHandle& m : g_models)
        if (m) {
            HandleClose(m);
            m = nullptr;
        }
}

HHandle PictureModel(const std::vector<uint16_t>& texels, float x0, float y1)
{
    // A weak function that is not linked in has a null address, so each one is tested before the
    // first call.
    if (!GrBuildQuadModel || !GrTextureCreateFromImage || !GrMaterialCreate)
        return nullptr;
    std::vector<uint16_t> copy = texels;
    uint8_t* level = reinterpret_cast<uint8_t*>(copy.data());
    const ImgSize size = {kPicture, kPicture};
    HHandle texture = GrTextureCreateFromImage(&level, IMG_FORMAT_RGB_565, &size, 1, 0);
    if (!texture)
        return nullptr;
    const uint32_t op = 0, flags = 0;
    HHandle material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GR_MAT_TWO_SIDED, 0);
    // Closed before the material is tested, so the failing path leaks no texture; from here on the
    // material has to hold the texture itself.
    HandleClose(texture);
    if (!material)
        return nullptr;
    // The side is 256 x 192 = 49152 units. The corner moves 8 x 192 = 1536 units inwards: right
    // from min x, but down from max y, because rows count from there.
    const float side = float(kPicture) * MAP_VIS_CELL, left = x0 + float(kFirst) * MAP_VIS_CELL,
                top = y1 - float(kFirst) * MAP_VIS_CELL;
    const float rect[4] = {left, top - side, left + side, top};
    HHandle model = GrBuildQuadModel(rect, 1, 0.0f, material);
    HandleClose(material);
    return model;
}

HHandle BoxesModel(const std::vector<MapVisDebugBox>& boxes)
{
    if (boxes.empty() || !GrGeosetCreate || !GrModelCreate || !GrMaterialCreate || !GrBuildSolidTexture ||
        !GrModelSetTransform || !GrTransIdentity || !GrTransPush || !GrTransPop)
        return nullptr;
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    // Two triangles for each of the six sides. Corners 0-3 lie at the first z of the loop below
    // and 4-7 at the second, both in the same order round the box.
    static const uint16_t kFaces[36] = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                                        1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    for (const MapVisDebugBox& b : boxes) {
        // Indices are 16 bits wide. A reach of 16 gives at most 33 x 33 = 1089 boxes, or 8712
        // vertices, which fits; a reach above 44 could pass 65536.
        const uint16_t base = uint16_t(vertices.size());
        for (const float z : {b.low[2], b.high[2]}) {
            vertices.push_back({b.low[0], b.low[1], z, b.colour});
            vertices.push_back({b.high[0], b.low[1], z, b.colour});
            vertices.push_back({b.high[0], b.high[1], z, b.colour});
            vertices.push_back({b.low[0], b.high[1], z, b.colour});
        }
        for (const uint16_t i : kFaces)
            indices.push_back(uint16_t(base + i));
    }
    HHandle geoset = GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION | GR_FVF_DIFFUSE, vertices.data(),
                                    uint32_t(indices.size()), indices.data(), 0);
    const uint32_t white = 0xFFFFFFFFu;
    HHandle texture = GrBuildSolidTexture(&white);
    // The vertex colours over white, drawn as wire frames.
    const uint32_t op = 0, flags = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR | GR_LAYER_NEW_PASS;
    HHandle material = texture ? GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GR_MAT_TWO_SIDED, 0)
                               : nullptr;
    HHandle model = geoset && material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    if (model) {
        // The vertices are already in map units, so the transform is set under a pushed identity,
        // and the pop puts the stack back.
        GrTransPush(GR_STACK_MODEL);
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_MODEL, 1);
    }
    // Runs on success and failure alike, so whichever of the three were made are closed here.
    for (HHandle h : {geoset, texture, material})
        if (h)
            HandleClose(h);
    return model;
}

} // namespace

bool MapVisDebugImage(uint16_t* texels)
{
    float x0, y1, plane;
    uint32_t column, row;
    if (!MapVisGetView(&x0, &y1, &column, &row, &plane))
        return false;
    const uint32_t* cast = MapVisGetCast(0);
    for (uint32_t v = 0; v < kPicture; ++v)
        for (uint32_t u = 0; u < kPicture; ++u) {
            const uint32_t r = v + kFirst, c = u + kFirst;
            float high, low;
            MapVisGetBounds(r, c, &high, &low);
            uint16_t& t = texels[v * kPicture + u];
            // An exact comparison works because the marker is a stored constant, not a computed
            // height.
            if (high == MAP_VIS_OUTSIDE) {
                t = kBackground;
                continue;
            }
            // Ground at z 0 is mid grey; 40 units higher is one step brighter.
            const int32_t grey = std::clamp(int32_t(32.0f - low / 40.0f), 0, 63);
            const bool under = low > plane;
            const uint32_t red = Seen(cast, r, c) ? 0u : 31u;
            const uint32_t green = uint32_t(grey);
            const uint32_t blue = under ? 31u : 0u;
            // Unseen ground at z 0 above the plane packs to 31 << 11 | 32 << 5 = 0xFC00.
            t = uint16_t(red << 11 | green << 5 | blue);
        }
    return true;
}

bool MapVisDebugBoxes(std::vector<MapVisDebugBox>* boxes)
{
    // Cleared before the view is asked for, so a false return leaves an empty list.
    boxes->clear();
    float x0, y1, plane;
    uint32_t column, row;
    if (!MapVisGetView(&x0, &y1, &column, &row, &plane))
        return false;
    const uint32_t* cast = MapVisGetCast(0);
    for (int32_t dr = -kReach; dr <= kReach; ++dr)
        for (int32_t dc = -kReach; dc <= kReach; ++dc) {
            // Signed, so that a cell before the window's edge shows as negative instead of
            // wrapping to a huge index.
            const int32_t r = int32_t(row) + dr, c = int32_t(column) + dc;
            if (r < 0 || c < 0 || r >= int32_t(MAP_VIS_SIDE) || c >= int32_t(MAP_VIS_SIDE))
                continue;
            float high, low;
            MapVisGetBounds(uint32_t(r), uint32_t(c), &high, &low);
            if (high == MAP_VIS_OUTSIDE || !std::isfinite(high) || !std::isfinite(low))
                continue;
            MapVisDebugBox b;
            b.low[0] = x0 + float(c) * MAP_VIS_CELL;
            b.high[0] = b.low[0] + MAP_VIS_CELL;
            b.high[1] = y1 - float(r) * MAP_VIS_CELL;
            b.low[1] = b.high[1] - MAP_VIS_CELL;
            // The high bound is the smaller z, so it belongs to the low corner.
            b.low[2] = high;
            b.high[2] = low;
            // The camera's cell is tested first and stays red whether or not the cast saw it.
            b.colour = dr == 0 && dc == 0 ? 0xFFFF0000u
                       : Seen(cast, uint32_t(r), uint32_t(c)) ? 0xFF00FF00u
                                                               : 0xFF0000FFu;
            boxes->push_back(b);
        }
    return true;
}

void MapVisDebugDisplay()
{
    // Released before anything can return early, so a failed rebuild leaves no models rather than
    // outdated ones.
    Release();
    std::vector<uint16_t> texels(kPicture * kPicture);
    std::vector<MapVisDebugBox> boxes;
    float x0, y1, plane;
    uint32_t column, row;
    if (!MapVisGetView(&x0, &y1, &column, &row, &plane) || !MapVisDebugImage(texels.data()) ||
        !MapVisDebugBoxes(&boxes) || !EnvHasModels())
        return;
    g_models[0] = PictureModel(texels, x0, y1);
    g_models[1] = BoxesModel(boxes);
}

void MapVisDebugModels(uint32_t which, TArray<HHandle>* list)
{
    // The handle is added without being duplicated, so the list's entry is good only until the
    // next rebuild or release.
    if (which < 2 && g_models[which])
        list->Add(g_models[which]);
}

void MapVisRelease()
{
    Release();
}
