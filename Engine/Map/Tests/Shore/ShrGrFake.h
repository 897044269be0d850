// Recording fakes of the graphics calls the shores make (ShrDraw.cpp) and
// of the map's visibility grid: live handles of a plain object, each
// object's kind counted while it lives, and the transforms, colours and
// materials recorded per model.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

namespace shrfake {

struct Material {
    bool passForm = false;        // GrMaterialCreateEx, else GrMaterialCreate
    std::u16string texture;
    uint32_t op = 0, layerFlags = 0, transform = 0;
};

struct Model {
    std::vector<HHandle> geosets, materials;
    HHandle cloneOf = nullptr;
    Vec3 transform0{1e9f, 1e9f, 1e9f};
    std::map<uint32_t, Vec3> texTransforms;
    std::map<uint32_t, uint32_t> colours;
};

inline std::map<std::u16string, uint32_t> g_sizes;   // name -> width << 16 | height; absent: unreadable
inline uint32_t g_prepareAnswer = 1;                  // GrDevicePrepareMaterial's answer
inline uint32_t g_prepared = 0;                       // its calls
inline std::map<HHandle, Material> g_materials;       // every material made
inline std::map<HHandle, std::vector<uint8_t>> g_geosets;   // vertex bytes, then index bytes
inline std::map<HHandle, Model> g_models;
inline std::map<std::string, int> g_live;             // live objects by kind
inline uint32_t g_grid[17] = {};                      // the level-4 grid, one word a row

inline void Reset()
{
    g_sizes.clear();
    g_prepareAnswer = 1;
    g_prepared = 0;
    g_materials.clear();
    g_geosets.clear();
    g_models.clear();
    for (uint32_t& w : g_grid)
        w = 0x1FFFFu;
}

} // namespace shrfake
