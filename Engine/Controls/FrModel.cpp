// FrModel: the content models the framework builds for the content layers
// (a textured quad, a quad showing a texel region of a named texture, a
// nine-part bordered image and a dashed outline), the named-texture cache
// they share, and the perspective projection of frames drawing 3-D models.
//
// Every model is a one-part model over a geoset of vertex format 0x101
// (position x, y, z = 0 and one texture coordinate pair u, v), tagged
// 'frme', in render layer 6, with the identity as its transform 0. The
// geoset and any material made here are closed once the model holds them;
// the caller owns the model.
//
// Texture names come from skins and data: a texture the engine cannot load
// is logged and no model is built (the add operations then add nothing).
// When the engine makes no geoset, material or model (its modules are not
// all built yet), the builders log once and return null in the same way.
//
// Texture coordinates have v growing downwards, frame coordinates y growing
// upwards: the bottom edge of a quad (y0) takes the larger v.
//
// Invariant of the cache: each entry holds one reference to its texture and
// its own copy of the name, keyed by the name ignoring A-Z case; entries live
// until FrFlushTextureCache. Main event context's thread only.

#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

enum : uint32_t { L = 0, B = 1, R = 2, T = 3 };

// Position and one texture coordinate pair.
constexpr GrFvf kVertexFormat = GR_FVF_POSITION | GR_FVF_TEX0;
// 'frme'
constexpr uint32_t kModelTag = 1718775141;
constexpr uint32_t kModelLayer = 6;
// Material flags of every frame material (0x3E0).
constexpr uint32_t kMaterialFlags = 992;
// Texture flags of frame textures loaded by name and of the outline's pattern.
constexpr uint32_t kTextureFlags = 48;
// Layer flags every texture quad and nine-part image adds.
constexpr uint32_t kQuadLayerFlags = 0x180;

struct Vertex {
    float x, y, z, u, v;
};
static_assert(sizeof(Vertex) == 20);

struct TextureEntry {
    HGrTexture texture;   // first word
    char16_t* name;       // second word: what HashFindStr compares
    HashEntry entry;
};

struct TextureCache {
    Hash hash;

    TextureCache() { HashInit(&hash, offsetof(TextureEntry, entry), 16); }
};

// Made on first use and never destroyed: entries left at exit are only
// unlinked with the process.
TextureCache& Cache()
{
    static TextureCache* cache = new TextureCache();
    return *cache;
}

void LogEngineRefusal()
{
    static bool logged = false;
    if (logged) return;
    logged = true;
    LogMsg(LOG_LEVEL_WARNING, "Frame: the graphics engine made no content model; the frame shows nothing there");
}

// The model of one geoset and one material, finished as every frame model.
// Closes the geoset, and the material when it was made here.
HGrModel Finish(uint32_t vertexCount, const Vertex* vertices, uint32_t indexCount, const uint16_t* indices,
                HGrMaterial material, bool ownMaterial)
{
    HGrModel model = nullptr;
    if (material != nullptr) {
        HGrGeoset geoset = GrGeosetCreate(vertexCount, kVertexFormat, vertices, indexCount, indices, 0);
        if (geoset != nullptr) {
            model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            if (model != nullptr) {
                GrModelSetTag(model, kModelTag);
                GrModelSetLayer(model, kModelLayer);
                GrTransIdentity(GR_STACK_MODEL);
                GrModelSetTransform(model, 0);
            }
            HandleClose(geoset);
        }
        if (ownMaterial) HandleClose(material);
    }
    if (model == nullptr) LogEngineRefusal();
    return model;
}

// The cached texture of a name, loaded on first use; null when the engine
// cannot load it (logged, not cached, so a later call tries again).
HGrTexture CachedTexture(const char16_t* name)
{
    TextureCache& cache = Cache();
    if (auto* const found = static_cast<TextureEntry*>(HashFindStr(&cache.hash, name))) return found->texture;
    const HGrTexture texture = GrTextureLoad(name, kTextureFlags);
    if (texture == nullptr) {
        LogMsgW(LOG_LEVEL_WARNING, u"Frame: texture '%s' could not be loaded", name);
        return nullptr;
    }
    auto* const entry = static_cast<TextureEntry*>(MEM_ALLOC(sizeof(TextureEntry), 0));
    entry->texture = texture;
    entry->name = StrDupW(name);
    HashEntryInit(&cache.hash, entry);
    HashAdd(&cache.hash, entry, StrHashIW(name));
    return texture;
}

void CheckTextureSize(const uint32_t* size)
{
    ED_ASSERT_MSG(size != nullptr && size[0] != 0 && size[1] != 0, "texture size of zero");
}

// One axis of a nine-part image: the four lines and the texture coordinates
// of the lines as seen from the near patches (a) and the far patches (b),
// which differ only on a split line.
struct GridAxis {
    float p0, pa, pb, p1;   // lines
    float t0, ta, tb, t1;   // coordinates
};

// Lines p0, pa, pb, p1 from the insets; whether the borders fit between the
// edges (pa and pb in the order of p0 and p1). When they do not, both inner
// lines meet at the point dividing the extent in the ratio near : far.
bool GridLines(float p0, float p1, float near, float far, GridAxis* out)
{
    out->p0 = p0;
    out->p1 = p1;
    const bool forward = p0 <= p1;
    out->pa = forward ? p0 + near : p0 - near;
    out->pb = forward ? p1 - far : p1 + far;
    const bool fits = forward ? out->pa <= out->pb : out->pa >= out->pb;
    if (!fits) {
        // near + far > |p1 - p0| >= 0 here.
        const float split = p0 + near / (near + far) * (p1 - p0);
        out->pa = split;
        out->pb = split;
    }
    return fits;
}

} // namespace

namespace {

// The material of a named texture for the textured quads (null when it
// cannot be made), and the texture's sides with half a texel in texture
// coordinates. Follows FrTextureMaterial, which it calls.
struct Textured {
    HGrMaterial material;
    float w, h;     // texels
    float hu, hv;   // half a texel
};

Textured BeginTextured(const char16_t* name, const uint32_t* texSize, uint32_t op, uint32_t flags)
{
    CheckTextureSize(texSize);
    Textured t;
    t.material = FrTextureMaterial(name, op, flags | kQuadLayerFlags);
    t.w = static_cast<float>(texSize[0]);
    t.h = static_cast<float>(texSize[1]);
    t.hu = 0.5f / t.w;
    t.hv = 0.5f / t.h;
    return t;
}

} // namespace

// Models ---------------------------------------------------------------------------------------

HGrModel FrModelQuad(const float* rect, const float* uvA, const float* uvB, HGrMaterial material)
{
    ED_ASSERT(rect != nullptr && uvA != nullptr && uvB != nullptr);
    const Vertex vertices[4] = {
        {rect[L], rect[B], 0.0f, uvA[0], uvB[1]},
        {rect[R], rect[B], 0.0f, uvB[0], uvB[1]},
        {rect[L], rect[T], 0.0f, uvA[0], uvA[1]},
        {rect[R], rect[T], 0.0f, uvB[0], uvA[1]},
    };
    static const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return Finish(4, vertices, 6, indices, material, false);
}

HGrMaterial FrTextureMaterial(const char16_t* name, uint32_t op, uint32_t flags)
{
    ED_ASSERT_MSG(name != nullptr, "texture name required");
    HGrTexture texture = CachedTexture(name);
    if (texture == nullptr) return nullptr;
    if ((flags & 0x100000) == 0) flags |= 0x12;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kMaterialFlags, op >= 13 ? 12 : 0);
}

HGrModel FrModelTextureQuad(const float* rect, const char16_t* name, const uint32_t* texSize, const float* srcPos,
                            const float* srcSize, uint32_t op, uint32_t flags)
{
    ED_ASSERT(rect != nullptr && srcPos != nullptr && srcSize != nullptr);
    const Textured t = BeginTextured(name, texSize, op, flags);
    if (t.material == nullptr) return nullptr;
    const float w = t.w, h = t.h, hu = t.hu, hv = t.hv;
    const float uA = srcPos[0] / w + hu;
    const float uB = (srcPos[0] + srcSize[0]) / w - hu;
    const float vA = srcPos[1] / h + hv;
    const float vB = (srcPos[1] + srcSize[1]) / h - hv;
    const Vertex vertices[4] = {
        {rect[L], rect[B], 0.0f, uA, vB},
        {rect[R], rect[B], 0.0f, uB, vB},
        {rect[R], rect[T], 0.0f, uB, vA},
        {rect[L], rect[T], 0.0f, uA, vA},
    };
    static const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    return Finish(4, vertices, 6, indices, t.material, true);
}

HGrModel FrModelNineGrid(const float* rect, const float* insets, const char16_t* name, const uint32_t* texSize,
                         uint32_t op, uint32_t flags)
{
    ED_ASSERT(rect != nullptr && insets != nullptr);
    const Textured textured = BeginTextured(name, texSize, op, flags);
    if (textured.material == nullptr) return nullptr;
    const float w = textured.w, h = textured.h, hu = textured.hu, hv = textured.hv;

    // Columns: the left border shows the texture's left l / W, the right
    // border its right r / W.
    GridAxis x;
    const float l = insets[L], r = insets[R];
    x.t0 = hu;
    x.t1 = 1.0f - hu;
    if (GridLines(rect[L], rect[R], l, r, &x)) {
        x.ta = hu + (1.0f - 2.0f * hu) * l / w;
        x.tb = hu + (1.0f - 2.0f * hu) * (1.0f - r / w);
    } else {
        x.ta = std::fabs(x.pa - x.p0) / w;
        x.tb = 1.0f - std::fabs(x.p1 - x.pb) / w;
    }

    // Rows (v grows downwards): the bottom border shows the texture's bottom
    // b / H, the top border its top t / H.
    GridAxis y;
    const float b = insets[B], t = insets[T];
    y.t0 = 1.0f - hv;
    y.t1 = hv;
    if (GridLines(rect[B], rect[T], b, t, &y)) {
        y.ta = hv + (1.0f - 2.0f * hv) * (1.0f - b / h);
        y.tb = hv + (1.0f - 2.0f * hv) * t / h;
    } else {
        y.ta = 1.0f - std::fabs(y.pa - y.p0) / h;
        y.tb = std::fabs(y.p1 - y.pb) / h;
    }

    // Four vertices per corner, counter-clockwise from the corner's bottom-left.
    auto at = [&](float px, float u, float py, float v) { return Vertex {px, py, 0.0f, u, v}; };
    const Vertex vertices[16] = {
        // bottom-left
        at(x.p0, x.t0, y.p0, y.t0), at(x.pa, x.ta, y.p0, y.t0), at(x.pa, x.ta, y.pa, y.ta), at(x.p0, x.t0, y.pa, y.ta),
        // bottom-right
        at(x.pb, x.tb, y.p0, y.t0), at(x.p1, x.t1, y.p0, y.t0), at(x.p1, x.t1, y.pa, y.ta), at(x.pb, x.tb, y.pa, y.ta),
        // top-right
        at(x.pb, x.tb, y.pb, y.tb), at(x.p1, x.t1, y.pb, y.tb), at(x.p1, x.t1, y.p1, y.t1), at(x.pb, x.tb, y.p1, y.t1),
        // top-left
        at(x.p0, x.t0, y.pb, y.tb), at(x.pa, x.ta, y.pb, y.tb), at(x.pa, x.ta, y.p1, y.t1), at(x.p0, x.t0, y.p1, y.t1),
    };
    // Each quad {bottom-left, bottom-right, top-right, top-left} as two
    // triangles, wound as the texture quad's.
    static constexpr uint16_t quads[9][4] = {
        {0, 1, 2, 3},     {4, 5, 6, 7},   {8, 9, 10, 11}, {12, 13, 14, 15},   // corners
        {1, 4, 7, 2},     {13, 8, 11, 14},                                   // bottom and top edges
        {3, 2, 13, 12},   {7, 6, 9, 8},                                      // left and right edges
        {2, 7, 8, 13},                                                       // centre
    };
    uint16_t indices[54];
    for (int q = 0; q < 9; ++q) {
        const uint16_t* const c = quads[q];
        const uint16_t tri[6] = {c[0], c[2], c[1], c[0], c[3], c[2]};
        for (int i = 0; i < 6; ++i) indices[q * 6 + i] = tri[i];
    }
    return Finish(16, vertices, 54, indices, textured.material, true);
}

HGrModel FrModelOutline(const float* rect, uint32_t colour, uint32_t pattern)
{
    ED_ASSERT(rect != nullptr);
    // The dash pattern: texel i of every row is the colour when bit i is set.
    const ImgSize size = {32, 32};
    uint32_t pixels[32 * 32];
    for (uint32_t row = 0; row < 32; ++row) {
        for (uint32_t i = 0; i < 32; ++i) pixels[row * 32 + i] = (pattern >> i & 1) != 0 ? colour : 0;
    }
    uint8_t* level0 = reinterpret_cast<uint8_t*>(pixels);
    HGrTexture texture = GrTextureCreateFromImage(&level0, IMG_FORMAT_ARGB_8888, &size, 1, kTextureFlags);
    if (texture == nullptr) {
        LogEngineRefusal();
        return nullptr;
    }
    uint32_t op = 7;
    uint32_t flags = 0x400312;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kMaterialFlags, 0);
    HandleClose(texture);
    if (material == nullptr) {
        LogEngineRefusal();
        return nullptr;
    }
    // One degenerate triangle per edge; u counts pattern repeats of 32 units.
    const float w = std::fabs(rect[R] - rect[L]) / 32.0f;
    const float h = std::fabs(rect[T] - rect[B]) / 32.0f;
    const Vertex vertices[8] = {
        {rect[L], rect[B], 0.0f, 0.0f, 0.0f}, {rect[R], rect[B], 0.0f, w, 0.0f},   // bottom
        {rect[L], rect[T], 0.0f, 0.0f, 0.0f}, {rect[R], rect[T], 0.0f, w, 0.0f},   // top
        {rect[L], rect[B], 0.0f, 0.0f, 0.0f}, {rect[L], rect[T], 0.0f, h, 0.0f},   // left
        {rect[R], rect[B], 0.0f, 0.0f, 0.0f}, {rect[R], rect[T], 0.0f, h, 0.0f},   // right
    };
    static const uint16_t indices[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    return Finish(8, vertices, 12, indices, material, true);
}

void FrFlushTextureCache()
{
    TextureCache& cache = Cache();
    while (auto* const entry = static_cast<TextureEntry*>(HashFirst(&cache.hash))) {
        HashRemove(&cache.hash, entry);
        HandleClose(entry->texture);
        MemFree(entry->name);
        MemFree(entry);
    }
}

uint32_t FrTextureCacheCount()
{
    return HashCount(&Cache().hash);
}

// Perspective ------------------------------------------------------------------------------------

void FrSetPerspective(HFrame frame, float fov, float distance)
{
    const CFrame* const record = FrResolve(frame);
    ED_ASSERT_MSG(fov > 0.0f, "FrSetPerspective: field of view not positive");
    ED_ASSERT_MSG(distance > 0.0f, "FrSetPerspective: distance not positive");
    GrTransIdentity(GR_STACK_PROJECTION);
    const float* const outer = record->rect.outer;
    const float width = outer[R] - outer[L];
    const float height = outer[T] - outer[B];
    if (!(width > 0.0f && height > 0.0f)) return;
    // The field of view spans the diagonal.
    const float aspect = width / height;
    const float half = std::tan(fov * 0.5f) * distance / std::sqrt(aspect * aspect + 1.0f);
    const GrRectF window = {-aspect * half, -half, aspect * half, half};
    GrTransFrustum(GR_STACK_PROJECTION, &window, distance);
}
