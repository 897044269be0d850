// The recording fakes' definitions (EnvFakes.h). Lights and zones are live
// handles of a plain object, so the environment's closing of them is real.
#include "Engine/Map/Tests/EnvFakes.h"

#include <cstring>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Model/ModelView.h"
#include "Engine/Sound/Snd.h"

namespace {

class FakeObject : public CRefCounted {};

HHandle Make(const char16_t* type)
{
    return HandleCreate(new FakeObject, type, 0, nullptr, nullptr);
}

envfake::Call& Record(const char* name, HHandle h = nullptr)
{
    envfake::g_calls.push_back(envfake::Call{});
    envfake::Call& c = envfake::g_calls.back();
    c.name = name;
    c.handle = h;
    return c;
}

} // namespace

HGrLight GrLightCreate(uint32_t kind, uint32_t colour, float intensity)
{
    const HHandle h = Make(u"HGrLight");
    envfake::Call& c = Record("GrLightCreate", h);
    c.word = colour;
    c.a = intensity;
    c.extra = kind;
    return h;
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t kind, uint32_t colour, float intensity)
{
    const HHandle h = Make(u"HGrLight");
    envfake::Call& c = Record("GrLightCreateInZone", h);
    c.word = colour;
    c.a = intensity;
    c.extra = kind;
    c.zone = zone;
    return h;
}

void GrLightSetColor(HGrLight light, uint32_t colour, float intensity)
{
    envfake::Call& c = Record("GrLightSetColor", light);
    c.word = colour;
    c.a = intensity;
}

void GrLightSetAltColor(HGrLight light, uint32_t colour, float intensity)
{
    envfake::Call& c = Record("GrLightSetAltColor", light);
    c.word = colour;
    c.a = intensity;
}

void GrLightSetRange(HGrLight light, float rangeNear, float rangeFar)
{
    envfake::Call& c = Record("GrLightSetRange", light);
    c.a = rangeNear;
    c.b = rangeFar;
}

void GrLightSetDirection(HGrLight light, const Vec3& direction, uint32_t throughTransform)
{
    envfake::Call& c = Record("GrLightSetDirection", light);
    c.v = direction;
    c.extra = throughTransform;
}

void GrLightSetPosition(HGrLight light, const Vec3& position, uint32_t throughTransform)
{
    envfake::Call& c = Record("GrLightSetPosition", light);
    c.v = position;
    c.extra = throughTransform;
}

HGrLightZone GrLightZoneCreate(uint32_t flags)
{
    const HHandle h = Make(u"HGrLightZone");
    Record("GrLightZoneCreate", h).word = flags;
    return h;
}

void GrLightZoneSetCurrent(HGrLightZone zone)
{
    Record("GrLightZoneSetCurrent", zone);
}

void GrLightZoneResetCurrent()
{
    Record("GrLightZoneResetCurrent");
}

void GrLightZoneSetBounds(HGrLightZone zone, const GrRectF& rect, uint32_t cellsPerSide)
{
    envfake::Call& c = Record("GrLightZoneSetBounds", zone);
    c.word = cellsPerSide;
    c.v = {rect.x0, rect.y0, rect.x1};
    c.c = rect.y1;
}

bool GrDeviceExists()
{
    return envfake::g_device;
}

void GrDeviceSetFog(HGrDevice, const uint32_t* colour, float start, float end)
{
    envfake::Call& c = Record("GrDeviceSetFog");
    c.word = *colour;
    c.a = start;
    c.b = end;
}

void GrDeviceSetFadeRange(HGrDevice, float fadeNear, float fadeFar)
{
    envfake::Call& c = Record("GrDeviceSetFadeRange");
    c.a = fadeNear;
    c.b = fadeFar;
}

void PostProcSetParams(uint32_t variant, float bloomBase)
{
    envfake::Call& c = Record("PostProcSetParams");
    c.word = variant;
    c.a = bloomBase;
}

void PostProcSetDefaultTint(uint32_t colour, float strength, float saturation)
{
    envfake::Call& c = Record("PostProcSetDefaultTint");
    c.word = colour;
    c.a = strength;
    c.b = saturation;
}

void PostProcUpdate(float dt)
{
    Record("PostProcUpdate").a = dt;
}

void PostProcReset()
{
    Record("PostProcReset");
}

void ModelSetWind(const Vec3& wind)
{
    Record("ModelSetWind").v = wind;
}

HGrDynaset GrDynasetCreate(GrFvf format, uint32_t transformIndex)
{
    const HHandle h = Make(u"HGrDynaset");
    envfake::Call& c = Record("GrDynasetCreate", h);
    c.word = format;
    c.extra = transformIndex;
    envfake::g_dynasets.emplace_back(h, envfake::Dynaset{});
    return h;
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count)
{
    envfake::Dynaset* const d = envfake::DynasetOf(dynaset);
    d->verticesOpen = true;
    d->vertices.assign(size_t(count) * 24 + 1, 0);   // never empty: a valid pointer for 0 vertices
    Record("GrDynasetLockVertices", dynaset).word = count;
    return d->vertices.data();
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3* minimum, const Vec3* maximum)
{
    envfake::Dynaset* const d = envfake::DynasetOf(dynaset);
    d->verticesOpen = false;
    d->vertices.pop_back();
    d->low = *minimum;
    d->high = *maximum;
    Record("GrDynasetUnlockVertices", dynaset);
}

uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count)
{
    envfake::Dynaset* const d = envfake::DynasetOf(dynaset);
    d->indicesOpen = true;
    d->indices.assign(size_t(count) + 1, 0xFFFF);
    Record("GrDynasetLockIndices", dynaset).word = count;
    return d->indices.data();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset)
{
    envfake::Dynaset* const d = envfake::DynasetOf(dynaset);
    d->indicesOpen = false;
    d->indices.pop_back();
    Record("GrDynasetUnlockIndices", dynaset);
}

HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags)
{
    const HHandle h = Make(u"HGrTexture");
    envfake::Call& c = Record("GrTextureLoad", h);
    c.word = flags;
    c.extra = name ? uint32_t(name[0]) : 0;
    return h;
}

// v.x: the mask of the layers that follow a texture transform, v.y: the
// mask of those whose transform index is 1.
static Vec3 EnvFakeTransformMasks(uint32_t count, const uint32_t* layerFlags, const uint32_t* indices)
{
    uint32_t on = 0, one = 0;
    for (uint32_t i = 0; layerFlags && i < count && i < 24; ++i)
        if (layerFlags[i] & GR_LAYER_TRANSFORM) {
            on |= 1u << i;
            one |= (indices && indices[i] == 1) ? 1u << i : 0u;
        }
    return {float(on), float(one), 0.0f};
}

HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* layerFlags, const uint32_t*, const uint32_t* transforms, uint32_t flags,
                             uint32_t sortOrder)
{
    const HHandle h = Make(u"HGrMaterial");
    envfake::Call& c = Record("GrMaterialCreate", h);
    c.word = flags;
    c.extra = sortOrder;
    c.zone = count ? textures[0] : nullptr;
    c.a = count ? float(ops[0]) : -1.0f;
    c.b = count && layerFlags ? float(layerFlags[0]) : -1.0f;
    c.c = float(count);
    c.v = EnvFakeTransformMasks(count, layerFlags, transforms);
    return h;
}

// The pass form: word = pass count, c = layer count, a = the last pass's
// blend mode, b = the argument flags of the last pass's first layer, extra
// = its alpha mode.
HGrMaterial GrMaterialCreateEx(uint32_t passCount, const uint32_t* passBlendModes, const uint32_t* passLayerCounts,
                               uint32_t layerCount, const uint32_t* argFlags, const HGrTexture* textures,
                               const uint32_t*, const uint32_t* alphaModes, const uint32_t* layerFlags,
                               const int32_t*, const int32_t* transforms, uint32_t, uint32_t)
{
    const HHandle h = Make(u"HGrMaterial");
    envfake::Call& c = Record("GrMaterialCreateEx", h);
    c.word = passCount;
    c.c = float(layerCount);
    c.zone = layerCount ? textures[0] : nullptr;
    std::vector<uint32_t> indices(layerCount);
    for (uint32_t i = 0; transforms && i < layerCount; ++i)
        indices[i] = uint32_t(transforms[i]);
    c.v = EnvFakeTransformMasks(layerCount, layerFlags, indices.data());
    if (passCount) {
        const uint32_t first = layerCount - passLayerCounts[passCount - 1];
        c.a = float(passBlendModes[passCount - 1]);
        c.b = float(argFlags[first]);
        c.extra = alphaModes[first];
    }
    return h;
}

HGrModel GrModelCreate(uint32_t count, const HGrGeoset* geometry, const HGrMaterial*, const uint32_t*,
                       const uint32_t*)
{
    const HHandle h = Make(u"HGrModel");
    envfake::Call& c = Record("GrModelCreate", h);
    c.word = count;
    c.zone = count ? geometry[0] : nullptr;
    return h;
}

HSound SndPlay(const char16_t* reference, uint32_t flags)
{
    const HHandle h = Make(u"HSound");
    envfake::Call& c = Record("SndPlay", h);
    c.word = flags;
    c.extra = reference ? uint32_t(reference[0]) : 0;
    return h;
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags)
{
    const HHandle h = Make(u"HGrGeoset");
    envfake::Call& c = Record("GrGeosetCreate", h);
    c.word = format;
    c.extra = vertexCount;
    c.a = float(indexCount);
    envfake::Dynaset d;
    // The environment's vertices are 24 bytes; the terrain's overlay meshes
    // are positions only.
    const size_t stride = format == GR_FVF_POSITION ? 12 : 24;
    d.vertices.assign(static_cast<const uint8_t*>(vertices),
                      static_cast<const uint8_t*>(vertices) + stride * vertexCount);
    d.indices.assign(indices, indices + indexCount);
    envfake::g_dynasets.emplace_back(h, d);
    // The blocks handed over are the geoset's (the terrain's chunk geometry).
    if (flags & GR_GEO_OWN_VERTICES)
        MemFree(const_cast<void*>(vertices));
    if (flags & GR_GEO_OWN_INDICES)
        MemFree(const_cast<uint16_t*>(indices));
    return h;
}

void GrModelSetMaterial(HGrModel model, uint32_t part, HGrMaterial material)
{
    envfake::Call& c = Record("GrModelSetMaterial", model);
    c.word = part;
    c.zone = material;
}

void GrModelSetColor(HGrModel model, uint32_t colour)
{
    Record("GrModelSetColor", model).word = colour;
}

// word = the matrix's index, v = the bump stack's top.
void GrModelSetBumpEnvMatrix(HGrModel model, uint32_t n)
{
    envfake::Call& c = Record("GrModelSetBumpEnvMatrix", model);
    c.word = n;
    c.v = envfake::g_stack[GR_STACK_BUMP];
}

const GrMatrix* GrModelSetTexTransform(HGrModel model, uint32_t n)
{
    envfake::Call& c = Record("GrModelSetTexTransform", model);
    c.word = n;
    c.v = envfake::g_stack[GR_STACK_TEXTURE];
    return nullptr;
}

void GrModelSetTransform(HGrModel model, uint32_t index)
{
    envfake::Call& c = Record("GrModelSetTransform", model);
    c.word = index;
    c.v = envfake::g_stack[GR_STACK_MODEL];
}

void GrModelSetLayer(HGrModel model, uint32_t layer)
{
    Record("GrModelSetLayer", model).word = layer;
}

// The transform stacks as the environment uses them: a translation (the
// texture stack) or a uniform scale (the model stack) in one vector.
void GrTransIdentity(uint32_t s)
{
    envfake::g_stack[s] = s == GR_STACK_MODEL ? Vec3{1.0f, 1.0f, 1.0f} : Vec3{};
}

void GrTransTranslate(uint32_t s, const Vec3& v)
{
    envfake::g_stack[s] = v;
}

void GrTransScaleUniform(uint32_t s, float k)
{
    envfake::g_stack[s] = {k, k, k};
}

HGrTexture GrBuildSolidTexture(const uint32_t* colour)
{
    const HHandle h = Make(u"HGrTexture");
    Record("GrBuildSolidTexture", h).word = *colour;
    return h;
}

// The cylinder: v = (centre x, centre y, radius), a = z0, b = z1, word =
// segments.
HGrGeoset GrBuildCylinderGeoset(const float* centre, float z0, float z1, float radius, uint32_t segments)
{
    const HHandle h = Make(u"HGrGeoset");
    envfake::Call& c = Record("GrBuildCylinderGeoset", h);
    c.v = {centre[0], centre[1], radius};
    c.a = z0;
    c.b = z1;
    c.word = segments;
    return h;
}

uint32_t GrDeviceGetState(HGrDevice, uint32_t state)
{
    return state == GR_STATE_CAPS ? envfake::g_caps : (state < 24 ? envfake::g_state[state] : 0);
}

HGrMaterial GrBuildSolidMaterial(const uint32_t* colour)
{
    const HHandle h = Make(u"HGrMaterial");
    Record("GrBuildSolidMaterial", h).word = *colour;
    return h;
}

void GrTransScaleTranslate(uint32_t s, const Vec3& scale, const Vec3& offset)
{
    envfake::g_stack[s] = offset;
    envfake::g_scale[s] = scale;
}

HGrTexture GrTextureCreateFromImage(uint8_t** image, ImgFormat format, const ImgSize* size, uint32_t levelCount,
                                    uint32_t)
{
    const HHandle h = Make(u"HGrTexture");
    envfake::Call& c = Record("GrTextureCreateFromImage", h);
    c.word = uint32_t(format);
    c.extra = levelCount;
    c.a = float(size->width);
    c.b = float(size->height);
    const uint32_t blocks = ((size->width + 3) / 4) * ((size->height + 3) / 4);
    envfake::g_lastImage.assign(image[0], image[0] + 16 * blocks);
    return h;
}

uint32_t GrMaterialIsReady(HGrMaterial material)
{
    for (const envfake::Call& c : envfake::g_calls)
        if (c.handle == material && c.name == "GrMaterialCreate")
            return uint32_t(c.c) == 2 ? envfake::g_readyTwo : envfake::g_readyOne;
        else if (c.handle == material && c.name == "GrMaterialCreateEx" && (c.c == 2.0f || c.c == 3.0f))
            // The cloud materials: the texture and the colour alpha, with
            // the alpha texture between them or not.
            return uint32_t(c.c) == 3 ? envfake::g_readyTwo : envfake::g_readyOne;
    return 1;
}

// The file form over an image in memory: word = its byte count, c = the
// texture count, extra = the creation flags, zone = the first texture.
HGrMaterial GrMaterialCreateFromData(uint32_t byteCount, const void*, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t, const uint32_t*, uint32_t flags)
{
    if (envfake::g_dataRefused) {
        Record("GrMaterialCreateFromData");
        return nullptr;
    }
    const HHandle h = Make(u"HGrMaterial");
    envfake::Call& c = Record("GrMaterialCreateFromData", h);
    c.word = byteCount;
    c.c = float(textureCount);
    c.extra = flags;
    c.zone = textureCount ? textures[0] : nullptr;
    return h;
}

// A program: word = 1 for a vertex program, c = its byte count, extra = the
// number of its constant names.
HGrMaterialProgram GrMaterialProgramCreate(uint32_t vertex, uint32_t byteCount, const void*, uint32_t nameCount,
                                           const char* const*)
{
    const HHandle h = Make(u"HGrMaterialProgram");
    envfake::Call& c = Record("GrMaterialProgramCreate", h);
    c.word = vertex;
    c.c = float(byteCount);
    c.extra = nameCount;
    return h;
}

// The program form: word = pass count, c = layer count; the passes and
// layers are kept in g_programMaterials.
HGrMaterial GrMaterialCreateFromPrograms(uint32_t passCount, const HGrMaterialProgram* pixelPrograms,
                                         const HGrMaterialProgram* vertexPrograms, const uint32_t* passLayerCounts,
                                         const HGrTexture* textures, const uint32_t* layerFlags,
                                         const int32_t* coordSources, const int32_t* transformIndices,
                                         const uint32_t* passBlendModes, uint32_t, uint32_t)
{
    auto bytesOf = [](HHandle program) {
        for (const envfake::Call& c : envfake::g_calls)
            if (c.handle == program && c.name == "GrMaterialProgramCreate")
                return uint32_t(c.c);
        return 0u;
    };
    const HHandle h = Make(u"HGrMaterial");
    envfake::ProgramMaterial m;
    m.handle = h;
    uint32_t layers = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        m.pixelBytes.push_back(bytesOf(pixelPrograms[p]));
        m.vertexBytes.push_back(vertexPrograms ? bytesOf(vertexPrograms[p]) : 0);
        m.layerCounts.push_back(passLayerCounts[p]);
        m.blends.push_back(passBlendModes ? passBlendModes[p] : 0);
        layers += passLayerCounts[p];
    }
    for (uint32_t i = 0; i < layers; ++i) {
        m.textures.push_back(textures[i]);
        m.flags.push_back(layerFlags ? layerFlags[i] : 0);
        m.sources.push_back(coordSources ? coordSources[i] : 0);
        m.transforms.push_back(transformIndices ? transformIndices[i] : -1);
    }
    envfake::g_programMaterials.push_back(m);
    envfake::Call& c = Record("GrMaterialCreateFromPrograms", h);
    c.word = passCount;
    c.c = float(layers);
    return h;
}

// Ids in order of first registration (the registry's rule).
uint32_t GrMatConstRegisterVector(const char* name)
{
    for (uint32_t i = 0; i < envfake::g_constants.size(); ++i)
        if (envfake::g_constants[i] == name)
            return i;
    envfake::g_constants.emplace_back(name);
    return uint32_t(envfake::g_constants.size() - 1);
}

// word = the constant's id, v = its first three values, a = the fourth.
void GrDeviceSetConstant(HGrDevice, uint32_t index, const float* value)
{
    envfake::Call& c = Record("GrDeviceSetConstant");
    c.word = index;
    c.v = {value[0], value[1], value[2]};
    c.a = value[3];
}

// The block encoder: counts the blocks and writes the alpha of pixel 0 in
// every byte, so a test can tell the blocks apart (the real encoder is the
// image library's, tested there).
void ImgDxtEncodeBlock(uint32_t out[4], uint32_t* outCount, uint32_t pixels[16], ImgDxtLayout layout,
                       ImgDxtAlphaMode)
{
    ++envfake::g_blocks;
    const uint32_t a = pixels[0] >> 24;
    for (int i = 0; i < 4; ++i)
        out[i] = a * 0x01010101u;
    *outCount = layout >= IMG_DXT_LAYOUT_EXPLICIT ? 4 : 2;
}

// Image files and memory: a file whose name starts with 'x' cannot be read;
// any other is a 4 x 4 "ARGB 8888" image of one level. Image memory is a
// pointer array of one level owned by the fake; the conversion only records
// its formats and level count (the real one is the engine's, tested there
// and on the device).
namespace {
struct FakeImage {
    uint8_t* level[1];
    std::vector<uint8_t> bytes;
};
}

uint8_t** GrImageAlloc(ImgFormat format, const ImgSize* size, uint32_t levelCount, uint32_t**)
{
    auto* image = new FakeImage;
    image->bytes.assign(size_t(size->width) * size->height * 4, 0);
    image->level[0] = image->bytes.data();
    envfake::Call& c = Record("GrImageAlloc");
    c.word = uint32_t(format);
    c.extra = levelCount;
    return image->level;
}

void GrImageFree(uint8_t** image)
{
    if (image)
        delete reinterpret_cast<FakeImage*>(image);
}

uint32_t GrImageLoadFile(const char16_t* path, uint8_t*** outImage, uint32_t**, ImgFormat* outFormat,
                         ImgSize* outSize, uint32_t* outLevelCount)
{
    envfake::Call& c = Record("GrImageLoadFile");
    c.extra = path ? uint32_t(path[0]) : 0;
    if (!path || path[0] == u'x')
        return 0;
    const ImgSize size = {4, 4};
    auto* image = new FakeImage;
    image->bytes.assign(64, 0x7F);
    image->level[0] = image->bytes.data();
    *outImage = image->level;
    *outFormat = IMG_FORMAT_ARGB_8888;
    *outSize = size;
    *outLevelCount = 1;
    return 1;
}

void GrImageBlt(uint8_t* const*, const uint32_t*, ImgFormat dstFormat, const uint8_t* const*, const uint32_t*,
                ImgFormat srcFormat, const ImgSize*, uint32_t levelCount, uint32_t)
{
    envfake::Call& c = Record("GrImageBlt");
    c.word = uint32_t(dstFormat);
    c.a = float(srcFormat);
    c.extra = levelCount;
}

// The overlays' texture transforms: the scale, the turn and the inverse
// view are recorded.
void GrTransScale(uint32_t s, float x, float y, float z)
{
    envfake::Call& c = Record("GrTransScale");
    c.word = s;
    c.v = Vec3{x, y, z};
}

void GrTransRotate(uint32_t s, const Vec3& axis, float angle)
{
    envfake::Call& c = Record("GrTransRotate");
    c.word = s;
    c.v = axis;
    c.a = angle;
}

// The overlays' camera-space coordinates are taken back to the world.
void GrTransMultiplyInverseView(uint32_t s)
{
    Record("GrTransMultiplyInverseView").word = s;
}

// The cube maps' images and textures: data that begins with "DDS" decodes
// (to a dummy face table); each texture made is recorded with its levels or
// its solid colour.
uint32_t GrImageLoadCube(uint32_t bytes, const uint8_t* data, uint8_t**** outFaces, ImgFormat*, ImgSize* outSize,
                         uint32_t* outLevelCount)
{
    static uint8_t** faces[6] = {};
    Record("GrImageLoadCube").word = bytes;
    if (bytes < 3 || std::memcmp(data, "DDS", 3) != 0)
        return 0;
    *outFaces = faces;
    *outSize = ImgSize{4, 4};
    *outLevelCount = 1;
    return 1;
}

HGrTextureCube GrTextureCubeCreate(uint8_t** const*, ImgFormat, const ImgSize*, uint32_t levelCount, uint32_t)
{
    const HHandle h = Make(u"HGrTextureCube");
    Record("GrTextureCubeCreate", h).word = levelCount;
    return h;
}

HGrTextureCube GrBuildSolidTextureCube(const uint32_t* colour, uint32_t)
{
    const HHandle h = Make(u"HGrTextureCube");
    Record("GrBuildSolidTextureCube", h).word = *colour;
    return h;
}

// The water's device calls: the reflection target (word: width << 16 |
// height), the render target (handle), clip planes (word: count, v: the
// first plane's z and w), clears (word: flags), renders (word: count) and
// the material probe (word: the material's layer count as made).
HGrTexture GrTextureCreateTarget(const ImgSize* size, uint32_t alpha)
{
    const HHandle h = Make(u"HGrTexture");
    envfake::Call& c = Record("GrTextureCreateTarget", h);
    c.word = size->width << 16 | size->height;
    c.extra = alpha;
    return h;
}

void GrDeviceSetRenderTarget(HGrDevice, HGrTexture texture, uint32_t)
{
    Record("GrDeviceSetRenderTarget", texture);
}

void GrDeviceSetClipPlanes(HGrDevice, uint32_t count, const float* planes)
{
    envfake::Call& c = Record("GrDeviceSetClipPlanes");
    c.word = count;
    if (count)
        c.v = {planes[2], planes[3], 0.0f};
}

void GrDeviceClear(HGrDevice, uint32_t flags, const uint32_t*)
{
    Record("GrDeviceClear").word = flags;
}

void GrDeviceRender(HGrDevice, uint32_t count, const HGrModel* models, uint32_t)
{
    Record("GrDeviceRender", count ? models[0] : nullptr).word = count;
}

uint32_t GrDevicePrepareMaterial(HGrDevice, HGrMaterial material)
{
    uint32_t layers = 0;
    for (const envfake::Call& c : envfake::g_calls)
        if (c.handle == material && (c.name == "GrMaterialCreate" || c.name == "GrMaterialCreateFromPrograms"))
            layers = uint32_t(c.c);
    Record("GrDevicePrepareMaterial", material).word = layers;
    return envfake::g_prepareRefused && layers == envfake::g_prepareRefused ? 0 : 1;
}

void GrTransPush(uint32_t) {}
void GrTransPop(uint32_t, uint32_t) {}
