// MdlDebug: the development views of a model instance (see MdlDebug.h).
//
// The material modes rebuild the instance's main material set with a
// special key word: -1 the mip-level display, -2 the flat display whose
// parts are coloured by the model's part-count grade (the colours stay
// fixed: instance flag 0x1000). The display modes build a second graphics
// model, drawn with the model and given its transforms by the update.
//
// Main thread only; nothing is locked.
#include "Engine/Model/MdlDebug.h"

#include <cmath>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLink.h"
#include "Engine/Model/MdlTex.h"

namespace {

constexpr uint32_t kDebugTransforms = 0x400;
constexpr uint32_t kDebugTag = 0xD0000000;
constexpr uint32_t kCylinderSides = 30;

struct ColouredVertex {
    float p[3];
    uint32_t colour;
};

// A closed cylinder of sides sides around (0, 0) from z0 to z1 in one
// colour: the wall and the two caps.
HGrGeoset Cylinder(float radius, float z0, float z1, uint32_t colour) {
    std::vector<ColouredVertex> v;
    std::vector<uint16_t> idx;
    for (uint32_t i = 0; i < kCylinderSides; ++i) {
        const float a = float(2 * M_PI * i / kCylinderSides);
        const float x = radius * std::cos(a), y = radius * std::sin(a);
        v.push_back({{x, y, z0}, colour});
        v.push_back({{x, y, z1}, colour});
    }
    const uint16_t c0 = uint16_t(v.size());
    v.push_back({{0, 0, z0}, colour});
    v.push_back({{0, 0, z1}, colour});
    for (uint32_t i = 0; i < kCylinderSides; ++i) {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * ((i + 1) % kCylinderSides));
        idx.insert(idx.end(), {a, b, uint16_t(a + 1), b, uint16_t(b + 1), uint16_t(a + 1)});
        idx.insert(idx.end(), {c0, b, a, uint16_t(c0 + 1), uint16_t(a + 1), uint16_t(b + 1)});
    }
    return GrGeosetCreate(uint32_t(v.size()), GR_FVF_POSITION | GR_FVF_DIFFUSE, v.data(), uint32_t(idx.size()),
                          idx.data(), 0);
}

// The material of the coloured debug shapes: a white texture modulated by
// the vertex colour and alpha, laid over the frame by that alpha (op 7).
HGrMaterial VertexColourMaterial() {
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrBuildSolidTexture(&white);
    if (!texture)
        return nullptr;
    const uint32_t op = 7;
    const uint32_t flags = GR_LAYER_MODULATE | GR_LAYER_VERTEX_COLOUR | GR_LAYER_VERTEX_ALPHA;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
    HandleClose(texture);
    return material;
}

// A one-part debug model of a geoset drawn in its vertex colours.
HGrModel OnePart(HGrGeoset geoset) {
    if (!geoset)
        return nullptr;
    HGrMaterial material = VertexColourMaterial();
    HGrModel model = material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(material);
    HandleClose(geoset);
    return model;
}

HGrModel BuildCylinder(const ModelCylinder& c, uint32_t colour) {
    return OnePart(Cylinder(c.radius, -c.top, -c.bottom, colour));
}

HGrModel Build(CModelInstance* m, uint32_t mode) {
    const ModelSkeleton& k = m->skeleton->skeleton;
    switch (mode) {
        case 7:
            return BuildCylinder(k.cylinders[0], 0x80808080);
        case 8:
            return BuildCylinder(k.cylinders[1], 0x80808080);
        case 9:
            if (m->geometry->geometry.lightCount == 0)
                return nullptr;
            return OnePart(Cylinder(100, -5000, 5000, 0xA8FFFF00));
        default:
            LogMsg(2, "Model: debug display %u is not available", mode);
            return nullptr;
    }
}

}  // namespace

uint32_t MdlPartCountGrade(uint32_t n) {
    uint32_t r, g, b;
    if (n <= 5) {
        r = 255 - 51 * n, g = 255, b = 255 - 51 * n;
    } else if (n <= 10) {
        r = 51 * (n - 5), g = 255, b = 0;
    } else if (n <= 14) {
        r = 255, g = 255 - 51 * (n - 10), b = 0;
    } else {
        r = 255, g = 0, b = 0;
    }
    return 0xFF000000 | (r << 16) | (g << 8) | b;
}

uint32_t MdlDebugSetMaterialMode(CModelInstance* m, uint32_t mode) {
    ED_ASSERT(m != nullptr);
    if (mode > 2)
        return 0;
    if (mode == 2)
        m->flags &= ~MDL_INST_FIXED_COLOURS;
    const int32_t key = mode == 0 ? int32_t(m->keyWord) : mode == 1 ? MDL_KEY_MIP_DISPLAY : MDL_KEY_FLAT_DISPLAY;
    if (m->flags & MDL_INST_RENDERABLE) {
        MdlTexBuildSet(m->geometry, key, m->textures, m->skeleton->skeleton.textureAnimCount, &m->sets[0],
                       &m->flags);
        if (mode == 2) {
            const ModelGeometry& geo = m->geometry->geometry;
            const uint32_t n = uint32_t(geo.geosets.size()) + geo.emitterCount + uint32_t(geo.cloth.size()) +
                               geo.lightningCount + geo.segmentCount;
            if (m->grModel)
                GrModelSetColor(m->grModel, MdlPartCountGrade(n));
            m->flags |= MDL_INST_FIXED_COLOURS;
        }
    }
    m->materialDebug = int32_t(mode);
    MdlApplyMaterialSet(m);
    return 1;
}

uint32_t MdlDebugSetDisplay(CModelInstance* m, uint32_t mode) {
    ED_ASSERT(m != nullptr);
    if (m->debugModel) {
        HandleClose(m->debugModel);
        m->debugModel = nullptr;
        m->flags &= ~kDebugTransforms;
    }
    m->debugMode = int32_t(mode);
    if (mode == 0)
        return 1;
    if (mode > MDL_DEBUG_DISPLAY_MODES)
        return 0;
    m->debugModel = Build(m, mode);
    if (!m->debugModel)
        return 0;
    GrModelSetTag(m->debugModel, FileNameToId(m->skeleton->name.c_str()) | kDebugTag);
    m->flags |= MDL_INST_CHANGED;
    return 1;
}

void MdlDebugRebuild(CModelInstance* m) {
    if (m->debugMode != 0)
        MdlDebugSetDisplay(m, uint32_t(m->debugMode));
}
