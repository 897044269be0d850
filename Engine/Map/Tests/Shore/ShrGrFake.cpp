// The recording fakes' definitions (ShrGrFake.h).
#include "Engine/Map/Tests/Shore/ShrGrFake.h"

#include <cstring>

#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapVis.h"

namespace {

// Counts itself in g_live under its kind from construction to destruction, so a count that stays
// above zero shows an object that was not released.
class FakeObject : public CRefCounted {
public:
    // The count uses the member kind_, not the parameter, which has already been moved from.
    explicit FakeObject(std::string kind) : kind_(std::move(kind)) { ++shrfake::g_live[kind_]; }
    ~FakeObject() override { --shrfake::g_live[kind_]; }

private:
    std::string kind_;
};

// Wraps a new counted object in a handle. The address of the handle is the key under which the
// other fakes file their records.
HHandle Make(const char* kind, const char16_t* type)
{
    return HandleCreate(new FakeObject(kind), type, 0, nullptr, nullptr);
}

// A stack of translations per transform stack.
std::vector<Vec3> g_stacks[GR_STACKS] = {{Vec3{}}, {Vec3{}}, {Vec3{}}, {Vec3{}}, {Vec3{}}};
// Names outlive their textures and shrfake::Reset leaves them alone; a handle value that comes up
// again is overwritten by the next GrTextureLoad.
std::map<HHandle, std::u16string> g_textures;

} // namespace

// The copy of the top lets later translations build on the outer ones and be undone by one pop.
void GrTransPush(uint32_t s) { g_stacks[s].push_back(g_stacks[s].back()); }
// The bottom entry stays whatever n is, so back() is valid for the other calls: popping 5 from a
// depth of 3 removes 2.
void GrTransPop(uint32_t s, uint32_t n)
{
    for (; n > 0 && g_stacks[s].size() > 1; --n)
        g_stacks[s].pop_back();
}
// Clears the top entry only; the entries below keep their sums for after the pop.
void GrTransIdentity(uint32_t s) { g_stacks[s].back() = Vec3{}; }
void GrTransTranslate(uint32_t s, const Vec3& v)
{
    // Translations add up: z 5 followed by z -2 leaves 3.
    Vec3& t = g_stacks[s].back();
    t = Vec3{t.x + v.x, t.y + v.y, t.z + v.z};
}

// Opens no file: the answer comes from g_sizes, and a name missing there plays the unreadable
// image, with size 0 x 0 and return value 0. The other outputs are cleared if asked for.
uint32_t GrImageLoadFile(const char16_t* path, uint8_t*** image, uint32_t** palette, ImgFormat* format, ImgSize* size,
                         uint32_t* levels)
{
    if (image)
        *image = nullptr;
    if (palette)
        *palette = nullptr;
    if (format)
        *format = IMG_FORMAT_NONE;
    if (levels)
        *levels = 0;
    const auto it = shrfake::g_sizes.find(path);
    // The width sits in the high half: (64 << 16) | 128 unpacks to 64 x 128.
    if (size)
        *size = it == shrfake::g_sizes.end() ? ImgSize{0, 0} : ImgSize{it->second >> 16, it->second & 0xFFFF};
    return it != shrfake::g_sizes.end();
}

HGrTexture GrTextureLoad(const char16_t* name, uint32_t)
{
    const HHandle h = Make("texture", u"HGrTexture");
    g_textures[h] = name;
    return h;
}

HGrMaterial GrMaterialCreateEx(uint32_t, const uint32_t*, const uint32_t*, uint32_t, const uint32_t*,
                               const HGrTexture* textures, const uint32_t*, const uint32_t*, const uint32_t* layerFlags,
                               const int32_t*, const int32_t* transforms, uint32_t, uint32_t)
{
    const HHandle h = Make("material", u"HGrMaterial");
    // Only the first layer is recorded. The 7 is a constant, not an argument, so op tells
    // something only for materials of the other form.
    shrfake::g_materials[h] = {true, g_textures[textures[0]], 7, layerFlags[0], uint32_t(transforms[0])};
    return h;
}

HGrMaterial GrMaterialCreate(uint32_t, const HGrTexture* textures, const uint32_t* ops, const uint32_t* layerFlags,
                             const uint32_t*, const uint32_t* transforms, uint32_t, uint32_t)
{
    const HHandle h = Make("material", u"HGrMaterial");
    // Flags and transforms may be null here and are then recorded as 0; textures and ops must have
    // a first entry.
    shrfake::g_materials[h] = {false, g_textures[textures[0]], ops[0], layerFlags ? layerFlags[0] : 0,
                               transforms ? transforms[0] : 0};
    return h;
}

uint32_t GrDevicePrepareMaterial(HGrDevice, HGrMaterial)
{
    ++shrfake::g_prepared;
    return shrfake::g_prepareAnswer;
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags)
{
    // Flags 3: the geoset owns (and here frees) both blocks, also on failure.
    HHandle h = nullptr;
    // Only this format and ownership pair gives a geoset. Its record is the 24-byte vertices
    // followed by the 2-byte indices: 4 vertices and 6 indices make 96 + 12 = 108 bytes.
    if (format == 265 && flags == 3) {
        h = Make("geoset", u"HGrGeoset");
        std::vector<uint8_t>& bytes = shrfake::g_geosets[h];
        bytes.resize(size_t(vertexCount) * 24 + size_t(indexCount) * 2);
        std::memcpy(bytes.data(), vertices, size_t(vertexCount) * 24);
        std::memcpy(bytes.data() + size_t(vertexCount) * 24, indices, size_t(indexCount) * 2);
    }
    // Freed only after the copy above has read the blocks.
    if (flags & 2)
        MemFree(const_cast<void*>(vertices));
    if (flags & 1)
        MemFree(const_cast<uint16_t*>(indices));
    return h;
}

HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial* materials, const uint32_t*,
                       const uint32_t*)
{
    const HHandle h = Make("model", u"HGrModel");
    shrfake::Model& m = shrfake::g_models[h];
    // The handles are stored as plain values without a reference, so the live counts of geosets
    // and materials fall as soon as the caller closes its own.
    m.geosets.assign(geometry, geometry + count);
    m.materials.assign(materials, materials + count);
    return h;
}

HGrModel GrModelClone(HGrModel model)
{
    const HHandle h = Make("model", u"HGrModel");
    // Copied as the model stands now; later transforms and colours of either model do not reach
    // the other.
    shrfake::Model m = shrfake::g_models[model];
    m.cloneOf = model;
    shrfake::g_models[h] = m;
    return h;
}

void GrModelSetTransform(HGrModel model, uint32_t index)
{
    // Takes the top of the model stack at the moment of the call, so the caller must have set its
    // translations before. Other indices are ignored.
    if (index == 0)
        shrfake::g_models[model].transform0 = g_stacks[GR_STACK_MODEL].back();
}

const GrMatrix* GrModelSetTexTransform(HGrModel model, uint32_t n)
{
    shrfake::g_models[model].texTransforms[n] = g_stacks[GR_STACK_TEXTURE].back();
    return nullptr;
}

void GrModelSetPartColor(HGrModel model, uint32_t part, uint32_t colour)
{
    shrfake::g_models[model].colours[part] = colour;
}

const uint32_t* MapVisGetGrid(uint32_t set, uint32_t level)
{
    // Any other set or level has no grid and answers null.
    return set == 0 && level == 4 ? shrfake::g_grid : nullptr;
}
